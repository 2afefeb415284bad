// paper_test.cpp - the paper of a print job through the built editor: a
// page of more rows than the sheet holds is said on the status line, goes
// on onto the next sheet of the PDF (whose own count of sheets the status
// line gives) and leaves the printer's own bytes as they were; the PDF's
// paper comes from WENJU_PAPER, else from the locale's LC_PAPER.
#include "tests/commands/run.h"

#include <locale.h>

#include <sstream>

namespace {

// 150 lines of text, each with ink.
std::string lines150()
{
	std::string s;
	for (int i = 0; i < 150; i++)
		s += "row " + std::to_string(i) + " \xb0\xa1\n";
	return s;
}

// The sizes of a PDF's pages as pdfinfo gives them ("612 x 792"), one a page.
std::vector<std::string> pagesizes(const std::string &pdf)
{
	std::vector<std::string> sizes;
	FILE *p = popen(("pdfinfo -f 1 -l 999 '" + pdf + "' 2>/dev/null").c_str(), "r");
	if (!p)
		return sizes;
	char line[256], size[64];
	int n;
	while (fgets(line, sizeof line, p))
		if (sscanf(line, "Page %d size: %63[^p]pts", &n, size) == 2)
			sizes.push_back(std::string(size, strlen(size) - 1));
	pclose(p);
	return sizes;
}

bool installed(const char *locale)
{
	locale_t l = newlocale(LC_ALL_MASK, locale, (locale_t)0);
	if (l)
		freelocale(l);
	return l != (locale_t)0;
}

TEST(PrinterPaper, PagesLongerThanTheSheet)
{
	if (!have("pdfinfo"))
		GTEST_SKIP() << "no pdfinfo (package poppler-utils)";
	const std::string letter = "612 x 792", a4 = "595.276 x 841.89";
	struct {
		const char *what;
		std::string print;		// the command and its answer
		std::vector<std::string> env;
		const char *sign;		// the status line afterwards
		int sheets;			// in the PDF
		std::string size;
	} cases[] = {
		// 100 rows on Letter (63 fit): the first page on two sheets, the
		// second (50 rows) on one.
		{"HP, 100 rows on Letter", menu(M_HPJET) + text("100") + key(13), {"WENJU_PAPER=letter"},
			"printed 3 pages to out.pdf; 100 rows a page do not fit a Letter sheet", 3, letter},
		{"HP, 100 rows on A4", menu(M_HPJET) + text("100") + key(13), {"WENJU_PAPER=a4"},
			"printed 3 pages to out.pdf; 100 rows a page do not fit an A4 sheet", 3, a4},
		{"HP, 67 rows on A4: they fit", menu(M_HPJET) + text("67") + key(13), {"WENJU_PAPER=A4"},
			"printed 3 pages to out.pdf                    ", 3, a4},
		// 40 rows on Letter (31 fit): three pages on two sheets each, the
		// last (30 rows) on one.
		{"Epson, 40 rows on Letter", menu(M_EPSON) + text("40") + key(13), {"WENJU_PAPER=letter"},
			"printed 7 pages to out.pdf; 40 rows a page do not fit a Letter sheet", 7, letter},
		{"HP, the locale's Letter", menu(M_HPJET) + key(13),
			{"WENJU_PAPER=", "LC_ALL=", "LC_PAPER=", "LANG=en_US.UTF-8"}, "printed 6 pages to out.pdf   ", 6, letter},
		{"HP, the locale's A4", menu(M_HPJET) + key(13),
			{"WENJU_PAPER=", "LC_ALL=", "LANG=en_US.UTF-8", "LC_PAPER=zh_CN.UTF-8"}, "printed 6 pages to out.pdf   ",
			6, a4},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		bool skip = false;
		for (const std::string &e : c.env)
			if (e.find("UTF-8") != std::string::npos && !installed(e.substr(e.find('=') + 1).c_str()))
				skip = true;
		if (skip) {
			fprintf(stderr, "skipped: %s needs a locale that is not installed (locales-all)\n", c.what);
			continue;
		}
		Editor ed;
		ed.doc(lines150());
		std::vector<std::string> env = c.env;
		env.push_back("WENJU_PRINTER=out.pdf");
		edrun r = ed.run(c.print + shot("sign.png") + menu(M_QUIT), env);
		EXPECT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 1u);
		EXPECT_TRUE(statusis(r.shots[0], c.sign)) << "the status line does not say \"" << c.sign << "\"\n" << r.err;
		std::vector<std::string> sizes = pagesizes(ed.dir + "/out.pdf");
		EXPECT_EQ((size_t)c.sheets, sizes.size());
		for (const std::string &s : sizes)
			EXPECT_EQ(c.size, s);
	}
}

// The printer's own bytes are the same on either paper: the printer
// decides what a page too long for its sheet becomes; the status line
// warns all the same.
TEST(PrinterPaper, TheRawStreamStaysAsItIs)
{
	std::string bytes[2];
	for (int i = 0; i < 2; i++) {
		Editor ed;
		ed.doc(lines150());
		edrun r = ed.run(menu(M_HPJET) + text("100") + key(13) + shot("sign.png") + menu(M_QUIT),
			{i ? "WENJU_PAPER=a4" : "WENJU_PAPER=letter", "WENJU_PRINTER=print.prn"});
		EXPECT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 1u);
		std::string sign = std::string("printed 2 pages to print.prn; 100 rows a page do not fit ") +
			(i ? "an A4" : "a Letter") + " sheet";
		EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"\n" << r.err;
		bytes[i] = r.printer;
	}
	EXPECT_GT(bytes[0].size(), 100u * 1416);
	EXPECT_TRUE(bytes[0] == bytes[1]) << "the HP bytes differ with the paper";

	// A paper that is neither is told, and nothing is printed.
	Editor ed;
	ed.doc("text\n");
	edrun r = ed.run(menu(M_HPJET) + key(13) + shot("sign.png") + menu(M_QUIT),
		{"WENJU_PAPER=legal", "WENJU_PRINTER=out.pdf"});
	EXPECT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.shots.size(), 1u);
	const char *sign = "printer not reached: out.pdf: WENJU_PAPER is not a4 or letter: legal";
	EXPECT_TRUE(statusis(r.shots[0], sign)) << "the status line does not say \"" << sign << "\"\n" << r.err;
	EXPECT_EQ("<none>", slurp(ed.dir + "/out.pdf"));
}

}  // namespace
