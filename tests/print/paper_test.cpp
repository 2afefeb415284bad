// paper_test.cpp - where a printer puts a page on the sheet, on Letter and
// A4, and which paper a job is given.
#include "print/paper.h"
#include "tests/tools/prnview/streams.h"

#include <locale.h>
#include <math.h>

using namespace std::string_literals;

namespace {

// A dot's place in inches, on the sheet's grid of dots, halves rounded up.
int dot(double in, int dpi)
{
	return (int)floor(in * dpi + 0.5);
}

// One dot at the first place the stream can put one, on each printer and
// paper: it lands where an HP-compatible PCL printer at 150 dpi puts the
// raster's first dot (the logical page's left edge, 0.625 in from the top:
// the top margin of 1/2 in and 3/4 of the 1/6-inch line), or 1/4 in inside
// the sheet's corner on the Epson.
TEST(Paper, TheFirstDotWhereThePrinterPutsIt)
{
	const double letterw = 8.5, letterh = 11, a4w = 210 / 25.4, a4h = 297 / 25.4;
	const std::string hpdot = "\x1b*b1W\x80\x0c", epdot = "\x1bL\x01\x00\x80\x0c"s;
	const std::string hpland = "\x1b" "E" "\x1b&l1O" "\x1b*t150R" "\x1b*r0A";
	struct {
		const char *what;
		std::string stream;
		int paper, xdpi, ydpi;
		double sheetw, sheeth, left, top;	// inches
	} cases[] = {
		{"HP on Letter", hpinit + hpdot, PRNLETTER, 150, 150, letterw, letterh, 75 / 300.0, 0.625},
		{"HP on A4", hpinit + hpdot, PRNA4, 150, 150, a4w, a4h, 71 / 300.0, 0.625},
		{"HP landscape on Letter", hpland + hpdot, PRNLETTER, 150, 150, letterh, letterw, 60 / 300.0, 0.625},
		{"HP landscape on A4", hpland + hpdot, PRNA4, 150, 150, a4h, a4w, 59 / 300.0, 0.625},
		{"Epson on Letter", epinit + epdot, PRNLETTER, 120, 72, letterw, letterh, 0.25, 0.25},
		{"Epson on A4", epinit + epdot, PRNA4, 120, 72, a4w, a4h, 0.25, 0.25},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<prnpage> pages;
		char why[300];
		ASSERT_EQ(1, prnload((const unsigned char *)c.stream.data(), c.stream.size(), PRNGUESS, &pages, why,
			sizeof why, c.paper)) << why;
		const prnpage &p = pages[0];
		EXPECT_EQ(c.paper, p.paper);
		EXPECT_EQ(dot(c.sheetw, c.xdpi), p.sheetw);
		EXPECT_EQ(dot(c.sheeth, c.ydpi), p.sheeth);
		int x = dot(c.left, c.xdpi), y = dot(c.top, c.ydpi);
		EXPECT_EQ(1, prnsheetdot(&p, x, y));
		EXPECT_EQ(1, prnsheetink(&p, 0, 0, p.sheetw, p.sheeth)) << "the dot is not alone on the sheet";
		// The sheet's row in bits holds it at the same place.
		std::vector<unsigned char> row((p.sheetw + 7) / 8);
		prnsheetrow(&p, y, row.data());
		EXPECT_EQ(0x80 >> (x % 8), row[x / 8]);
	}
}

// The editor's text row 0 on the sheet: the HP raster from the first dot,
// the Epson's nine spaces of margin kept inside the printable area; every
// edge of the text at least 1/4 in inside the sheet.
TEST(Paper, TheTextRowsOnTheSheet)
{
	for (const printer &pr : printers)
		for (int paper : {PRNLETTER, PRNA4}) {
			SCOPED_TRACE(std::string(pr.name) + " on " + prnpapername(paper));
			textrow px;
			makerow(px, 1);
			std::string s = pr.init + pr.row(px) + "\x0c";
			std::vector<prnpage> pages;
			char why[300];
			ASSERT_EQ(1, prnload((const unsigned char *)s.data(), s.size(), PRNGUESS, &pages, why, sizeof why, paper));
			const prnpage &p = pages[0];
			int x0 = p.ox + pr.left, y0 = p.oy + 8;
			for (int y = 0; y < 16; y++)
				for (int x = 0; x < 640; x++)
					ASSERT_EQ(px[y][x], prnsheetdot(&p, x0 + x, y0 + y)) << x << "," << y;
			EXPECT_GE(x0, pr.kind == PRNEPSON ? p.xdpi / 4 : p.xdpi / 5);
			EXPECT_GE(y0, p.ydpi / 4);
			EXPECT_LE(x0 + 640, p.sheetw - p.xdpi / 4);
		}
}

// Text rows a page that fit inside the printable area (1/4 in above the
// sheet's foot), 24 dot rows each from the first dot.
TEST(Paper, RowsThatFitASheet)
{
	struct {
		int kind, paper, rows;
	} cases[] = {
		{PRNHP, PRNLETTER, (dot(11, 150) - dot(0.25, 150) - dot(0.625, 150)) / 24},	// 63
		{PRNHP, PRNA4, (dot(297 / 25.4, 150) - dot(0.25, 150) - dot(0.625, 150)) / 24},	// 67
		{PRNEPSON, PRNLETTER, (dot(11, 72) - 2 * dot(0.25, 72)) / 24},			// 31
		{PRNEPSON, PRNA4, (dot(297 / 25.4, 72) - 2 * dot(0.25, 72)) / 24},		// 33
	};
	for (auto &c : cases)
		EXPECT_EQ(c.rows, prnfit(c.kind, c.paper)) << prnkindname(c.kind) << " on " << prnpapername(c.paper);
	EXPECT_EQ(63, prnfit(PRNHP, PRNLETTER));
}

// Raster below the sheet's foot is kept in the page (for a PDF that goes
// on onto the next sheet) but is off the sheet, and told.
TEST(Paper, InkBelowTheFootIsCut)
{
	std::string s = hpinit;
	for (int i = 0; i < 1700; i++)
		s += "\x1b*b1W\x80";
	s += "\x0c";
	for (int paper : {PRNLETTER, PRNA4}) {
		SCOPED_TRACE(prnpapername(paper));
		std::vector<prnpage> pages;
		char why[300];
		ASSERT_EQ(1, prnload((const unsigned char *)s.data(), s.size(), PRNHP, &pages, why, sizeof why, paper));
		const prnpage &p = pages[0];
		int foot = p.sheeth - dot(0.625, 150);
		EXPECT_EQ(foot, prnfoot(&p));
		EXPECT_EQ(1700 - foot, prncut(&p));
		EXPECT_EQ(1700, p.height);
		EXPECT_EQ(foot, prnsheetink(&p, 0, 0, p.sheetw, p.sheeth));
		EXPECT_EQ(1, prnsheetdot(&p, p.ox, p.sheeth - 1));
		EXPECT_EQ(1, prndot(&p, 0, 1699));
	}

	// prnview shows the sheet cut and says how much was cut.
	tmpdir d;
	putfile(d.at("long.prn"), s);
	std::string err;
	EXPECT_EQ(0, prnview(d.at("long.prn") + " " + d.at("p"), d, &err));
	EXPECT_NE(std::string::npos, err.find("page 1: 144 dot rows with ink below the foot of the Letter sheet are cut off"))
		<< err;
	image im;
	ASSERT_TRUE(readpng(d.at("p-1.png"), &im));
	EXPECT_EQ(1650, im.height);
	EXPECT_EQ(0, im.grey[(size_t)1649 * im.width + 38]);
}

// The paper of a job: the print service's default media, then
// WENJU_PAPER, then the locale's LC_PAPER as setlocale takes it.
TEST(Paper, WhichPaper)
{
	auto has = [](const char *name) {
		locale_t l = newlocale(LC_ALL_MASK, name, (locale_t)0);
		if (l)
			freelocale(l);
		return l != (locale_t)0;
	};
	struct {
		const char *media, *wenju, *lcall, *lcpaper, *lang;
		int paper;
	} cases[] = {
		{0, 0, 0, 0, "en_US.UTF-8", PRNLETTER},
		{0, 0, 0, 0, "zh_CN.UTF-8", PRNA4},
		{0, 0, "en_US.UTF-8", 0, "zh_CN.UTF-8", PRNLETTER},
		{0, 0, 0, "en_US.UTF-8", "zh_CN.UTF-8", PRNLETTER},
		{0, 0, 0, "zh_CN.UTF-8", "en_US.UTF-8", PRNA4},
		{0, 0, 0, 0, "C", PRNA4},
		{0, 0, 0, 0, "xx_NOWHERE.UTF-8", PRNA4},	// not installed: the C locale's
		{0, "a4", 0, 0, "en_US.UTF-8", PRNA4},
		{0, "LETTER", 0, 0, "zh_CN.UTF-8", PRNLETTER},
		{0, "", 0, 0, "zh_CN.UTF-8", PRNA4},
		{"na_letter_8.5x11in", "a4", 0, 0, "zh_CN.UTF-8", PRNLETTER},
		{"iso_a4_210x297mm", "letter", 0, 0, "en_US.UTF-8", PRNA4},
		{"Letter", 0, 0, 0, "C", PRNLETTER},
		{"na_legal_8.5x14in", "a4", 0, 0, "en_US.UTF-8", PRNA4},	// not a paper here: the next choice
		{0, "legal", 0, 0, "en_US.UTF-8", -1},
	};
	const char *names[] = {"WENJU_PAPER", "LC_ALL", "LC_PAPER", "LANG"};
	for (auto &c : cases) {
		SCOPED_TRACE(std::string(c.media ? c.media : "-") + " " + (c.wenju ? c.wenju : "-") + " " +
			(c.lcall ? c.lcall : "-") + " " + (c.lcpaper ? c.lcpaper : "-") + " " + c.lang);
		bool skip = false;
		for (const char *l : {c.lcall, c.lcpaper, c.lang})
			skip |= l && strstr(l, "_") && !strstr(l, "NOWHERE") && !has(l);
		if (skip) {
			fprintf(stderr, "skipped: a locale is not installed (Debian's locales-all)\n");
			continue;
		}
		const char *values[] = {c.wenju, c.lcall, c.lcpaper, c.lang};
		for (int i = 0; i < 4; i++) {
			if (values[i])
				setenv(names[i], values[i], 1);
			else
				unsetenv(names[i]);
		}
		char why[200] = "";
		EXPECT_EQ(c.paper, paperchoose(c.media, why, sizeof why));
		if (c.paper < 0) {
			EXPECT_STREQ("WENJU_PAPER is not a4 or letter: legal", why);
		}
	}
	for (const char *n : names)
		unsetenv(n);
}

}  // namespace
