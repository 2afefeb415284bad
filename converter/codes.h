// codes.h - the converter's numbers: the DOS text bytes, and the GB code
// that an old glyph index becomes.  The converter shares no code with the
// editor; the numbers of the GB code and the font are gb/gb.h's, which
// holds numbers alone (it includes nothing and defines no procedure that
// is not inline), named here as converter.cpp and its vector pass
// (kernel.h) use them.
#pragma once

#include "gb/gb.h"

enum {
	CR = 0x0d, LF = 0x0a,
	SUB = CTRLZ,		// Ctrl-Z: a DOS text file ends at the first
	OLDCODES = 8192,	// old glyph indices: 13 bits
	LEAD0 = FONTLEAD,	// the code of index 0: lead byte (row 9)
	TRAIL0 = GBFIRST	// and trail byte
};
