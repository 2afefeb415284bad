// draw.cpp - the text area, the picker row, the status line and the
// underline cursor.
//
// There is no off-screen picture: cells are drawn straight onto the device
// from a text position down to the bottom row.  Cells, clearing bars and
// glyphs cover only the 16 pixel rows of a text row, so the XOR underline in
// the rows between them can always be taken off again by drawing it twice.
#include "screen/screen.h"
#include "screen/graph.h"

short undercol, undery;

static void drawglyph(short x, short y, short offset)
{
	// Every one of the 256 pixels is written, so the glyph replaces the
	// background under it as well.
	putrows(x, y, glyphbuf + offset, CELLH, C_TEXT, C_BACK);
}

void showstatus(const char *text)
{
	setcolor(C_STATUS);
	bar(0, 0, STATUSR, STATUSB);
	if (!text)
		text = docname ? docname : "";
	outtextxy(0, 0, text);
	setcolor(C_TEXT);
}

void showpicker(short first)
{
	readglyphs(first, PICKERSLOTS);
	for (short i = 0; i < PICKERSLOTS; i++)
		drawglyph((short)(SLOTW * i), PICKERY, (short)(GLYPHBYTES * i));
}

// The top-left pixel of text cell (col, row).
static short cellx(short col)
{
	return (short)(CELLW * (col - 1));
}

static short celly(short row)
{
	return (short)(ROWH * row + TEXTTOP);
}

static void drawcell(short col, short row, short ch)
{
	short x = cellx(col), y = celly(row);
	if (ch == '\n') {
		bar(x, y, SCREENW, y + CELLH - 1);	// to the right edge; x = 640 is dropped
		return;
	}
	// A bar, and the character in its lower half, on the glyphs' bottom line.
	static_assert(CELLW == 8 && CELLH == 16 && CHARH == 8, "putcell draws cells of 8 by 16");
	putcell(x, y, ch);
}

static void drawhanzi(short col, short row, short index)
{
	readglyphs(index, 1);
	drawglyph(cellx(col), celly(row), 0);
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
	line(CELLW * undercol - CELLW, undery, CELLW * undercol, undery);
}

void drawcursor(const textpos *p)
{
	setcolor(C_CURSOR);
	if (undercol > 0)
		underline();	// XOR: the second drawing takes it off
	undercol = p->col;
	undery = (short)(celly(p->row) + UNDERDY);
	underline();
	setcolor(C_TEXT);
}
