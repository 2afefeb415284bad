// output_test.cpp - prnview as a program: a spool of many jobs, the PDF
// against its own PNG pages as a PDF renderer shows it, and outputs that
// lose nothing and show nothing to others, from inputs of any size.
#include "tests/tools/prnview/streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

bool have(const char *prog)
{
	return system((std::string("command -v ") + prog + " >/dev/null 2>&1").c_str()) == 0;
}

// A binary PGM as pdftoppm -gray writes it.
bool readpgm(const std::string &name, image *im)
{
	std::string s = slurp(name);
	int w, h, max, n = 0;
	if (sscanf(s.c_str(), "P5 %d %d %d%n", &w, &h, &max, &n) != 3 || max != 255)
		return false;
	n++;
	if (s.size() != (size_t)n + (size_t)w * h)
		return false;
	im->width = w;
	im->height = h;
	im->grey.assign(s.begin() + n, s.end());
	return true;
}

// Dots where the two pictures differ, over the part both cover.
long differ(const image &a, const image &b, int *w, int *h)
{
	*w = a.width < b.width ? a.width : b.width;
	*h = a.height < b.height ? a.height : b.height;
	long n = 0;
	for (int y = 0; y < *h; y++)
		for (int x = 0; x < *w; x++)
			n += (a.grey[(size_t)y * a.width + x] < 128) != (b.grey[(size_t)y * b.width + x] < 128);
	return n;
}

// Ink outside the top-left w x h of the picture.
long inkpast(const image &a, int w, int h)
{
	long n = 0;
	for (int y = 0; y < a.height; y++)
		for (int x = 0; x < a.width; x++)
			n += (x >= w || y >= h) && a.grey[(size_t)y * a.width + x] < 128;
	return n;
}

// Three HP pages, then two Epson pages, of distinct text rows.
std::string fivepages()
{
	std::string s = hpinit;
	textrow px;
	for (int pg = 0; pg < 5; pg++) {
		if (pg == 3)
			s += epinit;
		for (int r = 0; r < 3; r++) {
			makerow(px, pg * 3 + r);
			s += pg < 3 ? hprow(px) : eprow(px);
		}
		s += "\x0c";
	}
	return s;
}

TEST(PrnTool, ASpoolOfManyJobsAndACutOne)
{
	tmpdir d;
	textrow px;
	makerow(px, 5);
	std::string cut = hpinit + hprow(px) + hprow(px).substr(0, 500);
	putfile(d.at("spool.prn"), fivepages() + cut + epinit + eprow(px) + "\x0c");
	std::string err;
	EXPECT_EQ(1, prnview(d.at("spool.prn") + " " + d.at("p"), d, &err));
	std::string at = "going on at the next job at byte " + std::to_string(fivepages().size() + cut.size());
	EXPECT_NE(std::string::npos, err.find("job 3 is cut short there, " + at)) << err;
	EXPECT_NE(std::string::npos, err.find("page 6 ends without a form feed")) << err;
	image im;
	for (int pg = 1; pg <= 7; pg++) {
		ASSERT_TRUE(readpng(d.at(("p-" + std::to_string(pg) + ".png").c_str()), &im)) << pg;
		EXPECT_EQ(pg <= 3 || pg == 6 ? 1275 : 1020, im.width) << pg;
	}
	EXPECT_EQ(slurp(d.at("stdout")), [&] {
		std::string s;
		for (int pg = 1; pg <= 7; pg++)
			s += d.at("p-") + std::to_string(pg) + ".png\n";
		return s;
	}());
	// The last job, after the cut, is on paper as it was sent, inside the
	// sheet's printable area.
	const printer &ep = printers[1];
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 640; x++)
			ASSERT_EQ(px[y][x], im.grey[(size_t)(ep.oy + 8 + y) * 1020 + ep.ox + 108 + x] == 0) << x << "," << y;
}

// The PDF, rendered at each job's resolution, is the PNG pages dot for dot,
// on either paper: the same sheet, the same dots at the same places.
TEST(PrnTool, PdfHasTheSameDotsAsThePngPages)
{
	if (!have("pdftoppm") || !have("pdfinfo"))
		GTEST_SKIP() << "pdftoppm and pdfinfo (poppler-utils, installed by scripts/setup) are missing";
	tmpdir d;
	putfile(d.at("job.prn"), fivepages());
	struct {
		const char *paper, *size;
	} papers[] = {{"letter", "612 x 792 pts (letter)"}, {"a4", "595.276 x 841.89 pts (A4)"}};
	for (auto &pp : papers) {
		SCOPED_TRACE(pp.paper);
		std::string err, paper = pp.paper;
		ASSERT_EQ(0, prnview("--paper " + paper + " " + d.at("job.prn") + " " + d.at(paper), d, &err)) << err;
		ASSERT_EQ(0, prnview("--pdf " + d.at("job.pdf") + " " + d.at("job.prn"), d, &err, "WENJU_PAPER=" + paper)) << err;
		std::string sh = "cd " + std::string(d.path) + " && pdfinfo -f 1 -l 5 job.pdf > sizes"
			" && pdftoppm -gray -r 150 -f 1 -l 3 job.pdf r && pdftoppm -gray -rx 120 -ry 72 -f 4 -l 5 job.pdf r";
		ASSERT_EQ(0, system(sh.c_str()));
		std::string sizes = slurp(d.at("sizes"));
		for (int pg = 1; pg <= 5; pg++)
			EXPECT_NE(std::string::npos, sizes.find("Page    " + std::to_string(pg) + " size:  " + pp.size)) << sizes;
		for (int pg = 1; pg <= 5; pg++) {
			SCOPED_TRACE(pg);
			image png, pdf;
			ASSERT_TRUE(readpng(d.at((paper + "-" + std::to_string(pg) + ".png").c_str()), &png));
			ASSERT_TRUE(readpgm(d.at(("r-" + std::to_string(pg) + ".pgm").c_str()), &pdf));
			// A4 is no whole number of dots: the renderer rounds its
			// size up, the PNG to the nearest dot.
			EXPECT_NEAR(png.width, pdf.width, 1);
			EXPECT_NEAR(png.height, pdf.height, 1);
			int w, h;
			EXPECT_EQ(0, differ(png, pdf, &w, &h));
			EXPECT_EQ(0, inkpast(pdf, w, h));
			EXPECT_GT(inkpast(png, 0, 0), 0) << "a page without ink";
		}
	}
}

// Outputs follow the editor's Save: a file the user may not write is left
// as it is, a device or a pipe is written in place and never renamed over,
// and pages of a private stream are private.
TEST(PrnTool, OutputsAreWrittenSafely)
{
	tmpdir d;
	ASSERT_EQ(0, chmod(d.path, 0777));
	textrow px;
	makerow(px, 1);
	std::string job = hpinit + hprow(px) + "\x0c";
	putfile(d.at("job.prn"), job);
	std::string err;

	// Private stream, private pages; a readable one as the umask says.
	chmod(d.at("job.prn").c_str(), 0600);
	ASSERT_EQ(0, prnview(d.at("job.prn") + " " + d.at("priv"), d, &err)) << err;
	ASSERT_EQ(0, prnview("--pdf " + d.at("priv.pdf") + " " + d.at("job.prn"), d, &err)) << err;
	chmod(d.at("job.prn").c_str(), 0644);
	ASSERT_EQ(0, prnview(d.at("job.prn") + " " + d.at("pub"), d, &err)) << err;
	struct stat st;
	ASSERT_EQ(0, stat(d.at("priv-1.png").c_str(), &st));
	EXPECT_EQ(0600u, st.st_mode & 0777);
	ASSERT_EQ(0, stat(d.at("priv.pdf").c_str(), &st));
	EXPECT_EQ(0600u, st.st_mode & 0777);
	ASSERT_EQ(0, stat(d.at("pub-1.png").c_str(), &st));
	mode_t mask = umask(0);
	umask(mask);
	EXPECT_EQ(0666u & ~mask, st.st_mode & 0777);

	// A device, through a link, stays the device.
	ASSERT_EQ(0, symlink("/dev/null", d.at("dev-1.png").c_str()));
	ASSERT_EQ(0, symlink("/dev/null", d.at("dev.pdf").c_str()));
	ASSERT_EQ(0, prnview(d.at("job.prn") + " " + d.at("dev"), d, &err)) << err;
	ASSERT_EQ(0, prnview("--pdf " + d.at("dev.pdf") + " " + d.at("job.prn"), d, &err)) << err;
	ASSERT_EQ(0, stat("/dev/null", &st));
	EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
	ASSERT_EQ(0, lstat(d.at("dev-1.png").c_str(), &st));
	EXPECT_TRUE(S_ISLNK(st.st_mode));

	// A link that leads nowhere: its target is made, the link stays.
	ASSERT_EQ(0, mkdir(d.at("keep").c_str(), 0755));
	ASSERT_EQ(0, symlink("keep/new-1.png", d.at("lnk-1.png").c_str()));
	ASSERT_EQ(0, prnview(d.at("job.prn") + " " + d.at("lnk"), d, &err)) << err;
	ASSERT_EQ(0, lstat(d.at("lnk-1.png").c_str(), &st));
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	image made;
	EXPECT_TRUE(readpng(d.at("keep/new-1.png"), &made));

	// A named pipe that nobody reads is refused at once, and stays.
	ASSERT_EQ(0, mkfifo(d.at("fifo-1.png").c_str(), 0600));
	EXPECT_EQ(1, prnview(d.at("job.prn") + " " + d.at("fifo"), d, &err));
	EXPECT_NE(std::string::npos, err.find("fifo-1.png: cannot write: a named pipe that nobody reads")) << err;
	ASSERT_EQ(0, lstat(d.at("fifo-1.png").c_str(), &st));
	EXPECT_TRUE(S_ISFIFO(st.st_mode));

	// A page name that is a folder is refused.
	ASSERT_EQ(0, mkdir(d.at("dir-1.png").c_str(), 0755));
	EXPECT_EQ(1, prnview(d.at("job.prn") + " " + d.at("dir"), d, &err));
	EXPECT_NE(std::string::npos, err.find("dir-1.png: is a folder")) << err;

	// Files the user may not write, their own 0444 one and another user's
	// 0644 one, in a folder the user may write: left as they were.
	if (!have("setpriv"))
		GTEST_SKIP() << "setpriv is not installed: cannot run prnview as another user";
	if (getuid() != 0)
		GTEST_SKIP() << "not root: cannot make files of another user";
	putfile(d.at("own-1.png"), "mine");
	putfile(d.at("own.pdf"), "mine");
	putfile(d.at("root-1.png"), "root's");
	for (const char *f : {"own-1.png", "own.pdf"}) {
		ASSERT_EQ(0, chown(d.at(f).c_str(), 65534, 65534));
		ASSERT_EQ(0, chmod(d.at(f).c_str(), 0444));
	}
	ASSERT_EQ(0, chmod(d.at("root-1.png").c_str(), 0644));
	// A copy of prnview that nobody may reach.
	std::string prog = forothers(PRNVIEW);
	ASSERT_FALSE(prog.empty());
	const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups -- " + prog + " ";
	for (const char *out : {"own", "root", "--pdf own.pdf"}) {
		SCOPED_TRACE(out);
		std::string args = std::string(out);
		std::string cmd = "cd " + std::string(d.path) + " && " + nobody +
			(args.rfind("--", 0) == 0 ? args + " job.prn" : "job.prn " + args);
		std::string full = cmd + " 2>" + d.at("err");
		EXPECT_NE(0, system(full.c_str()));
		EXPECT_NE(std::string::npos, slurp(d.at("err")).find("no right to write it; left as it was"))
			<< slurp(d.at("err"));
	}
	// Their own writable page in a folder they may not write in: written
	// over in place.
	ASSERT_EQ(0, mkdir(d.at("ro").c_str(), 0755));
	putfile(d.at("ro/w-1.png"), "old");
	ASSERT_EQ(0, chown(d.at("ro/w-1.png").c_str(), 65534, 65534));
	std::string cmd = "cd " + std::string(d.path) + " && " + nobody + "job.prn ro/w 2>" + d.at("err");
	EXPECT_EQ(0, system(cmd.c_str())) << slurp(d.at("err"));
	image im;
	EXPECT_TRUE(readpng(d.at("ro/w-1.png"), &im));

	EXPECT_EQ("mine", slurp(d.at("own-1.png")));
	EXPECT_EQ("mine", slurp(d.at("own.pdf")));
	EXPECT_EQ("root's", slurp(d.at("root-1.png")));

	// Another user's link in a shared sticky folder is not followed: it
	// may have been put there to turn the page onto the user's own file.
	ASSERT_EQ(0, mkdir(d.at("shared").c_str(), 01777));
	ASSERT_EQ(0, chmod(d.at("shared").c_str(), 01777));
	ASSERT_EQ(0, symlink("../root-1.png", d.at("shared/p-1.png").c_str()));
	ASSERT_EQ(0, lchown(d.at("shared/p-1.png").c_str(), 65002, 65002));
	EXPECT_EQ(1, prnview(d.at("job.prn") + " " + d.at("shared/p"), d, &err));
	EXPECT_NE(std::string::npos, err.find("p-1.png: cannot create")) << err;
	EXPECT_EQ("root's", slurp(d.at("root-1.png")));
	std::string left = "ls -A " + std::string(d.path) + " " + d.at("ro") + " | grep -q '^\\.'";
	EXPECT_NE(0, system(left.c_str())) << "a temporary file was left behind";
}

// What the input can make prnview do is bounded: blank pages after the last
// ink cost nothing, and too many pages, an endless stream and a named pipe
// nobody writes to are each refused with a message.
TEST(PrnTool, BoundedInputAndOutput)
{
	tmpdir d;
	std::string err;
	putfile(d.at("feeds.prn"), hpinit + std::string(100000, '\x0c'));
	ASSERT_EQ(0, prnview(d.at("feeds.prn") + " " + d.at("f"), d, &err)) << err;
	EXPECT_EQ(d.at("f-1.png") + "\n", slurp(d.at("stdout")));
	EXPECT_NE(std::string::npos, err.find("99999 blank pages after the last page with ink left out")) << err;

	textrow px;
	makerow(px, 2);
	putfile(d.at("inkfeeds.prn"), hpinit + std::string(3, '\x0c') + hprow(px) + std::string(500, '\x0c'));
	ASSERT_EQ(0, prnview(d.at("inkfeeds.prn") + " " + d.at("i"), d, &err)) << err;
	EXPECT_EQ(0, access(d.at("i-4.png").c_str(), F_OK));
	EXPECT_NE(0, access(d.at("i-5.png").c_str(), F_OK));

	putfile(d.at("many.prn"), hpinit + std::string(PRNMAXPAGES, '\x0c') + hprow(px) + "\x0c");
	EXPECT_EQ(1, prnview(d.at("many.prn") + " " + d.at("m"), d, &err));
	EXPECT_NE(std::string::npos, err.find("more than 100000 pages; nothing written")) << err;
	EXPECT_NE(0, access(d.at("m-1.png").c_str(), F_OK));

	EXPECT_EQ(1, prnview("--hp /dev/zero " + d.at("z"), d, &err));
	EXPECT_NE(std::string::npos, err.find("/dev/zero: longer than 256 MiB; not read")) << err;
	EXPECT_EQ(1, prnview("/dev/zero " + d.at("z"), d, &err));
	EXPECT_NE(std::string::npos, err.find("not an HP or Epson stream")) << err;

	ASSERT_EQ(0, mkfifo(d.at("fifo.prn").c_str(), 0600));
	EXPECT_EQ(1, prnview(d.at("fifo.prn") + " " + d.at("n"), d, &err));
	EXPECT_NE(std::string::npos, err.find("fifo.prn: a named pipe that nobody writes to")) << err;
}

}  // namespace
