// codes.h - GB 2312 codes and Unicode characters, in the editor's view of
// the codes, and UTF-8.
//
// The editor draws a code of rows 9 to 16 that GB 2312 leaves free with the
// glyph slot that the code eight rows earlier shares, where the font holds
// that code's character: a code of rows 10 to 15 shows the character of
// rows 2 to 7, a free code of row 9 the character of row 1.  So such a code
// stands for that character; every other code that GB 2312 assigns stands
// for its own.  The other way round every character has its standard code.
//
// The tables are made with iconv the first time they are asked for.
#pragma once

// The Unicode character that the two bytes of a document stand for, or 0
// when they stand for none.
unsigned gbtouni(unsigned char lead, unsigned char trail);

// The standard GB 2312 code of a character, lead byte in the high 8 bits,
// or 0 when GB 2312 lacks it (or it is ASCII).
unsigned unitogb(unsigned u);

// The character that the n bytes at s begin with: its length in bytes, and
// *u.  When they do not begin with UTF-8, minus the bytes to pass over (the
// part of a sequence that was begun right, at least one byte).
int utf8get(const unsigned char *s, long n, unsigned *u);

// The GB code of the UTF-8 character that the n bytes at s begin with, its
// lead byte in the low 8 bits as the keyboard buffer takes it, or 0 when
// there is none or GB 2312 lacks it; *len its bytes.  For text typed or
// pasted in UTF-8.
int utf8gb(const char *s, int n, int *len);

// u in UTF-8 at out (room for 4 bytes); the bytes put.
int utf8put(unsigned u, char *out);

// A document in UTF-8, held as GB text: what its bytes had besides the
// characters, so that it is written back as it came.
struct utf8form {
	int bom;	// it began with a byte-order mark
	int crlf;	// its first line end was CR LF: every line end is written so
	int mixed;	// some line end was not the same as the first
	unsigned dot, dash;	// the middle dot and the long dash it wrote, 0 when none
};

// The first character of a UTF-8 text that GB 2312 lacks.
struct utf8miss {
	long line, col;	// 1-based; a column counts characters
	unsigned u;
	long more;	// how many more of them come after it
};

// How many of the n bytes at s are whole UTF-8 characters; when the bytes
// stop short (last 0) inside a character that may go on, those before it.
// -1 - the offset of the first byte that is no part of a character when
// they are not UTF-8.  *wide is set when a character beyond ASCII came.
long utf8whole(const unsigned char *s, long n, int last, int *wide);

enum { U8BAD = -1, U8MISS = -2, U8LONG = -3, U8CLASH = -4 };

// GB 2312 has one code for the middle dot and one for the long dash, which
// iconv's table gives to ・ (U+30FB) and ― (U+2015) and GB 18030 to
// · (U+00B7) and — (U+2014), the ones nearly every text today holds.  Both
// of each pair come in as that code; a UTF-8 document goes out with the
// one it holds, or GB 18030's.  twinof gives the other of a pair, 0 for
// any other character.
unsigned twinof(unsigned u);

// Turns the n bytes of a UTF-8 document into GB text at out, at most cap
// bytes: a byte-order mark at the start goes into form, so do the line
// ends, which become line feeds.  The first decides: after a CR LF, the CR
// before a line feed belongs to it; after an LF, the CRs before one make a
// line end of the other kind (form->mixed).  Any other CR is a character.
// Returns the bytes put; U8BAD when s is not UTF-8; U8MISS with *miss when
// a character has no GB code; U8CLASH with *miss at the first character
// whose twin the text held before it (the pair share a code, and the save
// could give back only one of them); U8LONG when the text takes more than
// cap.
long utf8togb(const unsigned char *s, long n, unsigned char *out, long cap, utf8form *form,
	utf8miss *miss);

// The GB text back in UTF-8 as form says, at out, which has room for
// 2 n + 3 bytes: the bytes put, or -1 with *bad the offset of a code that
// stands for no character.
long gbtoutf8(const unsigned char *gb, long n, const utf8form *form, unsigned char *out, long *bad);
