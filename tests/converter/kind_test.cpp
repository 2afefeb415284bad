// How the converter tells an old document from a text, over many random
// ones: GB 2312 texts and old documents of the same characters, hanzi of
// level 1 with a punctuation mark now and then, and UTF-8 texts.
#include "converter/kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct rng {
	unsigned x = 2463534242u;
	unsigned operator()()
	{
		x ^= x << 13, x ^= x >> 17, x ^= x << 5;
		return x;
	}
};

// A GB text of n characters: hanzi of rows 16 to 54, one in eight a mark of row 1
// or row 3 (、。，：).
std::string gbtext(rng &r, int n)
{
	static const unsigned char marks[][2] = {{0xa1, 0xa2}, {0xa1, 0xa3}, {0xa3, 0xac}, {0xa3, 0xba}};
	std::string s;
	for (int i = 0; i < n; i++) {
		unsigned v = r();
		if (v % 8 == 0) {
			s += (char)marks[v / 8 % 4][0];
			s += (char)marks[v / 8 % 4][1];
		} else {
			s += (char)(0xb0 + v / 8 % 39);
			s += (char)(0xa1 + v / 512 % 94);
		}
	}
	return s;
}

// The same characters as an old document: each its glyph's index e, as
// 0x80 + e % 128 and bits + e / 128.
std::string old(const std::string &gb, int bits)
{
	std::string o;
	for (size_t i = 0; i < gb.size(); i += 2) {
		int lead = (unsigned char)gb[i], row = lead - 0xa0;
		int e = (row < 9 ? row : row - 8) * 94 + (unsigned char)gb[i + 1] - 0xa1 - 94;
		o += (char)(0x80 + e % 128);
		o += (char)(bits + e / 128);
	}
	return o;
}

std::string utf8(rng &r, int n)
{
	std::string s;
	for (int i = 0; i < n; i++) {
		unsigned c = 0x4e00 + r() % 0x5200;
		s += (char)(0xe0 | c >> 12);
		s += (char)(0x80 | (c >> 6 & 63));
		s += (char)(0x80 | (c & 63));
	}
	return s;
}

int kind(const std::string &s)
{
	return inputkind((const unsigned char *)s.data(), (long)s.size(), 1);
}

// Of 2,000 of each length: the share (in thousandths) that is not told
// as what it is, at most.
TEST(Kind, TextsAndOldDocumentsOfOneToTwentyCharacters)
{
	struct {
		int from, to;
		int gbmissed, oldmissed;	// GB texts converted, old documents refused
	} bounds[] = {{1, 1, 400, 10}, {2, 3, 120, 20}, {4, 6, 15, 5}, {7, 20, 0, 0}};
	rng r;
	for (auto &b : bounds)
		for (int n = b.from; n <= b.to; n++) {
			SCOPED_TRACE(n);
			int gb = 0, old80 = 0, old00 = 0, u8 = 0;
			for (int t = 0; t < 2000; t++) {
				std::string g = gbtext(r, n);
				gb += kind(g) != K_GB;
				old80 += kind(old(g, 0x80)) != K_OLD;
				old00 += kind(old(g, 0)) != K_OLD;
				u8 += kind(utf8(r, n)) != K_UTF8;
			}
			EXPECT_LE(gb / 2, b.gbmissed);
			EXPECT_LE(old80 / 2, b.oldmissed);
			EXPECT_EQ(old00, 0);
			EXPECT_EQ(u8, 0);
		}
}

}	// namespace
