// mkfont: builds the editor's glyph font from a font of the desktop, and
// draws a font as a sheet to look at.
//
// The output is 8,084 glyphs of 32 bytes, one for every code of GB 2312
// rows 9 to 94 (lead byte 0xA9 + i / 94, trail byte 0xA1 + i % 94), each
// 16 rows of 2 bytes, top row first, most significant bit leftmost.
// fontsrc.cpp reads the sources and says which character each slot shows.
//
// The output is written as every program here writes a file (wholefile.h,
// as the editor's Save): a file the user may not write is not replaced,
// a device or a pipe is written in place rather than renamed over, and
// otherwise the new file is written beside the old one and renamed into
// place, so that a failure never leaves a part of a font behind.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fonts/fontsrc.h"
#include "wholefile/wholefile.h"
#include "words/words.h"

static void
complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

static void
complain(const char *fmt, ...)
{
	va_list ap;

	fprintf(stderr, _("%s: "), progname);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
}

// --- Writing the output ---

// Stopped by a signal while it writes: the new font is removed, and one
// written in place gets its old bytes back.
static void
stopped(int sig)
{
	wstopall("mkfont");
	signal(sig, SIG_DFL);
	raise(sig);
}

struct outbytes {
	const uint8_t *p;
	size_t len;
};

static int
putbytes(int fd, void *arg)
{
	const outbytes *b = (const outbytes *)arg;

	return writeall(fd, b->p, (long)b->len);
}

// replacefile, as Save writes a document: through links as
// Save follows them, a new file beside the old one renamed into place with
// its permission bits, owner and group, or in place where that cannot be.
static bool
writeout(const char *path, const uint8_t *p, size_t len)
{
	outbytes b = {p, len};

	if (replacefile(path, 0, putbytes, &b) == 0)
		return true;
	if (errno == EISDIR)
		complain(_("%s: is a folder"), path);
	else if (errno == EACCES)
		complain(_("%s: cannot be written: %s; left as it was"), path, strerror(errno));
	else
		complain(_("%s: cannot be written: %s"), path, wwhy(errno));
	return false;
}

// --- The sheet: the whole font in rows of 94 glyphs ---
//
// Each glyph sits in a light square of its own, 18 pixels apart, with the
// GB row number on the left and the column numbers 1, 10, ..., 90 above.

enum {
	sheetleft = 24,
	sheettop = 14,
	sheetpitch = 18,
	sheetwidth = sheetleft + rowglyphs * sheetpitch,
	sheetrows = 0x100 - FONTLEAD,	// lead bytes 0xA9 to 0xFF
	inkpaper = 0, inkglyph = 1, inklabel = 2, inkcell = 3,
};

// Digits of 3 by 5 pixels, drawn twice as large.
static const uint8_t digits[10][5] = {
	{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
	{7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

static void
drawnumber(std::vector<uint8_t> &img, int x, int y, int n)
{
	std::string s = std::to_string(n);

	for (char ch : s) {
		for (int r = 0; r < 10; r++)
			for (int c = 0; c < 6; c++)
				if (digits[ch - '0'][r / 2] & (4 >> (c / 2)))
					img[(size_t)(y + r) * sheetwidth + x + c] = inklabel;
		x += 8;
	}
}

static void
pngcollect(png_structp png, png_bytep data, png_size_t n)
{
	auto *out = (std::vector<uint8_t> *)png_get_io_ptr(png);
	out->insert(out->end(), data, data + n);
}

// An indexed PNG of the image, in memory.
static bool
encodepng(const std::vector<uint8_t> &img, int w, int h, std::vector<uint8_t> *out)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	png_color pal[4] = {{255, 255, 255}, {0, 0, 0}, {0, 64, 160}, {230, 230, 230}};

	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		return false;
	}
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_set_write_fn(png, out, pngcollect, nullptr);
	png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
	    PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_PLTE(png, info, pal, 4);
	png_write_info(png, info);
	for (int y = 0; y < h; y++)
		png_write_row(png, (png_const_bytep)img.data() + (size_t)y * w);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return true;
}

// Reads the editor's font as the editor does: whole glyphs only, from a
// regular file; no more than the rows a font can have.
static bool
readfont(const char *path, std::vector<uint8_t> *font)
{
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	struct stat st;
	const char *why = nullptr;

	if (fd < 0) {
		complain(_("%s: cannot open: %s"), path, strerror(errno));
		return false;
	}
	if (fstat(fd, &st) != 0)
		why = strerror(errno);
	else if (!S_ISREG(st.st_mode))
		why = _("not a regular file");
	font->resize((size_t)sheetrows * rowglyphs * glyphsize);
	size_t got = 0;
	while (why == nullptr && got < font->size()) {
		ssize_t n = read(fd, font->data() + got, font->size() - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			why = strerror(errno);
		if (n <= 0)
			break;
		got += n;
	}
	close(fd);
	font->resize(got / glyphsize * glyphsize);
	if (why == nullptr && font->empty())
		why = _("holds no whole glyph of 32 bytes");
	if (why) {
		complain(_("%s: cannot be drawn: %s"), path, why);
		return false;
	}
	return true;
}

static int
sheet(const char *in, const char *out)
{
	std::vector<uint8_t> font, img, png;

	if (!readfont(in, &font))
		return 1;
	int count = (int)(font.size() / glyphsize);
	int rows = (count + rowglyphs - 1) / rowglyphs;
	int h = sheettop + rows * sheetpitch;
	img.assign((size_t)sheetwidth * h, inkpaper);
	for (int c : {1, 10, 20, 30, 40, 50, 60, 70, 80, 90})
		drawnumber(img, sheetleft + (c - 1) * sheetpitch + (c < 10 ? 6 : 2), 2, c);
	for (int r = 0; r < rows; r++)
		drawnumber(img, 2, sheettop + r * sheetpitch + 4, 9 + r);
	for (int i = 0; i < count; i++) {
		int x0 = sheetleft + i % rowglyphs * sheetpitch + 1;
		int y0 = sheettop + i / rowglyphs * sheetpitch + 1;
		const uint8_t *g = font.data() + (size_t)glyphsize * i;
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				img[(size_t)(y0 + y) * sheetwidth + x0 + x] =
				    g[2 * y + x / 8] & (0x80 >> (x % 8)) ? inkglyph : inkcell;
	}
	if (!encodepng(img, sheetwidth, h, &png)) {
		complain(_("%s: cannot be written: out of memory"), out);
		return 1;
	}
	return writeout(out, png.data(), png.size()) ? 0 : 1;
}

// --- Building a font ---

// A character as the messages name it: itself in UTF-8 and its GB code.
static std::string
named(uint32_t u, uint16_t gb)
{
	char buf[16];
	std::string s;

	if (u < 0x80) {
		s += (char)u;
	} else if (u < 0x800) {
		s += (char)(0xc0 | u >> 6);
		s += (char)(0x80 | (u & 0x3f));
	} else if (u < 0x10000) {
		s += (char)(0xe0 | u >> 12);
		s += (char)(0x80 | (u >> 6 & 0x3f));
		s += (char)(0x80 | (u & 0x3f));
	} else {
		s += (char)(0xf0 | u >> 18);
		s += (char)(0x80 | (u >> 12 & 0x3f));
		s += (char)(0x80 | (u >> 6 & 0x3f));
		s += (char)(0x80 | (u & 0x3f));
	}
	snprintf(buf, sizeof buf, " (GB %04X)", gb);
	return s + buf;
}

static int
build(const char *in, const char *out, const fontopts *o)
{
	static slotplan plan;
	static uint8_t font[fontlen];
	std::string err;
	int found, wanted;
	fontnote note;

	if (!makeplan(o, &plan, &err)) {
		complain("%s", err.c_str());
		return 1;
	}
	if (!readsource(in, o, &plan, font, &found, &wanted, &err, &note)) {
		complain(_("%s: %s"), in, err.c_str());
		return 1;
	}
	if (note.faces > 1 && o->anyface) {
		std::string why = note.bitmaps ? _(", for its ") + std::to_string(note.size) +
		    _("-pixel bitmaps") : "";
		complain(_("%s: took face %d of %d, %s%s; --face N takes another"), in, note.face,
		    note.faces, note.name.c_str(), why.c_str());
	}
	if (found == 0) {
		complain(_("%s: holds none of the characters of GB 2312"), in);
		return 1;
	}
	if (!writeout(out, font, sizeof font))
		return 1;
	if (found < wanted) {
		std::string some;
		for (int i = 0; i < note.nmiss; i++)
			some += (i ? ", " : "") + named(plan.uni[note.missing[i]], plan.gb[note.missing[i]]);
		if (wanted - found > note.nmiss)
			some += ", ...";
		complain(_("%s: %d of %d characters missing, left blank: %s"), in, wanted - found,
		    wanted, some.c_str());
	}
	return 0;
}

// --- The command line ---

static void
usage(FILE *f)
{
	fprintf(f, _("usage: %1$s [OPTION]... SOURCE OUTPUT\n"
	    "       %1$s --sheet FONT OUTPUT.png\n"
	    "Builds a 16x16 GB 2312 glyph font (rows 9 to 94, 258,688 bytes) from a\n"
	    "Unifont .hex, BDF, PCF, TrueType or OpenType font (gzipped or not), or from\n"
	    "a raw font of 32-byte glyphs in GB order from row 1.\n"
	    "  --shared-slots=punctuation  row 9's slots show the punctuation of row 1\n"
	    "                              (the default), which the editor draws there\n"
	    "  --shared-slots=box          row 9's slots keep its box drawing\n"
	    "  --blank-unassigned  leave the slots of codes unassigned in GB 2312 blank\n"
	    "                      instead of giving them the glyphs of the codes eight\n"
	    "                      rows earlier, which the editor draws there\n"
	    "  --face N            the face of a font collection (from 0); without it,\n"
	    "                      the first with bitmaps of hanzi at the size, else 0\n"
	    "  --size PX           the pixel size to draw at, or the strike to take\n"
	    "  --sheet             draw the editor's font FONT as a PNG sheet of its\n"
	    "                      rows, to see what it holds\n"), progname);
}

// A whole number from lo to hi, or -1.
static int
number(const char *s, int lo, int hi)
{
	char *end;
	long v;

	if (*s < '0' || *s > '9')
		return -1;
	errno = 0;
	v = strtol(s, &end, 10);
	return *end == 0 && errno == 0 && v >= lo && v <= hi ? (int)v : -1;
}

int
main(int argc, char **argv)
{
	fontopts o{};
	bool drawsheet = false;
	wordsinit(argc > 0 ? argv[0] : 0);

	o.anyface = true;
	int i;

	for (i = 1; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
		const char *a = argv[i];
		if (strcmp(a, "--") == 0) {
			i++;
			break;
		} else if (strcmp(a, "--blank-unassigned") == 0) {
			o.blank = true;
		} else if (strcmp(a, "--shared-slots=punctuation") == 0) {
			o.boxslots = false;
		} else if (strcmp(a, "--shared-slots=box") == 0) {
			o.boxslots = true;
		} else if (strcmp(a, "--sheet") == 0) {
			drawsheet = true;
		} else if ((strcmp(a, "--face") == 0 || strcmp(a, "--size") == 0) && i + 1 < argc) {
			bool face = a[2] == 'f';
			int v = face ? number(argv[i + 1], 0, 65535) : number(argv[i + 1], 4, 256);
			if (v < 0) {
				complain(_("%s wants %s, not %s"), a, face ? _("a face number from 0") :
				    _("a pixel size from 4 to 256"), argv[i + 1]);
				return 2;
			}
			*(face ? &o.face : &o.size) = v;
			o.anyface = o.anyface && !face;
			i++;
		} else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
			usage(stdout);
			return 0;
		} else {
			complain(_("unknown option %s"), a);
			usage(stderr);
			return 2;
		}
	}
	if (argc - i != 2) {
		usage(stderr);
		return 2;
	}
	for (int sig : {SIGINT, SIGTERM, SIGHUP})
		signal(sig, stopped);
	return drawsheet ? sheet(argv[i], argv[i + 1]) : build(argv[i], argv[i + 1], &o);
}
