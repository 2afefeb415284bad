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

// Whether the n bytes are UTF-8 that holds a character beyond ASCII, and
// are not GB text (some byte of 0x80 or more does not begin a code that
// stands for a character).
int utf8notgb(const unsigned char *s, long n);
