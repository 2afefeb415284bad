// A file name's characters, as the status line and the title show them.
#include "gb/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string gbform(const std::string &name, int *cells = nullptr)
{
	unsigned char out[256];
	int n = namegb(name.c_str(), out, sizeof out);
	if (cells)
		*cells = n;
	return (const char *)out;
}

std::string title(const std::string &name, int cap = 256)
{
	char out[256];
	nameutf8(name.c_str(), out, cap);
	return out;
}

struct namecase {
	const char *what, *name;
	const char *gb;		// the status line's form
	int cells;
	const char *utf8;	// the title's
};

// 笔 B1CA, 记 BCC7, 山 C9BD, 水 CBAE; 們 and 한 are not in GB 2312.
TEST(Names, EachRunReadsAsTheLikelierEncoding)
{
	const namecase cases[] = {
		{"ASCII", "notes.txt", "notes.txt", 9, "notes.txt"},
		{"UTF-8", "\xe7\xac\x94\xe8\xae\xb0.txt", "\xb1\xca\xbc\xc7.txt", 6, "\xe7\xac\x94\xe8\xae\xb0.txt"},
		{"GB", "\xb1\xca\xbc\xc7.txt", "\xb1\xca\xbc\xc7.txt", 6, "\xe7\xac\x94\xe8\xae\xb0.txt"},
		{"GB that is UTF-8 too (U+027D U+02EE)", "\xc9\xbd\xcb\xae", "\xc9\xbd\xcb\xae", 2,
			"\xe5\xb1\xb1\xe6\xb0\xb4"},
		{"GB that is UTF-8 too, GB 2312 either way: UTF-8", "\xd0\xa1", "\xa7\xb3", 1, "\xd0\xa1"},
		{"an accented letter in UTF-8 that is a hanzi in GB", "caf\xc3\xa9", "caf\xa8\xa6", 4,
			"caf\xc3\xa9"},
		{"Cyrillic in UTF-8", "\xd0\x9f\xd1\x80", "\xa7\xb1\xa7\xe2", 2, "\xd0\x9f\xd1\x80"},
		{"the middle dot in its two forms", "a\xc2\xb7" "b\xe3\x83\xbb", "a\xa1\xa4" "b\xa1\xa4", 4,
			"a\xc2\xb7" "b\xe3\x83\xbb"},
		{"beyond GB 2312: '?' on the status line, whole in the title", "x\xe5\x80\x91\xed\x95\x9c",
			"x??", 3, "x\xe5\x80\x91\xed\x95\x9c"},
		{"control bytes", "a\x01\x7f\nb", "a???b", 5, "a\x01\x7f\nb"},
		{"bytes that are no character", "\x80\xff" "a\xb1", "??a?", 4,
			"\xef\xbf\xbd\xef\xbf\xbd" "a\xef\xbf\xbd"},
		{"a GB folder and a UTF-8 file, each run read alone", "\xc9\xbd\xcb\xae/\xe7\xac\x94",
			"\xc9\xbd\xcb\xae/\xb1\xca", 4, "\xe5\xb1\xb1\xe6\xb0\xb4/\xe7\xac\x94"},
	};
	for (const namecase &c : cases) {
		SCOPED_TRACE(c.what);
		int cells = 0;
		EXPECT_EQ(gbform(c.name, &cells), c.gb);
		EXPECT_EQ(cells, c.cells);
		EXPECT_EQ(title(c.name), c.utf8);
	}
}

// Short of room, both stop before a character that would not fit whole.
TEST(Names, RoomEndsBeforeAWholeCharacter)
{
	unsigned char gb[4];
	EXPECT_EQ(namegb("a\xe7\xac\x94\xe8\xae\xb0", gb, sizeof gb), 2);
	EXPECT_EQ(std::string((const char *)gb), "a\xb1\xca");
	EXPECT_EQ(title("a\xe7\xac\x94\xe8\xae\xb0", 6), "a\xe7\xac\x94");
}

struct cutcase {
	const char *text;
	int head, cells;
	const char *want;
};

TEST(Names, CutsKeepTheHeadAndTheEnd)
{
	const cutcase cases[] = {
		{"abcdef", 0, 6, "abcdef"},		// fits
		{"abcdefgh", 0, 6, "...fgh"},
		{"ab: cdefghij", 4, 9, "ab: ...ij"},
		{"abcdefgh", 5, 6, "abc..."},		// no room for the whole head
		{"\xb1\xca\xbc\xc7\xc9\xbd\xcb\xae", 0, 4, "\xb1\xca\xbc\xc7\xc9\xbd\xcb\xae"},	// a character is a cell
		{"\xb1\xca\xbc\xc7\xc9\xbd\xcb\xae.txt", 1, 7, "\xb1\xca...txt"},
	};
	for (const cutcase &c : cases) {
		SCOPED_TRACE(c.text);
		unsigned char t[64];
		strcpy((char *)t, c.text);
		gbcut(t, c.head, c.cells);
		EXPECT_EQ(std::string((const char *)t), c.want);
	}
}

}	// namespace
