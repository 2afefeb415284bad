// prnview_fuzz.cpp - the print preview's stream reader, and the stream
// made into a PDF.
//
// Input: byte 0 picks the kind (guess, HP, Epson) as its value modulo 3,
// by its value divided by 3, modulo 4, what becomes of the pages: 0
// nothing more; 1 each page put into a PDF as prnview --pdf puts it (cut
// at the sheet's foot); 2 the stream fed to a PDF in pieces that end after
// form feeds, as the printer port feeds it (a long page going on onto the
// next sheets); 3 as 1, with the PDF's writes failing after as many bytes
// as byte 1 says (times 64); and by its value divided by 12, modulo 2, the
// paper (Letter, A4).  The rest is the stream.
// Every page the parser hands over is read back through the page queries
// at the edges, where an off-by-one in the row storage would show, and on
// its sheet: it stands inside the sheet, and the sheet shows the page's
// ink down to the foot, shifted by the placement, and none past it; every
// job given up is told with a message.  A PDF made whole has the pages up
// to the last with ink (one when none has ink), starts and ends as a PDF
// does; one that could not be written says why.
#include "print/pdf.h"
#include "print/pages.h"
#include "tests/fuzz/common.h"

#include <errno.h>
#include <string.h>

enum { PDFNONE, PDFPAGES, PDFPIECES, PDFFAILING };

static pdfdoc pdf;
static int pdfmode, paper;
static int inked;		// pages handed over up to the last with ink
static long written, failafter;	// bytes of the PDF so far; -1, or where writes fail
static unsigned char head[8], tail[8];	// its first bytes and its last

static int topdf(const unsigned char *data, unsigned len, void *)
{
	if (failafter >= 0 && written + (long)len > failafter) {
		errno = ENOSPC;
		return -1;
	}
	for (unsigned i = 0; i < len && written + (long)i < (long)sizeof head; i++)
		head[written + i] = data[i];
	if (len >= sizeof tail)
		memcpy(tail, data + len - sizeof tail, sizeof tail);
	else {
		memmove(tail, tail + len, sizeof tail - len);
		memcpy(tail + sizeof tail - len, data, len);
	}
	written += len;
	return 0;
}

static int onpage(const prnpage *p, int number, void *ctx, char *, int)
{
	int *pages = (int *)ctx;
	if (number != *pages + 1)
		fuzzfail("page %d after page %d", number, *pages);
	*pages = number;
	if (p->kind != PRNHP && p->kind != PRNEPSON)
		fuzzfail("page of kind %d", p->kind);
	if (p->width <= 0 || p->height <= 0 || p->height > PRNMAXROWS)
		fuzzfail("page of %d x %d dots", p->width, p->height);
	if (p->paper != paper || p->ox <= 0 || p->oy <= 0 || p->ox + p->width != p->sheetw ||
		p->height < p->sheeth - p->oy || prnfoot(p) != p->sheeth - p->oy || prnprintable(p) >= prnfoot(p) ||
		p->ox * 4 < p->xdpi * 4 / 5 || p->oy * 4 < p->ydpi)
		fuzzfail("page of %d x %d dots at %d, %d on a sheet of %d x %d (paper %d)", p->width, p->height, p->ox,
			p->oy, p->sheetw, p->sheeth, p->paper);
	const int xs[] = {-1, 0, p->width - 1, p->width, 639, 640};
	const int ys[] = {-1, 0, p->height - 1, p->height, PRNMAXROWS};
	for (int x : xs)
		for (int y : ys) {
			int d = prndot(p, x, y);
			if (d != 0 && d != 1)
				fuzzfail("prndot %d", d);
			if (d && (x < 0 || y < 0 || x >= p->width || y >= p->height))
				fuzzfail("ink off the page at %d, %d", x, y);
		}
	// The rest reads every dot of a band: for the first pages only, or a
	// stream of form feeds would take all the time.
	if (number > 2)
		return 0;
	long all = prnink(p, 0, 0, p->width, p->height);
	if (all < 0 || all > (long)p->width * p->height)
		fuzzfail("%ld ink dots", all);
	static unsigned char row[16][640];
	const int rows[] = {-1, 0, p->height / 24 - 1, p->height / 24};
	for (int r : rows)
		prntextrow(p, r, row);
	if (prnoutside(p, 2) > all)
		fuzzfail("more ink outside the text rows than on the page");
	// The sheet: the page's ink above the foot, where the placement puts
	// it, row by row as the PNG and the window take it; nothing past the
	// sheet's edges.
	long onsheet = prnsheetink(p, -5, -5, p->sheetw + 5, p->sheeth + 5);
	if (onsheet != prnink(p, 0, 0, p->width, prnfoot(p)))
		fuzzfail("%ld ink dots on the sheet, %ld on the page above its foot", onsheet,
			prnink(p, 0, 0, p->width, prnfoot(p)));
	if (prncut(p) > 0 && all == prnink(p, 0, 0, p->width, prnfoot(p)))
		fuzzfail("rows cut below the foot without ink there");
	static unsigned char bits[256];
	const int sy[] = {0, p->oy, p->oy + 1, p->sheeth - 1};
	for (int y : sy) {
		prnsheetrow(p, y, bits);
		for (int x = 0; x < p->sheetw; x++)
			if (((bits[x / 8] >> (7 - x % 8)) & 1) != prnsheetdot(p, x, y))
				fuzzfail("sheet row %d differs from its dots at %d", y, x);
		for (int x = p->sheetw; x < (p->sheetw + 7) / 8 * 8; x++)
			if ((bits[x / 8] >> (7 - x % 8)) & 1)
				fuzzfail("ink past the sheet's right edge at %d, %d", x, y);
	}
	return 0;
}

// The same pages again, into the PDF: the first parse has read them back.
static int onpagepdf(const prnpage *p, int number, void *ctx, char *why, int whylen)
{
	int *pages = (int *)ctx;
	if (number != *pages + 1)
		fuzzfail("page %d after page %d", number, *pages);
	*pages = number;
	if (!p->bits.empty())
		inked = number;
	if (pdfput(&pdf, p, why, whylen) < 0) {
		if (failafter < 0)
			fuzzfail("a page not put into the PDF: %s", why);
		if (!why[0])
			fuzzfail("a page not put into the PDF, without a message");
		return -1;
	}
	return 0;
}

// The stream in pieces that each end after a form feed, fed one by one.
static int feedpieces(const unsigned char *data, size_t size, char *why, int whylen)
{
	size_t from = 0;
	for (size_t i = 0; i < size; i++)
		if (data[i] == 12 || i + 1 == size) {
			if (pdffeed(&pdf, data + from, i + 1 - from, why, whylen) < 0)
				return -1;
			from = i + 1;
		}
	return 0;
}

// The PDF of the stream, made as pdfmode says, and checked.
static void makepdf(const unsigned char *data, size_t size, int kind, int pages)
{
	char why[300];
	why[0] = 0;
	written = 0;
	memset(head, 0, sizeof head);
	memset(tail, 0, sizeof tail);
	if (pdfopen(&pdf, paper, pdfmode == PDFPIECES ? PDFGOON : PDFCUT, topdf, 0, "fuzz", why, sizeof why) < 0)
		fuzzfail("no PDF begun: %s", why);
	int ok;
	if (pdfmode == PDFPIECES) {
		ok = feedpieces(data, size, why, sizeof why) == 0;
		if (!ok && !why[0])
			fuzzfail("a stream not fed without a message");
	} else {
		int again = 0;
		inked = 0;
		why[0] = 0;
		ok = prnparsejobs(data, size, kind, onpagepdf, 0, &again, why, sizeof why, paper) >= 0 ||
			(pages == again && failafter < 0);	// a job given up: the pages are still there
		if (failafter < 0 && again != pages)
			fuzzfail("%d pages put into the PDF of %d", again, pages);
	}
	why[0] = 0;
	int n = pdfclose(&pdf, ok, why, sizeof why);
	if (!ok) {
		if (n != -1)
			fuzzfail("a PDF given up says %d", n);
		return;
	}
	if (n < 0) {
		if (failafter < 0)
			fuzzfail("the PDF not finished: %s", why);
		if (!strstr(why, "cannot write the PDF"))
			fuzzfail("a PDF not written says: %s", why);
		return;
	}
	if (failafter >= 0 && written > failafter)
		fuzzfail("%ld bytes of the PDF written past the failure at %ld", written, failafter);
	if (pdfmode != PDFPIECES && n != (inked ? inked : pages ? 1 : 0))
		fuzzfail("%d pages in the PDF of %d, the last with ink %d", n, pages, inked);
	if (memcmp(head, "%PDF-", 5) != 0)
		fuzzfail("the PDF starts with %.5s", (const char *)head);
	if (!memmem(tail, sizeof tail, "%%EOF", 5))
		fuzzfail("the PDF of %ld bytes, %d pages, does not end with %%%%EOF", written, n);
}

static int warnings;

static void onwarn(const char *msg, void *)
{
	if (!msg[0])
		fuzzfail("a job given up without a message");
	warnings++;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	if (size < 1)
		return 0;
	int kind = data[0] % 3;
	pdfmode = data[0] / 3 % 4;
	paper = data[0] / 12 % 2 ? PRNA4 : PRNLETTER;
	failafter = -1;
	if (pdfmode == PDFFAILING) {
		if (size < 2)
			return 0;
		failafter = (long)data[1] * 64;
		data++;
		size--;
	}
	data++;
	size--;
	int guessed = prnkind(data, size);
	if (guessed != PRNGUESS && guessed != PRNHP && guessed != PRNEPSON)
		fuzzfail("prnkind %d", guessed);
	int pages = 0;
	char why[200];
	why[0] = 0;
	warnings = 0;
	int n = prnparsejobs(data, size, kind, onpage, onwarn, &pages, why, sizeof why, paper);
	if (n >= 0 && n != pages)
		fuzzfail("%d pages told, %d handed over", n, pages);
	if (n < 0 && !strncmp(why, "byte ", 5) && pages < PRNMAXPAGES && !warnings)
		fuzzfail("a fault in a job that was not told: %s", why);
	if (n < 0 && (!why[0] || !memchr(why, 0, sizeof why)))
		fuzzfail("failure without a message");
	if (pdfmode != PDFNONE)
		makepdf(data, size, kind, pages);
	return 0;
}
