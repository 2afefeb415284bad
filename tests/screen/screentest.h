// Shared set-up of the screen tests: a temporary directory holding a
// fixture font and WENJU.INI, entered as the current directory, and checks
// of framebuffer regions against 8x8 shapes and 16x16 glyphs.
#pragma once

#include "screen/screen.h"
#include "screen/graph.h"

#include <SDL2/SDL2_gfxPrimitives_font.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

#include "tests/files.h"

inline int px(int x, int y)
{
	return grpixels()[y * SCREENW + x];
}

// Pixels of the box that differ from what want(x, y) gives.
template <class F> int mismatches(int left, int top, int right, int bottom, F want)
{
	int bad = 0;
	for (int y = top; y <= bottom; y++)
		for (int x = left; x <= right; x++)
			if (px(x, y) != want(x, y) && bad++ < 5)
				ADD_FAILURE() << "pixel " << x << "," << y << " is " << px(x, y)
					      << ", not " << want(x, y);
	return bad;
}

// Whether the 8x8 shape of ch drawn at (x, y) sets the pixel (px0, py0).
inline bool shapeat(int x, int y, unsigned char ch, int px0, int py0)
{
	int k = px0 - x, r = py0 - y;
	return k >= 0 && k < 8 && r >= 0 && r < 8 && gfxPrimitivesFontdata[8 * ch + r] & 0x80 >> k;
}

// Pixels of the text s at (x, y) that are not c where its shapes are set
// and bg elsewhere in its 8x8 boxes.
inline int textbad(int x, int y, const char *s, int c, int bg)
{
	int n = 0;
	for (int i = 0; s[i]; i++)
		n += mismatches(x + 8 * i, y, x + 8 * i + 7, y + 7, [&](int xx, int yy) {
			return shapeat(x + 8 * i, y, (unsigned char)s[i], xx, yy) ? c : bg;
		});
	return n;
}

// Glyph g of the fixture font at (x, y) in C_TEXT (1 in 2-colour modes).
inline int glyphbad(int x, int y, long g, int fg = C_TEXT)
{
	return mismatches(x, y, x + GLYPHW - 1, y + CELLH - 1, [&](int xx, int yy) {
		int r = yy - y, k = xx - x;
		unsigned b = fontbyte(g, 2 * r + k / 8);
		return b & 0x80 >> (k % 8) ? fg : C_BACK;
	});
}

class Screen : public ::testing::Test {
protected:
	tmpdir tmp;
	std::string dir, home;

	void SetUp() override
	{
		ASSERT_TRUE(tmp.path[0]);
		dir = tmp.path;
		char cwd[4096];
		ASSERT_TRUE(getcwd(cwd, sizeof cwd));
		home = cwd;
		ASSERT_EQ(chdir(dir.c_str()), 0);
		setenv("WENJU_VIDEO", "none", 1);
		// The user's own configuration folder is one the test makes.
		setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
		docname = "DOC.TXT";
		undercol = undery = 0;
		textinit();
	}

	void TearDown() override
	{
		dclose(&fontfile);
		if (grheight())
			closegraph();
		if (chdir(home.c_str()) != 0)
			ADD_FAILURE() << "cannot return to " << home;
	}

	// Enters the adapter's mode with rowcount as the editor sets it.
	void enter(const char *adapter)
	{
		setenv("WENJU_ADAPTER", adapter, 1);
		registerbgidriver(EGAVGA_driver);
		registerbgidriver(CGA_driver);
		int driver = DETECT, mode = 0;
		initgraph(&driver, &mode, "");
		rowcount = (short)((getmaxy() - TEXTTOP) / ROWH);
	}

	// WENJU.INI read and the frame drawn, as the editor starts: "", or the
	// message that would end the run.
	std::string loadscreen()
	{
		static char msg[INIMSGCAP];
		if (readini(msg, sizeof msg) < 0)
			return msg;
		drawframe();
		return "";
	}

	// The usual start: a 6,400-glyph font, WENJU.INI naming it, and the frame.
	void start(const char *adapter = "vga", const std::string &marks = "")
	{
		putfile("font.bin", fontbytes(204800));
		putfile("WENJU.INI", "font.bin\n" + marks);
		enter(adapter);
		ASSERT_EQ(loadscreen(), "");
	}

	// Paints a box in colour c, leaving the fill colour at C_BACK again.
	void paint(int l, int t, int r, int b, int c)
	{
		setfillstyle(SOLID_FILL, c);
		bar(l, t, r, b);
		setfillstyle(SOLID_FILL, C_BACK);
	}

	void settext(const std::string &s)
	{
		textinit();
		memcpy(textstart, s.data(), s.size());
		textend = textstart + s.size();
	}
};
