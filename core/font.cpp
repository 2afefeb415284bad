// font.cpp - character codes and the glyph font.
//
// The font file is a header-less run of 32-byte 16x16 glyphs, in the order
// of the GB codes from row 9 on (gb.h).  The font
// stays on disk: every glyph drawn is one positioned read, nothing is cached.
#include "core/core.h"
#include "gb/codes.h"
#include "window/glyphs.h"

#include <string.h>

unsigned char glyphbuf[PICKERSLOTS * GLYPHBYTES];
dosfile fontfile = {-1, DBIN, 0, 0, 0, 0, 0, 0, {0}};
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

// --- Glyphs from the desktop's fonts -------------------------------------
//
// The characters the font file cannot hold (a UTF-8 document's beyond GB
// 2312, a GB document's GBK pairs) are drawn from the desktop's fonts,
// each made once and kept for the run, where a glyph slot of its code
// would otherwise be read.  A character no installed font has is a box
// with its code point in hex digits.

enum {
	GRIDTRAILS = 0xFE - 0x40 + 1,			// trail bytes 0x40 to 0xFE
	GRID = (0xFE - 0x81 + 1) * GRIDTRAILS		// lead bytes 0x81 to 0xFE
};
static unsigned char deskcells[GRID][GLYPHBYTES];
static unsigned deskmade[GRID];		// the character each was made for, 0 none

// Hex digits of 3 by 5 pixels, a row of 3 bits each, the top row first.
static const unsigned short hexdigits[16] = {
	075557, 026227, 071747, 071717, 055711, 074717, 074757, 071111,
	075757, 075717, 025755, 065656, 034443, 065556, 074747, 074744
};

static void setpixel(unsigned char *cell, int x, int y)
{
	cell[2 * y + x / 8] |= (unsigned char)(0x80 >> (x % 8));
}

// A box around u's code point, 4 hex digits in two rows, or 6 beyond the
// Basic Multilingual Plane.
static void hexbox(unsigned u, unsigned char *cell)
{
	memset(cell, 0, GLYPHBYTES);
	for (int i = 1; i <= 14; i++) {
		setpixel(cell, i, 1);
		setpixel(cell, i, 14);
		setpixel(cell, 1, i);
		setpixel(cell, 14, i);
	}
	int per = u > 0xFFFF ? 3 : 2, x0 = per == 3 ? 3 : 4, step = per == 3 ? 4 : 5;
	for (int d = 0; d < 2 * per; d++) {
		unsigned v = u >> 4 * (2 * per - 1 - d) & 15;
		int x = x0 + step * (d % per), y = d < per ? 3 : 9;
		for (int r = 0; r < 5; r++)
			for (int c = 0; c < 3; c++)
				if (hexdigits[v] >> (3 * (4 - r) + 2 - c) & 1)
					setpixel(cell, x + c, y + r);
	}
}

const unsigned char *deskglyphof(unsigned char lead, unsigned char trail)
{
	unsigned u = textdesk(lead, trail);
	if (!u)
		return 0;
	int i = GRIDTRAILS * (lead - 0x81) + trail - 0x40;
	if (deskmade[i] != u) {
		memset(deskcells[i], 0, GLYPHBYTES);
		if (!drawdesk(u, deskcells[i]))
			hexbox(u, deskcells[i]);
		deskmade[i] = u;
	}
	return deskcells[i];
}

void textglyphs(void)
{
	for (const unsigned char *p = textstart; p + 1 < textend; p += *p & 0x80 ? 2 : 1)
		if (*p & 0x80)
			deskglyph(p[0], p[1]);
}
