// pdf.cpp - prnview's PDF file: the pages made by the print library, written to an
// output file that is put in place once whole.
#include "tools/prnview/pdf.h"

#include <errno.h>
#include <string.h>

static int tofile(const unsigned char *data, unsigned len, void *ctx)
{
	FILE *f = (FILE *)ctx;
	return fwrite(data, 1, len, f) == len ? 0 : -1;
}

// A message of the print library's, with the file's name before it.
static int named(pdfout *d, char *why, int whylen)
{
	char msg[300];
	snprintf(msg, sizeof msg, "%s", why);
	snprintf(why, whylen, "%s: %s", d->out.path, msg);
	return -1;
}

int pdfbegin(pdfout *d, const char *path, int paper, int private_, char *why, int whylen)
{
	d->doc.surface = 0;
	if (outopen(&d->out, path, private_, why, whylen) < 0)
		return -1;
	if (pdfopen(&d->doc, paper, PDFCUT, tofile, d->out.f, "prnview", why, whylen) < 0) {
		named(d, why, whylen);
		char closewhy[300];
		outclose(&d->out, 0, closewhy, sizeof closewhy);
		return -1;
	}
	return 0;
}

int pdfpage(pdfout *d, const prnpage *p, char *why, int whylen)
{
	return pdfput(&d->doc, p, why, whylen) < 0 ? named(d, why, whylen) : 0;
}

int pdfend(pdfout *d, int ok, char *why, int whylen)
{
	if (d->doc.surface && pdfclose(&d->doc, ok, why, whylen) < 0 && ok) {
		named(d, why, whylen);
		ok = 0;
	}
	char closewhy[300];
	if (outclose(&d->out, ok, closewhy, sizeof closewhy) < 0) {
		if (ok)
			snprintf(why, whylen, "%s", closewhy);
		return -1;
	}
	return 0;
}
