// dossave.h - DOS text files written whole: a document opened so that its
// Save replaces that very file, the Save itself, and the rescue of a text
// that could not be saved, over the writer of whole files (wholefile/).
#pragma once

#include "dos/dosfile.h"

struct fileid;	// a file as found (wholefile/wholefile.h)

// Opens name for reading in text mode as findfile follows it, and notes in
// id where it led and what was opened.  -1 with errno; ENOENT when nothing
// is there, with id naming the place where it would be when the folder is.
int dopenid(dosfile *f, const char *name, fileid *id);

// Replaces the file name with n bytes written in text mode, so that the old
// file stays whole until the new one is on disk (replaceat; spare as
// there).  With id, the file that dopenid found there and nothing else is
// replaced; without, whatever name leads to.  0 on success; on failure -1
// with the reason in why, which says where the old text was left when it
// could not be put back.
int dsave(const char *name, fileid *id, const unsigned char *buf, long n, const char *const *spare,
	char *why, int whylen);

// Keeps the n bytes, in text mode (DWRITE) or as they are (DBIN), in a
// rescue file for base in the first of dirs that takes one (wrescue).  0
// with its path in where, or -1.
int drescue(const char *const *dirs, const char *base, const unsigned char *buf, long n, int mode,
	char *where, int wherelen);

// dsave with the bytes written in text mode (DWRITE) or as they are (DBIN).
int dsaveas(const char *name, fileid *id, const unsigned char *buf, long n, int mode,
	const char *const *spare, char *why, int whylen);
