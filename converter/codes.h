// codes.h - the converter's numbers: the DOS text bytes, and the GB code
// that an old glyph index becomes.  The converter shares no code with the
// editor; these are its own, written once for converter.cpp and its vector
// pass (kernel.h).
#pragma once

enum {
	CR = 0x0d, LF = 0x0a,
	SUB = 0x1a,		// Ctrl-Z: a DOS text file ends at the first
	OLDCODES = 8192,	// old glyph indices: 13 bits
	GBROW = 94,		// codes a row of GB 2312
	LEAD0 = 0xa9,		// the code of index 0: lead byte (row 9)
	TRAIL0 = 0xa1		// and trail byte
};
