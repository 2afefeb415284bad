// draw.cpp - the text area, the picker row, the status line and the
// underline cursor.
//
// There is no off-screen picture: cells are drawn straight onto the device
// from a text position down to the bottom row.  Cells, clearing bars and
// glyphs cover only the 16 pixel rows of a text row, so the XOR underline in
// the rows between them can always be taken off again by drawing it twice.
#include "screen/screen.h"
#include "screen/graph.h"
#include "gb/names.h"

static_assert(TEXTCOLS == ROWCELLS + 1 && TEXTCOLS * CELLW == SCREENW,
	"a text row's cells fill the screen's width");
static_assert(STATUSCOLS * CELLW == SCREENW, "the status line's characters fill the screen's width");

short rowcount;
short undercol, undery;

static void drawglyph(short x, short y, short offset)
{
	// Every one of the 256 pixels is written, so the glyph replaces the
	// background under it as well.
	putrows(x, y, glyphbuf + offset, CELLH, C_TEXT, C_BACK);
}

// The 16x16 glyph of glyphbuf at half size: each 2x2 block of its pixels
// one pixel, set where any of the four is, so that no stroke is lost.
static void halfglyph(unsigned char *shape)
{
	for (int r = 0; r < 8; r++) {
		const unsigned char *g = glyphbuf + 4 * r;
		unsigned v = (unsigned)(g[0] | g[2]) << 8 | (g[1] | g[3]);
		unsigned char b = 0;
		for (int k = 0; k < 8; k++)
			if (v >> (14 - 2 * k) & 3)
				b |= (unsigned char)(0x80 >> k);
		shape[r] = b;
	}
}

void showgb(const unsigned char *text)
{
	setcolor(C_STATUS);
	bar(0, 0, STATUSR, STATUSB);
	char one[2] = {0, 0};
	for (short x = 0; *text && x < SCREENW; x = (short)(x + CELLW)) {
		if (*text < 0x80) {
			one[0] = (char)*text++;
			outtextxy(x, 0, one);
			continue;
		}
		if (!text[1])
			break;
		unsigned char shape[CHARH];
		readglyphs(glyphindex(text[0], text[1]), 1);
		halfglyph(shape);
		outshape(x, 0, shape);
		text += 2;
	}
	setcolor(C_TEXT);
}

void showstatus(const char *text)
{
	static unsigned char shown[2 * SCREENW / CELLW + 1];
	if (!text)
		text = docname ? docname : "";
	namegb(text, shown, sizeof shown);
	showgb(shown);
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

// A two-byte character: its glyph slot read from the font, or the glyph
// the desktop's fonts gave it.
static void drawpair(short x, short y, unsigned char lead, unsigned char trail)
{
	const unsigned char *own = deskglyph(lead, trail);
	if (__builtin_expect(own != 0, 0)) {
		putrows(x, y, own, CELLH, C_TEXT, C_BACK);
		return;
	}
	readglyphs(glyphindex(lead, trail), 1);
	drawglyph(x, y, 0);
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
			drawpair(cellx(p->col), celly(p->row), b, t);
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
	// The input method's candidates open under the cell and its underline.
	vcaret(cellx(p->col), celly(p->row), CELLW, UNDERDY + 1);
}

// The composition is drawn straight onto the text, so the pixels it covers
// (its cells and its underline's row, never the cursor's) are kept to be
// put back as they were.
enum { EDITROWS = EDITDY + 1 };
static unsigned char editkept[EDITROWS][SCREENW];
static short editx0, editx1, edity;	// editx1 = editx0: nothing shown

void showedit(const textpos *p, const unsigned char *s, int n)
{
	hideedit();
	if (p->row < 0 || p->row >= rowcount || n <= 0)
		return;
	int cells = 0;
	for (int i = 0; i < n; i += (s[i] & 0x80) ? 2 : 1)
		cells += (s[i] & 0x80) ? 2 : 1;
	// Longer than a row: its end, whole characters of it.
	while (cells > TEXTCOLS) {
		int w = (s[0] & 0x80) ? 2 : 1;
		cells -= w;
		s += w;
		n -= w;
	}
	short col = p->col;
	if (col + cells - 1 > TEXTCOLS)
		col = (short)(TEXTCOLS + 1 - cells);
	editx0 = cellx(col);
	editx1 = (short)(editx0 + CELLW * cells);
	edity = celly(p->row);
	for (int r = 0; r < EDITROWS; r++)
		for (int x = editx0; x < editx1; x++)
			editkept[r][x] = (unsigned char)getpixel(x, edity + r);
	short x = editx0;
	for (int i = 0; i < n;) {
		if (s[i] & 0x80) {
			drawpair(x, edity, s[i], i + 1 < n ? s[i + 1] : 0);
			x = (short)(x + GLYPHW);
			i += 2;
		} else {
			putcell(x, edity, s[i]);
			x = (short)(x + CELLW);
			i++;
		}
	}
	for (x = editx0; x < editx1; x++)
		putpixel(x, edity + EDITDY, C_CURSOR);
}

void hideedit(void)
{
	for (int r = 0; r < EDITROWS; r++)
		for (int x = editx0; x < editx1; x++)
			putpixel(x, edity + r, editkept[r][x]);
	editx1 = editx0;
}
