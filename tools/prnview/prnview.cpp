// prnview.cpp - print preview: one PNG per page of a printer stream.
#include "tools/prnview/prnlib.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

static const char usage[] =
	"usage: prnview [--hp | --epson] STREAM OUTPREFIX\n"
	"Reads a printer stream as the editor writes it (LPT1.PRN or WENJU_PRINTER)\n"
	"and writes each page as OUTPREFIX-1.png, OUTPREFIX-2.png, ... in black on\n"
	"white at the printer's resolution, one pixel per printer dot:\n"
	"  HP PCL       150 x 150 dpi, 1275 x 1650 dots (letter), raster from x = 0\n"
	"  Epson ESC/P  120 x 72 dpi, 1020 x 792 dots (letter), x = 0 at the left margin\n"
	"Text row r of a page lies on dot rows 24r+8 to 24r+23, from x = 0 (HP) or\n"
	"x = 108 (Epson, nine spaces of margin).  The printer is told by the first\n"
	"bytes unless --hp or --epson is given.  A byte the preview does not\n"
	"understand stops it with the offset of that byte and exit status 1; the\n"
	"pages before it are written.\n";

struct outctx {
	const char *prefix;
};

static int writepage(const prnpage *page, int number, void *ctx, char *why, int whylen)
{
	outctx *o = (outctx *)ctx;
	char path[4096];
	if (snprintf(path, sizeof path, "%s-%d.png", o->prefix, number) >= (int)sizeof path) {
		snprintf(why, whylen, "output name too long");
		return -1;
	}
	if (prnwritepng(page, path, why, whylen) < 0)
		return -1;
	printf("%s\n", path);
	if (!page->ended)
		fprintf(stderr, "prnview: the stream ends inside page %d (no form feed)\n", number);
	return 0;
}

int main(int argc, char **argv)
{
	int kind = PRNGUESS;
	int i = 1;
	for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
		if (!strcmp(argv[i], "--hp"))
			kind = PRNHP;
		else if (!strcmp(argv[i], "--epson"))
			kind = PRNEPSON;
		else if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
			fputs(usage, stdout);
			return 0;
		} else if (!strcmp(argv[i], "--")) {
			i++;
			break;
		} else {
			fprintf(stderr, "prnview: unknown option %s\n%s", argv[i], usage);
			return 2;
		}
	}
	if (argc - i != 2) {
		fputs(usage, stderr);
		return 2;
	}
	const char *name = argv[i];
	FILE *f = fopen(name, "rb");
	if (!f) {
		fprintf(stderr, "prnview: %s: %s\n", name, strerror(errno));
		return 1;
	}
	std::vector<unsigned char> data;
	unsigned char buf[65536];
	size_t got;
	while ((got = fread(buf, 1, sizeof buf, f)) > 0)
		data.insert(data.end(), buf, buf + got);
	if (ferror(f)) {
		fprintf(stderr, "prnview: %s: read error\n", name);
		fclose(f);
		return 1;
	}
	fclose(f);
	outctx o = {argv[i + 1]};
	char why[512];
	int pages = prnparse(data.data(), data.size(), kind, writepage, &o, why, sizeof why);
	if (pages < 0) {
		fprintf(stderr, "prnview: %s: %s\n", name, why);
		return 1;
	}
	if (pages == 0)
		fprintf(stderr, "prnview: %s: no pages\n", name);
	return 0;
}
