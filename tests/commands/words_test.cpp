// The editor's messages in the user's language: what goes to standard
// error and the message box follows the locale, and what the screen shows
// stays English in its ASCII font.
#include "tests/commands/run.h"

#include <libintl.h>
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

// The refusals that name a place say it in the order Chinese says it, the
// line before the column, and the catalogue's numbered arguments keep each
// number where the English has it, whatever the two numbers are.
TEST(Words, PlacesAreLineThenColumn)
{
	if (!havezh())
		GTEST_SKIP() << "no zh_CN.UTF-8 locale here (Debian's locales-all has it)";
	std::string bin = EDITOR_BIN;
	std::string dir = bin.substr(0, bin.rfind('/')) + "/share/locale";
	ASSERT_TRUE(bindtextdomain("wenju", dir.c_str()));
	bind_textdomain_codeset("wenju", "UTF-8");
	locale_t zh = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", (locale_t)0);
	locale_t was = uselocale(zh);
	char out[600];
	auto tr = [](const char *id) { return dgettext("wenju", id); };
	struct {
		std::string said, want;
	} cases[] = {
		{(snprintf(out, sizeof out, tr("line %ld, column %ld holds the code %02X %02X, which stands for no character, and UTF-8 cannot hold it"),
			2L, 3L, 0xF8u, 0xA1u), out), "第 2 行第 3 列"},
		{(snprintf(out, sizeof out, tr("line %lld, column %lld: a Ctrl-Z, which would end the document there"), 2LL, 3LL), out),
			"第 2 行第 3 列"},
		{(snprintf(out, sizeof out, tr("line %lld, column %lld: U+%04X %.*s is not in GB 2312"), 2LL, 3LL, 0x20ACu, 3, "€"), out),
			"第 2 行第 3 列"},
		{(snprintf(out, sizeof out, tr("line %lld, column %lld: %s %s not UTF-8"), 2LL, 3LL, "\\xFF", "is"), out),
			"第 2 行第 3 列"},
		{(snprintf(out, sizeof out, tr("%s: holds %ld different characters that GB 2312 lacks, and %ld fit; nothing was changed"),
			"DOC.TXT", 659L, 658L), out), "含有 659 个"},
	};
	uselocale(was);
	freelocale(zh);
	for (const auto &c : cases)
		EXPECT_NE(c.said.find(c.want), std::string::npos) << c.said;
	EXPECT_NE(cases[4].said.find("容纳 658 个"), std::string::npos) << cases[4].said;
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
