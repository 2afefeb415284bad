// pdf.cpp - pages of dots as one PDF through cairo.
#include "print/pdf.h"
#include "words/words.h"

#include "libload/libload.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <errno.h>
#include <string.h>

// Cairo and the libraries it pulls in are loaded when the first PDF is
// made, not at every start of a program that links this: each cairo call
// goes through a pointer of cx, which cairoload fills.
#define CAIROFUNCS(X) \
	X(cairo_create) \
	X(cairo_destroy) \
	X(cairo_image_surface_create) \
	X(cairo_image_surface_get_data) \
	X(cairo_image_surface_get_stride) \
	X(cairo_mask) \
	X(cairo_pattern_create_for_surface) \
	X(cairo_pattern_destroy) \
	X(cairo_pattern_set_filter) \
	X(cairo_pdf_surface_create_for_stream) \
	X(cairo_pdf_surface_set_metadata) \
	X(cairo_pdf_surface_set_size) \
	X(cairo_scale) \
	X(cairo_set_source_rgb) \
	X(cairo_show_page) \
	X(cairo_status) \
	X(cairo_status_to_string) \
	X(cairo_surface_destroy) \
	X(cairo_surface_finish) \
	X(cairo_surface_flush) \
	X(cairo_surface_mark_dirty) \
	X(cairo_surface_status) \
	X(cairo_translate)

static struct {
#define CAIROPTR(f) decltype(&::f) f;
	CAIROFUNCS(CAIROPTR)
#undef CAIROPTR
} cx;

static int cairoload(char *why, int whylen)
{
	static void *lib;
	static const libsym syms[] = {
#define CAIROSYM(f) LIBSYM(cx, "", f)
		CAIROFUNCS(CAIROSYM)
#undef CAIROSYM
	};
	return libload(&lib, "libcairo.so.2", syms, sizeof syms / sizeof *syms,
		_("cannot make a PDF: cannot load cairo: %s"), _("cannot make a PDF: cairo lacks %s"), why, whylen);
}

static cairo_status_t writeout(void *closure, const unsigned char *data, unsigned int len)
{
	pdfdoc *d = (pdfdoc *)closure;
	if (d->err)
		return CAIRO_STATUS_WRITE_ERROR;
	errno = 0;
	if (d->write(data, len, d->ctx) == 0)
		return CAIRO_STATUS_SUCCESS;
	d->err = errno ? errno : EIO;
	return CAIRO_STATUS_WRITE_ERROR;
}

static int failed(pdfdoc *d, cairo_status_t st, char *why, int whylen)
{
	snprintf(why, whylen, _("cannot write the PDF: %s"),
		st == CAIRO_STATUS_WRITE_ERROR ? strerror(d->err ? d->err : EIO) : cx.cairo_status_to_string(st));
	return -1;
}

int pdfopen(pdfdoc *d, int paper, int how, pdfwritefn write, void *ctx, const char *creator, char *why, int whylen)
{
	d->paper = paper;
	d->how = how;
	d->write = write;
	d->ctx = ctx;
	d->err = 0;
	d->pages = 0;
	d->held.clear();
	d->kind = PRNGUESS;
	d->surface = 0;
	if (cairoload(why, whylen) < 0)
		return -1;
	// The size is set again for each page.
	d->surface = cx.cairo_pdf_surface_create_for_stream(writeout, d, 612, 792);
	cairo_status_t st = cx.cairo_surface_status(d->surface);
	if (st != CAIRO_STATUS_SUCCESS) {
		snprintf(why, whylen, _("cannot make a PDF: %s"), cx.cairo_status_to_string(st));
		cx.cairo_surface_destroy(d->surface);
		d->surface = 0;
		return -1;
	}
	cx.cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_CREATOR, creator);
	return 0;
}

// Cairo's 1-bit images hold the first dot of a byte in its lowest bit on
// this machine's byte order; the page holds it in the highest.
static unsigned char flip(unsigned char b)
{
	b = (unsigned char)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
	b = (unsigned char)((b & 0xCC) >> 2 | (b & 0x33) << 2);
	return (unsigned char)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The byte columns with ink in a dot row: 1 with the first (*l) and one
// past the last (*r), or 0 when the row has none.
static int rowink(const unsigned char *row, int stride, int *l, int *r)
{
	int i = 0, j = stride;
	while (i < stride && !row[i])
		i++;
	if (i == stride)
		return 0;
	while (!row[j - 1])
		j--;
	*l = i;
	*r = j;
	return 1;
}

// The ink of the dot rows from to rows: its first row (*top; rows when
// there is none) and its first and one past its last byte column.
static void inkbox(const prnpage *p, int from, int rows, int *top, int *left, int *right)
{
	*top = rows;
	*left = p->stride;
	*right = 0;
	for (int y = from; y < rows; y++) {
		int l, r;
		if (!rowink(&p->bits[(size_t)y * p->stride], p->stride, &l, &r))
			continue;
		if (*top == rows)
			*top = y;
		*left = l < *left ? l : *left;
		*right = r > *right ? r : *right;
	}
}

// The ink's box (rows top to rows, byte columns left to right) as a 1-bit
// image of its own, with one blank dot row and column more than the ink
// needs: a renderer may round the image's far edges out by a pixel, and
// then repeats its last row and column there.  Its status tells whether it
// could be made.
static cairo_surface_t *inkimage(const prnpage *p, int top, int rows, int left, int right)
{
	int iw = (right - left) * 8, ih = rows - top;
	cairo_surface_t *img = cx.cairo_image_surface_create(CAIRO_FORMAT_A1, iw + 1, ih + 1);
	if (cx.cairo_surface_status(img) != CAIRO_STATUS_SUCCESS)
		return img;
	cx.cairo_surface_flush(img);
	unsigned char *px = cx.cairo_image_surface_get_data(img);
	int stride = cx.cairo_image_surface_get_stride(img);
	int little = 1;
	little = *(unsigned char *)&little;
	memset(px, 0, (size_t)stride * (ih + 1));
	for (int y = 0; y < ih; y++) {
		unsigned char *row = px + (size_t)y * stride;
		const unsigned char *src = &p->bits[(size_t)(top + y) * p->stride + left];
		for (int i = 0; i < right - left; i++)
			if (src[i])
				row[i] = little ? flip(src[i]) : src[i];
	}
	cx.cairo_surface_mark_dirty(img);
	return img;
}

// The image of the ink, in black where its box lies on the sheet whose
// first dot row is from.
static void putink(cairo_t *cr, const prnpage *p, cairo_surface_t *img, int from, int top, int left)
{
	cx.cairo_scale(cr, 72.0 / p->xdpi, 72.0 / p->ydpi);
	// A thirty-second of a dot low: A4 is no whole number of dots tall,
	// and a renderer that flips the page about its height may then find
	// the image's top edge a hair above the dot row's and floor it into
	// the row above.
	cx.cairo_translate(cr, p->ox + left * 8, p->oy + top - from + 1 / 32.0);
	cx.cairo_set_source_rgb(cr, 0, 0, 0);
	cairo_pattern_t *mask = cx.cairo_pattern_create_for_surface(img);
	cx.cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
	cx.cairo_mask(cr, mask);
	cx.cairo_pattern_destroy(mask);
}

// One sheet: the page's dot rows from to to, from the page's first dot on.
// The image covers the ink only, from the first dot row and byte column
// with ink to the last: the rest of the sheet need not be compressed into
// the PDF.
static int draw(pdfdoc *d, const prnpage *p, int from, int to, char *why, int whylen)
{
	cx.cairo_pdf_surface_set_size(d->surface, prnsheetpt(p->paper, p->landscape, 0),
		prnsheetpt(p->paper, p->landscape, 1));
	cairo_t *cr = cx.cairo_create(d->surface);
	int rows = (int)(p->bits.size() / p->stride);
	rows = rows < to ? rows : to;
	int top, left, right;
	inkbox(p, from, rows, &top, &left, &right);
	if (top < rows) {
		cairo_surface_t *img = inkimage(p, top, rows, left, right);
		if (cx.cairo_surface_status(img) == CAIRO_STATUS_SUCCESS)
			putink(cr, p, img, from, top, left);
		cx.cairo_surface_destroy(img);
	}
	cx.cairo_show_page(cr);
	cairo_status_t st = cx.cairo_status(cr);
	cx.cairo_destroy(cr);
	if (st == CAIRO_STATUS_SUCCESS)
		st = cx.cairo_surface_status(d->surface);
	if (st != CAIRO_STATUS_SUCCESS)
		return failed(d, st, why, whylen);
	d->pages++;
	return 0;
}

static int blankrow(const prnpage *p, int y)
{
	int l, r;
	return !rowink(&p->bits[(size_t)y * p->stride], p->stride, &l, &r);
}

// The page on as many sheets as its ink needs: each holds the rows that
// fit its printable area, up to the end of the last run of ink that does
// (in the lower half of the sheet; else the rows are cut where the sheet
// ends).
static int drawon(pdfdoc *d, const prnpage *p, char *why, int whylen)
{
	int rows = (int)(p->bits.size() / p->stride), room = prnprintable(p);
	if (room < 2)
		room = 2;
	int from = 0;
	while (rows - from > room) {
		int cut = from + room;
		for (int y = from + room; y > from + room / 2; y--)
			if (blankrow(p, y) && !blankrow(p, y - 1)) {
				cut = y;
				break;
			}
		if (draw(d, p, from, cut, why, whylen) < 0)
			return -1;
		from = cut;
	}
	return draw(d, p, from, rows, why, whylen);
}

int pdfput(pdfdoc *d, const prnpage *p, char *why, int whylen)
{
	if (p->bits.empty()) {
		prnpage sheet = *p;	// bits empty: the sheet alone
		d->held.push_back(sheet);
		return 0;
	}
	for (const prnpage &b : d->held)
		if (draw(d, &b, 0, 0, why, whylen) < 0)
			return -1;
	d->held.clear();
	if (d->how == PDFGOON)
		return drawon(d, p, why, whylen);
	return draw(d, p, 0, prnfoot(p), why, whylen);
}

static int fed(const prnpage *page, int, void *ctx, char *why, int whylen)
{
	pdfdoc *d = (pdfdoc *)ctx;
	d->kind = page->kind;
	return pdfput(d, page, why, whylen);
}

int pdffeed(pdfdoc *d, const unsigned char *data, size_t len, char *why, int whylen)
{
	const unsigned char *at = data;
	size_t n = len;
	if (d->kind != PRNGUESS) {
		size_t rl;
		const char *reset = prnreset(d->kind, &rl);
		d->piece.assign(reset, reset + rl);
		d->piece.insert(d->piece.end(), data, data + len);
		at = d->piece.data();
		n = d->piece.size();
	} else
		d->kind = prnkind(data, len);
	char msg[300];
	msg[0] = 0;
	int r = prnparsejobs(at, n, d->kind, fed, 0, d, msg, sizeof msg, d->paper);
	d->piece.clear();
	if (r < 0) {
		snprintf(why, whylen, "%s", msg[0] ? msg : _("cannot read the printer stream"));
		return -1;
	}
	return 0;
}

int pdfclose(pdfdoc *d, int ok, char *why, int whylen)
{
	if (!d->surface)
		return -1;
	// A stream without ink is one blank page, not none.
	if (ok && d->pages == 0 && !d->held.empty())
		ok = draw(d, &d->held[0], 0, 0, why, whylen) == 0;
	d->held.clear();
	if (!ok) {
		// Nothing more is to be written: the document is given up.
		d->err = d->err ? d->err : ECANCELED;
	}
	cx.cairo_surface_finish(d->surface);
	cairo_status_t st = cx.cairo_surface_status(d->surface);
	// Cairo does not always tell a write of the document's end that
	// failed: the write procedure's own record does.
	if (st == CAIRO_STATUS_SUCCESS && d->err)
		st = CAIRO_STATUS_WRITE_ERROR;
	cx.cairo_surface_destroy(d->surface);
	d->surface = 0;
	if (!ok)
		return -1;
	if (st != CAIRO_STATUS_SUCCESS)
		return failed(d, st, why, whylen);
	return d->pages;
}
