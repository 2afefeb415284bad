// fontsrc.cpp - the font builder's readers (fontsrc.h).
//
// Sources, told apart by their content, gzipped or not:
//   - a Unifont .hex file ("CODE:BITS" lines), read as a stream;
//   - a raw 16x16 font as the DOS-era Chinese systems stored it: 32-byte
//     glyphs in GB order from row 1, a whole number of 94-glyph rows and
//     nothing else, told by its size;
//   - anything FreeType reads: BDF, PCF, TrueType, OpenType and their
//     collections.  A bitmap font gives its strike of 16 pixels (or the one
//     nearest); an outline font is drawn monochrome and hinted at the size
//     that fills the cell best (the em at 16 pixels for a font of hanzi),
//     and an embedded 16-pixel strike is taken where it has one.
//
// Every glyph is placed on one baseline for the whole font and centred on
// its advance; what falls outside the 16x16 cell is cut.

#include "fonts/fontsrc.h"
#include "words/words.h"
#include "gb/codes.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include FT_FONT_FORMATS_H
#include FT_SIZES_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include "libload/libload.h"

// FreeType is loaded when the first font is drawn, as fontconfig is when
// the first character is looked for among the desktop's fonts, rather than
// at every start of a program that links this (the editor draws from them
// only the characters its font lacks): each call goes through a pointer of
// ft or fc, which libload fills.
#define FTFUNCS(X) \
	X(FT_Activate_Size) X(FT_Done_Face) X(FT_Get_BDF_Property) X(FT_Get_Char_Index) \
	X(FT_Get_Font_Format) X(FT_Init_FreeType) X(FT_Load_Glyph) X(FT_New_Memory_Face) \
	X(FT_New_Size) X(FT_Open_Face) X(FT_Outline_Get_CBox) X(FT_Render_Glyph) \
	X(FT_Select_Charmap) X(FT_Select_Size) X(FT_Set_Charmap) X(FT_Set_Pixel_Sizes) \
	X(FT_New_Face)
#define FCFUNCS(X) \
	X(FcInitLoadConfigAndFonts) X(FcNameParse) X(FcConfigSubstitute) X(FcDefaultSubstitute) \
	X(FcFontSort) X(FcPatternGetString) X(FcPatternGetInteger) X(FcPatternGetCharSet) \
	X(FcCharSetHasChar) X(FcPatternDestroy)
#define LIBPTR(f) decltype(&::f) f;
static struct {
	FTFUNCS(LIBPTR)
} ft;
static struct {
	FCFUNCS(LIBPTR)
} fc;
#undef LIBPTR

enum {
	maxstream = 64 << 20,	// uncompressed bytes read from any source
	maxdim = 512,		// glyph sizes past this are taken as damage
	maxline = 160,		// longest .hex line: 6 digits, colon, 128 digits
	rawmax = rowglyphs * rawrowbytes,
};

static const char notfont[] = N_("not a font that mkfont reads (Unifont .hex, BDF, PCF, "
    "TrueType, OpenType, or a raw font of 16x16 glyphs from GB row 1)");

static bool
fail(std::string *err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

static bool
fail(std::string *err, const char *fmt, ...)
{
	char buf[256];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	*err = buf;
	return false;
}

// --- The plan: which character each slot shows ---

// The character of a code that GB 2312 assigns, from the codec every
// program shares (gb/codes.h), or 0 where it assigns none.  The middle dot
// and the long dash are looked for in their full-width forms (U+30FB,
// U+2015), which a font draws in the width of a GB character.
static uint32_t
gbtounicode(int lead, int trail)
{
	unsigned u = gbtouni((unsigned char)lead, (unsigned char)trail);

	if (u == 0 || unitogb(u) != (unsigned)(lead << 8 | trail))
		return 0;	// a free code, shown as another
	return u == 0x00B7 || u == 0x2014 ? twinof(u) : u;
}

// The editor draws a character of rows 1 to 8 with the slot eight rows on.
// A slot whose own code is unassigned (rows 10 to 15, the free ends of row
// 9) shows the character eight rows earlier unless told to stay blank.
// Row 9's box drawing shares its slots with row 1's punctuation, and which
// of the two they get is a choice; row 8 keeps row 16's hanzi.
bool
makeplan(const fontopts *o, slotplan *p, std::string *err)
{
	if (gbtounicode(0xb0, 0xa1) == 0)
		return fail(err, _("iconv has no EUC-CN: %s"), strerror(ENOENT));
	for (int k = 0; k < nglyphs; k++) {
		int lead = FONTLEAD + k / rowglyphs, trail = GBFIRST + k % rowglyphs;
		uint32_t own = gbtounicode(lead, trail);
		uint32_t early = lead < FONTLEAD + SHAREDROWS ? gbtounicode(lead - SHAREDROWS, trail) : 0;
		int show = lead;
		uint32_t u = own;

		if (lead == FONTLEAD && !o->boxslots && own && early) {
			show = lead - SHAREDROWS;
			u = early;
		} else if (!own && !o->blank && early) {
			show = lead - SHAREDROWS;
			u = early;
		}
		p->uni[k] = u;
		p->gb[k] = u ? (uint16_t)(show << 8 | trail) : 0;
	}
	p->nwanted = 0;
	for (int k = 0; k < nglyphs; k++)
		if (p->uni[k]) {
			p->wanted[p->nwanted] = (uint16_t)k;
			p->bycode[p->nwanted++] = {p->uni[k], k};
		}
	std::sort(p->bycode, p->bycode + p->nwanted);
	return true;
}

// --- Drawing into a cell ---

// Sets the pixels of a w by h bitmap (rows of stride bytes, a bit or, with
// gray, a byte per pixel) whose top-left pixel lands at (x0, y0).
static void
putbits(uint8_t *cell, int x0, int y0, const uint8_t *bits, int stride, int w, int h, bool gray)
{
	for (int r = 0; r < h; r++) {
		int y = y0 + r;
		if (y < 0 || y > 15)
			continue;
		const uint8_t *row = bits + (ptrdiff_t)r * stride;
		for (int c = 0; c < w; c++) {
			int x = x0 + c;
			bool on = gray ? row[c] >= 128 : (row[c / 8] & (0x80 >> (c % 8))) != 0;
			if (on && x >= 0 && x <= 15)
				cell[2 * y + x / 8] |= (uint8_t)(0x80 >> (x % 8));
		}
	}
}

// --- Reading the file ---

// The source, open; data holds it whole when it had to be read whole (a
// raw font, or a compressed font for FreeType).
struct source {
	int fd;
	bool gz;
	off_t size;
	std::vector<uint8_t> data;
};

// Opens without waiting (a named pipe with no writer would block the open)
// and takes regular files only, so that nothing waits for a writer.
static bool
opensource(const char *path, source *s, std::string *err)
{
	struct stat st;
	uint8_t magic[2];

	s->fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (s->fd < 0)
		return fail(err, _("cannot open: %s"), strerror(errno));
	if (fstat(s->fd, &st) != 0)
		return fail(err, _("cannot read: %s"), strerror(errno));
	if (S_ISDIR(st.st_mode))
		return fail(err, _("is a folder, not a font"));
	if (!S_ISREG(st.st_mode))
		return fail(err, _("not a regular file; fonts are read from files"));
	fcntl(s->fd, F_SETFL, fcntl(s->fd, F_GETFL) & ~O_NONBLOCK);
	s->size = st.st_size;
	s->gz = pread(s->fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
	return true;
}

// A zlib reader over the source from its start (plain files read as they
// stand).
static gzFile
gzsource(source *s, std::string *err)
{
	int fd = dup(s->fd);
	gzFile z;

	if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
		if (fd >= 0)
			close(fd);
		fail(err, _("cannot read: %s"), strerror(errno));
		return nullptr;
	}
	z = gzdopen(fd, "rb");
	if (z == nullptr) {
		close(fd);
		fail(err, _("cannot read: out of memory"));
	}
	return z;
}

static bool
gzfailed(gzFile z, std::string *err)
{
	int e;
	const char *m = gzerror(z, &e);

	if (e == Z_OK || e == Z_BUF_ERROR)	// Z_BUF_ERROR: cut short
		return fail(err, _("cannot read: compressed data cut short"));
	return fail(err, _("cannot read: %s"), e == Z_ERRNO ? strerror(errno) : m);
}

// Reads up to limit uncompressed bytes into s->data; *over is set when the
// source holds more.
static bool
readwhole(source *s, size_t limit, bool *over, std::string *err)
{
	gzFile z = gzsource(s, err);
	uint8_t buf[65536];
	int n;

	if (z == nullptr)
		return false;
	*over = false;
	s->data.clear();
	while ((n = gzread(z, buf, sizeof buf)) > 0) {
		if (s->data.size() + n > limit) {
			*over = true;
			break;
		}
		s->data.insert(s->data.end(), buf, buf + n);
	}
	if (n < 0) {
		gzfailed(z, err);
		gzclose(z);
		return false;
	}
	gzclose(z);
	return true;
}

// The first bytes, uncompressed.
static size_t
head(source *s, uint8_t *buf, size_t n)
{
	std::string ignored;
	gzFile z = gzsource(s, &ignored);
	int got;

	if (z == nullptr)
		return 0;
	got = gzread(z, buf, (unsigned)n);
	gzclose(z);
	return got > 0 ? (size_t)got : 0;
}

static int
hexval(int c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// A .hex file starts with a line of 1 to 6 hex digits and a colon.
static bool
lookshex(const uint8_t *b, size_t n)
{
	size_t i = 0;

	while (i < n && i < 7 && hexval(b[i]) >= 0)
		i++;
	return i >= 1 && i <= 6 && i < n && b[i] == ':';
}

// The opening of a font that FreeType reads (BDF, PCF, TrueType and
// OpenType, a collection, Type 1), so that such a font whose size happens
// to be a whole number of rows is not taken as a raw font.
static bool
looksfont(const uint8_t *b, size_t n)
{
	static const struct {
		const char *m;
		size_t n;
	} magic[] = {{"STARTFONT", 9}, {"\1fcp", 4}, {"\0\1\0\0", 4}, {"OTTO", 4},
	    {"true", 4}, {"ttcf", 4}, {"typ1", 4}, {"%!", 2}, {"\x80\x01", 2}};

	for (auto &m : magic)
		if (n >= m.n && memcmp(b, m.m, m.n) == 0)
			return true;
	return false;
}

// --- Unifont .hex: "CODE:BITS", 16 rows of 8, 16, 24 or 32 pixels ---

// One glyph line into every slot that wants its code, marked in got.
static bool
hexline(const char *l, size_t len, size_t ln, const slotplan *p, uint8_t *font, bool *got,
    std::string *err)
{
	const char *colon = (const char *)memchr(l, ':', len);
	uint32_t code = 0;
	uint8_t bits[64];

	if (colon == nullptr || colon == l || colon - l > 6)
		return fail(err, _("line %zu: not a CODE:BITS glyph line"), ln);
	for (const char *q = l; q < colon; q++) {
		int v = hexval((unsigned char)*q);
		if (v < 0)
			return fail(err, _("line %zu: bad code point"), ln);
		code = code << 4 | v;
	}
	size_t nd = len - (colon - l) - 1;
	if (nd != 32 && nd != 64 && nd != 96 && nd != 128)
		return fail(err, _("line %zu: %zu hex digits, not 32, 64, 96 or 128"), ln, nd);
	for (size_t i = 0; i < nd; i += 2) {
		int hi = hexval((unsigned char)colon[1 + i]), lo = hexval((unsigned char)colon[2 + i]);
		if (hi < 0 || lo < 0)
			return fail(err, _("line %zu: bad hex digit"), ln);
		bits[i / 2] = (uint8_t)(hi << 4 | lo);
	}
	int gw = (int)nd / 4;
	auto r = std::equal_range(p->bycode, p->bycode + p->nwanted, slotwant{code, 0});
	for (auto it = r.first; it != r.second; ++it) {
		uint8_t *cell = font + glyphsize * it->slot;
		memset(cell, 0, glyphsize);
		// half-width centred, wide ones cut evenly
		putbits(cell, (16 - gw) / 2, 0, bits, gw / 8, gw, 16, false);
		got[it->slot] = true;
	}
	return true;
}

// Line by line, holding one line at a time.
static bool
readhex(source *s, const slotplan *p, uint8_t *font, bool *got, std::string *err)
{
	char line[maxline + 2];
	size_t ln = 0;
	gzFile z;
	bool ok = true;

	if ((z = gzsource(s, err)) == nullptr)
		return false;
	while (ok && gzgets(z, line, sizeof line) != nullptr) {
		size_t len = strlen(line);
		ln++;
		if (gztell(z) > maxstream) {
			ok = fail(err, _("more than %d MiB, not a font"), maxstream >> 20);
			break;
		}
		bool whole = len > 0 && line[len - 1] == '\n';
		if (!whole && !gzeof(z)) {
			ok = fail(err, _("line %zu: longer than a glyph line"), ln);
			break;
		}
		if (whole)
			len--;
		if (len > 0 && line[len - 1] == '\r')
			len--;
		if (len == 0)
			continue;
		ok = hexline(line, len, ln, p, font, got, err);
	}
	if (ok && !gzeof(z))
		ok = gzfailed(z, err);
	gzclose(z);
	return ok;
}

// --- Raw 16x16 fonts from GB row 1 ---

static bool
israw(size_t n)
{
	return n > 0 && n % rawrowbytes == 0 && n <= rawmax;
}

bool
rawsource(const uint8_t *head, size_t n, size_t size)
{
	return !lookshex(head, n) && israw(size) && !looksfont(head, n);
}

// Each slot shows the planned character where the file holds its row;
// slots without one keep what the file holds for their own code.
static void
readraw(const source *s, const fontopts *o, const slotplan *p, uint8_t *font, bool *got)
{
	size_t rows = s->data.size() / rawrowbytes;

	for (int k = 0; k < nglyphs; k++) {
		int code = p->gb[k];
		if (code == 0 && !o->blank)
			code = (FONTLEAD + k / rowglyphs) << 8 | (GBFIRST + k % rowglyphs);
		size_t row = (size_t)(code >> 8) - GBFIRST, col = (size_t)(code & 0xff) - GBFIRST;
		if (code == 0 || row >= rows)
			continue;
		memcpy(font + glyphsize * k, s->data.data() + (row * rowglyphs + col) * glyphsize,
		    glyphsize);
		got[k] = p->gb[k] != 0;
	}
}

// --- Everything FreeType reads ---

// FreeType reads an uncompressed source through the open descriptor.
static unsigned long
ftread(FT_Stream st, unsigned long off, unsigned char *buf, unsigned long n)
{
	int fd = (int)st->descriptor.value;
	unsigned long done = 0;

	if (n == 0)		// a seek: 0 for success
		return off <= st->size ? 0 : 1;
	while (done < n) {
		ssize_t r = pread(fd, buf + done, n - done, (off_t)(off + done));
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		done += r;
	}
	return done;
}

// The strike or pixel size to draw at.
static bool
ftsize(FT_Face f, const fontopts *o, bool hanzi, int *drawn, std::string *err)
{
	if (FT_IS_SCALABLE(f)) {
		int px = o->size;
		if (px == 0 && hanzi)
			px = 16;
		// Otherwise the largest size whose ascent and descent fit.
		for (int t = 16; px == 0 && t >= 4; t--) {
			if (ft.FT_Set_Pixel_Sizes(f, 0, t) != 0)
				continue;
			long h = (f->size->metrics.ascender - f->size->metrics.descender + 63) >> 6;
			if (h <= 16 || t == 4)
				px = t;
		}
		*drawn = px;
		if (ft.FT_Set_Pixel_Sizes(f, 0, px) != 0)
			return fail(err, _("cannot be drawn at %d pixels"), px);
		return true;
	}
	int best = -1, want = o->size ? o->size : 16;
	for (int i = 0; i < f->num_fixed_sizes; i++) {
		const FT_Bitmap_Size &b = f->available_sizes[i];
		int ppem = (int)((b.y_ppem + 32) >> 6);
		if (b.height == want || ppem == want) {
			best = i;
			break;
		}
		if (o->size == 0 && (best < 0 || abs(b.height - 16) < abs(f->available_sizes[best].height - 16)))
			best = i;
	}
	if (best < 0) {
		std::string sizes;
		for (int i = 0; i < f->num_fixed_sizes; i++)
			sizes += (i ? ", " : "") + std::to_string(f->available_sizes[i].height);
		return fail(err, _("has no strike of %d pixels (it has %s)"), want,
		    sizes.empty() ? _("none") : sizes.c_str());
	}
	*drawn = f->available_sizes[best].height;
	if (ft.FT_Select_Size(f, best) != 0)
		return fail(err, _("cannot select its strike of %d pixels"), f->available_sizes[best].height);
	return true;
}

// Which character map to use and whether its keys are GB codes (a BDF or
// PCF font registered as GB2312.1980) rather than Unicode.
static bool
ftcharmap(FT_Face f, bool *gbkeys, std::string *err)
{
	BDF_PropertyRec reg;
	const char *format = ft.FT_Get_Font_Format(f);

	*gbkeys = false;
	if (format && (strcmp(format, "BDF") == 0 || strcmp(format, "PCF") == 0)) {
		// The registry alone, with or without CHARSET_ENCODING.
		std::string r;
		if (ft.FT_Get_BDF_Property(f, "CHARSET_REGISTRY", &reg) == 0 &&
		    reg.type == BDF_PROPERTY_TYPE_ATOM && reg.u.atom)
			r = reg.u.atom;
		std::string up = r;
		for (auto &c : up)
			c = (char)toupper((unsigned char)c);
		if (up == "GB2312.1980")
			*gbkeys = true;
		else if (!up.empty() && up != "ISO10646")
			return fail(err, _("characters are registered as %s, need ISO10646 or GB2312.1980"),
			    r.c_str());
		if (f->num_charmaps == 0 || ft.FT_Set_Charmap(f, f->charmaps[0]) != 0)
			return fail(err, _("has no character map"));
		return true;
	}
	if (ft.FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0)
		return fail(err, _("has no Unicode character map"));
	return true;
}

// --- Outlines drawn from four times the size ---
//
// An outline drawn straight at 16 pixels, hinted or not, loses strokes:
// two thin strokes that share a row of pixels, or one that straddles two
// rows at half cover each, leave no pixel.  So the outline is drawn
// unhinted at four times the size, and each pixel of the cell is inked
// when its 4x4 block is five eighths covered (at a half, a thin stroke
// that straddles two rows would ink both); then each stroke of the large
// drawing that left no row of pixels with ink over its length is put back
// in the row of its band that it covers most.  A stroke here is a band of
// rows of the large drawing, each with a run of ink of 3 pixels' length or
// more over a common span, no more than 3 pixels thick and at least twice
// as long as thick; vertical strokes likewise, by columns.

enum {
	over = 4,		// the large drawing's scale
	minrun = 3 * over,	// a stroke's least length, in its pixels
	maxthick = 3 * over,	// and its greatest thickness
	maxfit = 32,		// sizes past this are drawn straight
	mincover = 10,		// of a pixel's 16 in the large drawing, to ink it
};

// A drawing, ink or cover, seen by rows or by columns: pixel (x, y) is
// at[y * ys + x * xs], w wide and h high as seen.
struct view {
	uint8_t *at;
	int w, h, xs, ys;
	uint8_t &operator()(int x, int y) const { return at[(ptrdiff_t)y * ys + (ptrdiff_t)x * xs]; }
};

struct band {
	int y0, y1, x0, x1;	// rows y0 to y1, columns [x0, x1)
};

// The strokes of the large drawing, as seen.
static void
strokes(const view &v, std::vector<band> *out)
{
	std::vector<band> open, next;

	out->clear();
	for (int y = 0; y <= v.h; y++) {
		next.clear();
		for (int x = 0; y < v.h && x < v.w;) {
			if (!v(x, y)) {
				x++;
				continue;
			}
			int a = x;
			while (x < v.w && v(x, y))
				x++;
			if (x - a < minrun)
				continue;
			// The run carries on the first open stroke it shares a span with.
			band b = {y, y, a, x};
			for (auto &o : open)
				if (o.y0 >= 0 && std::min(o.x1, x) - std::max(o.x0, a) >= minrun) {
					b = {o.y0, y, std::max(o.x0, a), std::min(o.x1, x)};
					o.y0 = -1;
					break;
				}
			next.push_back(b);
		}
		for (auto &o : open) {
			int thick = o.y1 - o.y0 + 1;
			if (o.y0 >= 0 && thick >= 2 && thick <= maxthick && o.x1 - o.x0 >= 2 * thick)
				out->push_back(o);
		}
		open.swap(next);
	}
}

// Puts back into the cells (as seen, over the same drawing) each stroke
// of the drawing that no row of its band keeps: a row keeps it with ink in
// all but one of the cells whose middle the stroke covers, two at least.
static void
restore(const view &ink, const view &cover, const view &cells)
{
	std::vector<band> found;

	strokes(ink, &found);
	for (auto &b : found) {
		int best = -1, most = -1;
		bool kept = false;
		for (int r = b.y0 / over; r <= b.y1 / over && !kept; r++) {
			int n = 0, inked = 0, sum = 0;
			for (int c = 0; c < cells.w; c++) {
				int mid = over * c + over / 2;
				if (mid < b.x0 || mid >= b.x1)
					continue;
				n++;
				inked += cells(c, r) != 0;
				sum += cover(c, r);
			}
			kept = inked >= std::max(2, n - 1);
			if (sum > most) {
				most = sum;
				best = r;
			}
		}
		for (int c = 0; !kept && c < cells.w; c++) {
			int mid = over * c + over / 2;
			if (mid >= b.x0 && mid < b.x1)
				cells(c, best) = 255;
		}
	}
}

// A glyph to place in the cell: FreeType's bitmap as it drew it, or the
// cells fitted from the large drawing, a byte a pixel.
struct glyphpix {
	const uint8_t *bits;
	int pitch, w, h, left, top, adv;
	bool gray;
	std::vector<uint8_t> own, ink, cover;
};

// Fits the large drawing in f's glyph slot to cells of the cell's size.
static void
fitoutline(const FT_GlyphSlot slot, glyphpix *g)
{
	const FT_Bitmap &b = slot->bitmap;
	int left = slot->bitmap_left, top = slot->bitmap_top;
	int l = left >= 0 ? left / over : -((-left + over - 1) / over);
	int t = top >= 0 ? (top + over - 1) / over : -(-top / over);
	int dx = left - over * l, dy = over * t - top;
	int w = (dx + (int)b.width + over - 1) / over, h = (dy + (int)b.rows + over - 1) / over;
	int wx = over * w, hx = over * h;

	g->ink.assign((size_t)wx * hx, 0);
	g->cover.assign((size_t)w * h, 0);
	g->own.assign((size_t)w * h, 0);
	const uint8_t *row = b.buffer;
	if (b.pitch < 0 && b.rows > 0)
		row += (ptrdiff_t)-b.pitch * (b.rows - 1);
	for (unsigned y = 0; y < b.rows; y++, row += b.pitch)
		for (unsigned x = 0; x < b.width; x++)
			if (row[x] >= 128) {
				g->ink[(size_t)(y + dy) * wx + x + dx] = 1;
				g->cover[(size_t)((y + dy) / over) * w + (x + dx) / over]++;
			}
	for (size_t i = 0; i < g->own.size(); i++)
		g->own[i] = g->cover[i] >= mincover ? 255 : 0;
	restore({g->ink.data(), wx, hx, 1, wx}, {g->cover.data(), w, h, 1, w},
	    {g->own.data(), w, h, 1, w});
	restore({g->ink.data(), hx, wx, wx, 1}, {g->cover.data(), h, w, w, 1},
	    {g->own.data(), h, w, w, 1});
	g->bits = g->own.data();
	g->pitch = g->w = w;
	g->h = h;
	g->left = l;
	g->top = t;
	g->adv = (int)((slot->advance.x + 128) >> 8);	// 26.6 pixels of the large size
	g->gray = true;
}

// --- Drawing with FreeType ---

// The face's sizes: the cell's, and four times it for outlines.
struct ftsizes {
	FT_Size cell, large;	// large is null where outlines are drawn straight
};

// Loads and draws one glyph: a bitmap of the face's strike as it stands,
// an outline from four times the size where there is one; false when it
// cannot be drawn.
static bool
ftdraw(FT_Face f, const ftsizes *z, FT_UInt gi, glyphpix *g)
{
	FT_GlyphSlot s = f->glyph;

	if (z->large && FT_HAS_FIXED_SIZES(f) && ft.FT_Load_Glyph(f, gi, FT_LOAD_DEFAULT) == 0 &&
	    s->format == FT_GLYPH_FORMAT_BITMAP)
		z = nullptr;	// the strike's own
	if (z && z->large) {
		FT_BBox box{};
		bool ok = ft.FT_Activate_Size(z->large) == 0 &&
		    ft.FT_Load_Glyph(f, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
		    s->format == FT_GLYPH_FORMAT_OUTLINE;
		if (ok)
			ft.FT_Outline_Get_CBox(&s->outline, &box);
		// A glyph too large for the cell many times over is damage: said
		// so without drawing it.
		long most = (long)over * maxdim << 6;
		if (ok && (box.xMax - box.xMin > most || box.yMax - box.yMin > most)) {
			ft.FT_Activate_Size(z->cell);
			*g = {};
			g->w = (int)std::min((box.xMax - box.xMin) / (over << 6), 1L << 30);
			g->h = (int)std::min((box.yMax - box.yMin) / (over << 6), 1L << 30);
			return true;
		}
		ok = ok && ft.FT_Render_Glyph(s, FT_RENDER_MODE_NORMAL) == 0 &&
		    s->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
		ft.FT_Activate_Size(z->cell);
		if (ok)
			fitoutline(s, g);
		return ok;
	}
	if (ft.FT_Load_Glyph(f, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
		return false;
	const FT_Bitmap &b = s->bitmap;
	if (b.pixel_mode != FT_PIXEL_MODE_MONO && b.pixel_mode != FT_PIXEL_MODE_GRAY)
		return false;
	g->bits = b.buffer;
	g->pitch = b.pitch;
	if (b.pitch < 0 && b.rows > 0)
		g->bits += (ptrdiff_t)-b.pitch * (b.rows - 1);
	g->w = (int)b.width;
	g->h = (int)b.rows;
	g->left = s->bitmap_left;
	g->top = s->bitmap_top;
	g->adv = (int)(s->advance.x >> 6);
	g->gray = b.pixel_mode == FT_PIXEL_MODE_GRAY;
	return true;
}

// The key of slot k in the face's character map.
static uint32_t
ftkey(const slotplan *p, bool gbkeys, int k)
{
	return gbkeys ? p->gb[k] & 0x7f7f : p->uni[k];
}

// A planned slot and the face's glyph for it.
struct ftglyph {
	int slot;
	FT_UInt gi;
};

// The planned slots that the face has a glyph for, in slot order, into
// out (nglyphs long); how many.  A lookup for every slot of the plan,
// whatever the face holds.
static int
ftlookup(FT_Face f, const slotplan *p, bool gbkeys, ftglyph *out)
{
	int n = 0;

	for (int i = 0; i < p->nwanted; i++) {
		int k = p->wanted[i];
		FT_UInt gi = ft.FT_Get_Char_Index(f, ftkey(p, gbkeys, k));
		out[n] = {k, gi};
		n += gi != 0;
	}
	return n;
}

// Widens [bottom, top) to the ink of glyph gi, when it draws.
static void
ftextent(FT_Face f, const ftsizes *z, FT_UInt gi, int *top, int *bottom)
{
	glyphpix g;

	if (gi == 0 || !ftdraw(f, z, gi, &g) || g.h == 0)
		return;
	*top = std::max(*top, g.top);
	*bottom = std::min(*bottom, g.top - g.h);
}

// The baseline's row in the cell.  A font of hanzi puts them in the middle
// of the cell: an outline font a few glyphs that fill the em (国田中口目),
// a bitmap font all of its hanzi when they fit in 16 rows (a font's stated
// ascent and descent may exceed its cell and cut a row off every glyph).
// Other fonts put their ascent and descent there, as a bitmap font's cell
// is laid out.
static int
ftbaseline(FT_Face f, const ftsizes *z, bool hanzi, const ftglyph *g, int n)
{
	int top = -1000, bottom = 1000;

	if (hanzi && FT_IS_SCALABLE(f)) {
		for (uint32_t c : {0x56FDu, 0x7530u, 0x4E2Du, 0x53E3u, 0x76EEu})
			ftextent(f, z, ft.FT_Get_Char_Index(f, c), &top, &bottom);
	} else if (hanzi) {
		for (int i = 0; i < n; i++)
			if (g[i].slot >= rowglyphs * (0xb0 - FONTLEAD) && g[i].slot < rowglyphs * (0xf8 - FONTLEAD))
				ftextent(f, z, g[i].gi, &top, &bottom);
	}
	if (top > bottom && top - bottom <= 16)
		return (16 - (top - bottom)) / 2 + top;
	int ascent = (int)((f->size->metrics.ascender + 32) >> 6);
	int descent = (int)((-f->size->metrics.descender + 32) >> 6);
	return (16 - (ascent + descent)) / 2 + ascent;
}

// Draws every planned slot that the face holds, marking them in got.
static bool
ftslots(FT_Face f, const fontopts *o, const slotplan *p, uint8_t *font, bool *got,
    std::string *err)
{
	bool gbkeys;
	ftglyph held[nglyphs] = {};
	ftsizes z = {nullptr, nullptr};
	int px = 16;

	if (!ftcharmap(f, &gbkeys, err))
		return false;
	bool hanzi = ft.FT_Get_Char_Index(f, gbkeys ? 0x523B : 0x4E00) != 0;	// 一
	if (!ftsize(f, o, hanzi, &px, err))
		return false;
	z.cell = f->size;
	if (FT_IS_SCALABLE(f) && px <= maxfit && ft.FT_New_Size(f, &z.large) == 0) {
		if (ft.FT_Activate_Size(z.large) != 0 || ft.FT_Set_Pixel_Sizes(f, 0, over * px) != 0)
			z.large = nullptr;	// FT_Done_Face frees it
		ft.FT_Activate_Size(z.cell);
	}
	int n = ftlookup(f, p, gbkeys, held);
	int base = ftbaseline(f, &z, hanzi, held, n);
	glyphpix g;
	for (int i = 0; i < n; i++) {
		int k = held[i].slot;
		if (!ftdraw(f, &z, held[i].gi, &g))
			continue;
		if (g.w > maxdim || g.h > maxdim)
			return fail(err, _("glyph of %s%04X is %dx%d pixels, taken as damage"),
			    gbkeys ? "GB " : "U+", ftkey(p, gbkeys, k), g.w, g.h);
		int adv = g.adv > 0 ? g.adv : g.w;
		got[k] = true;
		if (g.bits == nullptr)	// a blank glyph, as a damaged font may give
			continue;
		putbits(font + glyphsize * k, (16 - adv) / 2 + g.left, base - g.top, g.bits, g.pitch,
		    g.w, g.h, g.gray);
	}
	return true;
}

// FreeType, loaded and started on the first source that needs it and kept
// for the rest: starting it sets up every module it has, which costs more
// than reading a small font.  Every face is closed after its source.
static FT_Library
ftlibrary(std::string *err)
{
	static FT_Library lib;
	static void *so;
	static const libsym syms[] = {
#define FTSYM(f) LIBSYM(ft, "", f)
		FTFUNCS(FTSYM)
#undef FTSYM
	};
	char why[300];

	if (lib != nullptr)
		return lib;
	if (libload(&so, "libfreetype.so.6", syms, sizeof syms / sizeof *syms, _("cannot load FreeType: %s"),
		_("FreeType lacks %s"), why, sizeof why) != 0) {
		fail(err, "%s", why);
		return nullptr;
	}
	if (ft.FT_Init_FreeType(&lib) != 0) {
		lib = nullptr;
		fail(err, _("cannot start FreeType"));
	}
	return lib;
}

// Whether face f has a strike of the size asked for (16 pixels unless
// told) and hanzi in it.
static bool
ftstrike(FT_Face f, const fontopts *o)
{
	int want = o->size ? o->size : 16;

	if (ft.FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0 || ft.FT_Get_Char_Index(f, 0x4E00) == 0)
		return false;
	for (int i = 0; i < f->num_fixed_sizes; i++)
		if (f->available_sizes[i].height == want || (f->available_sizes[i].y_ppem + 32) >> 6 == want)
			return true;
	return false;
}

static bool
readft(source *s, const fontopts *o, const slotplan *p, uint8_t *font, bool *got,
    fontnote *note, std::string *err)
{
	FT_Library lib = ftlibrary(err);
	FT_StreamRec st{};
	FT_Open_Args args{};

	if (lib == nullptr)
		return false;
	if (!s->gz) {
		st.descriptor.value = s->fd;
		st.size = (unsigned long)s->size;
		st.read = ftread;
		args.flags = FT_OPEN_STREAM;
		args.stream = &st;
	}
	auto open = [&](long i, FT_Face *f) {
		return s->gz ? ft.FT_New_Memory_Face(lib, s->data.data(), (FT_Long)s->data.size(), i, f)
		    : ft.FT_Open_Face(lib, &args, i, f);
	};
	FT_Face f = nullptr;
	long face = o->anyface ? 0 : o->face;
	FT_Error e = open(face, &f);
	if (e == FT_Err_Invalid_Argument && face > 0) {
		FT_Face first;
		long n = 1;
		if (open(0, &first) == 0) {
			n = first->num_faces;
			ft.FT_Done_Face(first);
		}
		return fail(err, _("has no face %ld (it has %ld, from 0)"), face, n);
	}
	if (e != 0)
		return fail(err, "%s", _(notfont));
	note->faces = (int)f->num_faces;
	note->bitmaps = ftstrike(f, o);
	// Without a face asked for, the first of a collection's faces that
	// has bitmaps at the size is drawn rather than its first.
	for (long i = 1; o->anyface && !note->bitmaps && i < f->num_faces && i < 64; i++) {
		FT_Face g;
		if (open(i, &g) != 0)
			continue;
		if (ftstrike(g, o)) {
			ft.FT_Done_Face(f);
			f = g;
			face = i;
			note->bitmaps = true;
		} else {
			ft.FT_Done_Face(g);
		}
	}
	note->face = (int)face;
	note->name = std::string(f->family_name ? f->family_name : "") +
	    (f->style_name ? std::string(" ") + f->style_name : "");
	bool ok = ftslots(f, o, p, font, got, err);
	ft.FT_Done_Face(f);
	return ok;
}

bool
readsource(const char *path, const fontopts *o, const slotplan *p, uint8_t *font, int *found,
    int *wanted, std::string *err, fontnote *note)
{
	static bool got[nglyphs];
	fontnote ignored;
	source s{};
	uint8_t b[16];
	size_t n;
	bool ok;

	if (note == nullptr)
		note = &ignored;
	*note = {0, 1, false, o->size ? o->size : 16, "", {}, 0};
	memset(font, 0, fontlen);
	memset(got, 0, sizeof got);
	*found = 0;
	*wanted = p->nwanted;
	if (!opensource(path, &s, err)) {
		if (s.fd >= 0)
			close(s.fd);
		return false;
	}
	n = head(&s, b, sizeof b);
	if (lookshex(b, n)) {
		ok = readhex(&s, p, font, got, err);
	} else {
		bool over = false;
		ok = true;
		// Only a font's opening earns more than a raw font's room.
		size_t limit = looksfont(b, n) ? maxstream : rawmax;
		if (s.gz)
			ok = readwhole(&s, limit, &over, err);
		else if (rawsource(b, n, (size_t)s.size))
			ok = readwhole(&s, rawmax, &over, err);
		if (ok && over && limit == rawmax)
			ok = fail(err, "%s", _(notfont));
		else if (ok && over)
			ok = fail(err, _("more than %d MiB uncompressed, not a font"), maxstream >> 20);
		else if (ok && rawsource(b, n, s.data.size()))
			readraw(&s, o, p, font, got);
		else if (ok)
			ok = readft(&s, o, p, font, got, note, err);
	}
	close(s.fd);
	for (int i = 0; i < p->nwanted; i++) {
		int k = p->wanted[i];
		if (got[k])
			(*found)++;
		else if (note->nmiss < nmissing)
			note->missing[note->nmiss++] = k;
	}
	return ok;
}

// --- The desktop's glyph for one character ---
//
// For the characters the editor's font cannot hold: fontconfig's fonts
// for Chinese text, in the order it falls back on them (sorted once; the
// first of them that has a character is the one fontconfig matches for
// it), each face drawn as mkfont draws it, its 16-pixel strike first.  The
// faces stay open for the run.

struct deskface {
	std::string file;
	int index;
	FT_Face f;		// null when it cannot be drawn
	ftsizes z;
	int base;
	bool gbkeys;
};

static FT_UInt
deskkey(const deskface *d, uint32_t u)
{
	if (!d->gbkeys)
		return ft.FT_Get_Char_Index(d->f, u);
	unsigned gb = unitogb(u);
	return gb ? ft.FT_Get_Char_Index(d->f, gb & 0x7f7f) : 0;
}

static deskface *
deskopen(FT_Library lib, const char *file, int index)
{
	// Kept in static memory for the run, where the leak checker sees
	// them; faces past the room are not drawn from.
	enum { room = 64 };
	static deskface open[room];
	static int nopen;
	std::string ignored;
	fontopts o{};
	int px = 16;

	for (int i = 0; i < nopen; i++)
		if (open[i].index == index && open[i].file == file)
			return open[i].f ? &open[i] : nullptr;
	if (nopen == room)
		return nullptr;
	deskface *d = &open[nopen++];
	*d = {file, index, nullptr, {nullptr, nullptr}, 0, false};
	FT_Face f;
	if (ft.FT_New_Face(lib, file, index, &f) != 0)
		return nullptr;
	bool hanzi = false;
	if (!ftcharmap(f, &d->gbkeys, &ignored) ||
	    !ftsize(f, &o, hanzi = ft.FT_Get_Char_Index(f, d->gbkeys ? 0x523B : 0x4E00) != 0, &px, &ignored)) {
		ft.FT_Done_Face(f);
		return nullptr;
	}
	d->f = f;
	d->z.cell = f->size;
	if (FT_IS_SCALABLE(f) && px <= maxfit && ft.FT_New_Size(f, &d->z.large) == 0) {
		if (ft.FT_Activate_Size(d->z.large) != 0 || ft.FT_Set_Pixel_Sizes(f, 0, over * px) != 0)
			d->z.large = nullptr;
		ft.FT_Activate_Size(d->z.cell);
	}
	// A bitmap font of hanzi is placed by a few of them, as a scalable
	// one is.
	ftglyph some[5];
	int n = 0;
	for (uint32_t c : {0x56FDu, 0x7530u, 0x4E2Du, 0x53E3u, 0x76EEu})
		if (FT_UInt gi = deskkey(d, c))
			some[n++] = {rowglyphs * (0xb0 - FONTLEAD), gi};
	d->base = ftbaseline(f, &d->z, hanzi, some, n);
	return d;
}

// The face of a collection that has a strike of hanzi at 16 pixels, as
// mkfont takes it when no face is asked for, or null when it has none or
// it is the face given.
static deskface *
deskstrike(FT_Library lib, const char *file, int index)
{
	enum { room = 64 };
	static struct {
		std::string file;
		int face;
	} seen[room];
	static int nseen;
	int face = -1, i = 0;

	while (i < nseen && seen[i].file != file)
		i++;
	if (i < nseen) {
		face = seen[i].face;
	} else {
		FT_Face f;
		fontopts o{};
		if (ft.FT_New_Face(lib, file, 0, &f) == 0) {
			for (long j = 0; j < f->num_faces && j < 64 && face < 0; j++) {
				FT_Face g = f;
				if (j > 0 && ft.FT_New_Face(lib, file, j, &g) != 0)
					continue;
				if (f->num_faces > 1 && ftstrike(g, &o))
					face = (int)j;
				if (j > 0)
					ft.FT_Done_Face(g);
			}
			ft.FT_Done_Face(f);
		}
		if (nseen < room)
			seen[nseen++] = {file, face};
	}
	return face >= 0 && face != index ? deskopen(lib, file, face) : nullptr;
}

int
deskcell(uint32_t u, uint8_t *cell, std::string *err)
{
	static FcFontSet *sorted;
	static bool tried;
	static void *so;
	static const libsym syms[] = {
#define FCSYM(f) LIBSYM(fc, "", f)
		FCFUNCS(FCSYM)
#undef FCSYM
	};
	char why[300];

	FT_Library lib = ftlibrary(err);
	if (lib == nullptr)
		return -1;
	if (!tried) {
		tried = true;
		if (libload(&so, "libfontconfig.so.1", syms, sizeof syms / sizeof *syms,
			_("cannot load fontconfig: %s"), _("fontconfig lacks %s"), why, sizeof why) != 0) {
			fail(err, "%s", why);
			return -1;
		}
		static FcConfig *cfg;
		cfg = fc.FcInitLoadConfigAndFonts();
		FcPattern *pat = fc.FcNameParse((const FcChar8 *)":lang=zh-cn");
		FcResult res;
		if (cfg && pat) {
			fc.FcConfigSubstitute(cfg, pat, FcMatchPattern);
			fc.FcDefaultSubstitute(pat);
			sorted = fc.FcFontSort(cfg, pat, FcTrue, nullptr, &res);
		}
		if (pat)
			fc.FcPatternDestroy(pat);
	}
	if (sorted == nullptr) {
		fail(err, _("fontconfig finds no fonts"));
		return -1;
	}
	memset(cell, 0, glyphsize);
	for (int i = 0; i < sorted->nfont; i++) {
		FcCharSet *cs;
		FcChar8 *file;
		int index = 0;
		FcPattern *p = sorted->fonts[i];
		if (fc.FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !fc.FcCharSetHasChar(cs, u) ||
		    fc.FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
			continue;
		fc.FcPatternGetInteger(p, FC_INDEX, 0, &index);
		// The collection's 16-pixel bitmaps first, then the face itself.
		deskface *faces[2] = {deskstrike(lib, (const char *)file, index),
		    deskopen(lib, (const char *)file, index)};
		for (deskface *d : faces) {
			FT_UInt gi = d ? deskkey(d, u) : 0;
			glyphpix g;
			if (gi == 0 || !ftdraw(d->f, &d->z, gi, &g) || g.w > maxdim || g.h > maxdim)
				continue;	// a colour font, say: the next one that has it
			if (g.bits != nullptr) {
				int adv = g.adv > 0 ? g.adv : g.w;
				putbits(cell, (16 - adv) / 2 + g.left, d->base - g.top, g.bits, g.pitch, g.w, g.h, g.gray);
			}
			return 1;
		}
	}
	return 0;
}
