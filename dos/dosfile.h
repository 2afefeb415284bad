// dosfile.h - DOS files: text mode and binary mode over POSIX files.
//
// Text-mode reading drops every carriage return wherever it stands and ends
// the file at the first Ctrl-Z; text-mode writing turns each line feed into
// carriage return and line feed and adds nothing else.  Binary reading is
// untranslated.  A dosfile is a fixed record with its own buffer.  The
// files written whole (a document's Save and its rescue) are in dossave.h.
#pragma once

enum {
	DTEXT = 0,	// read in text mode
	DBIN = 1,	// read in binary mode
	DWRITE = 2,	// create or empty, write in text mode
	DEOF = -1,	// what dgetc gives at the end
	DBUFSIZE = 8192
};

struct dosfile {
	int fd;		// -1 when not open
	int mode;
	int eof;	// the end (or a Ctrl-Z) has been reached
	int err;	// errno of the first failed read or write, 0 if none
	int pos, len;	// the unread part of buf, or the filled part when writing
	int pipe;	// a named pipe: each read waits WPIPEWAIT (wholefile.h) at most (ETIMEDOUT)
	long long raw;	// bytes read from the file so far
	unsigned char buf[DBUFSIZE];
};

// Opening for reading never waits, not even for a named pipe's writer.
int dopen(dosfile *f, const char *name, int mode);	// 0, or -1 with errno
int dgetc(dosfile *f);					// 0 to 255, or DEOF
long dread(dosfile *f, void *buf, long n);		// bytes delivered
int dgetline(dosfile *f, char *buf, int n);		// as fgets: bytes stored
long dwrite(dosfile *f, const void *buf, long n);	// n, or -1
int dclose(dosfile *f);					// 0, or -1 when a write failed
long dlength(dosfile *f);				// bytes in the open file
void dfolder(const char *name, char *buf, int n);	// the folder name is looked for in, absolute
// The folder of the running program, with its '/', as DOS gives the
// program's path after its environment: 0, or -1 when it cannot be told.
int dprogdir(char *buf, int n);
// dpread has a C name, by which a fuzz harness serves the font from memory
// (the linker's --wrap; see console.h).
extern "C" long dpread(dosfile *f, long off, void *buf, long n);	// binary, at off
