// The input method's composition (the edit step) and what text input
// leaves out, through the built editor; and how the editor starts and ends
// when it cannot open its window.
#include "run.h"

namespace {

bool same(const pngshot &a, const pngshot &b)
{
	return a.w == b.w && a.h == b.h && a.px == b.px;
}

// Whether the composition's underline runs from cell first to cell last
// of text row r, and no further.
bool underlined(const pngshot &s, int first, int last, int r)
{
	int y = ROWH * r + TEXTTOP + EDITDY;
	for (int x = 0; x < 80 * CELLW; x++) {
		bool in = x >= CELLW * (first - 1) && x < CELLW * last;
		if ((s.at(x, y) == C_CURSOR) != in)
			return false;
	}
	return true;
}

// D6 D0, 中: the glyph of row 0xD6, column 0xD0.
const long zhong = 94 * (0xD6 - 0xA9) + (0xD0 - 0xA1);

// A sign on the status line ("not found", "saved") lasts until the next
// event: a composition that begins then is one, and the status line shows
// the document's name again while the composition is shown.
TEST(Composition, BegunAfterASignBringsBackTheName)
{
	struct {
		const char *sign;
		std::string steps;
	} cases[] = {
		{"not found", menu(M_SEARCH) + key('z')},
		{"saved", key(19)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.sign);
		Editor ed;
		ed.doc("abc");
		steps s;
		s << c.steps;
		s.snap();
		s << "edit ni\n";
		s.snap();
		s << "edit\n" << key(27);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 2u);
		EXPECT_TRUE(statusis(r.shots[0], c.sign));
		EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT")) << "the sign stays over the composition";
		EXPECT_TRUE(blank(r.shots[1], CELLW * 7, 0, 639, STATUSB)) << "the sign stays over the composition";
		EXPECT_EQ(rowtext(r.shots[1], 0, 2), "ni");
	}
}

// Shown at the cursor over the text, ASCII in its cell and a character
// with its glyph, underlined; the cursor stays, the title and the status
// line are as they were, and when it ends the screen is as before.  A
// commit then types at the cursor.
TEST(Composition, ShownOverTheTextAndGoneWithoutATrace)
{
	Editor ed;
	ed.doc("abcdefgh");
	steps s;
	s << menu(M_RIGHT) << menu(M_RIGHT);
	s.snap();
	s << "edit zh\xE4\xB8\xAD\n";
	s.snap();
	s << "edit\n";
	s.snap();
	s << "edit zhong\n" << "ime \xE4\xB8\xAD\n" << "edit\n";
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.shots.size(), 4u);
	EXPECT_EQ(rowtext(r.shots[1], 0, 4), "abzh");
	EXPECT_TRUE(glyphat(r.shots[1], 4 * CELLW, TEXTTOP, zhong));
	EXPECT_EQ(rowtext(r.shots[1], 0).substr(6), "gh") << "the text after it stays";
	EXPECT_TRUE(underlined(r.shots[1], 3, 6, 0));
	EXPECT_EQ(cursorcell(r.shots[1]), (cell{3, 0}));
	EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT"));
	EXPECT_TRUE(same(r.shots[2], r.shots[0])) << "what the composition covered is back";
	EXPECT_TRUE(glyphat(r.shots[3], 2 * CELLW, TEXTTOP, zhong));
	EXPECT_EQ(cursorcell(r.shots[3]), (cell{5, 0}));
	EXPECT_EQ(r.doc, "ab\xD6\xD0" "cdefgh");
}

// A composition is not an edit: a run of typing goes on through it and
// is undone as one step, and a text with nothing else changed is not
// marked as changed (Escape leaves it without a word either way).
TEST(Composition, NeitherEditsNorBreaksARun)
{
	Editor ed;
	ed.doc("ab");
	steps s;
	s << text("x") << "edit ni\n" << "edit nih\n" << "edit\n" << text("y") << key(26);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.doc, "ab");
	EXPECT_EQ(rowtext(r.shots[0], 0), "ab");
}

// One that would run past cell 80 is moved left until its end shows; one
// longer than the row shows its last 80 cells.
TEST(Composition, PastColumn80ItsEndShows)
{
	Editor ed;
	ed.doc(std::string(76, '.'));
	std::string digits;
	for (int i = 0; i < 9; i++)
		digits += "0123456789";
	steps s;
	s << menu(M_END) << "edit abcdefgh\n";
	s.snap();
	s << "edit " << digits << "\n";
	s.snap();
	s << "edit\n";
	s.snap();
	s << menu(M_QUIT);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(rowtext(r.shots[0], 0, 80), std::string(72, '.') + "abcdefgh");
	EXPECT_TRUE(underlined(r.shots[0], 73, 80, 0));
	EXPECT_EQ(cursorcell(r.shots[0]), (cell{77, 0}));
	EXPECT_EQ(rowtext(r.shots[1], 0, 80), digits.substr(10));
	EXPECT_TRUE(underlined(r.shots[1], 1, 80, 0));
	EXPECT_EQ(rowtext(r.shots[2], 0, 80), std::string(76, '.'));
}

// A click (in the text, on a label), Page Up or Down and Escape end the
// composition where it stands: the screen is as the same steps leave it
// without one, Escape is the input method's and does not end the editor,
// and nothing of the composition reaches the text.
TEST(Composition, EndedByAClickPagingAndEscape)
{
	struct {
		const char *what;
		std::string step;
	} cases[] = {
		{"a click in the text", at(2, 0)},
		{"a menu label", menu(M_LEFT)},
		{"Page Down", ext(SC_PGDN)},
		{"Page Up", ext(SC_PGUP)},
		{"Escape", key(27)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		ed.doc("abc");
		std::string tail = c.step + shot("s0.png") + text("z") + menu(M_SAVE);
		edrun plain = ed.run(menu(M_RIGHT) + (c.step == key(27) ? "" : c.step) + shot("s0.png") +
			text("z") + menu(M_SAVE));
		ASSERT_EQ(plain.status, 0) << plain.err;
		ed.doc("abc");
		edrun r = ed.run(menu(M_RIGHT) + "edit zhong\n" + tail);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(same(r.shots[0], plain.shots[0]));
		EXPECT_EQ(r.doc, plain.doc);
	}
}

// Characters that GB 2312 lacks are left out, and the status line says
// so until the next key, even when the composition ends after them.
TEST(Composition, CharactersLeftOutAreSaid)
{
	struct {
		std::string ime;
		const char *said;
		std::string doc;
	} cases[] = {
		{"\xE5\x80\x91", "left out 1 character: U+5011 is not in GB 2312", "abc"},
		{"a\xE5\x80\x91\xE4\xB8\xAD\xE2\x82\xAC" "b", "left out 2 characters not in GB 2312, U+5011 first",
		 "aa\xD6\xD0" "bbc"},
		{"\xF0\xA0\x80\x80", "left out 1 character: U+20000 is not in GB 2312", "abc"},
		{"\xF0\x9F\x98\x80", "left out 1 character: U+1F600 is not in GB 2312", "abc"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.said);
		Editor ed;
		ed.doc("abc");
		steps s;
		s << menu(M_RIGHT) << "edit x\n" << "ime " << c.ime << "\n" << "edit\n";
		s.snap();
		s << menu(M_RIGHT);
		s.snap();
		s << menu(M_SAVE);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(statusis(r.shots[0], c.said));
		EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT "));
		EXPECT_EQ(r.doc, c.doc);
	}
}

// Without a window to open, or with a setting of the screen that is wrong,
// the editor says why in one line and ends with 1; without an adapter the
// graphics library says its own.
TEST(Starting, NoWindowIsOneLineAndStatus1)
{
	struct {
		std::vector<std::string> env;
		int status;
		const char *said;
	} cases[] = {
		{{"WENJU_VIDEO=window"}, 1, "no display"},
		{{"WENJU_VIDEO=window", "SDL_VIDEODRIVER=dummy", "WENJU_SCALE=17"}, 1, "WENJU_SCALE"},
		{{"WENJU_VIDEO=vga"}, 1, "WENJU_VIDEO"},
		{{"WENJU_ADAPTER=hercules"}, 1, "WENJU_ADAPTER"},
		{{"WENJU_ADAPTER=none"}, 255, "BGI Error: Graphics not initialized (use 'initgraph')"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.said);
		Editor ed;
		ed.doc("ab");
		std::vector<std::string> env = c.env;
		env.push_back("WAYLAND_DISPLAY");	// not set at all
		edrun r = ed.run(text("x") + menu(M_SAVE), env);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
		if (c.status == 1) {
			EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
			EXPECT_EQ(r.err.back(), '\n');
			EXPECT_EQ(r.err.find("BGI"), std::string::npos) << r.err;
		}
		EXPECT_EQ(r.doc, "ab");
	}
}

// --help and --version answer on the standard output, and nothing is
// opened.
TEST(Starting, HelpAndVersion)
{
	for (const char *arg : {"--help", "--version"}) {
		SCOPED_TRACE(arg);
		Editor ed;
		unlink(ed.docpath.c_str());
		int status = ed.finish(ed.start("", {}, {"sh", "-c", std::string("exec \"$0\" ") + arg + " 2>/dev/null"}));
		std::string out = ed.errors();
		EXPECT_EQ(status, 0);
		std::string want = strcmp(arg, "--help") == 0 ? "Usage: " : "editor (Wenju) ";
		EXPECT_EQ(out.substr(0, want.size()), want) << out;
		EXPECT_EQ(out.back(), '\n');
		EXPECT_NE(access(ed.docpath.c_str(), F_OK), 0) << "a document was made";
	}
}

}  // namespace
