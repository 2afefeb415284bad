// view_test.cpp - reading printer streams back: pixels where the printer
// puts them, pages split at form feeds, and bad streams refused by offset.
#include "tests/tools/prnview/streams.h"

using namespace std::string_literals;

namespace {

// Five rows on two pages, read back row by row: paper equals what was sent,
// and nothing lands outside the text rows.
TEST(PrnView, RowsComeBackWhereTheEditorPutsThem)
{
	for (const printer &p : printers) {
		SCOPED_TRACE(p.name);
		textrow px[5];
		for (int i = 0; i < 5; i++)
			makerow(px[i], i);
		std::string s = p.init + p.row(px[0]) + p.row(px[1]) + p.row(px[2]) + "\x0c" + p.row(px[3]) +
			p.row(px[4]) + "\x0c";
		std::vector<prnpage> pages;
		std::string why;
		ASSERT_EQ(2, load(s, &pages, &why)) << why;
		const int first[2] = {0, 3}, count[2] = {3, 2};
		for (int pg = 0; pg < 2; pg++) {
			const prnpage &page = pages[pg];
			EXPECT_EQ(p.kind, page.kind);
			EXPECT_EQ(p.width, page.sheetw);
			EXPECT_EQ(p.height, page.sheeth);
			EXPECT_EQ(1, page.ended);
			EXPECT_EQ(0, prnoutside(&page, count[pg]));
			for (int r = 0; r < count[pg]; r++) {
				textrow got;
				ASSERT_EQ(0, prntextrow(&page, r, got));
				EXPECT_EQ(0, memcmp(got, px[first[pg] + r], sizeof got)) << "row " << r;
			}
		}
		// The coordinates the header promises, checked on the dots themselves.
		EXPECT_EQ(p.left, prnleft(p.kind));
		EXPECT_EQ(1, prndot(&pages[0], p.left, 8));
		EXPECT_EQ(1, prndot(&pages[0], p.left + 639, 23));
		EXPECT_EQ(1, prndot(&pages[1], p.left + 639, 24 + 23));
		EXPECT_EQ(0, prndot(&pages[0], p.left - 1, 8));
		EXPECT_EQ(0, prndot(&pages[0], p.left + 640, 8));
	}
}

TEST(PrnView, RasterRowDetails)
{
	std::string why;
	std::vector<prnpage> pages;
	// A short row leaves the rest blank, an empty row only moves down, a row
	// wider than the sheet is cut at its edge, and ESC *b and ESC &l may
	// combine commands with lower-case letters.
	std::string wide(200, '\xff');
	std::string s = hpinit + "\x1b*b1W\x81" "\x1b*b0W" "\x1b*b200W" + wide + "\x1b*r0a1A" + "\x0c";
	ASSERT_EQ(1, load(s, &pages, &why)) << why;
	const prnpage &p = pages[0];
	EXPECT_EQ(1, prndot(&p, 0, 0));
	EXPECT_EQ(1, prndot(&p, 7, 0));
	EXPECT_EQ(0, prnink(&p, 1, 0, 7, 1));
	EXPECT_EQ(2, prnink(&p, 0, 0, p.width, 1));
	EXPECT_EQ(0, prnink(&p, 0, 1, p.width, 2));
	EXPECT_EQ(p.width, prnink(&p, 0, 2, p.width, 3));

	// Epson: spaces and image columns move the head; ESC 3 sets the
	// feed; LF also returns to the margin; a pass prints 8 dot rows from
	// the paper's position.
	s = "\x1b" "3\x06" "  \x1bL\x02\x00\x80\x01" "\x0a" "\x1bL\x01\x00\xff" "\x0c"s;
	ASSERT_EQ(1, load(s, &pages, &why)) << why;
	const prnpage &e = pages[0];
	EXPECT_EQ(1, prndot(&e, 24, 0));
	EXPECT_EQ(1, prndot(&e, 25, 7));
	EXPECT_EQ(1, prnink(&e, 0, 0, e.width, 2));	// 6/216 inch = 2 dot rows
	for (int y = 2; y < 10; y++)
		EXPECT_EQ(1, prndot(&e, 0, y)) << y;
	EXPECT_EQ(10, prnink(&e, 0, 0, e.width, e.height));
}

TEST(PrnView, PagesAtFormFeedsAndResets)
{
	std::string why;
	std::vector<prnpage> pages;
	// The empty job: one blank page.
	EXPECT_EQ(1, load(hpinit + "\x0c", &pages, &why)) << why;
	EXPECT_EQ(1, load(epinit + "\x0c", &pages, &why)) << why;
	EXPECT_EQ(0, prnink(&pages[0], 0, 0, pages[0].width, pages[0].height));

	// Many form feeds cost no page storage.
	EXPECT_EQ(5000, load(hpinit + std::string(5000, '\x0c'), &pages, &why)) << why;
	for (const prnpage &p : pages)
		ASSERT_TRUE(p.bits.empty());

	// A reset after something was printed starts a new page; a reset on an
	// empty page does not.
	EXPECT_EQ(2, load(hpinit + "\x1b*b1W\x80" + hpinit + "\x1b*b1W\x80\x0c", &pages, &why)) << why;
	EXPECT_EQ(1, pages[0].ended);

	// A stream that stops inside a page still shows it, marked.
	EXPECT_EQ(2, load(epinit + "\x0c\x0a", &pages, &why)) << why;
	EXPECT_EQ(0, pages[1].ended);
	EXPECT_EQ(0, load(epinit, &pages, &why)) << why;

	// Landscape swaps the sheet.
	EXPECT_EQ(1, load("\x1b" "E\x1b&l1O\x0c", &pages, &why)) << why;
	EXPECT_EQ(1650, pages[0].sheetw);
	EXPECT_EQ(1275, pages[0].sheeth);

	// Past the sheet's foot the page grows with the stream.
	std::string tall = hpinit;
	for (int i = 0; i < 2000; i++)
		tall += "\x1b*b0W";
	tall += "\x1b*b1W\x80\x0c";
	ASSERT_EQ(1, load(tall, &pages, &why)) << why;
	EXPECT_EQ(2001, pages[0].height);
	EXPECT_EQ(1, prndot(&pages[0], 0, 2000));

	// The printer is told by the first bytes or by the caller.
	EXPECT_EQ(-1, load("\x0c", &pages, &why));
	EXPECT_NE(std::string::npos, why.find("--epson")) << why;
	EXPECT_EQ(1, load("\x0c", &pages, &why, PRNEPSON)) << why;
	EXPECT_EQ(PRNEPSON, pages[0].kind);
}

// A spool of jobs one after another, as both printers append them to one
// file: each read in its own language, pages numbered across the jobs.
TEST(PrnView, ManyJobsInOneStream)
{
	textrow px[3];
	for (int i = 0; i < 3; i++)
		makerow(px[i], i + 7);
	std::string s = hpinit + hprow(px[0]) + "\x0c" + epinit + eprow(px[1]) + "\x0c" + eprow(px[2]) + "\x0c" +
		hpinit + hprow(px[2]) + "\x0c" + epinit + "\x0c";
	std::vector<prnpage> pages;
	std::string why;
	ASSERT_EQ(5, load(s, &pages, &why)) << why;
	const int kinds[5] = {PRNHP, PRNEPSON, PRNEPSON, PRNHP, PRNEPSON}, jobs[5] = {1, 2, 2, 3, 4}, rows[4] = {0, 1, 2, 2};
	for (int i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(kinds[i], pages[i].kind);
		EXPECT_EQ(jobs[i], pages[i].job);
		EXPECT_EQ(1, pages[i].ended);
		if (i == 4)
			break;
		textrow got;
		ASSERT_EQ(0, prntextrow(&pages[i], 0, got));
		EXPECT_EQ(0, memcmp(got, px[rows[i]], sizeof got));
		EXPECT_EQ(0, prnoutside(&pages[i], 1));
	}
}

std::vector<std::string> warnings;
void keepwarning(const char *msg, void *)
{
	warnings.push_back(msg);
}

int keeppage(const prnpage *page, int, void *ctx, char *, int)
{
	((std::vector<prnpage> *)ctx)->push_back(*page);
	return 0;
}

// A job cut short anywhere, even inside a row whose count then swallows the
// next job's reset: its rows before the cut are kept on a page marked as
// not ended, the next job is read whole, and the cut is told by offset.  A
// job that lacks only its last form feed is closed by the next reset.
TEST(PrnView, AfterACutJobTheNextJobIsReadWhole)
{
	textrow px[2];
	makerow(px[0], 1);
	makerow(px[1], 2);
	std::string hpcut = hpinit + hprow(px[0]) + hprow(px[0]).substr(0, 700);
	std::string epcut = epinit + eprow(px[0]) + eprow(px[0]).substr(0, 300);
	struct {
		const char *what;
		std::string cut, next;
		int cutshort;	// 0: only the form feed is missing
		const char *says;
	} cases[] = {
		{"HP inside a row, then Epson", hpcut, epinit + eprow(px[1]) + "\x0c", 1, "job 1 is cut short there"},
		{"HP inside a row, then HP", hpcut, hpinit + hprow(px[1]) + "\x0c", 1, "job 1 is cut short there"},
		{"Epson inside an image, then HP", epcut, hpinit + hprow(px[1]) + "\x0c", 1, "job 1 is cut short there"},
		{"Epson inside a count, then Epson", epinit + eprow(px[0]) + "\x1bL\x80", epinit + eprow(px[1]) + "\x0c", 1,
			"job 1 is cut short there"},
		{"HP without its form feed, then HP", hpinit + hprow(px[0]), hpinit + hprow(px[1]) + "\x0c", 0,
			"job 1 ends without its last form feed"},
		{"Epson without its form feed, then HP", epinit + eprow(px[0]), hpinit + hprow(px[1]) + "\x0c", 0,
			"job 1 ends without its last form feed"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<prnpage> pages;
		warnings.clear();
		char why[300];
		std::string s = c.cut + c.next;
		int n = prnparsejobs((const unsigned char *)s.data(), s.size(), PRNGUESS, keeppage, keepwarning, &pages,
			why, sizeof why);
		EXPECT_EQ(c.cutshort ? -1 : 2, n);
		ASSERT_EQ(2u, pages.size()) << why;
		EXPECT_EQ(!c.cutshort, pages[0].ended);
		textrow got;
		ASSERT_EQ(0, prntextrow(&pages[0], 0, got));
		EXPECT_EQ(0, memcmp(got, px[0], sizeof got)) << "the row before the cut";
		EXPECT_EQ(2, pages[1].job);
		EXPECT_EQ(1, pages[1].ended);
		ASSERT_EQ(0, prntextrow(&pages[1], 0, got));
		EXPECT_EQ(0, memcmp(got, px[1], sizeof got)) << "the next job's row";
		EXPECT_EQ(0, prnoutside(&pages[1], 1));
		ASSERT_EQ(1u, warnings.size());
		EXPECT_NE(std::string::npos, warnings[0].find(c.says)) << warnings[0];
		std::string at = (c.cutshort ? "going on at the next job at byte " : "byte ") + std::to_string(c.cut.size());
		EXPECT_NE(std::string::npos, warnings[0].find(at)) << warnings[0];
	}
}

TEST(PrnView, BadStreamsAreRefusedAtTheirOffset)
{
	std::string hp = hpinit;	// 19 bytes
	std::string rows32768;
	for (int i = 0; i <= PRNMAXROWS; i++)
		rows32768 += "\x1b*b0W";
	std::string feeds(400, '\x0a');
	struct {
		std::string stream;
		const char *says;
	} cases[] = {
		{hp + "\x1b*b80W" + std::string(12, 'a'), "byte 19: ESC *b80W wants 80 data bytes, the stream ends after 12"},
		{hp + "\x1b*p5X", "byte 19: unknown command ESC *p5X"},
		{hp + "\x1b" "Z", "byte 19: unknown command ESC Z"},
		{hp + "A", "byte 19: stray byte 0x41"},
		{hp + "\x0c\x0d", "byte 20: stray byte 0x0D"},
		{hp + "\x1b", "byte 19: the stream ends inside an escape sequence"},
		{hp + "\x1b*b12", "byte 19: the stream ends inside the command"},
		{hp + "\x1b*b-5W", "byte 19: ESC *b-5W: the count is out of range"},
		{hp + "\x1b*b99999W", "byte 19: ESC *b99999W: the count is out of range"},
		{hp + "\x1b*t300R", "byte 19: ESC *t300R"},
		{hp + "\x1b&l7O", "byte 19: ESC &l7O: no such orientation"},
		{"\x1b" "E\x1b*b0W", "byte 2: raster data at 75 dots per inch"},
		{hp + rows32768, "the page runs past 32767 dot rows"},
		{epinit + "\x1bL\x80", "byte 4: ESC L: the column count is cut off"},
		{epinit + "\x1bL\x80\x02" + std::string(10, 'a'), "byte 4: ESC L wants 640 column bytes, the stream ends after 10"},
		{epinit + "\x1bL\xff\xff", "byte 4: ESC L wants 65535 column bytes, the stream ends after 0"},
		{epinit + "\x1b@", "byte 4: unknown command ESC @"},
		{epinit + "x", "byte 4: stray byte 0x78"},
		{epinit + "\x1b" "3", "byte 4: ESC 3: the spacing is cut off"},
		{"\x1b" "3\xff" + feeds, "the page runs past 32767 dot rows"},
		{"", "empty stream"},
		{"hello", "not an HP or Epson stream"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.says);
		std::vector<prnpage> pages;
		std::string why;
		EXPECT_EQ(-1, load(c.stream, &pages, &why));
		EXPECT_NE(std::string::npos, why.find(c.says)) << why;
	}
}

TEST(PrnTool, WritesOnePngPerPageBlackOnWhite)
{
	for (const printer &p : printers) {
		SCOPED_TRACE(p.name);
		tmpdir d;
		textrow px[2];
		makerow(px[0], 3);
		makerow(px[1], 4);
		putfile(d.at("job.prn"), p.init + p.row(px[0]) + "\x0c" + p.row(px[0]) + p.row(px[1]) + "\x0c");
		std::string err;
		ASSERT_EQ(0, prnview(d.at("job.prn") + " " + d.at("page"), d, &err)) << err;
		image im[2];
		ASSERT_TRUE(readpng(d.at("page-1.png"), &im[0]));
		ASSERT_TRUE(readpng(d.at("page-2.png"), &im[1]));
		EXPECT_NE(0, access(d.at("page-3.png").c_str(), F_OK));
		for (int pg = 0; pg < 2; pg++) {
			ASSERT_EQ(p.width, im[pg].width);
			ASSERT_EQ(p.height, im[pg].height);
			long black = 0, white = 0, wrong = 0;
			for (int y = 0; y < p.height; y++)
				for (int x = 0; x < p.width; x++) {
					unsigned char g = im[pg].grey[(size_t)y * p.width + x];
					int r = (y - p.oy) / 24, dy = (y - p.oy) % 24 - 8, dx = x - p.ox - p.left;
					int want = y >= p.oy && r <= pg && dy >= 0 && dx >= 0 && dx < 640 ? px[r][dy][dx] : 0;
					black += g == 0;
					white += g == 255;
					wrong += (g == 0) != (want == 1);
				}
			EXPECT_EQ((long)p.width * p.height, black + white);
			EXPECT_EQ(0, wrong);
			EXPECT_LT(0, black);
		}
	}
}

TEST(PrnTool, CommandLineAndFailures)
{
	tmpdir d;
	std::string err;
	EXPECT_EQ(0, prnview("--help", d, &err));
	EXPECT_EQ(2, prnview("", d, &err));
	EXPECT_NE(std::string::npos, err.find("usage: prnview"));
	EXPECT_EQ(2, prnview("--colour a b", d, &err));
	EXPECT_EQ(1, prnview(d.at("none.prn") + " " + d.at("x"), d, &err));
	EXPECT_NE(std::string::npos, err.find("none.prn")) << err;

	// A bad stream: the pages before the fault are written, then the
	// offset is named and the status is not 0.
	putfile(d.at("bad.prn"), hpinit + "\x0c\x1b*b80W\x01\x02");
	EXPECT_EQ(1, prnview(d.at("bad.prn") + " " + d.at("bad"), d, &err));
	EXPECT_NE(std::string::npos, err.find("byte 20: ESC *b80W wants 80 data bytes")) << err;
	EXPECT_EQ(0, access(d.at("bad-1.png").c_str(), F_OK));

	// The flag names the printer when the first bytes cannot.
	putfile(d.at("ff.prn"), "\x0c");
	EXPECT_EQ(1, prnview(d.at("ff.prn") + " " + d.at("ff"), d, &err));
	EXPECT_EQ(0, prnview("--epson " + d.at("ff.prn") + " " + d.at("ff"), d, &err)) << err;
	image im;
	ASSERT_TRUE(readpng(d.at("ff-1.png"), &im));
	EXPECT_EQ(1020, im.width);

	// An output place that cannot be written.
	EXPECT_EQ(1, prnview("--epson " + d.at("ff.prn") + " " + d.at("no/dir/ff"), d, &err));
	EXPECT_NE(std::string::npos, err.find("cannot create")) << err;
}

}  // namespace
