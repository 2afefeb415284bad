// The codec at its edges: UTF-8 read and written (the forms it must
// refuse, a sequence cut short), GBK's pairs and the telling of GB text
// from UTF-8.
#include "gb/codes.h"
#include "gb/likely.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

int get(const std::string &s, unsigned *u)
{
	*u = 0;
	return utf8get((const unsigned char *)s.data(), (long)s.size(), u);
}

// What utf8get gives for each form: the length and the character, or
// minus the bytes to pass over, which are never past a byte that could
// begin the next character.
TEST(Utf8, EachFormReadsOrIsPassedOver)
{
	struct {
		const char *what, *s;
		int len;
		unsigned u;
	} cases[] = {
		{"ASCII", "A", 1, 'A'},
		{"the first two-byte", "\xC2\x80", 2, 0x80},
		{"the last two-byte", "\xDF\xBF", 2, 0x7FF},
		{"the first three-byte", "\xE0\xA0\x80", 3, 0x800},
		{"the last before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
		{"the first four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
		{"the last character", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
		{"a trail byte alone", "\x80", -1, 0},
		{"an overlong two-byte", "\xC1\xBF", -1, 0},
		{"an overlong three-byte", "\xE0\x9F\xBF", -1, 0},
		{"an overlong four-byte", "\xF0\x8F\xBF\xBF", -1, 0},
		{"a surrogate", "\xED\xA0\x80", -1, 0},
		{"past U+10FFFF", "\xF4\x90\x80\x80", -1, 0},
		{"a lead byte past F4", "\xF5\x80\x80\x80", -1, 0},
		{"cut short by the end", "\xE4\xB8", -2, 0},
		{"cut short by ASCII", "\xE4\xB8" "A", -2, 0},
		{"cut short by a lead byte", "\xF0\x9F\xE4\xB8\xAD", -2, 0},
	};
	for (const auto &c : cases) {
		unsigned u;
		EXPECT_EQ(get(c.s, &u), c.len) << c.what;
		if (c.len > 0) {
			EXPECT_EQ(u, c.u) << c.what;
		}
	}
	unsigned u;
	EXPECT_EQ(get("", &u), 0) << "no bytes";
}

// Every length of utf8put reads back as itself, at both ends of its range.
TEST(Utf8, WrittenCharactersReadBack)
{
	for (unsigned u : {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
		char out[4];
		int n = utf8put(u, out);
		EXPECT_EQ(n, u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4) << std::hex << u;
		unsigned back;
		EXPECT_EQ(get(std::string(out, n), &back), n) << std::hex << u;
		EXPECT_EQ(back, u) << std::hex << u;
	}
}

// A text whose end falls inside a character that may go on is whole up to
// that character until its last block; a wrong byte is never so.
TEST(Utf8, WholeStopsShortOnlyAtTheEnd)
{
	struct {
		const char *what, *s;
		int last;
		long whole;
		int wide;
	} cases[] = {
		{"ASCII", "abc", 1, 3, 0},
		{"a character", "a\xE4\xB8\xAD", 1, 4, 1},
		{"cut short, more to come", "a\xE4\xB8", 0, 1, 0},
		{"cut short at the end", "a\xE4\xB8", 1, -2, 0},
		{"a lead byte that begins nothing, more to come", "ab\xC0", 0, -3, 0},
		{"a wrong trail byte", "\xE4\xB8\xAD\xE4" "A", 0, -4, 1},
	};
	for (const auto &c : cases) {
		int wide = 0;
		std::string s = c.s;
		EXPECT_EQ(utf8whole((const unsigned char *)s.data(), (long)s.size(), c.last, &wide), c.whole) << c.what;
		EXPECT_EQ(wide, c.wide) << c.what;
	}
}

// Typed UTF-8 as the keyboard buffer takes it: the GB code with its lead
// byte low, and the bytes it took.
TEST(Utf8, TypedCharactersTakeTheirGbCodes)
{
	struct {
		const char *s;
		int gb, len;
	} cases[] = {
		{"\xE4\xB8\xAD", 0xD0D6, 3},	// 中, D6 D0
		{"A", 0, 1},
		{"\xE2\x82\xAC", 0, 3},		// €, which GB 2312 lacks
		{"\xFF", 0, 1},
		{"\xE4\xB8", 0, 2},
	};
	for (const auto &c : cases) {
		int len = 0;
		EXPECT_EQ(utf8gb(c.s, (int)strlen(c.s), &len), c.gb) << c.s;
		EXPECT_EQ(len, c.len) << c.s;
	}
}

// GBK's pairs are those that are no GB 2312 code, and its private use
// area stands for no character.
TEST(Gbk, PairsBesideGb2312)
{
	struct {
		unsigned char lead, trail;
		unsigned u;
	} cases[] = {
		{0x81, 0x40, 0x4E02},	// GBK's first pair
		{0xB0, 0xA1, 0},	// 啊, a GB 2312 code
		{0x81, 0x7F, 0},
		{0x80, 0x40, 0},
		{0x81, 0x3F, 0},
		{0x81, 0xFF, 0},
		{0xA1, 0x40, 0},	// the private use area
	};
	for (const auto &c : cases)
		EXPECT_EQ(gbktouni(c.lead, c.trail), c.u) << std::hex << (int)c.lead << ' ' << (int)c.trail;
}

// The look-alikes of the middle dot and the long dash are each other's
// twins, and no other character has one.
TEST(Gb, TwinsArePairs)
{
	EXPECT_EQ(twinof(0x00B7), 0x30FBu);
	EXPECT_EQ(twinof(0x30FB), 0x00B7u);
	EXPECT_EQ(twinof(0x2014), 0x2015u);
	EXPECT_EQ(twinof(0x2015), 0x2014u);
	EXPECT_EQ(twinof(0x4E2D), 0u);
}

// Bytes that read both ways: one GB hanzi is GB text, UTF-8 ideographs are
// UTF-8, and a byte-order mark settles it.
TEST(Likely, TheCheaperReadingWins)
{
	struct {
		const char *what, *s;
		int gb;
	} cases[] = {
		{"小 in GB, С in UTF-8", "\xD0\xA1", 1},
		{"小 after a byte-order mark", "\xEF\xBB\xBF\xD0\xA1", 0},
		{"中文 in UTF-8", "\xE4\xB8\xAD\xE6\x96\x87", 0},
		{"小 in GB amid ASCII", "a\xD0\xA1.txt", 1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(gblikelier((const unsigned char *)c.s, (long)strlen(c.s)), c.gb) << c.what;
}

} // namespace
