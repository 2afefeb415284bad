// The text of a message box, made UTF-8 throughout in-process: a file name
// in GB bytes inside a message in UTF-8 reads as its characters, bytes that
// are neither as escapes.
#include "window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DeskText, NamesInGbReadAsTheyAreAndOtherBytesAsEscapes)
{
	static const struct {
		const char *what, *in, *out;
	} cases[] = {
		{"UTF-8 as it is", "无法保存 <a&b>.TXT", "无法保存 <a&b>.TXT"},
		{"a name in GB", "找不到 \xd7\xd6\xcc\xe5.bin", "找不到 字体.bin"},
		{"a GB name against a UTF-8 colon", "\xce\xc4\xbc\xfe\xef\xbc\x9a没有", "文件：没有"},
		{"a UTF-8 colon against a GB name", "写入：\xce\xc4\xbc\xfe", "写入：文件"},
		{"neither", "a\xff\xfe" "b \x80", "a\\xFF\\xFEb \\x80"},
		{"a lead byte at the end", "x\xd7", "x\\xD7"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		char out[256];
		desktext(c.in, out, sizeof out);
		EXPECT_EQ(std::string(out), c.out);
	}
	// Cut short where the room ends, never inside a character.
	char small[8];
	desktext("ab\xd7\xd6\xcc\xe5", small, sizeof small);
	EXPECT_EQ(std::string(small), "ab字");
}

}	// namespace
