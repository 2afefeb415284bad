// mkicon: draws the program's icon from one glyph of the editor's font.
//
//   mkicon FONT SIZE OUT.png
//
// The glyph of 文 (GB CE C4) in the editor's text colour on its black
// background, centred, every font pixel a square of SIZE / 18 pixels, so
// that a margin of one font pixel's width is left round the 16 (one pixel a
// font pixel below SIZE 32).  The PNG is RGBA.
#include "gb/gb.h"
#include "wholefile/wholefile.h"

#include <png.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { LEAD = 0xce, TRAIL = 0xc4, GLYPH = 32 };

struct icon {
	int size;
	unsigned char (*rows)[1024 * 4];
};

// Writes the icon as a PNG to fd; put for replacefile.
static int putpng(int fd, void *arg)
{
	const icon *ic = (const icon *)arg;
	int own = dup(fd);
	FILE *o = own < 0 ? nullptr : fdopen(own, "wb");
	if (!o) {
		if (own >= 0)
			close(own);
		return -1;
	}
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(o);
		errno = EIO;
		return -1;
	}
	png_init_io(png, o);
	png_set_IHDR(png, info, ic->size, ic->size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
		     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (int y = 0; y < ic->size; y++)
		png_write_row(png, ic->rows[y]);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return fclose(o) == 0 ? 0 : -1;
}

static int fail(const char *what, const char *name)
{
	fprintf(stderr, "mkicon: %s %s%s%s\n", what, name, errno ? ": " : "", errno ? strerror(errno) : "");
	return 1;
}

int main(int argc, char **argv)
{
	if (argc != 4) {
		fputs("usage: mkicon FONT SIZE OUT.png\n", stderr);
		return 2;
	}
	int size = atoi(argv[2]);
	if (size < 16 || size > 1024 || size % 16) {
		fprintf(stderr, "mkicon: the size must be a multiple of 16 from 16 to 1024, not %s\n", argv[2]);
		return 2;
	}
	FILE *f = fopen(argv[1], "rb");
	if (!f)
		return fail("cannot open", argv[1]);
	unsigned char g[GLYPH];
	long at = (long)GLYPH * rawslot(LEAD, TRAIL);
	errno = 0;
	if (fseek(f, at, SEEK_SET) != 0 || fread(g, 1, GLYPH, f) != GLYPH) {
		fclose(f);
		return fail("no glyph for 文 in", argv[1]);
	}
	fclose(f);

	// Margin and scale: the 16 font pixels plus a pixel's margin on each
	// side fill the icon from 32 pixels on.
	int scale = size >= 32 ? size / 18 : 1;
	int off = (size - 16 * scale) / 2;
	static unsigned char img[1024][1024 * 4];
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			int gx = (x - off) / scale, gy = (y - off) / scale;
			int on = x >= off && y >= off && gx < 16 && gy < 16 &&
				 (g[2 * gy + gx / 8] & (0x80 >> (gx % 8)));
			unsigned char *p = img[y] + 4 * x;
			p[0] = 0;
			p[1] = on ? 0xaa : 0;
			p[2] = on ? 0xaa : 0;
			p[3] = 0xff;
		}

	// Written as every file here is, whole or not at all.
	icon ic = {size, img};
	errno = 0;
	if (replacefile(argv[3], 0, putpng, &ic) != 0)
		return fail("cannot write", argv[3]);
	return 0;
}
