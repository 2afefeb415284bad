// draw.cpp - the text area, the picker row, the status line and the
// underline cursor.
//
// There is no off-screen picture: cells are drawn straight onto the device
// from a text position down to the bottom row.  Cells, clearing bars and
// glyphs cover only the 16 pixel rows of a text row, so the XOR underline in
// the rows between them can always be taken off again by drawing it twice.
#include "core/ed.h"
#include "screen/graph.h"

short undercol, undery;

void drawglyph(short x, short y, short offset)
{
	// Every one of the 256 pixels is written, so the glyph replaces the
	// background under it as well.
	const unsigned char *g = glyphbuf + offset;
	for (int r = 0; r < 16; r++) {
		unsigned bits = (unsigned)g[2 * r] << 8 | g[2 * r + 1];
		for (int k = 0; k < 16; k++)
			putpixel(x + k, y + r, bits & (0x8000u >> k) ? 3 : 0);
	}
}

void showstatus(const char *text)
{
	setcolor(6);
	bar(0, 0, 320, 7);
	if (!text)
		text = docname ? docname : "";
	outtextxy(0, 0, text);
	setcolor(3);
}

void showpicker(short first)
{
	readglyphs(first, PICKERSLOTS);
	for (short i = 0; i < PICKERSLOTS; i++)
		drawglyph((short)(16 * i), 44, (short)(GLYPHBYTES * i));
}

void drawcell(short col, short row, short ch)
{
	short x = (short)(8 * (col - 1));
	short y = (short)(24 * row + 104);
	if (ch == '\n') {
		bar(x, y, 640, y + 15);		// to the right edge; x = 640 is dropped
		return;
	}
	char s[2] = {(char)ch, 0};
	bar(x, y, x + 7, y + 15);
	outtextxy(x, y + 8, s);		// lower half, on the glyphs' bottom line
}

void drawhanzi(short col, short row, short index)
{
	readglyphs(index, 1);
	drawglyph((short)(8 * (col - 1)), (short)(24 * row + 104), 0);
}

void drawfrom(textpos *p)
{
	while (p->row < rowcount) {
		if (p->ptr >= textend) {
			drawcell(p->col, p->row, '\n');
			for (short r = (short)(p->row + 1); r < rowcount; r++)
				drawcell(1, r, '\n');
			p->row = rowcount;
			return;
		}
		unsigned char b = p->ptr[0];
		if (b < 0x80)
			drawcell(p->col, p->row, b);
		else {
			// A lead byte last in the text takes the byte after it as
			// its trail; at the very end of the buffer there is none.
			unsigned char t = p->ptr + 1 < textbuf + sizeof textbuf ? p->ptr[1] : 0;
			drawhanzi(p->col, p->row, glyphindex(b, t));
		}
		movenext(p);
	}
}

static void underline(void)
{
	line(8 * undercol - 8, undery, 8 * undercol, undery);
}

void drawcursor(const textpos *p)
{
	setcolor(14);
	if (undercol > 0)
		underline();	// XOR: the second drawing takes it off
	undercol = p->col;
	undery = (short)(24 * p->row + 122);
	underline();
	setcolor(3);
}
