// Printing through the built editor: the byte streams of both printers
// taken apart row by row and held against the screen they were read from,
// the page length from the typed answer, and the paper read back through
// the print preview's reader.
#include "run.h"
#include "print/pages.h"

#include <array>

namespace {

const std::string hpinit = "\033E\033&l0O\033*t150R\033*r0A";
const std::string epsoninit = std::string("\0333\030\r");

typedef std::array<std::array<unsigned char, 640>, CELLH> rowpix;	// 1 for ink

// Screen text row r of a shot: a pixel is ink when it is not C_BACK.
rowpix screenrow(const pngshot &s, int r)
{
	rowpix p;
	for (int y = 0; y < CELLH; y++)
		for (int x = 0; x < 640; x++)
			p[y][x] = s.at(x, ROWH * r + TEXTTOP + y) != C_BACK;
	return p;
}

// A stream taken apart: the pages as "15R F" (runs of rows, form feeds),
// and the pixels of each row.  Any byte out of place is an error.
struct parsed {
	std::string layout, error;
	std::vector<rowpix> rows;
};

parsed parse(const std::string &b, bool hp)
{
	parsed out;
	const std::string &init = hp ? hpinit : epsoninit;
	if (b.compare(0, init.size(), init) != 0) {
		out.error = "no initialisation string";
		return out;
	}
	size_t i = init.size();
	int run = 0;
	auto flush = [&] {
		if (run)
			out.layout += (out.layout.empty() ? "" : " ") + std::to_string(run) + "R";
		run = 0;
	};
	auto expect = [&](const std::string &s) {
		if (b.compare(i, s.size(), s) != 0)
			return false;
		i += s.size();
		return true;
	};
	while (i < b.size() && out.error.empty()) {
		if (b[i] == '\f') {
			flush();
			out.layout += out.layout.empty() ? "F" : " F";
			i++;
			continue;
		}
		rowpix p;
		size_t at = i;
		if (hp) {
			for (int k = 0; k < 8; k++)
				if (!expect("\033*b0W"))
					out.error = "no blank raster row";
			for (int y = 0; y < 16 && out.error.empty(); y++) {
				if (!expect("\033*b80W") || i + 80 > b.size()) {
					out.error = "no raster row";
					break;
				}
				for (int x = 0; x < 640; x++)
					p[y][x] = (unsigned char)b[i + x / 8] >> (7 - x % 8) & 1;
				i += 80;
			}
		} else {
			if (!expect("\n"))
				out.error = "no line feed before the row";
			for (int pass = 0; pass < 2 && out.error.empty(); pass++) {
				if (!expect(std::string(9, ' ') + "\033L\x80\x02") || i + 640 > b.size()) {
					out.error = "no bit image pass with nine spaces";
					break;
				}
				for (int x = 0; x < 640; x++)
					for (int k = 0; k < 8; k++)
						p[8 * pass + k][x] = (unsigned char)b[i + x] >> (7 - k) & 1;
				i += 640;
				if (!expect("\r\n"))
					out.error = "no CR LF after the pass";
			}
		}
		if (!out.error.empty())
			out.error += " at byte " + std::to_string(at);
		out.rows.push_back(p);
		run++;
	}
	flush();
	return out;
}

std::string print(bool hp, const std::string &answer)
{
	return menu(hp ? M_HPJET : M_EPSON) + answer;
}

std::string repeat(const std::string &s, int n)
{
	std::string t;
	for (int i = 0; i < n; i++)
		t += (i ? " " : "") + s;
	return t;
}

std::string lines(int n)
{
	std::string s;
	for (int i = 0; i < n; i++) {
		char l[16];
		snprintf(l, sizeof l, "line %02d", i);
		s += (i ? "\r\n" : "") + std::string(l);
	}
	return s;
}

TEST(Print, EmptyText)
{
	for (bool hp : {true, false}) {
		Editor ed;
		steps s;
		s << print(hp, text("12") + key(13));
		s.snap();
		s << key(27);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.printer, (hp ? hpinit : epsoninit) + "\f");
		EXPECT_EQ(cursorcell(r.shots[0]), (cell{1, 0}));
		for (int row = 0; row < 15; row++)
			EXPECT_TRUE(blank(r.shots[0], 0, TEXTTOP + ROWH * row, 639, TEXTTOP + ROWH * row + CELLH - 1));
		EXPECT_FALSE(r.docthere);
	}
}

// Every row of the text area goes out, the blank ones too, each the pixels
// of its screen row.
TEST(Print, ShortTextByteForByte)
{
	for (bool hp : {true, false}) {
		Editor ed;
		ed.doc("abc\r\n" + gbof(3) + "x" + gbof(4000) + "\r\n\r\nxyz~");
		steps s;
		s.snap();
		s << print(hp, key(13));
		s << key(27);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		parsed p = parse(r.printer, hp);
		ASSERT_EQ(p.error, "");
		EXPECT_EQ(p.layout, "15R F");
		ASSERT_EQ(p.rows.size(), 15u);
		for (int row = 0; row < 15; row++)
			EXPECT_TRUE(p.rows[row] == screenrow(r.shots[0], row)) << "row " << row;
		EXPECT_EQ(r.printer.size(), (hp ? 19 + 15 * 1416 : 4 + 15 * 1311) + 1u);
	}
}

// The page length from the answer, on a text of three rows in a screenful
// of 15: the blank rows under the text fill the last page, and begin none.
TEST(Print, PageLengthAnswers)
{
	std::string blanks198;
	for (int i = 0; i < 198; i++)
		blanks198 += key(32);
	struct answer {
		const char *name;
		std::string keys;
		std::string layout;
	};
	std::vector<answer> cases = {
		{"empty", key(13), "15R F"},
		{"0", text("0") + key(13), "15R F"},
		{"letters", text("abc") + key(13), "15R F"},
		{"blanks, 12, letters", key(32) + key(32) + text("12abc") + key(13), "12R F"},
		{"1", text("1") + key(13), repeat("1R F", 3)},
		{"2", text("2") + key(13), "2R F 2R F"},
		{"negative", text("-2") + key(13), "15R F"},
		{"exactly full", text("15") + key(13), "15R F"},
		{"plus sign", text("+5") + key(13), "5R F"},
		{"Backspace", text("13") + key(8) + text("2") + key(13), "12R F"},
		{"Backspace past the start", text("4") + key(8) + key(8) + text("5") + key(13), "5R F"},
		{"Ctrl-Z", text("5") + key(26), "15R F"},
		{"extended key", text("1") + ext(SC_RIGHT) + text("2") + key(13), "12R F"},
		{"Escape", text("9") + key(27) + text("5") + key(13), "5R F"},
		{"199 characters", blanks198 + text("3") + key(13), "3R F"},
		{"the 200th dropped", blanks198 + key(32) + text("3") + key(13), "15R F"},
	};
	for (auto &c : cases) {
		Editor ed;
		ed.doc("one\r\ntwo\r\nthree");
		edrun r = ed.run(print(true, c.keys) + key(27));
		EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
		parsed p = parse(r.printer, true);
		EXPECT_EQ(p.error, "") << c.name;
		EXPECT_EQ(p.layout, c.layout) << c.name;
	}
}

// Only 1 to 32,767 rows a page are taken; any other number gives the
// default 26 as the empty answer does.  Printed: 20 lines, two screenfuls
// of 15 rows, the last ten rows blank.
TEST(Print, PageLengthRange)
{
	struct {
		const char *answer;
		std::string layout;
	} cases[] = {
		{"", "26R F"},
		{"1", repeat("1R F", 20)},
		{"29", "29R F"},
		{"32767", "30R F"},
		{"+32767", "30R F"},
		{"32768", "26R F"},
		{"65537", "26R F"},	// 1 in 16 bits
		{"-5", "26R F"},
		{"-65535", "26R F"},	// 1 in 16 bits
		{"-0", "26R F"},
		{"123456789012345678901234567890", "26R F"},
		{"-", "26R F"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.answer);
		Editor ed;
		ed.doc(lines(20));
		edrun r = ed.run(print(true, (*c.answer ? text(c.answer) : "") + key(13)) + key(27));
		EXPECT_EQ(r.status, 0) << r.err;
		parsed p = parse(r.printer, true);
		EXPECT_EQ(p.error, "");
		EXPECT_EQ(p.layout, c.layout);
	}
}

// When a print has gone out the status line says how many pages went
// where, until the next event.
TEST(Print, SaysWhatWentOut)
{
	struct {
		const char *what, *doc, *answer, *sink, *sign;
	} cases[] = {
		{"one page, no blank sheet after it", "20 lines", "26", "", "printed 1 page to PRN"},
		{"twenty pages", "20 lines", "1", "", "printed 20 pages to PRN"},
		{"an empty text", "", "", "", "printed 1 page to PRN"},
		{"the default sink", "abc", "", "WENJU_PRINTER=", "printed 1 page to LPT1.PRN"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		ed.doc(strcmp(c.doc, "20 lines") == 0 ? lines(20) : c.doc);
		steps s;
		s << menu(M_EPSON) << (*c.answer ? text(c.answer) : "") << key(13);
		s.snap();
		s << ext(SC_LEFT);
		s.snap();
		s << key(27);
		std::vector<std::string> env;
		if (*c.sink)
			env.push_back(c.sink);
		edrun r = ed.run(s.s, env);
		ASSERT_EQ(r.status, 0) << r.err;
		std::string sign = c.sign;
		if (sign.compare(sign.size() - 3, 3, "PRN") == 0 && !*c.sink)
			sign.replace(sign.size() - 3, 3, ed.prnpath);
		EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"";
		EXPECT_TRUE(blank(r.shots[0], CELLW * (int)sign.size(), 0, 639, STATUSB));
		EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT"));
		EXPECT_TRUE(blank(r.shots[1], CELLW * 7, 0, 639, STATUSB));
	}
}

// Rows are counted across screenfuls: 26 rows a page on a 15-row screen
// breaks before the 12th row of the second screenful.  Blank rows under
// the text fill the last page and begin no other: 16 to 26 rows of text
// are one page, a line end after the last row included.
TEST(Print, PagesAcrossScreenfuls)
{
	struct {
		int rows;
		const char *end;
		const char *layout;
	} cases[] = {
		{16, "", "26R F"},
		{26, "", "26R F"},
		{26, "\r\n", "26R F"},
		{27, "", "26R F 4R F"},
		{30, "", "26R F 4R F"},
	};
	for (auto &c : cases)
		for (bool hp : {true, false}) {
			SCOPED_TRACE(std::to_string(c.rows) + " rows" + (*c.end ? " and a line end" : "") +
				(hp ? ", HP" : ", Epson"));
			Editor ed;
			ed.doc(lines(c.rows) + c.end);
			edrun r = ed.run(print(hp, text("26") + key(13)) + shot("sign.png") + key(27));
			ASSERT_EQ(r.status, 0) << r.err;
			parsed p = parse(r.printer, hp);
			EXPECT_EQ(p.error, "");
			EXPECT_EQ(p.layout, c.layout);
			int pages = c.rows > 26 ? 2 : 1;
			std::string sign = "printed " + std::to_string(pages) + (pages > 1 ? " pages" : " page") + " to ";
			EXPECT_TRUE(statusis(r.shots[0], (sign + ed.prnpath).c_str()));
		}
}

// Several screenfuls, read back by the print preview's reader, match the
// screen page for page: each screenful is shown by Pgdn, as printing draws
// it, and printed with 15 rows a page.
TEST(Print, PaperEqualsScreen)
{
	std::string doc;
	for (int i = 0; i < 36; i++) {
		char l[16];
		snprintf(l, sizeof l, "L%02d ", i);
		doc += l + gbof(i * 177 % 6400) + " text " + gbof(i * 31 % 6400);
		if (i % 4 == 0)
			doc += gbof(i) + gbof(i + 1) + "end";
		if (i == 7)
			doc += std::string(78 - 14, 'q') + gbof(100);	// a glyph in columns 79 and 80
		doc += "\r\n";
	}
	for (bool hp : {true, false}) {
		Editor ed;
		ed.doc(doc);
		steps s;
		s.snap();
		s << menu(M_PGDN);
		s.snap();
		s << menu(M_PGDN);
		s.snap();
		s << menu(M_HOME) << print(hp, text("15") + key(13)) << key(27);
		edrun r = ed.run(s.s);
		ASSERT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 3u);
		EXPECT_FALSE(blank(r.shots[0], 624, TEXTTOP + ROWH * 7, 639, TEXTTOP + ROWH * 7 + CELLH - 1));

		std::vector<prnpage> pages;
		char why[200] = "";
		std::string stream = slurp(ed.prnpath);
		ASSERT_EQ(prnload((const unsigned char *)stream.data(), stream.size(), PRNGUESS, &pages, why, sizeof why), 3)
			<< why;
		parsed p = parse(r.printer, hp);
		EXPECT_EQ(p.error, "");
		EXPECT_EQ(p.layout, "15R F 15R F 15R F");
		for (int pg = 0; pg < 3; pg++) {
			EXPECT_EQ(pages[pg].kind, hp ? PRNHP : PRNEPSON);
			EXPECT_EQ(prnoutside(&pages[pg], 15), 0) << "page " << pg;
			for (int row = 0; row < 15; row++) {
				static unsigned char out[16][640];
				ASSERT_EQ(prntextrow(&pages[pg], row, out), 0);
				rowpix want = screenrow(r.shots[pg], row);
				int bad = 0;
				for (int y = 0; y < 16; y++)
					for (int x = 0; x < 640; x++)
						bad += out[y][x] != want[y][x];
				EXPECT_EQ(bad, 0) << "page " << pg << " row " << row;
				if (p.rows.size() == 45) {
					EXPECT_TRUE(p.rows[15 * pg + row] == want) << "page " << pg << " row " << row;
				}
			}
		}
	}
}

// After a print the view shows the row of the end of the text, and the
// clipboard is what it was.
TEST(Print, AfterwardsViewAndClipboard)
{
	Editor ed;
	ed.doc(lines(20));
	steps s;
	s << menu(M_DEL) << print(false, text("12") + key(13));
	s.snap();
	s << menu(M_PASTE) << menu(M_SAVE);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(cursorcell(r.shots[0]), (cell{8, 0}));
	EXPECT_EQ(rowtext(r.shots[0], 0), "line 19");
	EXPECT_TRUE(statusis(r.shots[0], ("printed 2 pages to " + ed.prnpath).c_str()));
	EXPECT_EQ(r.doc, lines(20).substr(1) + "l");
}

// The prompt shows what is typed; the answer does not stay on the status
// line.
TEST(Print, PromptEcho)
{
	Editor ed;
	ed.doc("abc");
	steps s;
	s << menu(M_HPJET) << text("12");
	s.snap();
	s << key(8);
	s.snap();
	s << key(13);
	s.snap();
	s << key(27);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "line/page (26): 12"));
	EXPECT_TRUE(statusis(r.shots[1], "line/page (26): 1 "));
	std::string sign = "printed 1 page to " + ed.prnpath;
	EXPECT_TRUE(statusis(r.shots[2], sign.c_str()));
	EXPECT_TRUE(blank(r.shots[2], CELLW * (int)sign.size(), 0, 639, STATUSB));
}

// An answer longer than the status line holds scrolls: the prompt stays and
// the last 24 characters typed show after it.
TEST(Print, PromptEchoScrollsALongAnswer)
{
	Editor ed;
	ed.doc("abc");
	const std::string typed = "abcdefghijklmnopqrstuvwxyz0123";
	steps s;
	s << menu(M_HPJET) << text(typed);
	s.snap();
	s << key(8);
	s.snap();
	s << key(27);
	s.snap();
	s << key(13) << key(27);
	edrun r = ed.run(s.s);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], ("line/page (26): " + typed.substr(6)).c_str()));
	EXPECT_TRUE(statusis(r.shots[1], ("line/page (26): " + typed.substr(5, 24)).c_str()));
	EXPECT_TRUE(statusis(r.shots[2], "line/page (26): "));
	EXPECT_TRUE(blank(r.shots[2], 8 * 16, 0, 639, 7));
	EXPECT_FALSE(r.printer.empty());
}

// A sink that cannot be opened: the status line says so until the next
// event, and the document stays as it was.
TEST(Print, PrinterNotReached)
{
	Editor ed;
	ed.doc("abc\r\n");
	steps s;
	s << print(true, text("5") + key(13));
	s.snap();
	s << ext(SC_RIGHT);
	s.snap();
	s << menu(M_SAVE);
	edrun r = ed.run(s.s, {"WENJU_PRINTER=" + ed.dir + "/no/such/dir/lpt"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(statusis(r.shots[0], "printer not reached"));
	EXPECT_TRUE(statusis(r.shots[1], "DOC.TXT"));
	EXPECT_TRUE(blank(r.shots[1], CELLW * 7, 0, 639, STATUSB));
	EXPECT_EQ(r.doc, "abc\r\n");
}

} // namespace
