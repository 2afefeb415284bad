// Character codes and glyph reads.
#include "core/core.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>

#include "tests/files.h"

namespace {

TEST(Codes, Glyphindex)
{
	// Expected values treat both bytes as signed: the row is lead less 0xA9, or less 0xA1 for
	// leads below 0xA9, times 94, plus trail less 0xA1. So B0 41 gives 7 * 94 + 160 = 818, and 80
	// 80 gives -33 * 94 - 33 = -3135.
	struct { unsigned char lead, trail; short index; } cases[] = {
		{0xA9, 0xA1, 0}, {0xB0, 0xA1, 658}, {0xFE, 0xFE, 8083},
		{0xA1, 0xA1, 0}, {0xA8, 0xFE, 751}, {0xFF, 0xFE, 8177},
		{0xB0, 0x41, 818}, {0x80, 0x80, -3135}, {0xA1, 0xA2, 1},
		{0x00, 0x00, 8273}, {0x7F, 0x7F, 20338}, {0x80, 0x00, -3007},
	};
	for (auto &c : cases)
		EXPECT_EQ(glyphindex(c.lead, c.trail), c.index) << std::hex << int(c.lead) << " " << int(c.trail);
}

TEST(Codes, PickercodeRoundTrips)
{
	// The lead byte is the low one. A1 A1 also has index 0, but the picker yields A9 A1.
	EXPECT_EQ((unsigned short)pickercode(0), 0xA1A9);
	EXPECT_EQ((unsigned short)pickercode(658), 0xA1B0);
	EXPECT_EQ((unsigned short)pickercode(8083), 0xFEFE);
	EXPECT_EQ((unsigned short)pickercode(8177), 0xFEFF);
	for (short i = 0; i <= 8177; i++) {
		short ev = pickercode(i);
		// The trail, 0xA1 or more, fills the high byte, so the short is negative.
		ASSERT_LT(ev, 0);
		ASSERT_EQ(glyphindex(ev & 0xFF, (ev >> 8) & 0xFF), i);
	}
}

struct FontFile : testing::Test {
	tmpdir tmp;
	void make(long len)
	{
		std::string bytes(len, 0);
		for (long i = 0; i < len; i++)
			bytes[i] = (char)(i / 32 + 1);	// glyph g holds g+1
		putfile(tmp.at("FONT"), bytes);
		ASSERT_EQ(dopen(&fontfile, tmp.at("FONT").c_str(), DBIN), 0);
	}
	void TearDown() override { dclose(&fontfile); }
};

TEST_F(FontFile, PartialLastGlyphAndPastTheEnd)
{
	make(32 * 5 + 7);
	// The nonzero fill shows which bytes the read really wrote, zeros included.
	memset(glyphbuf, 0xEE, sizeof glyphbuf);
	readglyphs(5, 1);
	for (int i = 0; i < 32; i++)
		EXPECT_EQ(glyphbuf[i], i < 7 ? 6 : 0) << i;
	EXPECT_EQ(glyphbuf[32], 0xEE);	// a one-glyph read fills 32 bytes only
	readglyphs(6, 1);
	for (int i = 0; i < 32; i++)
		EXPECT_EQ(glyphbuf[i], 0);
}

TEST_F(FontFile, PageRunningPastTheEnd)
{
	// Only glyphs 40 to 49 of the page exist in the file; the other 30 must come back blank.
	make(32 * 50);
	readglyphs(40, 40);
	for (int g = 0; g < 40; g++)
		EXPECT_EQ(glyphbuf[32 * g + 31], g < 10 ? 41 + g : 0) << g;
}

TEST_F(FontFile, NegativeIndexIsBlank)
{
	make(32 * 50);
	memset(glyphbuf, 0xEE, sizeof glyphbuf);
	readglyphs(-3135, 1);
	for (int i = 0; i < 32; i++)
		EXPECT_EQ(glyphbuf[i], 0);
	// A run starting below zero is blank throughout, though the file holds glyphs 0 to 38.
	readglyphs(-1, 40);
	for (unsigned i = 0; i < sizeof glyphbuf; i++)
		ASSERT_EQ(glyphbuf[i], 0);
}

TEST_F(FontFile, ReadsBeyondSixteenBitOffsets)
{
	make(32 * 2100);
	readglyphs(2099, 1);
	EXPECT_EQ(glyphbuf[0], (unsigned char)(2099 + 1));
}

}	// namespace
