// The document file: load rules, size limit, save rule, the usage text.
#include "core/core.h"
#include "tests/files.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace {

struct Doc : testing::Test {
	tmpdir tmp;
	std::string dir, name;
	void SetUp() override
	{
		ASSERT_TRUE(tmp.path[0]);
		dir = tmp.path;
		name = dir + "/DOC.TXT";
		setenv("WENJU_VIDEO", "none", 1);	// a failure is shown in no message box
		textinit();
	}
	void put(const std::string &bytes) { putfile(name, bytes); }
	std::string text() { return std::string((char *)textstart, textend - textstart); }
};

TEST_F(Doc, LoadAndSaveRoundTrip)
{
	struct { std::string disk, text, saved; } cases[] = {
		{"one\r\ntwo\r\n", "one\ntwo\n", "one\r\ntwo\r\n"},
		{"one\ntwo", "one\ntwo", "one\r\ntwo"},
		{"a\rb\r\n", "ab\n", "ab\r\n"},
		{"keep\x1Alost\r\n", "keep", "keep"},
		{"\xB0\xA1\xD6\xD0\r\n", "\xB0\xA1\xD6\xD0\n", "\xB0\xA1\xD6\xD0\r\n"},
	};
	for (auto &c : cases) {
		put(c.disk);
		textinit();
		ASSERT_EQ(loaddoc(name.c_str()), 0);
		EXPECT_EQ(text(), c.text);
		ASSERT_EQ(savedoc(name.c_str()), 0);
		EXPECT_EQ(slurp(name), c.saved);
	}
}

TEST_F(Doc, ChangedMeansDifferentFromTheTextLastLoadedOrSaved)
{
	put("ab\r\n");
	ASSERT_EQ(loaddoc(name.c_str()), 0);
	EXPECT_FALSE(docchanged());
	textpos p = {1, 0, textstart};
	ASSERT_EQ(insertbytes(&p, (const unsigned char *)"x", 1), 0);
	EXPECT_TRUE(docchanged());
	p.ptr = textstart;
	deletechar(&p);	// back to the loaded text: nothing to lose
	EXPECT_FALSE(docchanged());
	deletechar(&p);	// as long as the loaded text, but not the same
	ASSERT_EQ(insertbytes(&p, (const unsigned char *)"c", 1), 0);
	EXPECT_TRUE(docchanged());
	ASSERT_EQ(savedoc(name.c_str()), 0);
	EXPECT_FALSE(docchanged());

	// a new document is unchanged until something is typed
	textinit();
	ASSERT_EQ(loaddoc((dir + "/NEW.TXT").c_str()), 0);
	EXPECT_FALSE(docchanged());
}

TEST_F(Doc, MissingFileIsAnEmptyDocument)
{
	EXPECT_EQ(loaddoc((dir + "/NEW.TXT").c_str()), 0);
	EXPECT_EQ(textend, textstart);
	EXPECT_EQ(slurp(dir + "/NEW.TXT"), "<none>");
}

TEST_F(Doc, SizeLimitCountsAfterCarriageReturnsGoAway)
{
	// exactly full after the CRs are dropped: loaded
	put(std::string(TEXTCAP - 1, 'x') + "\r\n");
	EXPECT_EQ(loaddoc(name.c_str()), 0);
	EXPECT_EQ(textend - textstart, TEXTCAP);
	// one byte more: refused, the file untouched
	put(std::string(TEXTCAP, 'x') + "\r\n");
	textinit();
	testing::internal::CaptureStderr();
	EXPECT_EQ(loaddoc(name.c_str()), -1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find(name), std::string::npos) << err;
	EXPECT_NE(err.find("45055"), std::string::npos) << err;
	EXPECT_EQ(slurp(name).size(), (size_t)TEXTCAP + 2);
}

// Runs the editor with the given arguments in dir; returns the exit status.
int runeditor(const std::string &dir, const char *const *argv, std::string *out, std::string *err)
{
	std::string o = dir + "/.out", e = dir + "/.err";
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) < 0 || !freopen(o.c_str(), "w", stdout) || !freopen(e.c_str(), "w", stderr))
			_exit(99);
		execv(EDITOR_BIN, (char *const *)argv);
		_exit(98);
	}
	int st;
	waitpid(pid, &st, 0);
	*out = slurp(o);
	*err = slurp(e);
	unlink(o.c_str());
	unlink(e.c_str());
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(Doc, UsageTextWithoutArgument)
{
	const char *argv[] = {"/some/where/EDITOR.EXE", nullptr};
	std::string out, err;
	EXPECT_EQ(runeditor(dir, argv, &out, &err), 0);
	EXPECT_EQ(out, "");
	EXPECT_EQ(err, "Chinese Word Processor -- Mobai\r\n\n"
		       "Usage: /some/where/EDITOR.EXE file\r\n\n"
		       "file size is limited to 45056 bytes\r\n");
	EXPECT_EQ(system(("test -z \"$(ls -A " + dir + ")\"").c_str()), 0);	// no file touched
}

TEST_F(Doc, TooLongDocumentIsRefusedBeforeTheScreen)
{
	put(std::string(TEXTCAP + 1, 'x'));
	const char *argv[] = {"editor", "DOC.TXT", nullptr};
	std::string out, err;
	setenv("WENJU_VIDEO", "none", 1);
	EXPECT_EQ(runeditor(dir, argv, &out, &err), 1);
	EXPECT_NE(err.find("DOC.TXT"), std::string::npos) << err;
	EXPECT_EQ(err.find("BGI"), std::string::npos) << err;
	EXPECT_EQ(slurp(name).size(), (size_t)TEXTCAP + 1);
}

}	// namespace
