// graph.cpp - the graphics device: one framebuffer of colour numbers, 640
// pixels wide, shown by the platform's video layer.
//
// Every operation works on the framebuffer directly.  The adapter is picked
// once, in initgraph, from WENJU_ADAPTER; a mode is entered only when the
// adapter's driver was registered.  Until a mode is entered every operation
// but getmaxy stops the run (stop, console.h) with the library's own message
// and status 255.
#include "screen/graph.h"
#include "screen/chars.h"
#include "words/words.h"

#include "dos/console.h"
#include "window/video.h"
#include "words/why.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const int EGAVGA_driver[] = {EGAVGA};
const int CGA_driver[] = {CGA};

unsigned char grfb[SCREENW * SCREENH_MAX];
int grh;
int grmono;
static int drawcolour, fillcolour, xormode;
static int haveegavga, havecga;
static char why[160];		// why no mode was entered, or empty

// The default palette of the 16-colour adapters.
static const unsigned char egapalette[16][3] = {
	{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
	{0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
	{0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
	{0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// Black and white for the 2-colour modes; only entries 0 and 1 are stored.
static const unsigned char monopalette[16][3] = {
	{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
	{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
	{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
	{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

static const struct adapter {
	const char *name;
	int height;
	int mono;
	int cga;	// served by the CGA driver rather than the EGA/VGA one
	int driver, mode;	// what initgraph reports back
} adapters[] = {
	{"vga", 480, 0, 0, EGAVGA, 2},
	{"mcga", 480, 1, 1, 2, 5},
	{"ega", 350, 0, 0, 3, 1},
	{"ega64", 200, 0, 0, 4, 0},
	{"cga", 200, 1, 1, CGA, 4},
};

[[noreturn]] void grnotinit(void)
{
	char msg[sizeof why + 80];
	snprintf(msg, sizeof msg, "%s%s\nBGI Error: Graphics not initialized (use 'initgraph')\n\n",
		why, why[0] ? "\n" : "");
	stop(msg, 255);
}

static inline int mapcolour(int c)
{
	if (grmono)
		return c != 0;
	return c & 15;
}

int registerbgidriver(const int *driver)
{
	if (driver == EGAVGA_driver) {
		haveegavga = 1;
		return EGAVGA;
	}
	if (driver == CGA_driver) {
		havecga = 1;
		return CGA;
	}
	return -4;	// invalid driver
}

void initgraph(int *driver, int *mode, const char *)
{
	if (grh)
		closegraph();
	why[0] = 0;
	const char *name = getenv("WENJU_ADAPTER");
	if (!name || !*name)
		name = "vga";
	const adapter *a = 0;
	for (const adapter &e : adapters)
		if (strcmp(e.name, name) == 0)
			a = &e;
	int fail = 0;
	if (driver && *driver != DETECT) {
		setwhy(why, sizeof why, _("%s: only automatic detection is offered"), progname);
		fail = -2;
	} else if (strcmp(name, "none") == 0) {
		fail = -2;	// no adapter: grNotDetected
	} else if (!a) {
		setwhy(why, sizeof why, _("WENJU_ADAPTER: unknown adapter \"%s\" (vga, mcga, ega, ega64, cga or none)"),
			name);
		fail = -2;
	} else if (!(a->cga ? havecga : haveegavga)) {
		fail = -3;	// the driver would have to be read from a file
	}
	if (!fail) {
		memset(grfb, 0, sizeof grfb);
		grmono = a->mono;
		char reason[120];
		reason[0] = 0;
		if (vopen(grfb, SCREENW, a->height, grmono ? monopalette : egapalette,
			reason, sizeof reason) < 0) {
			setwhy(why, sizeof why, _("%s: no window: %s"), progname, reason);
			fail = -6;
		}
	}
	if (fail) {
		grh = 0;
		if (driver)
			*driver = fail;
		return;
	}
	grh = a->height;
	drawcolour = mapcolour(15);
	fillcolour = mapcolour(15);
	xormode = 0;
	if (driver)
		*driver = a->driver;
	if (mode)
		*mode = a->mode;
	vdirty();
}

const char *grwhy(void)
{
	return why;
}

int getmaxy(void)
{
	// Without a mode: the largest screen, so that whatever is sized from
	// it stays in bounds until the next operation ends the program.
	return grh ? grh - 1 : SCREENH_MAX - 1;
}

void closegraph(void)
{
	if (!grh)
		grnotinit();
	vclose();
	grh = 0;
}

void setcolor(int c)
{
	if (!grh)
		grnotinit();
	drawcolour = mapcolour(c);
}

void setfillstyle(int pattern, int color)
{
	if (!grh)
		grnotinit();
	// The empty pattern fills with the background; every other is taken
	// as solid, the only one the editor uses.
	fillcolour = pattern == 0 ? 0 : mapcolour(color);
}

void setwritemode(int mode)
{
	if (!grh)
		grnotinit();
	xormode = mode == XOR_PUT;
}

static inline void plot(int x, int y)
{
	if ((unsigned)x < SCREENW && (unsigned)y < (unsigned)grh) {
		unsigned char *p = grfb + y * SCREENW + x;
		*p = xormode ? *p ^ drawcolour : drawcolour;
	}
}

void line(int x1, int y1, int x2, int y2)
{
	if (!grh)
		grnotinit();
	// Both end points are drawn, each pixel once, so XOR twice restores.
	if (y1 == y2) {
		// A rule or the underline: the row's pixels from one end to
		// the other, clipped.
		if ((unsigned)y1 < (unsigned)grh) {
			int a = x1 < x2 ? x1 : x2, b = x1 < x2 ? x2 : x1;
			if (a < 0)
				a = 0;
			if (b > SCREENW - 1)
				b = SCREENW - 1;
			unsigned char *p = grfb + y1 * SCREENW;
			for (int x = a; x <= b; x++)
				p[x] = (unsigned char)(xormode ? p[x] ^ drawcolour : drawcolour);
		}
		vdirty();
		return;
	}
	int dx = abs(x2 - x1), dy = -abs(y2 - y1);
	int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
	int err = dx + dy;
	for (;;) {
		plot(x1, y1);
		if (x1 == x2 && y1 == y2)
			break;
		int e2 = 2 * err;
		if (e2 >= dy) {
			err += dy;
			x1 += sx;
		}
		if (e2 <= dx) {
			err += dx;
			y1 += sy;
		}
	}
	vdirty();
}

// Rows of w pixels, from p down, in colour c.  A text cell's bar is 8
// pixels wide: rows of 8 to 16 are two stores each, which may overlap.
static void fill(unsigned char *p, int w, int rows, int c)
{
	// Full-width rows lie end to end: one fill for all of them.
	if (w == SCREENW) {
		memset(p, c, (size_t)rows * SCREENW);
		return;
	}
	if (w < 8 || w > 16) {
		for (; rows > 0; rows--, p += SCREENW)
			memset(p, c, w);
		return;
	}
	uint64_t v = (uint64_t)c * 0x0101010101010101u;
	for (; rows > 0; rows--, p += SCREENW) {
		memcpy(p, &v, 8);
		memcpy(p + w - 8, &v, 8);
	}
}

void bar(int left, int top, int right, int bottom)
{
	if (!grh)
		grnotinit();
	if (left > right) {
		int t = left;
		left = right;
		right = t;
	}
	if (top > bottom) {
		int t = top;
		top = bottom;
		bottom = t;
	}
	if (left < 0)
		left = 0;
	if (top < 0)
		top = 0;
	if (right > SCREENW - 1)
		right = SCREENW - 1;
	if (bottom > grh - 1)
		bottom = grh - 1;
	if (left > right || top > bottom)
		return;
	fill(grfb + top * SCREENW + left, right - left + 1, bottom - top + 1, fillcolour);
	vdirty();
}

// Byte v spread over eight pixels, its top bit leftmost: each byte of the
// result 0xFF where its bit is set, else 0.  The multiplier puts a copy of
// v at every ninth bit, no two bits on one place, so that bit 7 of byte k
// is bit 7 - k of v.
static inline uint64_t spread(unsigned v)
{
	uint64_t m = ((uint64_t)(v & 0xFF) * 0x8040201008040201u & 0x8080808080808080u) >> 7;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	m = __builtin_bswap64(m);	// byte k is stored k-th
#endif
	return m * 0xFF;	// each byte 0 or 0xFF, no carries
}

// The eight pixels of byte v: on where its bit is set, else off; on and
// off hold their colour in every byte.
static inline uint64_t pixels8(unsigned v, uint64_t on, uint64_t off)
{
	uint64_t m = spread(v);
	return (m & on) | (~m & off);
}

// The same in one store.
static inline void put8(unsigned char *p, unsigned v, uint64_t on, uint64_t off)
{
	uint64_t m = pixels8(v, on, off);
	memcpy(p, &m, 8);
}

// The set pixels of byte v over eight pixels, in the colour that c holds
// in every byte; the others stay.
static inline void over8(unsigned char *p, unsigned v, uint64_t c)
{
	uint64_t m = spread(v), old;
	memcpy(&old, p, 8);
	old = (old & ~m) | (c & m);
	memcpy(p, &old, 8);
}

// Only the set pixels of a shape are written, in copy mode: a row of it
// wholly on the screen in one store, what lies off the screen dropped
// pixel by pixel.
static void shapeat(int x, int y, const unsigned char *shape)
{
	if (x <= -8 || x >= SCREENW)
		return;
	for (int r = 0; r < 8; r++) {
		int yy = y + r;
		if ((unsigned)yy >= (unsigned)grh || !shape[r])
			continue;
		unsigned char *row = grfb + yy * SCREENW;
		if (x >= 0 && x <= SCREENW - 8)
			over8(row + x, shape[r], (uint64_t)drawcolour * 0x0101010101010101u);
		else
			for (int k = 0; k < 8; k++)
				if (shape[r] & (0x80 >> k) && (unsigned)(x + k) < SCREENW)
					row[x + k] = (unsigned char)drawcolour;
	}
}

void outtextxy(int x, int y, const char *text)
{
	if (!grh)
		grnotinit();
	for (; *text; text++, x += 8)
		shapeat(x, y, chartable + 8 * (unsigned char)*text);
	vdirty();
}

void outshape(int x, int y, const unsigned char *shape)
{
	if (!grh)
		grnotinit();
	shapeat(x, y, shape);
	vdirty();
}

void putcell(int x, int y, int ch)
{
	if (x < 0 || x > SCREENW - 8 || y < 0 || y > grh - 16) {
		char s[2] = {(char)ch, 0};
		bar(x, y, x + 7, y + 15);
		outtextxy(x, y + 8, s);
		return;
	}
	const uint64_t ones = 0x0101010101010101u;
	uint64_t back = (uint64_t)fillcolour * ones, ink = (uint64_t)drawcolour * ones;
	unsigned char *p = grfb + y * SCREENW + x;
	for (int r = 0; r < 8; r++, p += SCREENW)
		memcpy(p, &back, 8);
	// outtextxy of the empty string that a 0 makes draws nothing.
	static const unsigned char none[8] = {0};
	const unsigned char *shape = ch & 0xFF ? chartable + 8 * (ch & 0xFF) : none;
	for (int r = 0; r < 8; r++, p += SCREENW)
		put8(p, shape[r], ink, back);
	vdirty();
}

void putrow(int x, int y, unsigned bits, int n, int on, int off)
{
	if (n <= 0)
		return;
	if ((unsigned)y >= (unsigned)grh) {
		if (!grh)
			grnotinit();
		return;
	}
	if (n > 16)
		n = 16;
	on = mapcolour(on);
	off = mapcolour(off);
	unsigned char *row = grfb + y * SCREENW;
	if (n == 16 && x >= 0 && x <= SCREENW - 16) {
		const uint64_t ones = 0x0101010101010101u;
		put8(row + x, bits >> 8 & 0xFF, on * ones, off * ones);
		put8(row + x + 8, bits & 0xFF, on * ones, off * ones);
	} else {
		// Clipped at an edge: pixel by pixel.
		for (int k = 0; k < n; k++) {
			unsigned xx = (unsigned)x + (unsigned)k;
			if (xx < SCREENW)
				row[xx] = (unsigned char)(bits >> (n - 1 - k) & 1 ? on : off);
		}
	}
	vdirty();
}

void putrows(int x, int y, const unsigned char *bits, int rows, int on, int off)
{
	if (rows <= 0)
		return;
	if (x < 0 || x > SCREENW - 16 || y < 0 || y > grh - rows) {
		// Partly off the screen, or no mode: row by row, clipped.
		for (int r = 0; r < rows; r++)
			putrow(x, y + r, (unsigned)bits[2 * r] << 8 | bits[2 * r + 1], 16, on, off);
		return;
	}
	const uint64_t ones = 0x0101010101010101u;
	uint64_t c1 = (uint64_t)mapcolour(on) * ones, c0 = (uint64_t)mapcolour(off) * ones;
	unsigned char *p = grfb + y * SCREENW + x;
	for (int r = 0; r < rows; r++, p += SCREENW) {
		uint64_t px[2] = {pixels8(bits[2 * r], c1, c0), pixels8(bits[2 * r + 1], c1, c0)};
		memcpy(p, px, 16);	// one store of the row's 16 pixels
	}
	vdirty();
}

void getrow(int y, unsigned char *out)
{
	if ((unsigned)y < (unsigned)grh)
		memcpy(out, grfb + y * SCREENW, SCREENW);
	else {
		if (!grh)
			grnotinit();
		memset(out, 0, SCREENW);
	}
}

const unsigned char *grpixels(void)
{
	return grfb;
}

int grheight(void)
{
	return grh;
}
