// WENJU.INI, the font file and the screen frame: the labels, the rules and
// the index strip pixel by pixel, and the message when a file is missing.
#include "screentest.h"

#include <vector>

namespace {

struct framecase {
	const char *adapter;
	short rows;
	int lit;	// the stored value of colour 7 and colour 1
	int lit1;
};

TEST_F(Screen, FrameInEachMode)
{
	const framecase cases[] = {{"vga", 15, 7, 1}, {"ega", 10, 7, 1}, {"cga", 3, 1, 1},
		{"ega64", 3, 7, 1}, {"mcga", 15, 1, 1}};
	for (const framecase &c : cases) {
		SCOPED_TRACE(c.adapter);
		dclose(&fontfile);
		start(c.adapter);
		ASSERT_EQ(rowcount, c.rows);
		// Labels 0-9 at y = 16, 10-18 at y = 24, 64 pixels apart.
		EXPECT_EQ(mismatches(0, 8, 639, 35, [&](int x, int y) {
			int n = (y >= 24 ? 10 : 0) + x / 64;
			int i = x % 64 / 8;
			if (y < 16 || n > 18 || i >= (int)strlen(menulabels[n]))
				return 0;
			int ly = n < 10 ? 16 : 24;
			return shapeat(64 * (n % 10) + 8 * i, ly, (unsigned char)menulabels[n][i], x, y)
				? c.lit : 0;
		}), 0);
		EXPECT_STREQ(menulabels[0], "Save");
		EXPECT_STREQ(menulabels[18], "Cnext");
		// Four rules across the whole width, nothing else outside the
		// status line, the labels and the strip (no marks here).
		int bottom = 24 * c.rows + 100;
		EXPECT_EQ(mismatches(0, 36, 639, grheight() - 1, [&](int, int y) {
			return y == 36 || y == 68 || y == 100 || y == bottom ? c.lit1 : 0;
		}), 0);
	}
}

struct mark {
	int x;		// the tick
	int lx, ly;	// the label
	char ch;
};

struct stripcase {
	const char *what;
	std::string ini;
	std::vector<mark> marks;
};

TEST_F(Screen, IndexStripMarks)
{
	std::string path79;
	for (int i = 0; i < 35; i++)
		path79 += "./";
	path79 += "/font.bin";
	ASSERT_EQ(path79.size(), 79u);
	const stripcase cases[] = {
		{"three mark lines after an empty line",
			"font.bin\n\nA\xb0\xa1\nB\xb0\xc5\nC\xa9\xa1\n",
			{{65, 66, 75, 'A'}, {69, 70, 84, 'B'}, {0, 1, 75, 'C'}}},
		{"carriage returns anywhere", "font.bin\r\n\r\nA\xb0\r\xa1\r\n\r",
			{{65, 66, 75, 'A'}}},
		{"a Ctrl-Z ends the records", "font.bin\n\nA\xb0\xa1\x1a\nB\xb0\xc5\n",
			{{65, 66, 75, 'A'}}},
		{"stray bytes at the end", "font.bin\n\nA\xb0\xa1\nxy", {{65, 66, 75, 'A'}}},
		{"the path line alone", "font.bin", {}},
		{"a 79-byte path keeps its line feed", path79 + "\nA\xb0\xa1\n", {{65, 66, 75, 'A'}}},
		// Without the empty line the label is the lead byte and the place
		// comes from the trail byte and the line feed: left of the screen.
		{"no empty line", "font.bin\nA\xb0\xa1\n", {}},
		{"the last glyph and a zero label", std::string("font.bin\n\n") + '\0' + "\xed\xa8\n",
			{{639, 640, 75, 0}}},
	};
	for (const stripcase &c : cases) {
		SCOPED_TRACE(c.what);
		dclose(&fontfile);
		writefont("font.bin", 204800);
		writefile("WENJU.INI", c.ini);
		enter("vga");
		loadconfig();
		EXPECT_EQ(glyphcount, 6400);
		EXPECT_EQ(mismatches(0, 69, 639, 99, [&](int x, int y) {
			for (const mark &m : c.marks) {
				if (x == m.x && y >= 72 && y <= 95)
					return 2;
				if (m.ch && shapeat(m.lx, m.ly, (unsigned char)m.ch, x, y))
					return 2;
			}
			return 0;
		}), 0);
		closegraph();
	}
}

struct sizecase {
	long bytes;
	short count;
	int tick;	// of B0 A1, glyph 658
};

TEST_F(Screen, GlyphCountFromTheFontLength)
{
	const sizecase cases[] = {
		{32, 1, -1},	// 421,120 is 27,904 as a 16-bit value: off the screen
		{204805, 6400, 65},
		{258688, 8084, 52},
		{1048575, 32767, 12},
		{1048576 + 64, 32767, 12},	// held at the largest count
	};
	for (const sizecase &c : cases) {
		SCOPED_TRACE(c.bytes);
		dclose(&fontfile);
		writefont("font.bin", c.bytes);
		writefile("WENJU.INI", "font.bin\n\nA\xb0\xa1\n");
		enter("vga");
		loadconfig();
		EXPECT_EQ(glyphcount, c.count);
		for (int x = 0; x < 640; x++)
			EXPECT_EQ(px(x, 90), x == c.tick ? 2 : 0) << "x " << x;
		closegraph();
	}
}

TEST_F(Screen, LeavesTheDrawingStateForTheEditor)
{
	start();
	// Fill colour 0, drawing colour 3 and lines in XOR.
	paint(0, 200, 10, 200, 5);
	bar(0, 200, 3, 200);
	EXPECT_EQ(px(3, 200), 0);
	EXPECT_EQ(px(4, 200), 5);
	line(0, 200, 10, 200);
	EXPECT_EQ(px(0, 200), 3);
	EXPECT_EQ(px(4, 200), 5 ^ 3);
	EXPECT_GE(fontfile.fd, 0);
}

struct failcase {
	const char *what;
	const char *ini;	// null: no WENJU.INI
	long fontbytes;		// -1: no font file
	const char *message;
};

TEST_F(Screen, AMissingFileEndsTheRunWithAMessage)
{
	const failcase cases[] = {
		{"no WENJU.INI", 0, 204800,
		    "^WENJU\\.INI or  not found\r\nlooked for WENJU\\.INI in the current folder, "
		    "in /tmp/scrtest[^/]*/config/wenju/, in [^\r]* and in [^\r]*/share/wenju/\r\n$"},
		{"an empty WENJU.INI", "", 204800, "^WENJU\\.INI or  not found\r\n$"},
		{"no font", "nofont.bin\n\nA\xb0\xa1\n", -1, "^WENJU\\.INI or nofont\\.bin not found\r\n$"},
		{"a font of 31 bytes", "font.bin\r\n", 31, "^WENJU\\.INI or font\\.bin not found\r\n$"},
		{"an empty font", "font.bin", 0, "^WENJU\\.INI or font\\.bin not found\r\n$"},
		{"a path with spaces", "font.bin \n", 204800, "^WENJU\\.INI or font\\.bin  not found\r\n$"},
	};
	for (const failcase &c : cases) {
		SCOPED_TRACE(c.what);
		unlink("WENJU.INI");
		unlink("font.bin");
		if (c.ini)
			writefile("WENJU.INI", c.ini);
		if (c.fontbytes >= 0)
			writefont("font.bin", c.fontbytes);
		EXPECT_EXIT(
			{
				enter("vga");
				loadconfig();
				fprintf(stderr, "returned");
				exit(1);
			},
			::testing::ExitedWithCode(0), c.message);
	}
}

TEST_F(Screen, WithoutItsOwnWenjuIniTheUsersIsRead)
{
	// The user's WENJU.INI, its font named relative to it.
	ASSERT_EQ(system("mkdir -p config/wenju"), 0);
	writefile("config/wenju/WENJU.INI", "font.bin\n\nA\xb0\xa1\n");
	writefont("config/wenju/font.bin", 204800);
	enter("vga");
	loadconfig();
	EXPECT_EQ(glyphcount, 6400);
	EXPECT_EQ(px(65, 80), 2);	// the mark at B0 A1
	dclose(&fontfile);
	closegraph();

	// The folder's own WENJU.INI comes first, its path as it stands.
	writefile("WENJU.INI", "config/wenju/half.bin\n");
	writefont("config/wenju/half.bin", 102400);
	enter("vga");
	loadconfig();
	EXPECT_EQ(glyphcount, 3200);
	dclose(&fontfile);
	closegraph();
	unlink("WENJU.INI");

	// A font missing beside the user's WENJU.INI is named where it was
	// looked for.
	writefile("config/wenju/WENJU.INI", "nofont.bin\n");
	EXPECT_EXIT(
		{
			enter("vga");
			loadconfig();
			exit(1);
		},
		::testing::ExitedWithCode(0), "^WENJU\\.INI or /tmp/scrtest[^/]*/config/wenju/nofont\\.bin not found\r\n$");
}

}	// namespace
