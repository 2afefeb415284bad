// Keyboard, mouse, event scripts and screenshots, seen through plattest,
// which polls them the way the editor does and prints what it gets.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos/plattest.h"
#include "tests/files.h"

namespace {

TEST_F(Platform, BadScriptLinesAreReportedWithTheirNumbersBeforeAnythingRuns)
{
	static const struct {
		const char *line, *says;
	} bad[] = {
		{"jump 5", "not a step"},
		{"key", "key needs one code"},
		{"key 0", "key needs one code"},
		{"key 256", "key needs one code"},
		{"key 65 66", "key needs one code"},
		{"key -1", "key needs one code"},
		{"key 6a", "key needs one code"},
		{"ext 0", "ext needs one scan code"},
		{"keys 65", "not a step"},
		{"click 640 10", "position"},
		{"click 10 480", "position"},
		{"click 10", "position"},
		{"click 10 10 both", "left, right or middle"},
		{"press 1 1 left x", "left, right or middle"},
		{"release 5 5", "without a button held"},
		{"shot", "shot needs a file name"},
		{"textabc", "not a step"},
		{"text\tabc", "one space"},
	};
	for (const auto &b : bad) {
		std::string script = "# a comment\n\nkey 65\n";
		script += b.line;
		script += "\nkey 66\n";
		run r = drive("getch 2", script.c_str());
		EXPECT_EQ(r.status, 2) << b.line;
		EXPECT_EQ(r.out, "") << b.line << ": ran before the script was checked";
		EXPECT_NE(r.err.find(path("script") + ":4: "), std::string::npos) << b.line << ": " << r.err;
		EXPECT_NE(r.err.find(b.says), std::string::npos) << b.line << ": " << r.err;
	}

	// Every bad line is named, not only the first; a button left held by
	// press makes a second press wrong.
	run r = drive("getch 1", "bogus\npress 1 1\npress 2 2\nclick 3 3\nrelease 4 4\nrelease 4 4\n");
	EXPECT_EQ(r.status, 2);
	for (const char *n : {":1: ", ":3: ", ":4: ", ":6: "})
		EXPECT_NE(r.err.find(path("script") + n), std::string::npos) << n << r.err;
	for (const char *n : {":2: ", ":5: "})
		EXPECT_EQ(r.err.find(path("script") + n), std::string::npos) << n << r.err;
}

TEST_F(Platform, ScriptThatCannotBeOpenedIsNamed)
{
	run r = drive("getch 1", 0, "WENJU_SCRIPT=" + path("missing.txt"));
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err.find(path("missing.txt")), std::string::npos) << r.err;
}

TEST_F(Platform, KeysArriveAsDosCodesAndTheEndOfTheScriptEndsTheProgram)
{
	// Lines ended the DOS way, blank lines and comments (also indented)
	// between the steps; the text step keeps its blanks.
	run r = drive("getch 12",
		"key 65\r\n\n   # comment\next 72\ntext  a b\r\nkey 255\nkey 3\next 134\ntext \n");
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "ready\ngetch 65\ngetch 0\ngetch 72\ngetch 32\ngetch 97\ngetch 32\n"
		"getch 98\ngetch 255\ngetch 3\ngetch 0\ngetch 134\n");
	EXPECT_EQ(r.err, "end of input script\n");

	// A script used up exactly: the next wait ends the program.
	r = drive("getch 1 getch 1", "key 13\n");
	EXPECT_EQ(r.out, "ready\ngetch 13\n");
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "end of input script\n");
}

TEST_F(Platform, ClicksAsThePollingLoopSeesThem)
{
	static const struct {
		const char *script, *seen;
	} cases[] = {
		{"click 10 200\n", "down 1 10 200\nup 10 200\n"},
		{"click 639 479 right\n", "down 2 639 479\nup 639 479\n"},
		{"click 0 0 middle\n", "down 4 0 0\nup 0 0\n"},
		// The position that counts is where the button went up.
		{"press 100 50\nrelease 300 400\n", "down 1 100 50\nup 300 400\n"},
		{"press 1 2 right\nrelease 1 2\n", "down 2 1 2\nup 1 2\n"},
		// Keys typed while the button is held wait for the click.
		{"press 10 120\nkey 66\next 80\nrelease 20 130\nkey 67\n",
			"down 1 10 120\nup 20 130\nkey 66\next 80\nkey 67\n"},
		{"key 65\nclick 5 6\ntext xy\n", "key 65\ndown 1 5 6\nup 5 6\nkey 120\nkey 121\n"},
	};
	for (const auto &c : cases) {
		run r = drive("reset event loop", c.script);
		EXPECT_EQ(r.out, std::string("ready\nreset -1\n") + c.seen) << c.script;
		EXPECT_EQ(r.status, 2) << c.script;
		EXPECT_EQ(r.err, "end of input script\n") << c.script;
	}
}

TEST_F(Platform, ClickWhileOnlyTheKeyboardIsReadPassesBy)
{
	// A prompt reads keys with getch alone: the click goes down and up
	// with nobody polling and is gone when the mouse is polled again.
	run r = drive("reset getch 1 event 1", "click 5 5\nkey 49\nclick 7 8\n");
	EXPECT_EQ(r.out, "ready\nreset -1\ngetch 49\ndown 1 7 8\nup 7 8\ndone\n");
}

TEST_F(Platform, MouseIsAbsentWithoutScriptOrWindow)
{
	static const struct {
		const char *script, *env, *answer;
	} cases[] = {
		{"key 1\n", "", "reset -1\n"},
		{"key 1\n", "WENJU_MOUSE=none", "reset 0\n"},
		{0, "WENJU_VIDEO=none", "reset 0\n"},
	};
	for (const auto &c : cases) {
		run r = drive("open 480 reset", c.script, c.env);
		EXPECT_EQ(r.out, std::string("ready\nopen 0\n") + c.answer + "done\n") << c.env;
	}
	// An absent mouse reports nothing, so the polls are kbhit alone.
	run r = drive("reset event 2", "click 5 5\nkey 50\n", "WENJU_MOUSE=none");
	EXPECT_EQ(r.out, "ready\nreset 0\nkey 50\n");
	EXPECT_EQ(r.status, 2);
}

TEST_F(Platform, KeysFromTheStandardInputWithoutWindowOrScript)
{
	run r = drive("open 200 getch 3", 0, "WENJU_VIDEO=none", "a\033");
	EXPECT_EQ(r.out, "ready\nopen 0\ngetch 97\ngetch 27\n");
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "end of input\n");
}

TEST_F(Platform, InputMethodTextComesInOrderAmongTheKeys)
{
	// 中 and 文 as GB 2312 lead + 256 * trail; the euro sign is not in
	// GB 2312 and is passed over.
	run r = drive("event 5", "key 65\nime a\xe4\xb8\xad\xe2\x82\xac\xe6\x96\x87" "b\n");
	EXPECT_EQ(r.out, "ready\nkey 65\nkey 97\npick d0d6\npick c4ce\nkey 98\ndone\n");
	EXPECT_EQ(r.status, 0) << r.err;

	// getch has no code for them and drops them.
	r = drive("getch 2", "ime \xe4\xb8\xad" "c\xe6\x96\x87\nkey 100\n");
	EXPECT_EQ(r.out, "ready\ngetch 99\ngetch 100\ndone\n");
}

TEST_F(Platform, ShotDecodesBackToTheColourNumbersAndPalette)
{
	static const unsigned char ega[16][3] = {
		{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
		{0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
		{0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
		{0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
	// A shot step comes at the wait after the key was read; the script
	// then ends.
	run r = drive("open 350 getch 1 event 1", "key 65\nshot s1.png\n");
	EXPECT_EQ(r.out, "ready\nopen 0\ngetch 65\n");
	EXPECT_EQ(r.status, 2);
	pngshot im;
	ASSERT_TRUE(loadshot(path("s1.png"), &im));
	EXPECT_EQ(im.w, 640);
	EXPECT_EQ(im.h, 350);
	ASSERT_EQ(im.plte.size(), 16u);
	for (int i = 0; i < 16; i++) {
		EXPECT_EQ(im.plte[i].red, ega[i][0]) << i;
		EXPECT_EQ(im.plte[i].green, ega[i][1]) << i;
		EXPECT_EQ(im.plte[i].blue, ega[i][2]) << i;
	}
	int wrong = 0;
	for (int y = 0; y < im.h; y++)
		for (int x = 0; x < 640; x++)
			wrong += im.px[y * 640 + x] != (x / 8 + y / 2) % 16;
	EXPECT_EQ(wrong, 0);

	// The 2-colour modes: two palette entries, black and the foreground.
	r = drive("open 200 mono shot s2.png shot " + path("no/such/dir.png"), "key 1\n");
	EXPECT_EQ(r.out, "ready\nopen 0\nshot 0\nshot -1\ndone\n");
	ASSERT_TRUE(loadshot(path("s2.png"), &im));
	EXPECT_EQ(im.h, 200);
	ASSERT_EQ(im.plte.size(), 2u);
	EXPECT_EQ(im.plte[0].red + im.plte[0].green + im.plte[0].blue, 0);
	EXPECT_EQ(im.plte[1].red + im.plte[1].green + im.plte[1].blue, 3 * 255);
	wrong = 0;
	for (int y = 0; y < im.h; y++)
		for (int x = 0; x < 640; x++)
			wrong += im.px[y * 640 + x] != (x / 3 + y) % 2;
	EXPECT_EQ(wrong, 0);
	// Nothing of the temporary names is left.
	std::string ls = "ls '" + dir + "' | grep -c png > " + path("count");
	ASSERT_EQ(system(ls.c_str()), 0);
	EXPECT_EQ(slurp(path("count")), "2\n");

	// No framebuffer: nothing to write.
	r = drive("shot s3.png", "key 1\n");
	EXPECT_EQ(r.out, "ready\nshot -1\ndone\n");
	// A name that is not a regular file is written in place or not at all,
	// never renamed over: a named pipe nobody reads stays a pipe.
	ASSERT_EQ(mkfifo(path("pipe.png").c_str(), 0600), 0);
	r = drive("open 200 mono shot " + path("pipe.png"), "key 1\n");
	struct stat st;
	ASSERT_EQ(lstat(path("pipe.png").c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced by a file: " << r.out;
}

}  // namespace
