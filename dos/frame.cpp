// frame.cpp - the framebuffer (frame.h), and its screenshots: an indexed
// PNG whose pixel values are the colour numbers.
#include "frame.h"

#include "wholefile/wholefile.h"

#include <errno.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

frame vfb;

void vbounds(int *w, int *h)
{
	*w = vfb.px ? vfb.w : 640;
	*h = vfb.px ? vfb.h : 480;
}

struct pngout {
	int fd;
	int err;	// errno of the failed write, 0 if none
};

static void writerow(png_structp png, png_bytep data, png_size_t n)
{
	pngout *o = (pngout *)png_get_io_ptr(png);
	if (writeall(o->fd, data, (long)n) < 0) {
		o->err = errno;
		png_error(png, "write failed");
	}
}

static void flushrow(png_structp)
{
	// Nothing is buffered on the way to the descriptor.
}

// Writes the picture to fd; put for replacefile.
static int putpng(int fd, void *arg)
{
	int colours = *(const int *)arg;
	static pngout o;	// read after a longjmp: not a local
	o.fd = fd;
	o.err = 0;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
	png_infop info = png ? png_create_info_struct(png) : 0;
	unsigned char *row = info ? (unsigned char *)malloc(vfb.w) : 0;
	if (!row || setjmp(png_jmpbuf(png))) {
		free(row);
		if (png)
			png_destroy_write_struct(&png, info ? &info : 0);
		errno = o.err ? o.err : ENOMEM;
		return -1;
	}
	png_set_write_fn(png, &o, writerow, flushrow);
	png_set_IHDR(png, info, vfb.w, vfb.h, colours == 2 ? 1 : 4, PNG_COLOR_TYPE_PALETTE,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_color plte[16];
	for (int i = 0; i < colours; i++) {
		plte[i].red = vfb.pal[i][0];
		plte[i].green = vfb.pal[i][1];
		plte[i].blue = vfb.pal[i][2];
	}
	png_set_PLTE(png, info, plte, colours);
	png_write_info(png, info);
	png_set_packing(png);
	for (int y = 0; y < vfb.h; y++) {
		const unsigned char *s = vfb.px + (size_t)y * vfb.w;
		for (int x = 0; x < vfb.w; x++)
			row[x] = s[x] & (colours - 1);
		png_write_row(png, row);
	}
	png_write_end(png, info);
	free(row);
	png_destroy_write_struct(&png, &info);
	return 0;
}

// A 2-colour mode stores 0 and 1 alone and shows every other colour as 1.
static int colourcount(void)
{
	for (int i = 2; i < 16; i++)
		if (memcmp(vfb.pal[i], vfb.pal[1], 3) != 0)
			return 16;
	for (long i = 0; i < (long)vfb.w * vfb.h; i++)
		if (vfb.px[i] > 1)
			return 16;
	return 2;
}

int vshot(const char *pngfile)
{
	if (!vfb.px || !pngfile || !*pngfile)
		return -1;
	int colours = colourcount();
	return replacefile(pngfile, 0, putpng, &colours);
}
