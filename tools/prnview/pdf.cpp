// pdf.cpp - pages of dots as one PDF, each dot at its true size.
//
// Each page is the sheet that its printer implies (or A4 on request), and
// its dots are one 1-bit image mask at the printer's resolution, painted
// black with no smoothing, from the sheet's top-left corner: so a viewer or
// a printer at the stream's resolution puts every dot where the printer
// would.  Only the dot rows down to the last one with ink are in the image.
#include "tools/prnview/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <errno.h>
#include <string.h>

static cairo_status_t tofile(void *closure, const unsigned char *data, unsigned int len)
{
	FILE *f = (FILE *)closure;
	return fwrite(data, 1, len, f) == len ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

int pdfbegin(pdfout *d, const char *path, int paper, int private_, char *why, int whylen)
{
	d->paper = paper;
	d->surface = 0;
	if (outopen(&d->out, path, private_, why, whylen) < 0)
		return -1;
	// The size is set again for each page.
	d->surface = cairo_pdf_surface_create_for_stream(tofile, d->out.f, 612, 792);
	if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) {
		snprintf(why, whylen, "%s: cannot make a PDF: %s", path,
			cairo_status_to_string(cairo_surface_status(d->surface)));
		cairo_surface_destroy(d->surface);
		d->surface = 0;
		outclose(&d->out, 0, why, whylen);
		return -1;
	}
	cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_CREATOR, "prnview");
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

int pdfpage(pdfout *d, const prnpage *p, char *why, int whylen)
{
	double w = p->width * 72.0 / p->xdpi, h = p->height * 72.0 / p->ydpi;
	if (d->paper == PDFA4) {
		w = 595.2756;	// 210 x 297 mm
		h = 841.8898;
	}
	cairo_pdf_surface_set_size(d->surface, w, h);
	cairo_t *cr = cairo_create(d->surface);
	int rows = (int)(p->bits.size() / p->stride);
	if (rows > 0) {
		// One blank dot row and column more than the ink needs: a
		// renderer may round the image's far edges out by a pixel, and
		// then repeats its last row and column there.
		cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_A1, p->width + 1, rows + 1);
		if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
			cairo_surface_flush(img);
			unsigned char *px = cairo_image_surface_get_data(img);
			int stride = cairo_image_surface_get_stride(img);
			int little = 1;
			little = *(unsigned char *)&little;
			memset(px, 0, (size_t)stride * (rows + 1));
			for (int y = 0; y < rows; y++) {
				unsigned char *row = px + (size_t)y * stride;
				for (int i = 0; i < p->stride; i++) {
					unsigned char b = p->bits[(size_t)y * p->stride + i];
					if (!b)
						continue;
					row[i] = little ? flip(b) : b;
				}
			}
			cairo_surface_mark_dirty(img);
			cairo_scale(cr, 72.0 / p->xdpi, 72.0 / p->ydpi);
			cairo_set_source_rgb(cr, 0, 0, 0);
			cairo_pattern_t *mask = cairo_pattern_create_for_surface(img);
			cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
			cairo_mask(cr, mask);
			cairo_pattern_destroy(mask);
		}
		cairo_surface_destroy(img);
	}
	cairo_show_page(cr);
	cairo_status_t st = cairo_status(cr);
	cairo_destroy(cr);
	if (st == CAIRO_STATUS_SUCCESS)
		st = cairo_surface_status(d->surface);
	if (st != CAIRO_STATUS_SUCCESS) {
		snprintf(why, whylen, "%s: cannot write the PDF: %s", d->out.path,
			st == CAIRO_STATUS_WRITE_ERROR ? strerror(errno ? errno : EIO) : cairo_status_to_string(st));
		return -1;
	}
	return 0;
}

int pdfend(pdfout *d, int ok, char *why, int whylen)
{
	if (d->surface) {
		cairo_surface_finish(d->surface);
		cairo_status_t st = cairo_surface_status(d->surface);
		if (ok && st != CAIRO_STATUS_SUCCESS) {
			snprintf(why, whylen, "%s: cannot write the PDF: %s", d->out.path,
				st == CAIRO_STATUS_WRITE_ERROR ? strerror(errno ? errno : EIO) : cairo_status_to_string(st));
			ok = 0;
		}
		cairo_surface_destroy(d->surface);
		d->surface = 0;
	}
	char closewhy[300];
	if (outclose(&d->out, ok, closewhy, sizeof closewhy) < 0) {
		if (ok)
			snprintf(why, whylen, "%s", closewhy);
		return -1;
	}
	return 0;
}
