// Save and go on (Ctrl+S), undo (Ctrl+Z) and redo (Ctrl+Y) through the
// built editor: what each step takes back, the text and the screen after
// undoing and redoing whole sessions, and a history that overflows.
#include "run.h"

#include <random>

namespace {

const std::string SAVE = key(19), UNDO = key(26), REDO = key(25);

std::string times(int n, const std::string &step)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += step;
	return s;
}

// Pixels that differ; with skip80, cell 80 of the text rows is left out.
long diff(const pngshot &a, const pngshot &b, bool skip80 = false)
{
	if (a.w != b.w || a.h != b.h)
		return -1;
	long n = 0;
	for (int y = 0; y < a.h; y++)
		for (int x = 0; x < a.w; x++)
			if (!(skip80 && y >= TEXTTOP && x >= 79 * CELLW) && a.at(x, y) != b.at(x, y))
				n++;
	return n;
}

// What one Ctrl+Z after the edits takes back, and where the cursor is then.
TEST(Undo, WhatOneStepIs)
{
	struct {
		const char *name;
		std::string edits;
		cell at;		// the cursor after one undo
		std::string more;	// then, before Save
		std::string want;	// the document saved
	} cases[] = {
		{"a run of typing", text("xyz"), {1, 0}, "", "abcd\r\nef"},
		{"a move ends the run", text("xy") + ext(SC_RIGHT) + ext(SC_LEFT) + text("z"), {3, 0}, "", "xyabcd\r\nef"},
		{"picks and the input method join the typing", key('x') + slot(2) + "ime \xe4\xb8\xad\n" + key('y'),
		 {1, 0}, "", "abcd\r\nef"},
		{"paging the picker and saving do not end it", key('x') + menu(M_CNEXT) + slot(1) + SAVE +
		 menu(M_CPREV) + key('y'), {1, 0}, "", "abcd\r\nef"},
		{"Enter ends its run", text("xy") + key(13) + text("zw"), {1, 1}, "", "xy\r\nabcd\r\nef"},
		{"a run of Backspace", menu(M_END) + key(8) + key(8) + key(8), {3, 1}, "", "abcd\r\nef"},
		{"a run of Del", ext(SC_RIGHT) + ext(SC_DELETE) + menu(M_DEL) + ext(SC_DELETE), {2, 0}, "", "abcd\r\nef"},
		{"Backspace after typing is a step of its own", text("xy") + key(8), {3, 0}, "", "xyabcd\r\nef"},
		{"Paste is one step", menu(M_COPY) + menu(M_COPY) + text("z") + menu(M_PASTE) + menu(M_PASTE),
		 {6, 0}, "", "abzabcd\r\nef"},
		{"nothing to undo", "", {1, 0}, "", "abcd\r\nef"},
		{"the clipboard is no part of it", menu(M_DEL) + menu(M_PASTE), {1, 0}, UNDO + menu(M_PASTE),
		 "aabcd\r\nef"},
	};
	for (auto &c : cases) {
		Editor ed;
		ed.doc("abcd\r\nef");
		steps s;
		s << c.edits << UNDO;
		s.snap();
		s << c.more << menu(M_SAVE);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
		EXPECT_EQ(r.doc, c.want) << c.name;
		EXPECT_EQ(cursorcell(r.shots[0]), c.at) << c.name;
	}
}

// Redo goes forward again step by step; a new change after an undo leaves
// nothing to redo.
TEST(Undo, RedoAndANewChange)
{
	struct {
		const char *name;
		std::string script;
		std::string want;
	} cases[] = {
		{"undo twice, redo once", text("x") + ext(SC_RIGHT) + text("y") + UNDO + UNDO + REDO, "xab"},
		{"redo past the newest does nothing", text("x") + UNDO + REDO + REDO + REDO, "xab"},
		{"a change drops what was undone", text("x") + UNDO + text("z") + REDO, "zab"},
		{"undo, redo, undo", menu(M_DEL) + UNDO + REDO + UNDO, "ab"},
	};
	for (auto &c : cases) {
		Editor ed;
		ed.doc("ab");
		edrun r = ed.run(c.script + menu(M_SAVE));
		ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
		EXPECT_EQ(r.doc, c.want) << c.name;
	}
}

// Random sessions of edits and moves over a document that wraps and
// scrolls: undoing every step gives back the loaded text and the first
// picture; redoing them all gives the edited text and its picture.
TEST(Undo, WholeSessionsBackAndForth)
{
	std::string doc;
	for (int i = 0; i < 22; i++)
		doc += "line " + std::to_string(i) + (i % 5 == 2 ? std::string(90, 'w') : "") + " \xb0\xa1\xb0\xa2\r\n";
	for (unsigned seed = 1; seed <= 8; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		std::mt19937 rng(seed);
		auto pick = [&](int n) { return (int)(rng() % n); };
		std::string session = text("start");
		int edits = 5;
		for (int i = 0; i < 60; i++) {
			switch (pick(12)) {
			case 0: {
				int n = 1 + pick(5);
				session += text(std::string(n, (char)('a' + pick(26))));
				edits += n;
				break;
			}
			case 1: session += key(13); edits++; break;
			case 2: session += key(8); edits++; break;
			case 3: session += ext(SC_DELETE); edits++; break;
			case 4: session += menu(M_PASTE); edits++; break;
			case 5: session += menu(M_COPY); break;
			case 6: session += slot(pick(40)); edits++; break;
			case 7: session += "ime \xe6\x96\x87\n"; edits++; break;
			case 8: session += ext(std::vector<int>{SC_LEFT, SC_RIGHT, SC_UP, SC_DOWN}[pick(4)]); break;
			case 9: session += menu(std::vector<int>{M_HOME, M_END, M_PGDN, M_PGUP}[pick(4)]); break;
			case 10: session += at(1 + pick(79), pick(15)); break;
			case 11: session += times(1 + pick(3), ext(SC_DOWN)); break;
			}
		}
		session += text("end");
		edits += 3;

		Editor ed;
		ed.doc(doc);
		steps s;
		s.snap();
		s << session;
		s.snap();
		s << times(edits + 2, UNDO);
		s.snap();
		s << SAVE << times(edits + 2, REDO);
		s.snap();
		s << key(27);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 4u);
		EXPECT_EQ(r.doc, doc) << "undoing everything";
		EXPECT_EQ(diff(r.shots[0], r.shots[2]), 0) << "the picture after undoing everything";
		// Edits leave cell 80 as it was on a row that wraps before it;
		// redo draws the text area afresh.
		EXPECT_EQ(diff(r.shots[1], r.shots[3], true), 0) << "the picture after redoing everything";

		Editor again;
		again.doc(doc);
		edrun e = again.run(session + menu(M_SAVE));
		again.doc(doc);
		edrun u = again.run(session + times(edits + 2, UNDO) + times(edits + 2, REDO) + menu(M_SAVE));
		ASSERT_EQ(u.status, 0) << u.err;
		EXPECT_EQ(u.doc, e.doc) << "redoing everything";
		EXPECT_NE(e.doc, doc);
	}
}

// A glyph picked into cells 79 and 80, then undone: the row wraps after
// cell 79 again, and cell 80 is blank as on a fresh screen, not left with
// the glyph's right half.
TEST(Undo, DrawsTheTextAreaAfresh)
{
	Editor ed;
	ed.doc(std::string(78, 'a') + "bcd");
	steps s;
	s << times(78, ext(SC_RIGHT));
	s.snap();
	s << slot(7) << UNDO;
	s.snap();
	s << key(27);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(blank(r.shots[1], 79 * CELLW, TEXTTOP, 80 * CELLW - 1, TEXTTOP + CELLH - 1));
	EXPECT_EQ(cursorcell(r.shots[1]), (cell{79, 0}));
	EXPECT_EQ(diff(r.shots[0], r.shots[1]), 0);
}

// Steps of 45,000 bytes, 22,500 characters typed through the input method
// and then taken back by Backspace: 37 of them fit the history, a 38th
// makes the oldest go, and every later one still undoes and redoes.
void overflow(int nsteps, bool firstgone)
{
	const int N = 22500;
	const long ZHONG = 94 * 45 + 47;	// the glyph of D6 D0
	std::string typed, first;
	for (int i = 0; i < N; i++) {
		typed += "\xe4\xb8\xad";
		first += "\xd6\xd0";
	}
	Editor ed;
	steps s;
	for (int i = 0; i < nsteps; i++)
		s << (i % 2 ? times(N, key(8)) : "ime " + typed + "\n");
	s << times(nsteps + 1, UNDO);
	s.snap();
	s << SAVE;
	s.snap();
	s << times(nsteps + 1, REDO);
	s.snap();
	s << menu(M_QUIT);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	// Undone as far as the history reaches: the text as loaded, or as the
	// first step left it.
	EXPECT_EQ(glyphat(r.shots[0], 0, TEXTTOP, ZHONG), firstgone);
	EXPECT_EQ(r.docthere, firstgone);
	EXPECT_EQ(r.doc, firstgone ? first : "");
	EXPECT_TRUE(statusis(r.shots[1], firstgone ? "saved" : "the text is empty; the file was left as it was"));
	EXPECT_EQ(glyphat(r.shots[2], 0, TEXTTOP, ZHONG), nsteps % 2 == 1);
}

TEST(Undo, HistoryFullKeepsEveryStep)
{
	overflow(37, false);
}

TEST(Undo, HistoryOverflowDropsTheOldestSteps)
{
	overflow(38, true);
}

// Ctrl+S writes the document as Save does and the editing goes on: "saved"
// until the next event, edits after it are not written, and undo reaches
// back past it.
TEST(SaveAndGoOn, WritesAndGoesOn)
{
	Editor ed;
	ed.doc("ab\r\ncd");
	steps s;
	s << text("x") << key(13) << SAVE;
	s.snap();
	s << ext(SC_RIGHT);
	s.snap();
	s << text("more") << UNDO << UNDO << UNDO;
	s.snap();
	s << menu(M_QUIT);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.doc, "x\r\nab\r\ncd");
	EXPECT_TRUE(statusis(r.shots[0], "saved"));
	EXPECT_EQ(cursorcell(r.shots[0]), (cell{1, 1}));
	EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT"));
	EXPECT_EQ(cursorcell(r.shots[1]), (cell{2, 1}));
	EXPECT_EQ(rowtext(r.shots[2], 0), "ab");
	EXPECT_EQ(r.err, "");
}

// An empty text is not written, as Save leaves it; a save that fails says
// why on the status line and keeps the edits in the rescue file.
TEST(SaveAndGoOn, EmptyTextAndFailure)
{
	{
		Editor ed;
		ed.doc("ab");
		steps s;
		s << menu(M_DEL) << menu(M_DEL) << SAVE;
		s.snap();
		s << menu(M_QUIT);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.doc, "ab");
		EXPECT_TRUE(statusis(r.shots[0], "the text is empty; the file was left as it was"));
	}
	if (!have("setpriv"))
		GTEST_SKIP() << "setpriv is not installed: cannot run the editor without rights";
	Editor ed;
	ed.doc("ab");
	chmod(ed.dir.c_str(), 0555);
	std::string shotpath = ed.dir + "/home/s0.png";	// the folder itself is not writable
	steps s;
	s << text("x") << SAVE << shot(shotpath) << key(27);
	pid_t pid = ed.start(s.s, {}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
	int status = ed.finish(pid);
	chmod(ed.dir.c_str(), 0755);
	std::string err = ed.errors();
	if (getuid() != 0 && err.find("setpriv") != std::string::npos)
		GTEST_SKIP() << "cannot change user here: " << err;
	EXPECT_EQ(status, 0) << err;
	EXPECT_EQ(slurp(ed.docpath), "ab");
	EXPECT_EQ(slurp(ed.dir + "/home/DOC.TXT.rescue"), "xab");
	EXPECT_NE(err.find("Permission denied; the edited text was written to"), std::string::npos) << err;
	pngshot shot;
	ASSERT_TRUE(loadshot(shotpath, &shot));
	EXPECT_TRUE(statusis(shot, "cannot save DOC.TXT: Permission denied"));
}

// A Ctrl+S that fails names the rescue file whole on the status line, its
// name first, then its folder: with ~ for the home folder, or cut from its
// start when the line has no room for it.  A later failed save of the same
// text writes that one file again, readable by the user alone.
TEST(SaveAndGoOn, AFailedSaveNamesItsOneRescueFile)
{
	const std::string why = "cannot save DOC.TXT: No such file or directory; kept in DOC.TXT.rescue in ";
	struct {
		const char *what;
		bool home;		// the rescue goes to HOME, else to a deep TMPDIR
		const char *folder;	// as the status line shows it
	} cases[] = {
		{"in the home folder", true, "~"},
		{"in a deep folder", false, ".../on"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		// A link into a folder that is not there: no save can make it,
		// root's neither.
		ASSERT_EQ(symlink("gone/DOC.TXT", ed.docpath.c_str()), 0);
		std::string deep = ed.dir + "/a/folder/with/a/long/name/that/goes/on";
		ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
		std::string at = c.home ? ed.dir + "/home" : deep;
		steps s;
		s << text("ab") << SAVE;
		s.snap();
		s << text("c") << SAVE;
		s.snap();
		s << menu(M_QUIT);
		std::vector<std::string> env;
		if (!c.home)
			env = {"HOME=", "TMPDIR=" + deep};
		edrun r = ed.run(s.s, env);
		ASSERT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 2u);
		std::string line = why + c.folder;
		ASSERT_LE(line.size(), 80u);
		line.resize(80, ' ');
		for (const pngshot &shot : r.shots)
			EXPECT_TRUE(statusis(shot, line.c_str())) << "not on the status line: " << line;
		EXPECT_EQ(slurp(at + "/DOC.TXT.rescue"), "abc");
		EXPECT_NE(access((at + "/DOC.TXT.rescue1").c_str(), F_OK), 0) << "a second rescue file was written";
		struct stat st;
		ASSERT_EQ(stat((at + "/DOC.TXT.rescue").c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0600u);
		// Standard error has the whole path, each time.
		std::string whole = "; the edited text was written to " + at + "/DOC.TXT.rescue\n";
		size_t first = r.err.find(whole);
		EXPECT_NE(first, std::string::npos) << r.err;
		EXPECT_NE(r.err.find(whole, first + 1), std::string::npos) << r.err;
	}
}

} // namespace
