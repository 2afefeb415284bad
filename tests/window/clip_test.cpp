// The clipboard outside the window, in-process: the editor's codes onto it
// as UTF-8, and its UTF-8 back as document bytes.
#include "window/clip.h"
#include "input.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

std::string copied(const std::string &gb)
{
	deskcopy((const unsigned char *)gb.data(), (int)gb.size());
	return deskheld();
}

struct pasted {
	long n, left;
	std::string text;
};

pasted paste(const std::string &utf8, long cap = 1000)
{
	deskhold(utf8.c_str());
	unsigned char out[1000];
	pasted p;
	p.n = deskpaste(out, cap, &p.left);
	p.text.assign((const char *)out, p.n > 0 ? p.n : 0);
	return p;
}

// A code's character by iconv, in UTF-8, but the middle dot and the long
// dash in GB 18030's forms, which Chinese text holds; empty when GB 2312
// has none there.
std::string standard(iconv_t cd, int lead, int trail)
{
	if (lead == 0xA1 && trail == 0xA4)
		return "\u00B7";
	if (lead == 0xA1 && trail == 0xAA)
		return "\u2014";
	char in[2] = {(char)lead, (char)trail}, out[8];
	char *ip = in, *op = out;
	size_t il = 2, ol = sizeof out;
	iconv(cd, 0, 0, 0, 0);
	if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1)
		return "";
	return std::string(out, op - out);
}

// Every code of rows 1 to 94: an assigned one goes out as its character
// and comes back as itself; a free code of rows 9 to 15 as the character
// of the code eight rows earlier, which comes back; any other as U+FFFD,
// which a paste leaves out.
TEST(DesktopClipboard, EveryCodeOutAndBack)
{
	iconv_t cd = iconv_open("UTF-8", "EUC-CN");
	ASSERT_NE(cd, (iconv_t)-1);
	std::string wrong;
	int slots = 0, assigned = 0;
	for (int lead = 0xA1; lead <= 0xFE; lead++)
		for (int trail = 0xA1; trail <= 0xFE; trail++) {
			std::string code{(char)lead, (char)trail}, back = code;
			std::string want = standard(cd, lead, trail);
			assigned += !want.empty();
			if (want.empty() && lead >= 0xA9 && lead <= 0xAF) {
				want = standard(cd, lead - 8, trail);
				back = {(char)(lead - 8), (char)trail};
				slots += !want.empty();
			}
			std::string got = copied(code);
			pasted p = paste(got);
			bool ok = want.empty() ? got == "\xEF\xBF\xBD" && p.text.empty() && p.left == 1
					       : got == want && p.text == back && p.left == 0;
			if (!ok && wrong.size() < 400) {
				char d[80];
				snprintf(d, sizeof d, "%02X%02X gave %zu bytes, back %zu bytes, %ld left; ",
					lead, trail, got.size(), p.text.size(), p.left);
				wrong += d;
			}
		}
	iconv_close(cd);
	EXPECT_EQ(wrong, "");
	EXPECT_EQ(assigned, 7445);
	// Row 9's 18 free codes, and in rows 10 to 15 one for each of the 449
	// characters of rows 2 to 7.
	EXPECT_EQ(slots, 18 + 449);
}

TEST(DesktopClipboard, CopyOfBytesThatAreNoCode)
{
	EXPECT_EQ(copied("a\tb\n"), "a\tb\n");
	EXPECT_EQ(copied(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");	// NUL would end it
	EXPECT_EQ(copied("a\xB0"), "a\xEF\xBF\xBD");	// a lead byte last
	// ... even where the byte after the text would complete it.
	const unsigned char held[] = {'a', 0xB0, 0xA1};
	deskcopy(held, 2);
	EXPECT_EQ(std::string(deskheld()), "a\xEF\xBF\xBD");
	EXPECT_EQ(copied("\x80\x41z"), "\xEF\xBF\xBDz");	// any byte after a lead is its trail
	EXPECT_EQ(copied(""), "");
}

TEST(DesktopClipboard, PasteTypesWhatCanBeTyped)
{
	static const struct {
		const char *name, *utf8, *want;
		long left;
	} cases[] = {
		{"line ends", "ab\r\ncd\ref\ngh\n\r", "ab\ncd\nef\ngh\n\n", 0},
		{"control characters", "\t\x01\x7f" "a", "a", 3},
		{"hanzi, row 1, row 3, what GB 2312 lacks",
		 "\xE4\xB8\xAD\xE3\x80\x8A\xEF\xBC\xA1\xE2\x82\xAC\xF0\x9F\x98\x80",
		 "\xD6\xD0\xA1\xB6\xA3\xC1", 2},
		{"a byte-order mark first", "\xEF\xBB\xBF" "a\xEF\xBB\xBF", "a", 1},
		{"overlong", "a\xC0\x80" "b\xE0\x80\x80", "ab", 5},
		{"cut short", "\xE4\xB8" "b\xF0\x9F\x98", "b", 2},
		{"a surrogate", "\xED\xA0\x80", "", 3},
		{"past U+10FFFF", "\xF4\x90\x80\x80" "c", "c", 4},
		{"a stray byte", "\xFF\xB8" "d", "d", 2},
	};
	for (const auto &c : cases) {
		pasted p = paste(c.utf8);
		EXPECT_EQ(p.text, c.want) << c.name;
		EXPECT_EQ(p.n, (long)p.text.size()) << c.name;
		EXPECT_EQ(p.left, c.left) << c.name;
	}
}

TEST(DesktopClipboard, PasteLongerThanTheRoomGivesNothing)
{
	const char *t = "ab\xE4\xB8\xAD";	// 4 bytes as a document
	EXPECT_EQ(paste(t, 4).n, 4);
	EXPECT_EQ(paste(t, 3).n, -1);
	EXPECT_EQ(paste(t, 0).n, -1);
	EXPECT_EQ(paste("", 0).n, 0);
}

} // namespace
