// pdf.h - prnview's PDF file and its window.
#pragma once

#include "print/pdf.h"
#include "tools/prnview/out.h"
#include "print/pages.h"

struct pdfout {
	outfile out;
	pdfdoc doc;
};

int pdfbegin(pdfout *d, const char *path, int paper, int private_, char *why, int whylen);
int pdfpage(pdfout *d, const prnpage *p, char *why, int whylen);
int pdfend(pdfout *d, int ok, char *why, int whylen);	// finishes the file when ok, else removes it

// Shows the first count pages of the stream, on sheets of the paper, in a
// window until it is closed; 0, or -1 with why.
int showpages(const unsigned char *data, size_t len, int kind, int paper, int count, const char *name, char *why,
	int whylen);
