// The editor's messages in the user's language: what goes to standard
// error and the message box follows the locale, and what the screen shows
// stays English in its ASCII font.
#include "tests/commands/run.h"

#include <locale.h>

namespace {

// The locales the tests run under; zh_CN needs Debian's locales-all (or a
// generated zh_CN.UTF-8).
bool havezh()
{
	locale_t l = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", (locale_t)0);
	if (l)
		freelocale(l);
	return l != (locale_t)0;
}

// The locale asked for the whole run; nothing set outside the test
// speaks over it.
std::vector<std::string> under(const char *lang)
{
	return {std::string("LANG=") + lang, "LC_ALL=", "LC_MESSAGES=", "LC_CTYPE=", "LANGUAGE="};
}

// A save that fails and a font that is missing: said on standard error in
// the locale's language, the save's reason (strerror's) included; a Ctrl+S
// that fails says it on the status line in English all the same.
TEST(Words, FailuresAreToldInTheLocalesLanguage)
{
	if (!havezh())
		GTEST_SKIP() << "no zh_CN.UTF-8 locale here (Debian's locales-all has it)";
	struct {
		const char *what, *lang;
		bool nofont;
		const char *said;
	} cases[] = {
		{"a failed save, in Chinese", "zh_CN.UTF-8", false,
			"无法保存 DOC.TXT：没有那个文件或目录；编辑过的文本已写入 "},
		{"a failed save, in English", "C", false,
			"cannot save DOC.TXT: No such file or directory; the edited text was written to "},
		{"a missing font, in Chinese", "zh_CN.UTF-8", true,
			"找不到 WENJU.INI 或 nofont.bin\r\n"},
		{"a missing font, in English", "C.UTF-8", true,
			"WENJU.INI or nofont.bin not found\r\nnofont.bin in "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		if (c.nofont)
			putfile(ed.dir + "/WENJU.INI", "nofont.bin\n\n");
		// A link into a folder that is not there: the document starts
		// empty, and no save can make it, root's neither.
		ASSERT_EQ(symlink("gone/DOC.TXT", ed.docpath.c_str()), 0);
		std::string script = text("ab") + (c.nofont ? "" : key(19) + shot("saved.png")) + menu(M_SAVE);
		edrun r = ed.run(script, under(c.lang));
		EXPECT_EQ(r.status, 1) << r.err;
		EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
		if (c.nofont)
			continue;
		EXPECT_EQ(slurp(ed.dir + "/home/DOC.TXT.rescue"), "ab") << r.err;
		ASSERT_EQ(r.shots.size(), 1u);
		EXPECT_TRUE(statusis(r.shots[0], "cannot save DOC.TXT: No such file or directory"))
			<< "the status line is not the English message; stderr: " << r.err;
	}
}

// Without a document the usage, and --help, follow the locale too.
TEST(Words, UsageFollowsTheLocale)
{
	if (!havezh())
		GTEST_SKIP() << "no zh_CN.UTF-8 locale here (Debian's locales-all has it)";
	Editor ed;
	std::string out = ed.dir + "/out.txt";
	std::string env = "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=";
	ASSERT_EQ(system((env + "zh_CN.UTF-8 " EDITOR_BIN " --help >" + out + " 2>&1").c_str()), 0);
	EXPECT_NE(slurp(out).find("用法：editor 文件\n"), std::string::npos) << slurp(out);
	ASSERT_EQ(system((env + "C " EDITOR_BIN " --help >" + out + " 2>&1").c_str()), 0);
	EXPECT_NE(slurp(out).find("Usage: editor FILE\n"), std::string::npos) << slurp(out);
}

} // namespace
