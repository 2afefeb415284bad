// The messages' language as wordsinit sets it from the locale: the
// catalogue beside the program, English for a language it lacks (the
// system's reasons too), and English throughout while wordsplain is on.
#include "words/words.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

bool havelocale(const char *name)
{
	locale_t l = newlocale(LC_ALL_MASK, name, (locale_t)0);
	if (l)
		freelocale(l);
	return l != (locale_t)0;
}

// wordsinit under LANG=lang alone, as a program started there.
void startunder(const char *lang)
{
	setenv("LANG", lang, 1);
	for (const char *v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
		unsetenv(v);
	wordsinit(0);
}

struct Words : testing::Test {
	void SetUp() override
	{
		if (!havelocale("zh_CN.UTF-8"))
			GTEST_SKIP() << "no zh_CN.UTF-8 locale here (Debian's locales-all has it)";
		if (access(CATALOGUE, R_OK) != 0)
			GTEST_SKIP() << "no Chinese catalogue in the build (msgfmt makes it)";
	}
	void TearDown() override
	{
		wordsplain(0);
		setlocale(LC_MESSAGES, "C");
	}
};

TEST_F(Words, TheLocalesLanguageWhereTheCatalogueHasIt)
{
	struct {
		const char *lang, *usage, *reason;
	} cases[] = {
		{"zh_CN.UTF-8", "用法：", "没有那个文件或目录"},
		{"C", "Usage: ", "No such file or directory"},
		// German has no catalogue here: English, libc's reasons too.
		{"de_DE.UTF-8", "Usage: ", "No such file or directory"},
	};
	for (const auto &c : cases) {
		if (!havelocale(c.lang))
			continue;
		startunder(c.lang);
		EXPECT_STREQ(_("Usage: "), c.usage) << c.lang;
		EXPECT_STREQ(strerror(ENOENT), c.reason) << c.lang;
	}
}

TEST_F(Words, PlainIsEnglishUntilItIsOff)
{
	startunder("zh_CN.UTF-8");
	wordsplain(1);
	EXPECT_STREQ(_("Usage: "), "Usage: ");
	EXPECT_STREQ(strerror(ENOENT), "No such file or directory");
	wordsplain(0);
	EXPECT_STREQ(_("Usage: "), "用法：");
	EXPECT_STREQ(strerror(ENOENT), "没有那个文件或目录");
}

} // namespace
