// pages.h - reads the editor's printer streams back into pages of dots.
//
// Two streams are understood, each only as far as the editor uses it:
//   HP PCL: ESC E, ESC &l#O, ESC *t#R (150 only), ESC *r#A, ESC *b#W with
//     its data bytes (unencoded), and the form feed.
//   Epson ESC/P: ESC 3 n, ESC L n1 n2 with its column bytes, CR, LF, FF and
//     the space.
// Anything else is an error that names the byte offset where it stands.
//
// A stream may hold many jobs, each starting with its printer's reset
// (HP: ESC E; Epson: ESC 3): where a command is expected, the other
// printer's reset starts a job in that language.  Pages are numbered across
// the jobs.  A job that goes wrong is given up where it went wrong, with
// what it printed so far, and reading goes on at the next whole reset that
// the editor starts a job with.
//
// Page geometry (one dot per screen pixel, dot rows grow downward): a page
// is read in the stream's own dots, from the first dot the stream can put
// (dot 0, 0), and stands on a sheet of Letter or A4 paper where its
// printer puts that dot:
//   HP: 150 x 150 dots per inch; the sheet 1275 x 1650 dots on Letter,
//     1240 x 1754 on A4 (swapped in landscape).  Raster row k of a page is
//     dot row k, its first data bit dot x = 0.  The raster starts at the
//     cursor's place after a reset: the left edge of the logical page,
//     75/300 in from the sheet's left edge on Letter and 71/300 in on A4
//     (60/300 and 59/300 in landscape), and 0.625 in from its top (the top
//     margin of 0.5 in, and three quarters of the 1/6-inch line below it);
//     on the sheet's 150-dpi grid, dot 38, 94 on Letter and 36, 94 on A4
//     (halves rounded up).
//   Epson: 120 x 72 dots per inch (double density, pins 1/72 inch apart);
//     the sheet 1020 x 792 dots on Letter, 992 x 842 on A4.  x = 0 is the
//     head's left margin, a space moves it 12 dots (10 characters an inch),
//     a bit image column is one dot wide; a pass at paper position p (in
//     1/216 inch from the top of the form) puts its top pin on dot row
//     p / 3.  LF also returns the head to the left margin, as the printer
//     does.  The head's left margin and the top of the form lie 1/4 in
//     from the sheet's left and top edges, inside the printable area.
// Ink past the sheet's right edge is dropped, as the printer drops it.  A
// page is as tall as the sheet below its first dot, or taller when the
// stream goes on past the sheet's foot without a form feed (up to
// PRNMAXROWS dot rows): what lies below the foot is kept, for a PDF whose
// page goes on onto the next sheet, but is off the sheet (prncut).
//
// The editor prints text row r of a page (0-based) as 8 blank dot rows and
// then the 16 pixel rows of the screen: dot rows 24 r + 8 to 24 r + 23,
// screen pixel x at dot x + prnleft(kind): 0 on the HP, 108 on the Epson
// (nine spaces of left margin).  prntextrow cuts that block out.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <vector>

enum { PRNGUESS = 0, PRNHP = 1, PRNEPSON = 2 };
enum { PRNLETTER = 0, PRNA4 = 1 };	// the paper
enum { PRNMAXROWS = 32767, PRNMAXPAGES = 100000 };
#define PRNMAXSTREAM ((size_t)256 << 20)	// bytes of stream read at most (prnview)

struct prnpage {
	int kind;		// PRNHP or PRNEPSON
	int job;		// the job it belongs to, from 1
	int paper;		// PRNLETTER or PRNA4
	int landscape;
	int sheetw, sheeth;	// the sheet, in dots
	int ox, oy;		// the sheet's dot where the page's dot 0, 0 lies
	int width, height;	// the page from dot 0, 0, in dots: to the sheet's right edge, and at least to its foot
	int xdpi, ydpi;
	int stride;		// bytes a dot row in bits
	int ended;		// 1: closed by a form feed or a reset; 0: the stream or its job ended inside it
	std::vector<unsigned char> bits;	// ink, leftmost dot in the top bit; rows past the end are blank
};

// Called once for each finished page, numbered from 1; returns 0 to go on,
// or -1 (with its own message in why) to stop the parse.
typedef int (*prnpagefn)(const prnpage *page, int number, void *ctx, char *why, int whylen);
// Called when a job is given up, with what went wrong and where reading goes on.
typedef void (*prnwarnfn)(const char *msg, void *ctx);

int prnkind(const unsigned char *data, size_t len);	// PRNHP, PRNEPSON, or PRNGUESS when the first bytes do not tell
const char *prnkindname(int kind);			// "HP PCL", "Epson ESC/P"
const char *prnreset(int kind, size_t *len);		// the reset the editor starts a job of kind with, and its length

// Parses a whole stream; kind PRNGUESS tells the first job's printer from
// the first bytes.  Returns the number of pages, or -1 with a message in
// why: the first fault when a job was given up (the pages of the other jobs
// were still handed over), or what stopped the parse.
// The pages stand on sheets of paper (PRNLETTER or PRNA4).
int prnparse(const unsigned char *data, size_t len, int kind, prnpagefn onpage, void *ctx, char *why, int whylen,
	int paper = PRNLETTER);
int prnparsejobs(const unsigned char *data, size_t len, int kind, prnpagefn onpage, prnwarnfn onwarn, void *ctx,
	char *why, int whylen, int paper = PRNLETTER);

// The same, keeping every page in memory (for tests and small jobs).
int prnload(const unsigned char *data, size_t len, int kind, std::vector<prnpage> *pages, char *why, int whylen,
	int paper = PRNLETTER);

int prndot(const prnpage *p, int x, int y);			// 1 for ink, 0 for blank or off the page
long prnink(const prnpage *p, int x0, int y0, int x1, int y1);	// ink dots in [x0, x1) x [y0, y1)
int prnleft(int kind);						// dot x of screen pixel 0
int prntextrow(const prnpage *p, int row, unsigned char out[16][640]);	// 1 for ink; 0, or -1 when the row is off the page
long prnoutside(const prnpage *p, int rows);			// ink outside the text pixels of the first rows text rows

// The sheet: its dots (x, y from its top-left corner), what the printer
// puts on it of the page.
int prnsheetdot(const prnpage *p, int x, int y);		// 1 for ink, 0 for blank or off the sheet
long prnsheetink(const prnpage *p, int x0, int y0, int x1, int y1);	// ink dots of the sheet in [x0, x1) x [y0, y1)
void prnsheetrow(const prnpage *p, int y, unsigned char *out);	// sheet row y in bits, leftmost in the top bit: (sheetw + 7) / 8 bytes
int prnfoot(const prnpage *p);					// dot rows of the page above the sheet's foot
long prncut(const prnpage *p);					// dot rows with ink below the sheet's foot, which the printer cuts off
int prnprintable(const prnpage *p);				// dot rows of the page inside the printable area (1/4 in above the foot)

const char *prnpapername(int paper);				// "Letter", "A4"
int prnfit(int kind, int paper);				// text rows a page (24 dot rows each) inside the printable area

// The sheet, in 1/72 in.
double prnsheetpt(int paper, int landscape, int tall);

// The sheet as a 1-bit grey PNG, black ink on white, to f (path names it in why).
int prnwritepngto(const prnpage *p, FILE *f, const char *path, char *why, int whylen);
