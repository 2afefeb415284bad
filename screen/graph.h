// graph.h - the graphics device: a 640-pixel-wide framebuffer of colour
// numbers with the drawing operations the editor uses.
//
// The adapter comes from WENJU_ADAPTER: vga (the default, 640x480, 16
// colours), mcga (640x480, 2 colours), ega (640x350), ega64 (640x200, 16
// colours), cga (640x200, 2 colours), none (no adapter).  In the 2-colour
// modes a stored pixel is 0 or 1.
#pragma once

#include "window/video.h"

enum {
	DETECT = 0,
	EGAVGA = 9,		// driver numbers as the library knows them
	CGA = 1,
	SOLID_FILL = 1,
	COPY_PUT = 0,
	XOR_PUT = 1,
	SCREENW = 640,
	SCREENH_MAX = 480
};

// The drivers linked into the program; registerbgidriver takes one of them.
extern const int EGAVGA_driver[];
extern const int CGA_driver[];

int registerbgidriver(const int *driver);
void initgraph(int *driver, int *mode, const char *path);
int getmaxy(void);
const char *grwhy(void);	// after initgraph: why no mode was entered, or "" (as for no adapter)
void closegraph(void);
void setcolor(int c);
void setfillstyle(int pattern, int color);
void setwritemode(int mode);
void line(int x1, int y1, int x2, int y2);
void bar(int left, int top, int right, int bottom);
void outtextxy(int x, int y, const char *text);
// An 8x8 shape of 8 bytes, one a pixel row from the top, the leftmost
// pixel in the high bit, drawn as outtextxy draws a character.
void outshape(int x, int y, const unsigned char *shape);

// putpixel and getpixel are inline over the device's state: a bounds check
// and a store.  Outside the screen nothing happens, unless no mode was
// entered at all.
extern unsigned char grfb[];	// SCREENW * SCREENH_MAX
extern int grh;		// rows of the mode; 0 while no mode is entered
extern int grmono;	// 2-colour mode: stored pixels are 0 or 1
[[noreturn]] void grnotinit(void);

inline void putpixel(int x, int y, int color)
{
	if ((unsigned)x < SCREENW && (unsigned)y < (unsigned)grh) {
		grfb[y * SCREENW + x] = (unsigned char)(grmono ? color != 0 : color & 15);
		vdirty();
	} else if (!grh)
		grnotinit();
}

inline int getpixel(int x, int y)
{
	if ((unsigned)x < SCREENW && (unsigned)y < (unsigned)grh)
		return grfb[y * SCREENW + x];
	if (!grh)
		grnotinit();
	return 0;
}

// Rows at a time, for the glyphs and for printing.  putrow draws n pixels
// (at most 16) from (x, y) to the right exactly as n putpixel calls would:
// pixel k in colour on when bit n - 1 - k of bits is set, else in colour
// off; what lies off the screen is dropped.  getrow reads the 640 pixels of
// row y into out as getpixel would, all 0 for a row off the screen.  With
// no mode entered both end the program.  putrows draws rows of 16 pixels
// from (x, y) down, as putrow does, each row from two bytes of bits, the
// first one on the left.
void putrow(int x, int y, unsigned bits, int n, int on, int off);
void putrows(int x, int y, const unsigned char *bits, int rows, int on, int off);
// A text cell of 8 by 16 pixels at (x, y), exactly as bar(x, y, x + 7,
// y + 15) in the fill colour and then outtextxy(x, y + 8) of the one
// character ch draw it.
void putcell(int x, int y, int ch);
void getrow(int y, unsigned char *out);

// For tests and screenshots: the framebuffer and its size, valid between
// initgraph and closegraph.
const unsigned char *grpixels(void);
int grheight(void);
