// font.cpp - character codes and the glyph font.
//
// The font file is a header-less run of 32-byte 16x16 glyphs, in the order
// of the GB codes from row 9 on (gb.h).  The font
// stays on disk: every glyph drawn is one positioned read, nothing is cached.
#include "core/core.h"

#include <string.h>

unsigned char glyphbuf[PICKERSLOTS * GLYPHBYTES];
dosfile fontfile = {-1, DBIN, 0, 0, 0, 0, 0, 0, -1, 0, {0}};
short glyphcount;

short glyphindex(unsigned char lead, unsigned char trail)
{
	// Rows 1 to 8 share the slots of rows 9 to 16.
	short raw = rawslot(lead, trail);
	if (raw < 0)
		raw = (short)(raw + SHAREDSLOTS);
	return raw;
}

short pickercode(short i)
{
	// Lead byte in the low 8 bits, trail byte in the high 8 bits.
	return (short)(unsigned short)(i / GBROW + 256 * (i % GBROW) + SLOT0CODE);
}

void readglyphs(short first, short n)
{
	if (n > PICKERSLOTS)
		n = PICKERSLOTS;
	if (n <= 0)
		return;
	long want = (long)n * GLYPHBYTES;
	long got = 0;
	if (first >= 0 && fontfile.fd >= 0)
		got = dpread(&fontfile, (long)first * GLYPHBYTES, glyphbuf, want);
	if (got < 0)
		got = 0;
	memset(glyphbuf + got, 0, want - got);
}
