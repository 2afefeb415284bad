// prnview_fuzz.cpp - the print preview's stream reader.
//
// Input: byte 0 picks the kind (guess, HP, Epson), the rest is the stream.
// Every page the parser hands over is read back through the page queries
// at the edges, where an off-by-one in the row storage would show; every
// job given up is told with a message.
#include "tools/prnlib/prnlib.h"
#include "tests/fuzz/common.h"

#include <string.h>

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
	return 0;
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
	data++;
	size--;
	int guessed = prnkind(data, size);
	if (guessed != PRNGUESS && guessed != PRNHP && guessed != PRNEPSON)
		fuzzfail("prnkind %d", guessed);
	int pages = 0;
	char why[200];
	why[0] = 0;
	warnings = 0;
	int n = prnparsejobs(data, size, kind, onpage, onwarn, &pages, why, sizeof why);
	if (n >= 0 && n != pages)
		fuzzfail("%d pages told, %d handed over", n, pages);
	if (n < 0 && !strncmp(why, "byte ", 5) && pages < PRNMAXPAGES && !warnings)
		fuzzfail("a fault in a job that was not told: %s", why);
	if (n < 0 && (!why[0] || !memchr(why, 0, sizeof why)))
		fuzzfail("failure without a message");
	return 0;
}
