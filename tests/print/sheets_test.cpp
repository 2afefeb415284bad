// sheets_test.cpp - the PDF's sheets: a page longer than the sheet going
// on onto the next ones (the printer port's PDFs) or cut at the foot
// (prnview's), and pages without ink kept between pages with ink, left out
// after the last, one of them for a job without ink.
#include "print/pdf.h"
#include "tests/tools/prnview/streams.h"

#include <sstream>

namespace {

int tostring(const unsigned char *data, unsigned len, void *ctx)
{
	((std::string *)ctx)->append((const char *)data, len);
	return 0;
}

// The PDF of a stream given as its pages, each fed whole in turn as the
// printer port feeds them; the sheets in it, or -1.
int makepdf(const std::vector<std::string> &pages, int paper, int how, std::string *pdf)
{
	pdfdoc d;
	char why[300];
	pdf->clear();
	if (pdfopen(&d, paper, how, tostring, pdf, "test", why, sizeof why) < 0)
		return -1;
	int ok = 1;
	for (const std::string &pg : pages)
		ok = ok && pdffeed(&d, (const unsigned char *)pg.data(), pg.size(), why, sizeof why) == 0;
	int n = pdfclose(&d, ok, why, sizeof why);
	if (n < 0)
		ADD_FAILURE() << why;
	return n;
}

// A binary PGM of pdftoppm -gray.
bool readpgm(const std::string &name, image *im)
{
	std::string s = slurp(name);
	int w, h, max, n = 0;
	if (sscanf(s.c_str(), "P5 %d %d %d%n", &w, &h, &max, &n) != 3 || max != 255)
		return false;
	im->width = w;
	im->height = h;
	im->grey.assign(s.begin() + n + 1, s.end());
	return im->grey.size() == (size_t)w * h;
}

// The PDF's sheets rendered at 150 dpi, and each sheet's size in points
// as pdfinfo says it.
std::vector<image> render(const tmpdir &d, const std::string &pdf, std::vector<std::string> *sizes)
{
	putfile(d.at("out.pdf"), pdf);
	std::vector<image> sheets;
	std::string cmd = "cd " + std::string(d.path) + " && rm -f s-*.pgm && pdftoppm -gray -r 150 out.pdf s && "
		"pdfinfo -f 1 -l 99 out.pdf >info";
	if (system(cmd.c_str()) != 0)
		return sheets;
	for (int i = 1; i < 100; i++) {
		image im;
		char name[32];
		bool got = false;
		for (int w = 1; w <= 3 && !got; w++) {
			snprintf(name, sizeof name, "s-%0*d.pgm", w, i);
			got = readpgm(d.at(name), &im);
		}
		if (!got)
			break;
		sheets.push_back(im);
	}
	std::istringstream info(slurp(d.at("info")));
	std::string line;
	int n;
	char size[64];
	while (std::getline(info, line))
		if (sscanf(line.c_str(), "Page %d size: %63[^p]pts", &n, size) == 2)
			sizes->push_back(std::string(size, strlen(size) - 1));
	return sheets;
}

bool inked(const image &im, int x, int y)
{
	return im.grey[(size_t)y * im.width + x] < 128;
}

// Text row r of the editor's page as it stands on the sheet, from its
// first dot at ox, oy.
bool rowat(const image &im, const textrow px, int ox, int oy, int r)
{
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 640; x++)
			if (inked(im, ox + x, oy + 24 * r + 8 + y) != (px[y][x] == 1))
				return false;
	return true;
}

long inkof(const image &im)
{
	long n = 0;
	for (unsigned char g : im.grey)
		n += g < 128;
	return n;
}

// 100 rows a page on Letter, where 63 fit: the printer port's PDF puts
// rows 0 to 62 on the first sheet and 63 to 99 on the next, each sheet
// Letter, each row whole where a new sheet would have it; the next page
// begins a sheet of its own.  prnview's PDF cuts the page at the foot.
TEST(Sheets, APageLongerThanTheSheetGoesOnOntoTheNext)
{
	if (!have("pdftoppm") || !have("pdfinfo"))
		GTEST_SKIP() << "pdftoppm and pdfinfo (poppler-utils, installed by scripts/setup) are missing";
	std::vector<textrow> px(110);
	for (int i = 0; i < 110; i++)
		makerow(px[i], i);
	std::vector<std::string> s = {hpinit, ""};
	for (int i = 0; i < 110; i++)
		s[i >= 100] += hprow(px[i]);
	s[0] += "\x0c";
	s[1] += "\x0c";
	ASSERT_EQ(63, prnfit(PRNHP, PRNLETTER));
	tmpdir d;
	std::string pdf;
	ASSERT_EQ(3, makepdf(s, PRNLETTER, PDFGOON, &pdf));
	std::vector<std::string> sizes;
	std::vector<image> sheets = render(d, pdf, &sizes);
	ASSERT_EQ(3u, sheets.size());
	ASSERT_EQ(3u, sizes.size());
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ("612 x 792", sizes[i]) << "sheet " << i + 1;
		EXPECT_EQ(1275, sheets[i].width);
		EXPECT_EQ(1650, sheets[i].height);
	}
	const int ox = 38, oy = 94;
	long want[3] = {0, 0, 0};
	for (int r = 0; r < 110; r++) {
		int sheet = r < 63 ? 0 : r < 100 ? 1 : 2, at = r < 63 ? r : r < 100 ? r - 63 : r - 100;
		EXPECT_TRUE(rowat(sheets[sheet], px[r], ox, oy, at)) << "row " << r << " is not row " << at << " of sheet " << sheet + 1;
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 640; x++)
				want[sheet] += px[r][y][x];
	}
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(want[i], inkof(sheets[i])) << "ink on sheet " << i + 1 << " that no row put there";

	// On A4, 67 rows fit: the same page on two A4 sheets.
	ASSERT_EQ(3, makepdf(s, PRNA4, PDFGOON, &pdf));
	sizes.clear();
	sheets = render(d, pdf, &sizes);
	ASSERT_EQ(3u, sheets.size());
	EXPECT_EQ("595.276 x 841.89", sizes[0]);
	EXPECT_TRUE(rowat(sheets[0], px[66], 36, 94, 66));
	EXPECT_TRUE(rowat(sheets[1], px[67], 36, 94, 0));

	// Cut as the printer cuts it: the rows below the foot are not there.
	ASSERT_EQ(2, makepdf(s, PRNLETTER, PDFCUT, &pdf));
	sizes.clear();
	sheets = render(d, pdf, &sizes);
	ASSERT_EQ(2u, sheets.size());
	EXPECT_TRUE(rowat(sheets[0], px[63], ox, oy, 63));
	EXPECT_TRUE(rowat(sheets[1], px[100], ox, oy, 0));
}

// A blank page between pages with ink stays; blank pages after the last
// page with ink are left out; a job without ink is one blank sheet.
TEST(Sheets, BlankPages)
{
	if (!have("pdftoppm") || !have("pdfinfo"))
		GTEST_SKIP() << "pdftoppm and pdfinfo (poppler-utils, installed by scripts/setup) are missing";
	static textrow px, none;
	makerow(px, 2);
	for (const printer &pr : printers)
		for (int how : {PDFCUT, PDFGOON}) {
			SCOPED_TRACE(std::string(pr.name) + (how == PDFGOON ? " going on" : " cut"));
			tmpdir d;
			std::string pdf, blank = pr.row(none) + "\x0c";
			std::string ink = pr.row(px) + "\x0c";
			ASSERT_EQ(3, makepdf({pr.init + ink, blank, ink, blank, "\x0c"}, PRNLETTER, how, &pdf));
			std::vector<std::string> sizes;
			std::vector<image> sheets = render(d, pdf, &sizes);
			ASSERT_EQ(3u, sheets.size());
			EXPECT_LT(0, inkof(sheets[0]));
			EXPECT_EQ(0, inkof(sheets[1]));
			EXPECT_EQ(inkof(sheets[0]), inkof(sheets[2]));

			ASSERT_EQ(1, makepdf({pr.init + blank, blank, "\x0c"}, PRNA4, how, &pdf));
			sizes.clear();
			sheets = render(d, pdf, &sizes);
			ASSERT_EQ(1u, sheets.size());
			EXPECT_EQ(0, inkof(sheets[0]));
			EXPECT_EQ("595.276 x 841.89", sizes[0]);
		}
}

}  // namespace
