// gbconv.h - the editor's documents to UTF-8 and back, a piece at a time.
//
// A document is read as the editor reads it: every carriage return is
// dropped and the first Ctrl-Z ends it.  A byte below 0x80 is that ASCII
// character; a byte of 0x80 or more and the byte after it are one character,
// its GB 2312 code, in the editor's view of the codes: a code of rows 10 to
// 15 is the character of rows 2 to 7 that the editor draws with it, a code
// of row 9 that GB 2312 leaves free the row 1 character drawn there, any
// other code its own character.  What means no character is refused.
//
// UTF-8 is written back with every line feed as carriage return and line
// feed, each character by its standard GB 2312 code.  A character that
// GB 2312 lacks is refused, or written as the geta mark (A1 FE) when asked.
//
// The codes are the editor's own (gb/codes.h), made into direct
// tables when the program is built (gbtables.cpp).  The state is a fixed
// record; nothing is allocated, so the memory used does not depend on the
// length of the text.
#pragma once

#include "gb/gb.h"

#include <stddef.h>

enum {
	GB_TOUTF8 = 0,
	GB_FROMUTF8 = 1
};

struct gbconv;
typedef void (*gbcomplain)(gbconv *c, const char *msg);

struct gbconv {
	int dir;		// GB_TOUTF8 or GB_FROMUTF8
	int replace;		// from UTF-8: geta mark for what GB 2312 lacks
	gbcomplain bad;		// called with each refusal, may be null
	void *user;		// for the complainer
	long long tell;		// refusals put into words for it; the rest are counted

	// Counts, for the caller's summary.
	long long refused;	// refusals so far; nothing is good output then
	long long replaced;	// characters written as the geta mark
	long long textbytes;	// bytes of text as the editor holds them

	// Where the input stands.
	long long off;		// offset of the next input byte
	long long line, col;	// from UTF-8: of the next character, from 1
	int ended;		// a Ctrl-Z ended the document
	int lead;		// to UTF-8: a lead byte waiting, or -1
	long long leadoff;	// its offset
	unsigned char seq[4];	// from UTF-8: a sequence begun
	int nseq, need;
	long long seqoff;
	long long zoff;		// from UTF-8: a Ctrl-Z seen at, or -1
	long long zline, zcol;
};

// Sets up the state, every refusal told; 0.  The tables are built in.
int gbinit(gbconv *c, int dir, int replace, gbcomplain bad, void *user);

// Converts n bytes of input; returns the bytes put at out, which must have
// room for 2 * n + 8.
size_t gbfeed(gbconv *c, const unsigned char *in, size_t n, unsigned char *out);

// The end of the input: a character left unfinished is refused.
void gbfinish(gbconv *c);
