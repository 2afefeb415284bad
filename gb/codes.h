// codes.h - GB 2312 codes and Unicode characters, in the editor's view of
// the codes, and UTF-8: the one codec of every program (the editor's, and
// gbtext's through the tables gbtables writes from it).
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

#include "gb/gb.h"

// The Unicode character that the two bytes of a document stand for, or 0
// when they stand for none.  The middle dot and the long dash come out in
// GB 18030's forms, U+00B7 and U+2014 (see twinof).
unsigned gbtouni(unsigned char lead, unsigned char trail);

// The standard GB 2312 code of a character, lead byte in the high 8 bits,
// or 0 when GB 2312 lacks it (or it is ASCII).  Both forms of the middle
// dot and of the long dash have their code.
unsigned unitogb(unsigned u);

// The character of a GBK pair that is no GB 2312 code (lead 0x81 to 0xFE,
// trail 0x40 to 0xFE but 0x7F, not both 0xA1 or more), or 0 when the pair
// is none.  GB files written today hold them.
unsigned gbktouni(unsigned char lead, unsigned char trail);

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
};

// The characters beyond GB 2312 of a UTF-8 text that has more of them than
// there are codes of its own (U8FULL).
struct utf8miss {
	long held;	// the different characters beyond GB 2312 it holds
	long fit;	// how many of them fit
};

// How many of the n bytes at s are whole UTF-8 characters; when the bytes
// stop short (last 0) inside a character that may go on, those before it.
// -1 - the offset of the first byte that is no part of a character when
// they are not UTF-8.  *wide is set when a character beyond ASCII came.
long utf8whole(const unsigned char *s, long n, int last, int *wide);

enum { U8BAD = -1, U8FULL = -2, U8LONG = -3 };

// GB 2312 has one code for the middle dot and one for the long dash, which
// iconv's table gives to ・ (U+30FB) and ― (U+2015) and GB 18030 to
// · (U+00B7) and — (U+2014), the ones nearly every text today holds.  Both
// of each pair come in as that code; GB text goes out with GB 18030's.
// twinof gives the other of a pair, 0 for any other character.
unsigned twinof(unsigned u);

// --- The characters of the open document (text.cpp) ---
//
// Everything of the editor turns the text's codes into characters and back
// through these, so that a UTF-8 document keeps whatever it holds: each
// character GB 2312 lacks takes a code of its own among rows 88 to 94,
// which GB 2312 leaves unassigned, for as long as the document is open,
// and everything that works on two-byte characters works on it unchanged.
// The code of the middle dot (and of the long dash) stands for the form
// the document held as it opened, GB 18030's when it held neither; the
// other form is one more character GB 2312 lacks.  A GB document has no
// codes of its own: its GBK pairs stand for their characters.
enum { OWNCODES = (GBLAST - OWNLEAD + 1) * GBROW };	// 658, from OWNLEAD on (gb.h)

void textreset(int utf8);	// a new document, UTF-8 or GB text: no codes of its own yet
// The document's code for u, lead byte in the high 8 bits: its GB 2312
// code, or in a UTF-8 document a code of its own, new when it had none; 0
// for ASCII, for a character GB text cannot hold, and when the codes of
// its own are used up.
unsigned textcode(unsigned u);
// The character the two bytes stand for in the document, or 0.
unsigned textchar(unsigned char lead, unsigned char trail);
// The character when the pair is drawn from the desktop's fonts rather
// than the font file (a code of the document's own, a GBK pair of a GB
// document), else 0.  Every code the picker can make is drawn from the
// font file.
unsigned textdesk(unsigned char lead, unsigned char trail);
// While a UTF-8 document is read: u, a middle dot or a long dash, is the
// form it holds, unless it held the other one before.
void textheld(unsigned u);
int textowns(void);		// codes of its own given out

// Turns the n bytes of a UTF-8 document into GB text at out, at most cap
// bytes, with codes of its own for what GB 2312 lacks (textreset first): a
// byte-order mark at the start goes into form, so do the line ends, which
// become line feeds.  The first decides: after a CR LF, the CR before a
// line feed belongs to it; after an LF, the CRs before one make a line end
// of the other kind (form->mixed).  Any other CR is a character.  Returns
// the bytes put; U8BAD when s is not UTF-8; U8FULL with *miss when it holds
// more characters beyond GB 2312 than there are codes; U8LONG when the text
// takes more than cap.
long utf8togb(const unsigned char *s, long n, unsigned char *out, long cap, utf8form *form,
	utf8miss *miss);

// The GB text back in UTF-8 as form says, each code as the character it
// stands for in the document, at out, which has room for 2 n + 3 bytes:
// the bytes put, or -1 with *bad the offset of a code that stands for no
// character.
long gbtoutf8(const unsigned char *gb, long n, const utf8form *form, unsigned char *out, long *bad);
