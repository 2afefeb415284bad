// The command loop and the input events, through the built editor: scripts
// of keys and clicks, checked against the saved document and the cursor's
// cell in the screenshots.
#include "run.h"

namespace {

std::string lines(int n, const char *eol = "\r\n")
{
	std::string s;
	for (int i = 0; i < n; i++) {
		char l[16];
		snprintf(l, sizeof l, "line %02d", i);
		s += l;
		s += eol;
	}
	return s;
}

std::vector<cell> cells(const edrun &r)
{
	std::vector<cell> v;
	for (const pngshot &s : r.shots)
		v.push_back(cursorcell(s));
	return v;
}

TEST(Typing, WrapsAtColumn79AndSaves)
{
	Editor ed;
	steps s;
	s << text(std::string(78, 'a') + "b");
	s.snap();
	s << key('c');
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.shots.size(), 2u);
	EXPECT_EQ(cursorcell(r.shots[0]), (cell{1, 1}));
	EXPECT_EQ(cellchar(r.shots[0], 79, 0), 'b');
	EXPECT_EQ(cursorcell(r.shots[1]), (cell{2, 1}));
	EXPECT_EQ(cellchar(r.shots[1], 1, 1), 'c');
	EXPECT_EQ(r.doc, std::string(78, 'a') + "bc");
}

TEST(Typing, EnterAndBackspace)
{
	Editor ed;
	steps s;
	s << key(8) << text("ab") << key(13);
	s.snap();
	s << text("cd") << key(8);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{1, 1}, {2, 1}}));
	EXPECT_EQ(rowtext(r.shots[1], 0), "ab");
	EXPECT_EQ(rowtext(r.shots[1], 1), "c");
	EXPECT_EQ(r.doc, "ab\r\nc");
}

// Backspace in column 1 of the top row takes the line feed of the row above
// and brings that row to the top of the view.
TEST(Typing, BackspaceAtTopOfView)
{
	Editor ed;
	ed.doc(lines(20));
	steps s;
	s << menu(M_PGDN);
	s.snap();
	s << key(8);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{1, 0}, {8, 0}}));
	EXPECT_EQ(rowtext(r.shots[0], 0), "line 15");
	EXPECT_EQ(rowtext(r.shots[1], 0), "line 14line 15");
	EXPECT_EQ(rowtext(r.shots[1], 1), "line 16");
	std::string want = lines(20);
	want.erase(9 * 14 + 7, 2);
	EXPECT_EQ(r.doc, want);
}

// Each motion by its menu label and by its key, where it has one.
struct motion {
	int label;	// -1: no label, the key in both runs
	int scan;	// 0: no key
	cell want;
};

void motions(const char *doc, const std::vector<motion> &ms)
{
	for (int bykey = 0; bykey < 2; bykey++) {
		Editor ed;
		ed.doc(doc);
		steps s;
		std::vector<cell> want;
		for (const motion &m : ms) {
			s << ((bykey && m.scan) || m.label < 0 ? ext(m.scan) : menu(m.label));
			s.snap();
			want.push_back(m.want);
		}
		s << key(27);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(cells(r), want) << (bykey ? "by keys" : "by menu");
		EXPECT_EQ(r.doc, doc);
	}
}

TEST(Motion, LeftRightUpDown)
{
	motions("abc\r\ndefgh\r\nij\r\n",
		{{M_LEFT, SC_LEFT, {1, 0}}, {M_RIGHT, SC_RIGHT, {2, 0}}, {M_RIGHT, SC_RIGHT, {3, 0}},
		 {M_DOWN, SC_DOWN, {3, 1}}, {M_RIGHT, SC_RIGHT, {4, 1}}, {M_RIGHT, SC_RIGHT, {5, 1}},
		 {M_RIGHT, SC_RIGHT, {6, 1}}, {M_DOWN, SC_DOWN, {3, 2}}, {M_UP, SC_UP, {3, 1}},
		 {M_LEFT, SC_LEFT, {2, 1}}, {M_UP, SC_UP, {2, 0}}, {M_UP, SC_UP, {1, 0}},
		 {M_DOWN, SC_DOWN, {1, 1}}, {M_DOWN, SC_DOWN, {1, 2}}, {M_DOWN, SC_DOWN, {1, 3}},
		 {M_DOWN, SC_DOWN, {1, 3}}, {M_RIGHT, SC_RIGHT, {1, 3}}, {M_LEFT, SC_LEFT, {3, 2}}});
}

TEST(Motion, HomeAndEndByMenuOnly)
{
	// The keyboard's Home, End, Insert and F1 give no event.
	motions("abc\r\ndefgh\r\nij", {{M_END, 0, {3, 2}}, {-1, SC_HOME, {3, 2}}, {M_HOME, 0, {1, 0}},
				      {-1, SC_END, {1, 0}}, {-1, SC_INSERT, {1, 0}}, {-1, SC_F1, {1, 0}}});
}

TEST(Motion, PagesAndViewAnchoring)
{
	for (int bykey = 0; bykey < 2; bykey++) {
		Editor ed;
		ed.doc(lines(40));
		auto pg = [&](int label, int scan) { return bykey ? ext(scan) : menu(label); };
		steps s;
		s << pg(M_PGDN, SC_PGDN);
		s.snap();	// the first row below the view is the new top
		s << pg(M_PGDN, SC_PGDN);
		s.snap();
		s << pg(M_PGDN, SC_PGDN);
		s.snap();	// stops at the end of the text
		s << pg(M_PGUP, SC_PGUP);
		s.snap();	// 15 rows up: above the view, so it becomes the top
		s << pg(M_UP, SC_UP);
		s.snap();	// the row above the top comes in as the top
		for (int i = 0; i < 14; i++)
			s << pg(M_DOWN, SC_DOWN);
		s.snap();
		s << pg(M_DOWN, SC_DOWN);
		s.snap();	// below the bottom row: that row is the new top
		s << key(27);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(cells(r), (std::vector<cell>{{1, 0}, {1, 0}, {1, 10}, {1, 0}, {1, 0}, {1, 14}, {1, 0}}));
		const char *tops[] = {"line 15", "line 30", "line 30", "line 25", "line 24", "line 24", "line 39"};
		for (size_t i = 0; i < r.shots.size(); i++)
			EXPECT_EQ(rowtext(r.shots[i], 0), tops[i]) << "shot " << i << (bykey ? " by keys" : " by menu");
		EXPECT_EQ(rowtext(r.shots[2], 9), "line 39");
		EXPECT_EQ(rowtext(r.shots[2], 10), "");
	}
}

TEST(Motion, ClicksInTheTextArea)
{
	Editor ed;
	ed.doc("abc\r\ndefgh\r\n");
	steps s;
	s << at(5, 1);
	s.snap();
	s << at(20, 0);
	s.snap();	// right of the row's end: its line feed
	s << click(CELLW * 2 + 3, ROWH * 1 + TEXTTOP + 20);
	s.snap();	// the 8 pixel rows under a row count for it
	s << click(300, ROWH * 15 + TEXTTOP);
	s.snap();	// below the last row: the cursor stays
	s << at(3, 6);
	s.snap();	// below the text: the row of its end
	s << at(2, 0) << click(300, 4) << click(300, 36) << click(600, 28);
	s.snap();	// status line, rule and the empty menu place: nothing
	s << key(1) << at(1, 1) << text("x") << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{5, 1}, {4, 0}, {3, 1}, {3, 1}, {1, 2}, {2, 0}}));
	EXPECT_EQ(r.doc, "abc\r\nxdefgh\r\n");
}

TEST(Mouse, ButtonsAndReleasePoint)
{
	Editor ed;
	ed.doc("abcdef");
	steps s;
	s << click(CELLW * 3 + 2, TEXTTOP + 6, "right");
	s.snap();	// the right button acts like the left
	s << click(CELLW * 5 + 2, TEXTTOP + 6, "middle");
	s.snap();	// the middle button alone does nothing
	s << "press 8 52\n" << "release 44 110\n";
	s.snap();	// pressed on the picker, released in the text: a move
	s << "press 100 110\n" << key('k') << "release 8 52\n";
	s.snap();	// the pick is handled before the key typed while held
	s << menu(M_END) << click(MENUW * 1 + 10, MENUY1 + 3, "middle") << click(MENUW * 0 + 10, MENUY1 + 4, "right");
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{4, 0}, {4, 0}, {6, 0}, {9, 0}}));
	EXPECT_EQ(r.doc, "abcde" + gbof(0) + "kf");
}

TEST(Mouse, NoDriver)
{
	Editor ed;
	ed.doc("abc");
	steps s;
	s << at(3, 0) << slot(0) << menu(M_END) << key('x');
	s.snap();
	s << menu(M_SAVE) << ext(SC_RIGHT) << key('y');
	s.snap();
	s << key(27);
	edrun r = ed.run(s.s, {"WENJU_MOUSE=none"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{2, 0}, {4, 0}}));
	EXPECT_EQ(rowtext(r.shots[1], 0), "xaybc");
	EXPECT_EQ(r.doc, "abc");
}

TEST(Picker, PicksAndPaging)
{
	Editor ed;
	ed.font(100);
	steps s;
	s.snap();
	s << menu(M_CPREV) << slot(0) << slot(39);
	s << menu(M_CNEXT) << menu(M_CNEXT);
	s.snap();
	s << menu(M_CNEXT) << slot(0);	// 64 + 40 >= 100: stays on 64
	s << menu(M_CPREV) << slot(1) << menu(M_CPREV) << menu(M_CPREV) << slot(2);
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(glyphat(r.shots[0], 0, PICKERY, 0));
	EXPECT_TRUE(glyphat(r.shots[0], SLOTW * 39, PICKERY, 39));
	EXPECT_TRUE(glyphat(r.shots[1], 0, PICKERY, 64));
	EXPECT_TRUE(glyphat(r.shots[1], SLOTW * 35, PICKERY, 99));
	EXPECT_TRUE(blank(r.shots[1], SLOTW * 36, PICKERY, SLOTW * 40 - 1, PICKERY + CELLH - 1));	// past the font
	EXPECT_EQ(r.doc, gbof(0) + gbof(39) + gbof(64) + gbof(33) + gbof(2));
}

TEST(Picker, IndexStrip)
{
	Editor ed;
	steps s;
	s << click(100, 80);
	s.snap();	// 100 * 6400 / 640 = 1000, down to 992
	s << slot(0) << click(639, 72) << slot(1) << click(0, 103) << slot(2) << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(glyphat(r.shots[0], 0, PICKERY, 992));
	EXPECT_EQ(cursorcell(r.shots[0]), (cell{1, 0}));
	EXPECT_EQ(r.doc, gbof(992) + gbof(6368 + 1) + gbof(2));
}

// From glyph 8,178 on a slot has no GB code: a click there gives nothing.
TEST(Picker, SlotsPastTheLastCode)
{
	Editor ed;
	ed.font(8200);
	steps s;
	s << click(639, 80);	// 639 * 8200 / 640 = 8187, page 8160
	s << slot(18) << slot(39) << slot(17) << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.doc, "\xFF\xFE");
}

// Characters from the input method go in as picks; ASCII as keys.
TEST(Picker, InputMethod)
{
	Editor ed;
	ed.doc("ab");
	steps s;
	s << menu(M_RIGHT) << "ime x\xe4\xb8\xad\xe6\x96\x87\n";
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cursorcell(r.shots[0]), (cell{7, 0}));
	EXPECT_EQ(r.doc, "ax\xD6\xD0\xCE\xC4" "b");
}

TEST(Clipboard, DelCopyPasteAndTheAnchor)
{
	struct {
		const char *name;
		std::string script;
		std::string want;
	} cases[] = {
		{"three Del, a move, Paste",
		 menu(M_DEL) + menu(M_DEL) + ext(SC_DELETE) + menu(M_RIGHT) + menu(M_PASTE), "dabcefgh"},
		{"Del, a move, Del keeps the last",
		 menu(M_DEL) + menu(M_RIGHT) + menu(M_DEL) + menu(M_END) + menu(M_PASTE), "bdefghc"},
		{"three Copy, then Del goes on",
		 menu(M_COPY) + menu(M_COPY) + menu(M_COPY) + menu(M_DEL) + menu(M_END) + menu(M_PASTE),
		 "abcefghabcd"},
		{"back at the anchor",
		 menu(M_DEL) + key('X') + menu(M_LEFT) + menu(M_DEL) + menu(M_END) + menu(M_PASTE), "bcdefghaX"},
		{"Paste twice", menu(M_COPY) + menu(M_PASTE) + menu(M_PASTE), "aaabcdefgh"},
		{"Copy at the end", menu(M_END) + menu(M_COPY) + menu(M_PASTE) + menu(M_HOME) + menu(M_PASTE),
		 "abcdefgh"},
		{"Backspace keeps nothing", menu(M_RIGHT) + key(8) + menu(M_PASTE), "bcdefgh"},
	};
	for (auto &c : cases) {
		Editor ed;
		ed.doc("abcdefgh");
		edrun r = ed.run(c.script + menu(M_SAVE));
		EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
		EXPECT_EQ(r.doc, c.want) << c.name;
	}
}

TEST(Clipboard, CopyMovesTheCursor)
{
	Editor ed;
	ed.doc("ab" + gbof(3) + "cd");
	steps s;
	s << menu(M_COPY) << menu(M_COPY) << menu(M_COPY);
	s.snap();
	s << menu(M_END);
	s.snap();
	s << menu(M_COPY);
	s.snap();
	s << menu(M_PASTE) << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{5, 0}, {7, 0}, {7, 0}}));
	EXPECT_EQ(r.doc, "ab" + gbof(3) + "cdab" + gbof(3));
}

// 199 bytes kept: a two-byte character no longer fits and is lost, a
// one-byte one fills the clipboard to 200.
TEST(Clipboard, Full)
{
	Editor ed;
	ed.doc(std::string(199, 'a') + gbof(5) + "bz");
	steps s;
	for (int i = 0; i < 201; i++)
		s << ext(SC_DELETE);
	s << menu(M_PASTE) << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.doc, std::string(199, 'a') + "bz");
}

// Ctrl-V (key 22) types what the desktop's clipboard holds, which a
// script's paste step gives: ASCII as keys, other characters by their
// standard GB codes, and a sign counts what GB 2312 lacks.
TEST(DesktopClipboard, CtrlVTypesTheClipboard)
{
	Editor ed;
	ed.doc("ab");
	steps s;
	s << key(22) << menu(M_RIGHT);
	s.snap();
	s << "paste x\xE4\xB8\xAD\xE3\x80\x8A\xEF\xBC\xA1\xE2\x82\xACy\xF0\x9F\x98\x80\n" << key(22);
	s.snap();
	s << menu(M_RIGHT);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "DOC.TXT")) << "an empty clipboard";
	EXPECT_TRUE(statusis(r.shots[1], "Paste left out 2 characters"));
	EXPECT_EQ(cursorcell(r.shots[1]), (cell{10, 0}));
	EXPECT_TRUE(statusis(r.shots[2], "DOC.TXT"));
	EXPECT_EQ(r.doc, "ax\xD6\xD0\xA1\xB6\xA3\xC1yb");
}

// Each Del and Copy puts the editor's clipboard on the desktop's, each code
// as the character it shows: a code of rows 10 to 15 as its character of
// rows 2 to 7, a free code of row 9 as row 1's, one that stands for none
// as nothing a paste can type.  Ctrl-V then brings them back by their
// standard codes.
TEST(DesktopClipboard, DelAndCopyGoOnTheDesktopsClipboard)
{
	Editor ed;
	ed.doc("\xAB\xC1\xA9\xA2\xA9\xA4\n\xF8\xA1z");
	steps s;
	s << "paste old\n";
	for (int i = 0; i < 5; i++)
		s << menu(M_COPY);
	s << menu(M_END) << key(22);
	s.snap();
	// Del at the end deletes nothing and leaves the clipboard; a paste
	// step after a Del holds what it says.
	s << menu(M_DEL) << key(22) << menu(M_HOME) << menu(M_DEL) << "paste new\n" << key(22);
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "Paste left out 1 character"));
	const std::string back = "\xA3\xC1\xA1\xA2\xA9\xA4\n";	// LF alone, as the document came
	EXPECT_EQ(r.doc, "new\xA9\xA2\xA9\xA4\n\xF8\xA1z" + back + back);
}

// A paste that the text has no room for goes in not at all.
TEST(DesktopClipboard, TextFull)
{
	Editor ed;
	ed.doc(std::string(45054, 'a'));
	steps s;
	s << "paste \xE4\xB8\xAD\n" << key(22);
	s.snap();
	s << "paste b\n" << key(22) << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "Text full"));
	EXPECT_EQ(r.doc, "b" + std::string(45054, 'a'));
}

TEST(Search, FoundAndNotFound)
{
	Editor ed;
	ed.doc("abcab" + gbof(5) + "a" + gbof(5) + "z");
	steps s;
	s << menu(M_SEARCH);
	s.snap();	// the prompt waits
	s << slot(5);
	s.snap();
	s << menu(M_SEARCH) << slot(5);
	s.snap();
	s << menu(M_SEARCH) << slot(5);
	s.snap();	// none after the cursor: it stays
	s << menu(M_HOME) << menu(M_SEARCH) << key('a');
	s.snap();	// the one under the cursor does not count
	s << menu(M_SEARCH) << key('a');
	s.snap();
	s << menu(M_SEARCH) << key('b');
	s.snap();
	s << menu(M_SEARCH) << key('z');
	s.snap();	// the last character
	s << menu(M_SEARCH) << key('z');
	s.snap();
	s << key(27);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "One char search: "));
	EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT"));
	EXPECT_EQ(cells(r), (std::vector<cell>{{1, 0}, {6, 0}, {9, 0}, {9, 0}, {4, 0}, {8, 0}, {8, 0}, {11, 0}, {11, 0}}));
}

// A search that finds nothing says so until the next event; one that
// finds, or a prompt that ends without a character, says nothing.
TEST(Search, NotFoundIsSaid)
{
	Editor ed;
	ed.doc("abc" + gbof(5) + "d");
	steps s;
	s << menu(M_RIGHT) << menu(M_SEARCH) << key('a');
	s.snap();	// only before the cursor
	s << ext(SC_RIGHT);
	s.snap();
	s << menu(M_SEARCH) << slot(6);
	s.snap();	// a glyph the text lacks
	s << menu(M_SEARCH) << slot(5);
	s.snap();
	s << menu(M_SEARCH) << key(13);
	s.snap();	// no character: no search
	s << key(27);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{2, 0}, {3, 0}, {3, 0}, {4, 0}, {4, 0}}));
	const char *status[] = {"not found", "DOC.TXT", "not found", "DOC.TXT", "DOC.TXT"};
	for (int i = 0; i < 5; i++) {
		EXPECT_TRUE(statusis(r.shots[i], status[i])) << "shot " << i << " does not say " << status[i];
		EXPECT_TRUE(blank(r.shots[i], CELLW * (int)strlen(status[i]), 0, 639, STATUSB)) << "shot " << i;
	}
}

TEST(Search, PromptEndsWithoutASearch)
{
	Editor ed;
	ed.doc("xab" + gbof(700) + "ab");
	steps s;
	s << menu(M_SEARCH) << menu(M_END);
	s.snap();	// a menu click is no command at the prompt
	s << menu(M_SEARCH) << at(2, 0);
	s.snap();	// a click in the text moves the cursor, no search
	s << menu(M_SEARCH) << key(13);
	s.snap();
	s << menu(M_SEARCH) << click(70, 80) << slot(28);
	s.snap();	// the strip turns the picker to 672 while the prompt waits
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{1, 0}, {2, 0}, {2, 0}, {4, 0}}));
	EXPECT_EQ(r.doc, "xab" + gbof(700) + "ab");
}

TEST(Jump, Keys)
{
	Editor ed;
	std::string doc;
	for (int i = 0; i < 10; i++)
		doc += "0123456789";
	ed.doc(doc);
	auto off = [](int o) { return cell{o % 79 + 1, o / 79}; };
	struct {
		int from;	// M_HOME, M_END
		int key;
		cell want;
	} cases[] = {
		{M_END, '0', off(0)}, {M_HOME, ':', off(100)}, {M_HOME, '5', off(50)}, {M_END, '5', off(50)},
		{M_HOME, 'a', off(10)}, {M_HOME, 'j', off(100)}, {M_HOME, 8, off(80)}, {M_END, '9', off(90)},
		{M_END, 'A', off(100)}, {M_HOME, ' ', off(0)}, {M_HOME, 13, off(0)}, {M_END, 27, off(100)},
	};
	steps s;
	for (auto &c : cases) {
		s << menu(c.from) << menu(M_JUMP) << key(c.key);
		s.snap();
	}
	// An extended key counts as 0, and its second code is no key of its own.
	s << menu(M_END) << menu(M_JUMP) << ext(SC_RIGHT);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	std::vector<cell> want;
	for (auto &c : cases)
		want.push_back(c.want);
	want.push_back(off(0));
	EXPECT_EQ(cells(r), want);
	EXPECT_TRUE(statusis(r.shots[0], "DOC.TXT"));
	EXPECT_EQ(r.doc, doc);
}

// In a text of fewer than 10 bytes the truncation brings values above 10
// onto the end of the text.
TEST(Jump, ShortText)
{
	Editor ed;
	ed.doc("abcd");
	steps s;
	s << menu(M_JUMP) << key('A');	// 4 * 17 / 10 = 6: past the end
	s.snap();
	s << menu(M_JUMP) << key(';');	// 4 * 11 / 10 = 4: the end
	s.snap();
	s << menu(M_JUMP) << key('2');
	s.snap();
	s << key(27);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cells(r), (std::vector<cell>{{1, 0}, {5, 0}, {1, 0}}));
}

// A poem in GB 2312 and the same poem in UTF-8, with line feeds.
const std::string gbpoem =
	"\xBE\xB2\xD2\xB9\xCB\xBC Li Bai\n"
	"\xB4\xB2\xC7\xB0\xC3\xF7\xD4\xC2\xB9\xE2\xA3\xAC\xD2\xC9\xCA\xC7\xB5\xD8\xC9\xCF\xCB\xAA\xA1\xA3\n"
	"\xBE\xD9\xCD\xB7\xCD\xFB\xC3\xF7\xD4\xC2\xA3\xAC\xB5\xCD\xCD\xB7\xCB\xBC\xB9\xCA\xCF\xE7\xA1\xA3\n";
const std::string u8poem = "静夜思 Li Bai\n床前明月光，疑是地上霜。\n举头望明月，低头思故乡。\n";

std::string crlf(std::string s)
{
	for (size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 2)
		s.insert(i, "\r");
	return s;
}

bool sameshot(const pngshot &a, const pngshot &b)
{
	return a.w == b.w && a.h == b.h && a.px == b.px;
}

// A UTF-8 document opens as its characters: its screen is the one of the
// same text in GB, pixel for pixel, and it is saved in UTF-8 with its own
// line ends, the same bytes when nothing was changed.
TEST(Opening, Utf8TextAsItsCharacters)
{
	Editor gb;
	gb.doc(crlf(gbpoem));
	steps g;
	g.snap();
	g << key(27);
	edrun shown = gb.run(g.s);
	ASSERT_EQ(shown.status, 0) << shown.err;

	static const struct {
		const char *name;
		bool crlf, bom;
	} forms[] = {{"LF", false, false}, {"CR LF", true, false}, {"CR LF and a byte-order mark", true, true}};
	for (const auto &f : forms) {
		SCOPED_TRACE(f.name);
		std::string doc = (f.bom ? "\xEF\xBB\xBF" : "") + (f.crlf ? crlf(u8poem) : u8poem);
		Editor ed;
		ed.doc(doc);
		steps s;
		s.snap();
		s << "ime 月\n" << menu(M_SAVE);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(sameshot(r.shots[0], shown.shots[0]));
		EXPECT_EQ(r.doc, (f.bom ? "\xEF\xBB\xBF" : "") + (f.crlf ? crlf("月" + u8poem) : "月" + u8poem));

		ed.doc(doc);
		r = ed.run(menu(M_SAVE));
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.doc, doc) << "saved unchanged";
	}
}

// A mixed file's line ends are all written as its first: the status line
// says so as it opens.
TEST(Opening, MixedLineEndsAreSaid)
{
	Editor ed;
	ed.doc("中\r\n文\n");
	steps s;
	s.snap();
	s << menu(M_RIGHT);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "mixed line ends: Save writes CR LF"));
	EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT"));
	EXPECT_EQ(r.doc, "中\r\n文\r\n");
}

// A glyph whose code stands for no character (row 10 shows row 2, whose
// first codes are free) is not put into a UTF-8 document, which could not
// be saved with it; a GB document takes it.
TEST(Opening, Utf8TextTakesCharactersOnly)
{
	for (bool utf8 : {true, false}) {
		Editor ed;
		ed.doc(utf8 ? "中\n" : "\xD6\xD0\r\n");
		steps s;
		s << menu(M_CNEXT) << menu(M_CNEXT) << slot(94 - 64);
		s.snap();
		s << menu(M_SAVE);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(statusis(r.shots[0], "not a character: UTF-8 cannot hold it"), utf8);
		EXPECT_EQ(r.doc, utf8 ? "中\n" : gbof(94) + "\xD6\xD0\r\n");
	}
}

// Whether the 32 bytes of a glyph are drawn at the cell (col, row).
static bool drawnat(const pngshot &s, int col, int row, const std::string &g)
{
	if (g.size() != 32)
		return false;
	int x = CELLW * (col - 1), y = TEXTTOP + ROWH * row;
	for (int r = 0; r < CELLH; r++)
		for (int k = 0; k < GLYPHW; k++)
			if (s.at(x + k, y + r) != ((unsigned char)g[2 * r + k / 8] & 0x80 >> (k % 8) ? C_TEXT : C_BACK))
				return false;
	return true;
}

// Characters GB 2312 lacks open in a UTF-8 document, each drawn with the
// desktop's font (Unifont here) or as a box with its code point where no
// font has it; Copy, Paste, the desktop's clipboard and the input method
// carry them as characters, and Save writes them back as they came.
TEST(Opening, CharactersBeyondGbOpenAndComeBack)
{
	Editor ed;
	ed.doc("a\xE5\x80\x91" "b\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD\n");	// a們b😀 U+10FFFD
	steps s;
	s.snap();
	s << menu(M_COPY) << menu(M_COPY) << menu(M_END) << menu(M_PASTE);	// a們 again at the end
	s << "paste \xE9\x95\x95\n" << key(22);				// 镕 from the desktop's clipboard
	s << "ime \xE5\x96\x86\xE2\x82\xAC\n";				// 喆€ from the input method
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.shots.size(), 2u);
	EXPECT_TRUE(drawnat(r.shots[0], 2, 0, unifontglyph(0x5011)));
	EXPECT_FALSE(blank(r.shots[0], CELLW * 4, TEXTTOP, CELLW * 6 - 1, TEXTTOP + CELLH - 1)) << "no 😀";
	// No installed font has U+10FFFD: its box, the top and the sides.
	int x = CELLW * 6, y = TEXTTOP;
	for (int k = 1; k <= 14; k++)
		EXPECT_TRUE(r.shots[0].at(x + k, y + 1) == C_TEXT && r.shots[0].at(x + 1, y + k) == C_TEXT &&
			r.shots[0].at(x + 14, y + k) == C_TEXT) << k;
	EXPECT_FALSE(blank(r.shots[0], x + 3, y + 3, x + 12, y + 12)) << "no digits in the box";
	EXPECT_TRUE(drawnat(r.shots[1], 2, 1, unifontglyph(0x5011))) << "as pasted";	// after the a
	EXPECT_TRUE(drawnat(r.shots[1], 4, 1, unifontglyph(0x9555)));
	EXPECT_FALSE(statusis(r.shots[1], "Paste left out")) << "nothing is left out";
	EXPECT_EQ(r.doc, "a\xE5\x80\x91" "b\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD\na\xE5\x80\x91\xE9\x95\x95\xE5\x96\x86\xE2\x82\xAC");
}

// A GB document holds GBK pairs as written today: each is drawn from the
// desktop's font and kept byte for byte; GB 2312's codes and every code
// the picker makes come from the font file as before.
TEST(Opening, GbkPairsOfAGbDocumentDrawnAndKept)
{
	Editor ed;
	const std::string doc = "\x82\x83\xD5\x66\xB0\xA1\xAA\xA1\xA9\xA1\n";	// 們 說 啊, a free code, row 9's first
	ed.doc(doc);
	edrun r = ed.run(shot("s.png") + text("x") + menu(M_SAVE));
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.shots.size(), 1u);
	EXPECT_TRUE(drawnat(r.shots[0], 1, 0, unifontglyph(0x5011)));
	EXPECT_TRUE(drawnat(r.shots[0], 3, 0, unifontglyph(0x8AAA)));
	for (int c = 0; c < 3; c++) {
		unsigned char lead = (unsigned char)doc[4 + 2 * c], trail = (unsigned char)doc[5 + 2 * c];
		EXPECT_TRUE(glyphat(r.shots[0], CELLW * (4 + 2 * c), TEXTTOP, 94 * (lead - 0xA9) + trail - 0xA1)) << c;
	}
	EXPECT_EQ(r.doc, "x" + doc);	// LF alone, as it came
}

// The cells a text of GB codes and ASCII takes: a GB code is one cell.
static int gbcells(const std::string &t)
{
	int cells = 0;
	for (size_t i = 0; i < t.size(); i += (unsigned char)t[i] >= 0x80 ? 2 : 1)
		cells++;
	return cells;
}

// The document's name as its characters wherever the status line shows
// it: as the document opens, in a failed save's reason, in the close
// question (S, D and Escape answer it; Escape goes back to editing), and
// in a print's result, whose sink has a UTF-8 name.  GB 2312 characters at
// half size from the font, '?' for the rest; no byte as a shape of the
// screen's ASCII font.  (笔 B1CA, 记 BCC7; 們 is not in GB 2312.)
TEST(Names, TheStatusLineShowsANamesCharacters)
{
	std::string bi8, bigb;	// 笔 40 times
	for (int i = 0; i < 40; i++) {
		bi8 += "\xe7\xac\x94";
		bigb += "\xb1\xca";
	}
	struct {
		const char *what;
		std::string name, shown;
		std::string asked;	// as the close question shows it, when not whole
	} cases[] = {
		{"UTF-8", "\xe7\xac\x94\xe8\xae\xb0.txt", "\xb1\xca\xbc\xc7.txt", ""},
		{"GB", "\xb1\xca\xbc\xc7.txt", "\xb1\xca\xbc\xc7.txt", ""},
		{"beyond GB 2312, and a control byte", "\xe5\x80\x91\x01.txt", "??.txt", ""},
		// the question has room for 30 cells of the name: its last 27
		{"long, in UTF-8", bi8, bigb, "..." + bigb.substr(0, 2 * 27)},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		ed.named("gone/" + c.name);	// a folder that is not there: Ctrl+S fails
		std::string sink = ed.dir + "/\xe6\x89\x93.prn", shown = "gone/" + c.shown;
		steps s;
		s.snap();
		s << text("x") << key(19);
		s.snap();
		s << "close\n";
		s.snap();
		s << key(27) << menu(M_EPSON) << key(13);
		s.snap();
		s << key(27);
		edrun r = ed.run(s.s, {"WENJU_PRINTER=" + sink});
		EXPECT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 4u);
		EXPECT_TRUE(statusgb(r.shots[0], shown));
		EXPECT_TRUE(blank(r.shots[0], CELLW * gbcells(shown), 0, 639, STATUSB));
		// The rescue file whole after the reason, which is cut to make room.
		std::string kept = "; kept in " + c.shown + ".rescue in ~", why = "cannot save " + shown + ": No such file or directory";
		size_t at = 0;
		for (int room = 80 - gbcells(kept); at < why.size() && room > 0; room--)
			at += (unsigned char)why[at] >= 0x80 ? 2 : 1;
		EXPECT_TRUE(statusgb(r.shots[1], why.substr(0, at) + kept));
		EXPECT_TRUE(statusgb(r.shots[2], "Save changes to " + (c.asked.empty() ? shown : c.asked) +
			"? S: Save, D: Discard, Esc: Cancel"));
		// (A name longer than the box that showstatus clears leaves its
		// end right of it under what comes next.)
		if (gbcells(shown) <= STATUSR / CELLW) {
			EXPECT_TRUE(statusgb(r.shots[3], "printed 1 page to " + ed.dir + "/\xb4\xf2.prn"));	// 打 B4F2
		}
	}
}

TEST(Ending, SaveQuitEscapeAndEndOfScript)
{
	struct {
		const char *name;
		std::string last;
		int status;
		bool saved;
	} cases[] = {
		{"Save", menu(M_SAVE), 0, true},
		{"Quit", menu(M_QUIT), 0, false},
		{"Escape", key(27), 0, false},
		{"script used up", "", 2, false},
	};
	for (auto &c : cases) {
		Editor ed;
		ed.doc("ab\r\ncd");
		edrun r = ed.run(text("x") + key(13) + c.last);
		EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
		EXPECT_EQ(r.doc, c.saved ? "x\r\nab\r\ncd" : "ab\r\ncd") << c.name;
		if (c.status == 2) {
			EXPECT_NE(r.err.find("end of input script"), std::string::npos) << r.err;
		}
	}
}

// Save of an empty text leaves the file as it was, and says so.
TEST(Ending, SaveOfAnEmptyText)
{
	struct {
		const char *what;
		bool exists;
		std::string steps;
	} cases[] = {
		{"all deleted", true, menu(M_DEL) + menu(M_DEL) + menu(M_DEL) + menu(M_DEL)},
		{"a new file left empty", false, ""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		if (c.exists)
			ed.doc("ab\r\n");
		else
			unlink(ed.docpath.c_str());
		edrun r = ed.run(c.steps + menu(M_SAVE));
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "DOC.TXT: the text is empty; the file was left as it was\n");
		EXPECT_EQ(r.docthere, c.exists);
		if (c.exists) {
			EXPECT_EQ(r.doc, "ab\r\n");
		}
	}
}

// A full text refuses an insertion whole and says so until the next event.
TEST(Capacity, TextFull)
{
	Editor ed;
	std::string doc(45055, 'a');
	ed.doc(doc);
	steps s;
	s << key('x');
	s.snap();
	s << ext(SC_RIGHT);
	s.snap();
	s << menu(M_DEL) << menu(M_PASTE) << menu(M_PASTE);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "Text full"));
	EXPECT_EQ(cursorcell(r.shots[0]), (cell{1, 0}));
	EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT"));
	EXPECT_TRUE(statusis(r.shots[2], "Text full"));
	EXPECT_EQ(r.doc, doc);
}

} // namespace
