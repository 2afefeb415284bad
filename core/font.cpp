// font.cpp - character codes and the glyph font.
//
// The font file is a header-less run of 32-byte 16x16 glyphs; glyph i is the
// character with lead byte 0xA9 + i/94 and trail byte 0xA1 + i%94.  The font
// stays on disk: every glyph drawn is one positioned read, nothing is cached.
#include "core/core.h"

#include <string.h>

unsigned char glyphbuf[PICKERSLOTS * GLYPHBYTES];
dosfile fontfile = {-1, DBIN, 0, 0, 0, 0, 0, 0, -1, 0, {0}};
short glyphcount;

short glyphindex(unsigned char lead, unsigned char trail)
{
	// With the bytes taken as signed, 94*L + T + 8273 is the slot counted
	// from lead 0xA9 trail 0xA1; rows 1 to 8 share the slots of rows 9 to 16.
	short raw = (short)(94 * (signed char)lead + (signed char)trail + 8273);
	if (raw < 0)
		raw = (short)(raw + 752);
	return raw;
}

short pickercode(short i)
{
	// Lead byte in the low 8 bits, trail byte in the high 8 bits.
	return (short)(unsigned short)(i / 94 + 256 * (i % 94) + 0xA1A9);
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
