// WENJU.INI, the font file and the screen frame: the labels, the rules and
// the index strip pixel by pixel, and the message when a file is missing.
#include "screentest.h"

#include <sys/stat.h>

#include <regex>
#include <vector>

namespace {

struct framecase {
	const char *adapter;
	short rows;
	int lit;	// the stored value of C_MENU and C_RULE
	int lit1;
};

TEST_F(Screen, FrameInEachMode)
{
	const framecase cases[] = {{"vga", 15, C_MENU, C_RULE}, {"ega", 10, C_MENU, C_RULE},
		{"cga", 3, 1, 1}, {"ega64", 3, C_MENU, C_RULE}, {"mcga", 15, 1, 1}};
	for (const framecase &c : cases) {
		SCOPED_TRACE(c.adapter);
		dclose(&fontfile);
		start(c.adapter);
		ASSERT_EQ(rowcount, c.rows);
		// Labels 0-9 on the first row, 10-18 on the second, 64 pixels apart.
		EXPECT_EQ(mismatches(0, STATUSB + 1, 639, RULE_MENU - 1, [&](int x, int y) {
			int n = (y >= MENUY2 ? MENUCOLS : 0) + x / MENUW;
			int i = x % MENUW / CELLW;
			if (y < MENUY1 || n >= NMENU || i >= (int)strlen(menulabels[n]))
				return (int)C_BACK;
			int ly = n < MENUCOLS ? MENUY1 : MENUY2;
			return shapeat(MENUW * (n % MENUCOLS) + CELLW * i, ly, (unsigned char)menulabels[n][i], x, y)
				? c.lit : C_BACK;
		}), 0);
		EXPECT_STREQ(menulabels[0], "Save");
		EXPECT_STREQ(menulabels[18], "Cnext");
		// Four rules across the whole width, nothing else outside the
		// status line, the labels and the strip (no marks here).
		int bottom = ROWH * c.rows + RULE_TEXT;
		EXPECT_EQ(mismatches(0, RULE_MENU, 639, grheight() - 1, [&](int, int y) {
			return y == RULE_MENU || y == RULE_PICKER || y == RULE_TEXT || y == bottom ? c.lit1 : C_BACK;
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
			{{65, 66, LABELY1, 'A'}, {69, 70, LABELY2, 'B'}, {0, 1, LABELY1, 'C'}}},
		{"carriage returns anywhere", "font.bin\r\n\r\nA\xb0\r\xa1\r\n\r",
			{{65, 66, LABELY1, 'A'}}},
		{"a Ctrl-Z ends the records", "font.bin\n\nA\xb0\xa1\x1a\nB\xb0\xc5\n",
			{{65, 66, LABELY1, 'A'}}},
		{"stray bytes at the end", "font.bin\n\nA\xb0\xa1\nxy", {{65, 66, LABELY1, 'A'}}},
		{"the path line alone", "font.bin", {}},
		{"a 79-byte path keeps its line feed", path79 + "\nA\xb0\xa1\n", {{65, 66, LABELY1, 'A'}}},
		// Without the empty line the label is the lead byte and the place
		// comes from the trail byte and the line feed: left of the screen.
		{"no empty line", "font.bin\nA\xb0\xa1\n", {}},
		{"the last glyph and a zero label", std::string("font.bin\n\n") + '\0' + "\xed\xa8\n",
			{{639, 640, LABELY1, 0}}},
	};
	for (const stripcase &c : cases) {
		SCOPED_TRACE(c.what);
		dclose(&fontfile);
		putfile("font.bin", fontbytes(204800));
		putfile("WENJU.INI", c.ini);
		enter("vga");
		ASSERT_EQ(loadscreen(), "");
		EXPECT_EQ(glyphcount, 6400);
		EXPECT_EQ(mismatches(0, RULE_PICKER + 1, 639, RULE_TEXT - 1, [&](int x, int y) {
			for (const mark &m : c.marks) {
				if (x == m.x && y >= STRIPTOP && y <= STRIPBOT)
					return (int)C_STRIP;
				if (m.ch && shapeat(m.lx, m.ly, (unsigned char)m.ch, x, y))
					return (int)C_STRIP;
			}
			return (int)C_BACK;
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
		putfile("font.bin", fontbytes(c.bytes));
		putfile("WENJU.INI", "font.bin\n\nA\xb0\xa1\n");
		enter("vga");
		ASSERT_EQ(loadscreen(), "");
		EXPECT_EQ(glyphcount, c.count);
		for (int x = 0; x < 640; x++)
			EXPECT_EQ(px(x, 90), x == c.tick ? C_STRIP : C_BACK) << "x " << x;
		closegraph();
	}
}

TEST_F(Screen, LeavesTheDrawingStateForTheEditor)
{
	start();
	// Fill colour C_BACK, drawing colour C_TEXT and lines in XOR.
	paint(0, 200, 10, 200, 5);
	bar(0, 200, 3, 200);
	EXPECT_EQ(px(3, 200), C_BACK);
	EXPECT_EQ(px(4, 200), 5);
	line(0, 200, 10, 200);
	EXPECT_EQ(px(0, 200), C_TEXT);
	EXPECT_EQ(px(4, 200), 5 ^ C_TEXT);
	EXPECT_GE(fontfile.fd, 0);
}

struct failcase {
	const char *what;
	const char *ini;	// null: no WENJU.INI
	const char *fontname;
	long fontbytes;		// -1: no font file
	const char *first;	// the old editor's line
	const char *second;	// which file, where, why; "DIR" stands for the test's folder
};

// The old editor's line stays; a second says which file failed, in which
// folder it was looked for, and why; the run cannot go on.
TEST_F(Screen, AMissingFileEndsTheRunWithAMessage)
{
	mkdir("fonts", 0755);
	static const std::string big = "font.bin\n" + std::string(65537 - 9, 'A');
	const failcase cases[] = {
		{"no WENJU.INI", 0, "font.bin", 204800, "WENJU.INI not found",
			"looked for WENJU.INI in the current folder, in DIR/config/wenju/, in "},
		{"an empty WENJU.INI", "", "font.bin", 204800, "WENJU.INI not found",
			"WENJU.INI in DIR: its first line names no font file"},
		{"no font", "nofont.bin\n\nA\xb0\xa1\n", "font.bin", 204800, "WENJU.INI or nofont.bin not found",
			"nofont.bin in DIR: No such file or directory"},
		{"no font in a folder below", "fonts/f.bin\n", "font.bin", 204800, "WENJU.INI or fonts/f.bin not found",
			"f.bin in DIR/fonts: No such file or directory"},
		{"no font at an absolute path", "/nonexistent/f.bin\n", "font.bin", 204800,
			"WENJU.INI or /nonexistent/f.bin not found", "f.bin in /nonexistent: No such file or directory"},
		{"a font of 31 bytes", "font.bin\r\n", "font.bin", 31, "WENJU.INI or font.bin not found",
			"font.bin in DIR: 31 bytes, not one glyph of 32"},
		{"an empty font", "font.bin", "font.bin", 0, "WENJU.INI or font.bin not found",
			"font.bin in DIR: 0 bytes, not one glyph of 32"},
		{"a path with spaces", "font.bin \n", "font.bin", 204800, "WENJU.INI or font.bin  not found",
			"font.bin  in DIR: No such file or directory"},
		{"a WENJU.INI past 64 KiB", big.c_str(), "font.bin", 204800, "WENJU.INI not found",
			"WENJU.INI in DIR: 65537 bytes, more than the 65536 any configuration needs"},
	};
	for (const failcase &c : cases) {
		SCOPED_TRACE(c.what);
		unlink("WENJU.INI");
		unlink("font.bin");
		if (c.ini)
			putfile("WENJU.INI", c.ini);
		if (c.fontbytes >= 0)
			putfile(c.fontname, fontbytes(c.fontbytes));
		std::string second = c.second;
		size_t at = second.find("DIR");
		if (at != std::string::npos)
			second.replace(at, 3, dir);
		// The expected text as a pattern of its own characters.
		std::string want = std::string(c.first) + "\r\n" + second + "\r\n", pattern = "^";
		for (char ch : want)
			pattern += strchr(".[](){}*+?|^$\\", ch) ? std::string("\\") + ch : std::string(1, ch);
		// Without a WENJU.INI anywhere, the folders looked in end the
		// line: the installed one's depends on where the build is.
		if (!c.ini)
			pattern = pattern.substr(0, pattern.size() - 2) + "[^\r]* and in [^\r]*/share/wenju/\r\n";
		enter("vga");
		std::string said = loadscreen();
		EXPECT_TRUE(std::regex_search(said, std::regex(pattern + "$"))) << said;
		EXPECT_LT(fontfile.fd, 0);
		closegraph();
	}
}

// A WENJU.INI that is there but cannot be opened (here a link to itself) is
// the folder's own all the same: the user's is not read in its place.
TEST_F(Screen, AnUnreadableWenjuIniIsNotPassedOver)
{
	ASSERT_EQ(system("mkdir -p config/wenju"), 0);
	putfile("config/wenju/WENJU.INI", "font.bin\n");
	putfile("config/wenju/font.bin", fontbytes(204800));
	ASSERT_EQ(symlink("WENJU.INI", "WENJU.INI"), 0);
	enter("vga");
	std::string said = loadscreen();
	EXPECT_TRUE(std::regex_search(said, std::regex(
		"^WENJU\\.INI not found\r\nWENJU\\.INI in /tmp/wenjutest[^/]*: Too many levels of symbolic links\r\n$")))
		<< said;
	closegraph();
	unlink("WENJU.INI");
}

TEST_F(Screen, WithoutItsOwnWenjuIniTheUsersIsRead)
{
	// The user's WENJU.INI, its font named relative to it.
	ASSERT_EQ(system("mkdir -p config/wenju"), 0);
	putfile("config/wenju/WENJU.INI", "font.bin\n\nA\xb0\xa1\n");
	putfile("config/wenju/font.bin", fontbytes(204800));
	enter("vga");
	ASSERT_EQ(loadscreen(), "");
	EXPECT_EQ(glyphcount, 6400);
	EXPECT_EQ(px(65, 80), 2);	// the mark at B0 A1
	dclose(&fontfile);
	closegraph();

	// The folder's own WENJU.INI comes first, its path as it stands.
	putfile("WENJU.INI", "config/wenju/half.bin\n");
	putfile("config/wenju/half.bin", fontbytes(102400));
	enter("vga");
	ASSERT_EQ(loadscreen(), "");
	EXPECT_EQ(glyphcount, 3200);
	dclose(&fontfile);
	closegraph();
	unlink("WENJU.INI");

	// A font missing beside the user's WENJU.INI is named where it was
	// looked for.
	putfile("config/wenju/WENJU.INI", "nofont.bin\n");
	enter("vga");
	std::string said = loadscreen();
	EXPECT_TRUE(std::regex_search(said, std::regex(
		"^WENJU\\.INI or /tmp/wenjutest[^/]*/config/wenju/nofont\\.bin not found\r\n"
		"nofont\\.bin in /tmp/wenjutest[^/]*/config/wenju: No such file or directory\r\n$")))
		<< said;
	closegraph();
}

}	// namespace
