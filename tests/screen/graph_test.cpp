// The graphics device: modes, pixel-exact lines, bars and text, the 2-colour
// store and the exit when no mode was entered.
#include "screen/graph.h"
#include "dos/console.h"

#include <SDL2/SDL2_gfxPrimitives_font.h>
#include <gtest/gtest.h>

#include <random>
#include <stdlib.h>
#include <string.h>

namespace {

int px(int x, int y)
{
	return grpixels()[y * SCREENW + x];
}

void enter(const char *adapter)
{
	setenv("WENJU_VIDEO", "none", 1);
	setenv("WENJU_ADAPTER", adapter, 1);
	registerbgidriver(EGAVGA_driver);
	registerbgidriver(CGA_driver);
	int driver = DETECT, mode = 0;
	initgraph(&driver, &mode, "");
}

// Counts pixels of colour c inside the box, both corners included.
int count(int left, int top, int right, int bottom, int c)
{
	int n = 0;
	for (int y = top; y <= bottom; y++)
		for (int x = left; x <= right; x++)
			n += px(x, y) == c;
	return n;
}

// Every pixel of the screen is c inside the box and bg outside it.
void expectbox(int left, int top, int right, int bottom, int c, int bg)
{
	int bad = 0;
	for (int y = 0; y < grheight(); y++)
		for (int x = 0; x < SCREENW; x++) {
			int in = x >= left && x <= right && y >= top && y <= bottom;
			if (px(x, y) != (in ? c : bg) && bad++ < 5)
				ADD_FAILURE() << "pixel " << x << "," << y << " is " << px(x, y);
		}
	EXPECT_EQ(bad, 0);
}

class Graph : public ::testing::Test {
protected:
	void SetUp() override { enter("vga"); }
	void TearDown() override { closegraph(); }
};

struct modecase {
	const char *name;
	int maxy;
};

TEST(GraphModes, EachAdapterGivesItsHeightAndABlankScreen)
{
	const modecase cases[] = {{"vga", 479}, {"mcga", 479}, {"ega", 349},
		{"ega64", 199}, {"cga", 199}, {"", 479}};
	for (const modecase &m : cases) {
		SCOPED_TRACE(m.name);
		enter(m.name);
		EXPECT_EQ(getmaxy(), m.maxy);
		EXPECT_EQ(grheight(), m.maxy + 1);
		// A screen left dirty by the mode before is cleared.
		setfillstyle(SOLID_FILL, 1);
		bar(0, 0, 639, getmaxy());
		enter(m.name);
		EXPECT_EQ(count(0, 0, 639, m.maxy, 0), 640 * (m.maxy + 1));
		closegraph();
	}
}

TEST_F(Graph, LinesDrawBothEndPointsInEitherDirection)
{
	setcolor(3);
	line(10, 20, 30, 20);
	expectbox(10, 20, 30, 20, 3, 0);
	setcolor(0);
	line(30, 20, 10, 20);
	expectbox(0, 0, -1, -1, 0, 0);
	setcolor(5);
	line(7, 300, 7, 250);
	expectbox(7, 250, 7, 300, 5, 0);
}

TEST_F(Graph, LinesAreClippedAtTheEdges)
{
	setcolor(1);
	line(0, 479, 640, 479);		// the column at x = 640 is dropped
	line(-5, 3, -1, 3);
	expectbox(0, 479, 639, 479, 1, 0);
}

TEST_F(Graph, XorAppliesToLinesAlone)
{
	setfillstyle(SOLID_FILL, 5);
	bar(0, 100, 639, 110);
	setwritemode(XOR_PUT);
	setcolor(14);
	line(8, 105, 16, 105);
	EXPECT_EQ(count(8, 105, 16, 105, 5 ^ 14), 9);
	line(8, 105, 16, 105);
	expectbox(0, 100, 639, 110, 5, 0);

	// Bars and text replace pixels whatever the write mode.
	setfillstyle(SOLID_FILL, 2);
	bar(0, 100, 7, 107);
	bar(0, 100, 7, 107);
	EXPECT_EQ(count(0, 100, 7, 107, 2), 64);
	setcolor(7);
	outtextxy(0, 100, "\xdb");	// a full block in this font
	outtextxy(0, 100, "\xdb");
	EXPECT_EQ(count(0, 100, 7, 107, 7), 64);
}

struct barcase {
	const char *what;
	int l, t, r, b;		// as passed
	int el, et, er, eb;	// what gets filled; el > er for nothing
};

TEST_F(Graph, BarsIncludeBothCornersAndAreClipped)
{
	const barcase cases[] = {
		{"inside", 10, 20, 17, 35, 10, 20, 17, 35},
		{"one pixel", 5, 5, 5, 5, 5, 5, 5, 5},
		{"nine wide at the right edge", 631, 10, 639, 12, 631, 10, 639, 12},
		{"sixteen wide", 100, 10, 115, 12, 100, 10, 115, 12},
		{"seventeen wide", 100, 10, 116, 12, 100, 10, 116, 12},
		{"full width", -5, 3, 700, 4, 0, 3, 639, 4},
		{"past the right edge", 600, 0, 640, 7, 600, 0, 639, 7},
		{"past the bottom", 0, 470, 3, 900, 0, 470, 3, 479},
		{"negative corner", -20, -3, 2, 1, 0, 0, 2, 1},
		{"corners swapped", 17, 35, 10, 20, 10, 20, 17, 35},
		{"wholly right of the screen", 640, 10, 700, 20, 1, 0, 0, 0},
		{"wholly above", 0, -9, 10, -1, 1, 0, 0, 0},
		{"wholly below", 0, 480, 10, 490, 1, 0, 0, 0},
	};
	for (const barcase &c : cases) {
		SCOPED_TRACE(c.what);
		setfillstyle(SOLID_FILL, 0);
		bar(0, 0, 639, 479);
		setfillstyle(SOLID_FILL, 4);
		bar(c.l, c.t, c.r, c.b);
		expectbox(c.el, c.et, c.er, c.eb, 4, 0);
	}
}

TEST_F(Graph, TextDrawsOnlyTheSetPixelsOfEachShape)
{
	setfillstyle(SOLID_FILL, 5);
	bar(100, 200, 131, 207);
	setcolor(7);
	outtextxy(100, 200, "A\tg");	// control codes are shapes like any other
	const unsigned char text[3] = {'A', 9, 'g'};
	int bad = 0;
	for (int i = 0; i < 3; i++)
		for (int r = 0; r < 8; r++)
			for (int k = 0; k < 8; k++) {
				int set = gfxPrimitivesFontdata[8 * text[i] + r] & 0x80 >> k;
				bad += px(100 + 8 * i + k, 200 + r) != (set ? 7 : 5);
			}
	EXPECT_EQ(bad, 0);
	EXPECT_EQ(count(124, 200, 131, 207, 5), 64);	// the fourth place is untouched
	// The shape of 'A': its top row is 0x38.
	EXPECT_EQ(count(100, 200, 107, 200, 7), 3);
	EXPECT_EQ(px(102, 200), 7);
	EXPECT_EQ(px(101, 200), 5);
}

TEST_F(Graph, TextIsClippedPixelByPixel)
{
	setcolor(7);
	outtextxy(636, 476, "\xdb\xdb");
	expectbox(636, 476, 639, 479, 7, 0);
	outtextxy(-4, -4, "\xdb");
	EXPECT_EQ(count(0, 0, 3, 3, 7), 16);
	// At the right edge and just short of it; nothing runs on into the
	// next row.
	for (int x : {631, 632, 633, 639}) {
		SCOPED_TRACE(x);
		setfillstyle(SOLID_FILL, 0);
		bar(0, 0, 639, 479);
		outtextxy(x, 300, "\xdb\xdb");
		expectbox(x, 300, 639, 307, 7, 0);
	}
}

TEST_F(Graph, PixelsReadBackAndOffScreenReadsAsBackground)
{
	putpixel(639, 479, 3);
	putpixel(0, 0, 15);
	putpixel(640, 0, 3);
	putpixel(-1, 0, 3);
	EXPECT_EQ(getpixel(639, 479), 3);
	EXPECT_EQ(getpixel(0, 0), 15);
	EXPECT_EQ(getpixel(640, 0), 0);
	EXPECT_EQ(getpixel(0, 480), 0);
	EXPECT_EQ(count(0, 0, 639, 479, 0), 640 * 480 - 2);
}

// One row operation of a random run: a mask with bits to spare above its
// width, a width of 0 to 17 (more than 16 is taken as 16), colours of 0 to
// 15 and places at and past every edge as often as inside.  One in four is
// a putrows of -1 to 17 rows of 16 pixels from the bytes in glyph; one in
// eight of the rest a putcell of character bits % 256 with on as the
// drawing and off as the fill colour.
struct rowop {
	int x, y, n, on, off, xor_, rows, cell;
	unsigned bits;
	unsigned char glyph[2 * 17];
};

rowop randomop(std::mt19937 &rnd, int h)
{
	rowop o;
	const int xs[] = {-40, -16, -15, -1, 0, 1, 8, 623, 624, 625, 632, 639, 640, 700};
	const int ys[] = {-1, 0, h - 1, h, 100000};
	o.x = rnd() % 2 ? xs[rnd() % (sizeof xs / sizeof xs[0])] : (int)(rnd() % SCREENW);
	o.y = rnd() % 4 ? (int)(rnd() % h) : ys[rnd() % (sizeof ys / sizeof ys[0])];
	o.n = (int)(rnd() % 18);
	o.on = (int)(rnd() % 16);
	o.off = (int)(rnd() % 16);
	o.xor_ = (int)(rnd() % 2);
	o.bits = (unsigned)rnd() & 0x7FFFF;
	o.rows = rnd() % 4 ? 0 : (int)(rnd() % 19) - 1;
	if (o.rows && o.y > 0 && rnd() % 2)
		o.y -= (int)(rnd() % 17);	// ending at the bottom edge or past it
	for (unsigned char &b : o.glyph)
		b = (unsigned char)rnd();
	o.cell = !o.rows && rnd() % 8 == 0;
	return o;
}

// putrow and putrows give the screen that putpixel gives pixel by pixel,
// putcell the one that bar and outtextxy give, in either
// write mode and in the 2-colour modes; getrow reads what getpixel reads.
TEST(GraphRows, RowOperationsMatchThePixelOperations)
{
	static unsigned char bypixel[SCREENW * SCREENH_MAX];
	for (const char *name : {"vga", "ega", "cga"}) {
		SCOPED_TRACE(name);
		for (int pass = 0; pass < 2; pass++) {
			enter(name);
			int h = grheight();
			std::mt19937 rnd(19);
			for (int i = 0; i < 6000; i++) {
				rowop o = randomop(rnd, h);
				setwritemode(o.xor_ ? XOR_PUT : COPY_PUT);
				if (o.cell) {
					setfillstyle(SOLID_FILL, o.off);
					setcolor(o.on);
					char ch[2] = {(char)(o.bits & 0xFF), 0};
					if (pass == 1)
						putcell(o.x, o.y, ch[0]);
					else {
						bar(o.x, o.y, o.x + 7, o.y + 15);
						outtextxy(o.x, o.y + 8, ch);
					}
					continue;
				}
				if (pass == 1) {
					if (o.rows)
						putrows(o.x, o.y, o.glyph, o.rows, o.on, o.off);
					else
						putrow(o.x, o.y, o.bits, o.n, o.on, o.off);
					continue;
				}
				if (o.rows) {
					for (int r = 0; r < o.rows; r++)
						for (int k = 0; k < 16; k++)
							putpixel(o.x + k, o.y + r, o.glyph[2 * r + k / 8] >> (7 - k % 8) & 1 ? o.on : o.off);
					continue;
				}
				int n = o.n > 16 ? 16 : o.n;
				for (int k = 0; k < n; k++)
					putpixel(o.x + k, o.y, o.bits >> (n - 1 - k) & 1 ? o.on : o.off);
			}
			if (pass == 0) {
				memcpy(bypixel, grpixels(), (size_t)SCREENW * h);
				closegraph();
				continue;
			}
			int bad = 0;
			for (int p = 0; p < SCREENW * h; p++)
				if (grpixels()[p] != bypixel[p] && bad++ < 5)
					ADD_FAILURE() << "pixel " << p % SCREENW << "," << p / SCREENW << " is "
						      << (int)grpixels()[p] << ", not " << (int)bypixel[p];
			EXPECT_EQ(bad, 0);
			for (int y : {-1, 0, 1, h / 2, h - 1, h, 100000}) {
				unsigned char row[SCREENW];
				memset(row, 0xEE, sizeof row);
				getrow(y, row);
				int differ = 0;
				for (int x = 0; x < SCREENW; x++)
					differ += row[x] != getpixel(x, y);
				EXPECT_EQ(differ, 0) << "row " << y;
			}
			closegraph();
		}
	}
}

TEST(GraphTwoColour, StoredPixelsAreZeroOrOne)
{
	for (const char *name : {"mcga", "cga"}) {
		SCOPED_TRACE(name);
		enter(name);
		putpixel(1, 1, 3);
		EXPECT_EQ(getpixel(1, 1), 1);
		putpixel(1, 1, 0);
		EXPECT_EQ(getpixel(1, 1), 0);
		setcolor(7);
		outtextxy(8, 8, "\xdb");
		EXPECT_EQ(count(8, 8, 15, 15, 1), 64);
		setfillstyle(SOLID_FILL, 6);
		bar(20, 20, 21, 21);
		EXPECT_EQ(count(20, 20, 21, 21, 1), 4);
		// The yellow underline stays visible and comes off again.
		setwritemode(XOR_PUT);
		setcolor(14);
		line(30, 30, 38, 30);
		EXPECT_EQ(count(30, 30, 38, 30, 1), 9);
		line(30, 30, 38, 30);
		EXPECT_EQ(count(30, 30, 38, 30, 0), 9);
		line(8, 10, 16, 10);	// over the block: 1 xor 1
		EXPECT_EQ(count(8, 10, 15, 10, 0), 8);
		EXPECT_EQ(getpixel(16, 10), 1);
		closegraph();
	}
}

const char bgierror[] = "\nBGI Error: Graphics not initialized \\(use 'initgraph'\\)\n\n$";

// The run stopped as the editor's entry point stops it.
void stopped(const char *msg, int status)
{
	cputs(msg);
	exit(status);
}

void failing(const char *adapter, int egavga, int cga)
{
	onstop(stopped);
	setenv("WENJU_VIDEO", "none", 1);
	setenv("WENJU_ADAPTER", adapter, 1);
	if (egavga)
		registerbgidriver(EGAVGA_driver);
	if (cga)
		registerbgidriver(CGA_driver);
	int driver = DETECT, mode = 0;
	initgraph(&driver, &mode, "");
}

TEST(GraphDeath, NoModeEndsAtTheFirstOperationButGetmaxy)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			failing("none", 1, 1);
			getmaxy();
			getmaxy();
			fprintf(stderr, "still here");
			putpixel(0, 0, 3);
		},
		::testing::ExitedWithCode(255), std::string("^still here") + bgierror);
	EXPECT_EXIT(
		{
			failing("none", 1, 1);
			setcolor(7);
		},
		::testing::ExitedWithCode(255), std::string("^") + bgierror);
	EXPECT_EXIT(
		{
			failing("none", 1, 1);
			getpixel(5, 5);
		},
		::testing::ExitedWithCode(255), std::string("^") + bgierror);
	EXPECT_EXIT(
		{
			failing("none", 1, 1);
			closegraph();
		},
		::testing::ExitedWithCode(255), std::string("^") + bgierror);
	EXPECT_EXIT(
		{
			failing("none", 1, 1);
			putrow(0, 0, 0xFFFF, 16, 3, 0);
		},
		::testing::ExitedWithCode(255), std::string("^") + bgierror);
	EXPECT_EXIT(
		{
			failing("none", 1, 1);
			unsigned char row[SCREENW];
			getrow(0, row);
		},
		::testing::ExitedWithCode(255), std::string("^") + bgierror);
}

TEST(GraphDeath, AModeNeedsItsDriverRegistered)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			failing("vga", 0, 1);
			line(0, 0, 5, 5);
		},
		::testing::ExitedWithCode(255), std::string("^") + bgierror);
	EXPECT_EXIT(
		{
			failing("cga", 1, 0);
			outtextxy(0, 0, "x");
		},
		::testing::ExitedWithCode(255), std::string("^") + bgierror);
	// With its driver registered the same adapter works.
	EXPECT_EXIT(
		{
			failing("cga", 0, 1);
			bar(0, 0, 5, 5);
			exit(7);
		},
		::testing::ExitedWithCode(7), "");
}

TEST(GraphDeath, AnUnknownAdapterIsNamedBeforeTheError)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			failing("hercules", 1, 1);
			bar(0, 0, 5, 5);
		},
		::testing::ExitedWithCode(255),
		std::string("^WENJU_ADAPTER: unknown adapter \"hercules\"[^\n]*\n") + bgierror);
}

}	// namespace
