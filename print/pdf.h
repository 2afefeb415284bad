// pdf.h - a printer stream made into one PDF, page by page, each dot at
// its true size.  prnview writes its PDF files with it, and the printer
// port hands the editor's jobs to a PDF file or the print service with it,
// so that both make the same document of the same stream.
//
// Each page is a sheet of the paper asked for, as the page's printer puts
// the page on it (pages.h), and its dots are one 1-bit image mask at the
// printer's resolution, painted black with no smoothing, on the sheet's
// grid of dots: rendered at that resolution, the PDF is the sheet dot for
// dot.  A page longer than the sheet is cut at the sheet's foot, as the
// printer cuts it (PDFCUT), or goes on onto as many sheets more as it
// needs (PDFGOON): each sheet then holds the page's dot rows down to the
// printable area's foot (1/4 in above the sheet's), cut where a run of
// ink ends above it (between two text rows), and the next sheet goes on
// from there at the page's first dot row.  Pages without ink are held
// back until a page with ink follows, so that blank pages after the last
// page with ink are left out (a stream with no ink at all gives one blank
// page).  The PDF goes out through a write procedure as it is made:
// nothing holds the whole document.
#pragma once

#include "print/pages.h"

#include <vector>

// What becomes of a page longer than the sheet.
enum { PDFCUT = 0, PDFGOON = 1 };

// Takes len bytes of the PDF; 0, or -1 with errno.
typedef int (*pdfwritefn)(const unsigned char *data, unsigned len, void *ctx);

struct pdfdoc {
	struct _cairo_surface *surface;
	int paper;			// PRNLETTER or PRNA4
	int how;			// PDFCUT or PDFGOON
	pdfwritefn write;
	void *ctx;
	int err;			// errno of the first failed write, 0 if none
	int pages;			// pages (sheets) in the PDF so far
	std::vector<prnpage> held;	// blank pages held back (their sheets; no bits)
	int kind;			// the printer of the last page parsed by pdffeed
	std::vector<unsigned char> piece;	// pdffeed's piece with the job's reset before it
};

// Starts a PDF of sheets of the paper whose bytes go to write; 0, or -1
// with why.
int pdfopen(pdfdoc *d, int paper, int how, pdfwritefn write, void *ctx, const char *creator, char *why, int whylen);
// One page of the stream, in order, read on the PDF's paper; 0, or -1 with
// why when the PDF could not be written.
int pdfput(pdfdoc *d, const prnpage *p, char *why, int whylen);
// Pieces of one stream in order, each ending where a page ends (after its
// form feed); the first starts with a job's reset, and each later one goes
// on in the printer of the page before it.  0, or -1 with why: the stream
// could not be read or the PDF not written.
int pdffeed(pdfdoc *d, const unsigned char *data, size_t len, char *why, int whylen);
// Finishes the PDF when ok (the pages in it, or -1 with why), else gives it
// up (-1).  The document is given up in any case.
int pdfclose(pdfdoc *d, int ok, char *why, int whylen);
