// What the editor shows with a font that mkfont made: the double angle
// brackets of row 1, which it draws with row 9's slots, show as brackets
// by default and as row 9's box drawing (which the fixture lacks: blank)
// when the font keeps those slots for it.

#include "tests/commands/run.h"

static const char bracket[] = "0000000000000000024404880910122024401220091004880244000000000000";

// Whether the text cell pair from column 1 of row 0 shows the 16x16 glyph
// given as 64 hex digits, in the text colour.
static bool
shows(const pngshot &s, int col, const char *hex)
{
	for (int r = 0; r < 16; r++) {
		unsigned bits = (unsigned)std::stoul(std::string(hex + 4 * r, 4), nullptr, 16);
		for (int k = 0; k < 16; k++)
			if (s.at(8 * (col - 1) + k, 104 + r) != (bits & 0x8000 >> k ? 3 : 0))
				return false;
	}
	return true;
}

TEST(MkFontShown, BracketsInTheText)
{
	struct {
		const char *opt;
		const char *first;	// what 《 shows
	} cases[] = {
		{"--shared-slots=punctuation", bracket},
		{"--shared-slots=box", "0000000000000000000000000000000000000000000000000000000000000000"},
	};
	for (auto &c : cases) {
		Editor ed;
		std::string cmd = std::string(MKFONT) + " " + c.opt + " " FIXTURES "/tiny.hex " + ed.dir +
		    "/font.bin 2>/dev/null";
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
		ed.doc("\xa1\xb6\xa1\xb7\r\n");
		edrun r = ed.run(shot("a.png") + menu(1));
		ASSERT_EQ(r.shots.size(), 1u) << r.err;
		EXPECT_TRUE(shows(r.shots[0], 1, c.first)) << c.opt;
		EXPECT_TRUE(blank(r.shots[0], 16, 104, 31, 119)) << c.opt << ": 》, which the fixture lacks";
	}
}
