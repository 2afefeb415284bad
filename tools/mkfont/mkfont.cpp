// mkfont: builds the editor's glyph font from a bitmap font of the desktop.
//
// The output is 8,084 glyphs of 32 bytes, one for every code of GB 2312
// rows 9 to 94 (lead byte 0xA9 + i / 94, trail byte 0xA1 + i % 94), each
// 16 rows of 2 bytes, top row first, most significant bit leftmost.
//
// Sources: a Unifont .hex file, a BDF font or a PCF font, any of them
// gzipped or not; which one is told by the content, not the name.  Every
// slot's GB code is mapped to Unicode with iconv (EUC-CN), so the source
// must be Unicode-encoded (a BDF or PCF font registered as GB2312.1980 is
// read by its GB codes directly).
//
// The editor draws a character of GB rows 1 to 8 with the slot eight rows
// further on.  A slot whose own code GB 2312 leaves unassigned therefore
// carries, by default, the glyph of the character eight rows earlier, so
// that a text holding it shows what it says: all of rows 10 to 15 (rows 2
// to 7: full-width digits and letters, kana, Greek, Cyrillic) and the free
// ends of row 9 (the ideographic comma and full stop, and the geometric
// shapes, arrows and geta mark that close row 1).  The rest of row 1 and
// all of row 8 share their slots with real characters of rows 9 and 16
// (box drawing, the first hanzi), which keep them.

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

enum {
	nglyphs = 8084,
	glyphsize = 32,
	fontbytes = nglyphs * glyphsize,
	maxsource = 256 << 20,	// larger than any real bitmap font
	maxdim = 512,		// glyph sizes past this are taken as damage
};

// One glyph of the source, normalised: rows of `stride` bytes, most
// significant bit leftmost, placed with its top-left pixel at (x, y) of the
// 16x16 cell (either may be negative; what falls outside is cut).
struct glyph {
	int w, h, x, y, stride;
	std::vector<uint8_t> bits;
};

struct source {
	const char *name;
	std::vector<uint8_t> data;
	bool gbcodes;		// keys are GB codes (0x3021..) rather than Unicode
	std::unordered_map<uint32_t, int> want;	// key -> slot count wanting it
	std::unordered_map<uint32_t, glyph> got;
	std::string err;
};

static bool
fail(source *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

static bool
fail(source *s, const char *fmt, ...)
{
	char buf[256];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	if (s->err.empty())
		s->err = buf;
	return false;
}

// Reads the whole file; zlib reads a plain file as it stands.
static bool
loadfile(source *s)
{
	gzFile f;
	uint8_t buf[65536];
	int n;

	f = gzopen(s->name, "rb");
	if (f == nullptr)
		return fail(s, "cannot open: %s", strerror(errno ? errno : ENOENT));
	while ((n = gzread(f, buf, sizeof buf)) > 0) {
		if (s->data.size() + n > maxsource) {
			gzclose(f);
			return fail(s, "larger than %d MiB, not a bitmap font", maxsource >> 20);
		}
		s->data.insert(s->data.end(), buf, buf + n);
	}
	if (n < 0) {
		int e;
		const char *m = gzerror(f, &e);
		std::string msg = e == Z_ERRNO ? strerror(errno) : m;
		gzclose(f);
		return fail(s, "cannot read: %s", msg.c_str());
	}
	gzclose(f);
	return true;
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

// Splits the data into lines, dropping a CR before each line feed.
static std::vector<std::string>
splitlines(const std::vector<uint8_t> &d)
{
	std::vector<std::string> lines;
	size_t i = 0, j;

	while (i < d.size()) {
		for (j = i; j < d.size() && d[j] != '\n'; j++)
			;
		size_t e = j;
		if (e > i && d[e - 1] == '\r')
			e--;
		lines.emplace_back((const char *)d.data() + i, e - i);
		i = j + 1;
	}
	return lines;
}

// --- Unifont .hex: "CODE:BITS", 16 rows of 8, 16, 24 or 32 pixels ---

static bool
readhex(source *s)
{
	std::vector<std::string> lines = splitlines(s->data);

	for (size_t ln = 0; ln < lines.size(); ln++) {
		const std::string &l = lines[ln];
		size_t colon = l.find(':');
		uint32_t code = 0;

		if (l.empty())
			continue;
		if (colon == std::string::npos || colon < 1 || colon > 6)
			return fail(s, "line %zu: not a CODE:BITS glyph line", ln + 1);
		for (size_t i = 0; i < colon; i++) {
			int v = hexval(l[i]);
			if (v < 0)
				return fail(s, "line %zu: bad code point", ln + 1);
			code = code << 4 | v;
		}
		size_t nd = l.size() - colon - 1;
		if (nd != 32 && nd != 64 && nd != 96 && nd != 128)
			return fail(s, "line %zu: %zu hex digits, not 32, 64, 96 or 128", ln + 1, nd);
		glyph g;
		g.w = (int)nd / 4;
		g.h = 16;
		g.stride = g.w / 8;
		g.x = (16 - g.w) / 2;	// half-width centred, wide ones cut evenly
		g.y = 0;
		for (size_t i = 0; i < nd; i += 2) {
			int hi = hexval(l[colon + 1 + i]), lo = hexval(l[colon + 2 + i]);
			if (hi < 0 || lo < 0)
				return fail(s, "line %zu: bad hex digit", ln + 1);
			g.bits.push_back((uint8_t)(hi << 4 | lo));
		}
		if (s->want.count(code))
			s->got[code] = std::move(g);
	}
	return true;
}

// Places a glyph drawn in a box of `adv` by `cellh` pixels, `ascent` of
// them above the baseline, into the 16x16 cell, centred both ways.
// xoff, yoff and h are the glyph's bounding box as BDF gives it.
static void
placebox(glyph *g, int adv, int ascent, int cellh, int xoff, int yoff)
{
	if (adv <= 0)
		adv = g->w;
	g->x = (16 - adv) / 2 + xoff;
	g->y = (16 - cellh) / 2 + ascent - (yoff + g->h);
}

static bool
isregistry(std::string r, const char *name)
{
	for (auto &c : r)
		c = (char)toupper((unsigned char)c);
	return r == name;
}

// Sets gbcodes from the font's CHARSET_REGISTRY, when it names one.
static bool
setregistry(source *s, const std::string &reg)
{
	if (reg.empty() || isregistry(reg, "ISO10646"))
		s->gbcodes = false;
	else if (isregistry(reg, "GB2312.1980"))
		s->gbcodes = true;
	else
		return fail(s, "characters are registered as %s, need ISO10646 or GB2312.1980",
		    reg.c_str());
	return true;
}

// --- BDF ---

static bool
readbdf(source *s)
{
	std::vector<std::string> lines = splitlines(s->data);
	int ascent = -1, descent = -1;
	int bbh = -1, bbyoff = 0;
	bool bbx = false, ended = false;
	std::string reg;
	struct pending {
		int code, dw, w, h, xoff, yoff;
		size_t line;
		glyph g;
	};
	std::vector<pending> chars;
	pending c{};
	int state = 0;		// 0 header, 1 in STARTCHAR, 2 in BITMAP
	int row = 0;

	for (size_t ln = 0; ln < lines.size(); ln++) {
		const char *l = lines[ln].c_str();
		char kw[64] = "";
		int a, b, cc, d;

		while (*l == ' ' || *l == '\t')
			l++;
		if (ln == 0 && strncmp(l, "STARTFONT", 9) != 0)
			return fail(s, "line 1: not STARTFONT");
		if (*l == 0)
			continue;
		if (state == 2) {
			if (strncmp(l, "ENDCHAR", 7) == 0) {
				if (row != c.h)
					return fail(s, "line %zu: %d bitmap rows, BBX says %d",
					    ln + 1, row, c.h);
				state = 0;
				chars.push_back(std::move(c));
				continue;
			}
			if (row >= c.h)
				return fail(s, "line %zu: more bitmap rows than BBX says", ln + 1);
			for (int i = 0; l[i] && i / 2 < c.g.stride; i++) {
				int v = hexval(l[i]);
				if (v < 0)
					return fail(s, "line %zu: bad hex digit in bitmap", ln + 1);
				c.g.bits[row * c.g.stride + i / 2] |= (uint8_t)(v << (i % 2 ? 0 : 4));
			}
			row++;
			continue;
		}
		sscanf(l, "%63s", kw);
		if (strcmp(kw, "COMMENT") == 0) {
			continue;
		} else if (strcmp(kw, "FONT_ASCENT") == 0) {
			if (sscanf(l + 11, "%d", &ascent) != 1 || ascent < -maxdim || ascent > maxdim)
				return fail(s, "line %zu: bad FONT_ASCENT", ln + 1);
		} else if (strcmp(kw, "FONT_DESCENT") == 0) {
			if (sscanf(l + 12, "%d", &descent) != 1 || descent < -maxdim || descent > maxdim)
				return fail(s, "line %zu: bad FONT_DESCENT", ln + 1);
		} else if (strcmp(kw, "CHARSET_REGISTRY") == 0) {
			const char *q = strchr(l, '"');
			const char *e = q ? strchr(q + 1, '"') : nullptr;
			if (e == nullptr)
				return fail(s, "line %zu: bad CHARSET_REGISTRY", ln + 1);
			reg.assign(q + 1, e - q - 1);
		} else if (strcmp(kw, "FONTBOUNDINGBOX") == 0) {
			if (sscanf(l + 15, "%d %d %d %d", &a, &b, &cc, &d) != 4 ||
			    b < 0 || b > maxdim || d < -maxdim || d > maxdim)
				return fail(s, "line %zu: bad FONTBOUNDINGBOX", ln + 1);
			bbh = b;
			bbyoff = d;
		} else if (strcmp(kw, "STARTCHAR") == 0) {
			if (state != 0)
				return fail(s, "line %zu: STARTCHAR inside a character", ln + 1);
			c = pending{};
			c.code = -1;
			c.line = ln + 1;
			state = 1;
			bbx = false;
		} else if (state == 1 && strcmp(kw, "ENCODING") == 0) {
			if (sscanf(l + 8, "%d", &c.code) != 1)
				return fail(s, "line %zu: bad ENCODING", ln + 1);
		} else if (state == 1 && strcmp(kw, "DWIDTH") == 0) {
			if (sscanf(l + 6, "%d", &c.dw) != 1 || c.dw < -maxdim || c.dw > maxdim)
				return fail(s, "line %zu: bad DWIDTH", ln + 1);
		} else if (state == 1 && strcmp(kw, "BBX") == 0) {
			if (sscanf(l + 3, "%d %d %d %d", &c.w, &c.h, &c.xoff, &c.yoff) != 4 ||
			    c.w < 0 || c.w > maxdim || c.h < 0 || c.h > maxdim ||
			    c.xoff < -maxdim || c.xoff > maxdim || c.yoff < -maxdim || c.yoff > maxdim)
				return fail(s, "line %zu: bad BBX", ln + 1);
			bbx = true;
		} else if (state == 1 && strcmp(kw, "BITMAP") == 0) {
			if (!bbx)
				return fail(s, "line %zu: BITMAP without BBX", ln + 1);
			c.g.w = c.w;
			c.g.h = c.h;
			c.g.stride = (c.w + 7) / 8;
			c.g.bits.assign((size_t)c.g.stride * c.h, 0);
			row = 0;
			state = 2;
		} else if (state == 1 && strcmp(kw, "ENDCHAR") == 0) {
			return fail(s, "line %zu: ENDCHAR without BITMAP", ln + 1);
		} else if (strcmp(kw, "ENDFONT") == 0) {
			if (state != 0)
				return fail(s, "line %zu: ENDFONT inside a character", ln + 1);
			ended = true;
			break;
		}
	}
	if (state != 0)
		return fail(s, "ends inside the character begun on line %zu", c.line);
	if (!ended)
		return fail(s, "ends without ENDFONT");
	if (ascent < 0 || descent < 0) {
		if (bbh < 0)
			return fail(s, "neither FONT_ASCENT and FONT_DESCENT nor FONTBOUNDINGBOX");
		ascent = bbh + bbyoff;
		descent = -bbyoff;
	}
	if (!setregistry(s, reg))
		return false;
	for (auto &p : chars) {
		if (p.code < 0 || !s->want.count((uint32_t)p.code))
			continue;
		placebox(&p.g, p.dw, ascent, ascent + descent, p.xoff, p.yoff);
		s->got[(uint32_t)p.code] = std::move(p.g);
	}
	return true;
}

// --- PCF, the X server's compiled form ---

enum {
	pcfproperties = 1 << 0,
	pcfaccelerators = 1 << 1,
	pcfmetrics = 1 << 2,
	pcfbitmaps = 1 << 3,
	pcfencodings = 1 << 5,
	pcfbdfaccel = 1 << 8,
	pcfcompressed = 0x100,	// metrics in 5 bytes
	pcfmsbyte = 1 << 2,
	pcfmsbit = 1 << 3,
};

// A bounds-checked reader over one table; any read past the end clears ok.
struct rd {
	const uint8_t *p;
	size_t n, at;
	bool be, ok;

	uint32_t
	get(int k)
	{
		uint32_t v = 0;
		if (at > n || n - at < (size_t)k) {
			ok = false;
			at = n;
			return 0;
		}
		for (int i = 0; i < k; i++)
			v |= (uint32_t)p[at + i] << (be ? 8 * (k - 1 - i) : 8 * i);
		at += k;
		return v;
	}
	int32_t i32() { return (int32_t)get(4); }
	int16_t i16() { return (int16_t)get(2); }
	uint8_t u8() { return (uint8_t)get(1); }
};

struct pcftable {
	uint32_t type, format, size, offset;
};

// Opens a table: checks that it lies in the file, reads its format word
// (always least significant byte first) and sets the byte order from it.
static bool
pcfopen(source *s, const pcftable &t, rd *r, uint32_t *format)
{
	size_t len = t.size;

	// Some fonts as shipped end a few bytes short of their last table's
	// stated size; what is read of it is checked as it is read.
	if (t.offset > s->data.size())
		return fail(s, "PCF table %#x lies outside the file", t.type);
	if (s->data.size() - t.offset < len)
		len = s->data.size() - t.offset;
	*r = rd{s->data.data() + t.offset, len, 0, false, true};
	*format = r->get(4);
	if (!r->ok)
		return fail(s, "PCF table %#x lies outside the file", t.type);
	r->be = (*format & pcfmsbyte) != 0;
	return true;
}

struct pcfmetric {
	int lsb, rsb, width, ascent, descent;
};

static bool
readpcf(source *s)
{
	rd h{s->data.data(), s->data.size(), 4, false, true};
	int32_t ntables = h.i32();
	std::unordered_map<uint32_t, pcftable> tables;
	uint32_t fmt;
	rd r;
	int ascent = -1, descent = -1;
	std::string reg;

	if (!h.ok || ntables < 0 || ntables > 64)
		return fail(s, "bad PCF table count");
	for (int i = 0; i < ntables; i++) {
		pcftable t;
		t.type = h.get(4);
		t.format = h.get(4);
		t.size = h.get(4);
		t.offset = h.get(4);
		if (!h.ok)
			return fail(s, "PCF table directory cut short");
		tables.emplace(t.type, t);
	}
	for (uint32_t need : {pcfmetrics, pcfbitmaps, pcfencodings})
		if (!tables.count(need))
			return fail(s, "PCF font lacks table %#x", need);

	if (tables.count(pcfproperties)) {
		if (!pcfopen(s, tables[pcfproperties], &r, &fmt))
			return false;
		int32_t np = r.i32();
		if (!r.ok || np < 0 || np > 10000)
			return fail(s, "bad PCF property count");
		struct prop {
			int32_t name, value;
			bool str;
		};
		std::vector<prop> props;
		for (int i = 0; i < np; i++) {
			prop p;
			p.name = r.i32();
			p.str = r.u8() != 0;
			p.value = r.i32();
			props.push_back(p);
		}
		if (np & 3)
			r.at += 4 - (np & 3);
		int32_t ssize = r.i32();
		if (!r.ok || ssize < 0 || r.n - r.at < (size_t)ssize)
			return fail(s, "PCF property strings cut short");
		const char *pool = (const char *)r.p + r.at;
		auto str = [&](int32_t off) -> std::string {
			if (off < 0 || off >= ssize)
				return "";
			return std::string(pool + off, strnlen(pool + off, ssize - off));
		};
		for (auto &p : props) {
			std::string name = str(p.name);
			if (name == "FONT_ASCENT" && !p.str)
				ascent = p.value;
			else if (name == "FONT_DESCENT" && !p.str)
				descent = p.value;
			else if (name == "CHARSET_REGISTRY" && p.str)
				reg = str(p.value);
		}
	}
	if (ascent < 0 || descent < 0 || ascent > maxdim || descent > maxdim) {
		uint32_t t = tables.count(pcfbdfaccel) ? pcfbdfaccel : pcfaccelerators;
		if (!tables.count(t))
			return fail(s, "PCF font gives no ascent and descent");
		if (!pcfopen(s, tables[t], &r, &fmt))
			return false;
		r.at += 8;
		ascent = r.i32();
		descent = r.i32();
		if (!r.ok || ascent < 0 || descent < 0 || ascent > maxdim || descent > maxdim)
			return fail(s, "bad PCF ascent and descent");
	}
	if (!setregistry(s, reg))
		return false;

	// Metrics.
	if (!pcfopen(s, tables[pcfmetrics], &r, &fmt))
		return false;
	std::vector<pcfmetric> metrics;
	bool compressed = (fmt & 0xffffff00) == pcfcompressed;
	int32_t nm = compressed ? (uint16_t)r.i16() : r.i32();
	if (!r.ok || nm < 0 || nm > 1 << 21)
		return fail(s, "bad PCF metrics count");
	for (int i = 0; i < nm && r.ok; i++) {
		pcfmetric m;
		if (compressed) {
			m.lsb = r.u8() - 0x80;
			m.rsb = r.u8() - 0x80;
			m.width = r.u8() - 0x80;
			m.ascent = r.u8() - 0x80;
			m.descent = r.u8() - 0x80;
		} else {
			m.lsb = r.i16();
			m.rsb = r.i16();
			m.width = r.i16();
			m.ascent = r.i16();
			m.descent = r.i16();
			r.i16();
		}
		metrics.push_back(m);
	}
	if (!r.ok)
		return fail(s, "PCF metrics cut short");

	// Bitmaps.
	rd b;
	uint32_t bfmt;
	if (!pcfopen(s, tables[pcfbitmaps], &b, &bfmt))
		return false;
	int32_t nb = b.i32();
	if (!b.ok || nb != nm)
		return fail(s, "PCF bitmap count %d differs from metrics count %d", nb, nm);
	std::vector<uint32_t> offsets;
	for (int i = 0; i < nb; i++)
		offsets.push_back(b.get(4));
	uint32_t sizes[4];
	for (auto &z : sizes)
		z = b.get(4);
	if (!b.ok)
		return fail(s, "PCF bitmap table cut short");
	int pad = 1 << (bfmt & 3);
	int unit = 1 << ((bfmt >> 4) & 3);
	bool msbit = (bfmt & pcfmsbit) != 0, msbyte = (bfmt & pcfmsbyte) != 0;
	size_t bitsat = b.at;
	size_t bitslen = sizes[bfmt & 3];
	if (b.n - bitsat < bitslen)
		return fail(s, "PCF bitmap data cut short");

	// Encodings, then every wanted code's glyph.
	if (!pcfopen(s, tables[pcfencodings], &r, &fmt))
		return false;
	int min2 = r.i16(), max2 = r.i16(), min1 = r.i16(), max1 = r.i16();
	r.i16();		// default char
	if (!r.ok || min2 < 0 || max2 > 255 || min2 > max2 || min1 < 0 || max1 > 255 || min1 > max1)
		return fail(s, "bad PCF encoding ranges");
	size_t encat = r.at;
	for (auto &w : s->want) {
		uint32_t code = w.first;
		int b1 = (int)(code >> 8), b2 = (int)(code & 0xff);
		if (code > 0xffff || b1 < min1 || b1 > max1 || b2 < min2 || b2 > max2)
			continue;
		r.at = encat + 2 * ((size_t)(b1 - min1) * (max2 - min2 + 1) + (b2 - min2));
		uint16_t gi = (uint16_t)r.i16();
		if (!r.ok)
			return fail(s, "PCF encoding table cut short");
		if (gi == 0xffff)
			continue;
		if (gi >= metrics.size())
			return fail(s, "PCF glyph number %u out of range", gi);
		const pcfmetric &m = metrics[gi];
		glyph g;
		g.w = m.rsb - m.lsb;
		g.h = m.ascent + m.descent;
		if (g.w < 0 || g.w > maxdim || g.h < 0 || g.h > maxdim)
			return fail(s, "bad PCF metrics for glyph %u", gi);
		int rowbytes = (g.w + 8 * pad - 1) / (8 * pad) * pad;
		size_t len = (size_t)rowbytes * g.h;
		if (offsets[gi] > bitslen || bitslen - offsets[gi] < len)
			return fail(s, "PCF bitmap of glyph %u lies outside its table", gi);
		const uint8_t *src = b.p + bitsat + offsets[gi];
		g.stride = rowbytes;
		g.bits.assign(src, src + len);
		if (!msbit)
			for (auto &v : g.bits) {
				uint8_t o = 0;
				for (int k = 0; k < 8; k++)
					if (v & (1 << k))
						o |= (uint8_t)(0x80 >> k);
				v = o;
			}
		if (msbyte != msbit && unit > 1)
			for (size_t k = 0; k + unit <= len; k += unit)
				for (int a = 0, z = unit - 1; a < z; a++, z--)
					std::swap(g.bits[k + a], g.bits[k + z]);
		placebox(&g, m.width, ascent, ascent + descent, m.lsb, -m.descent);
		s->got[code] = std::move(g);
	}
	return true;
}

// Draws g into the 32-byte cell out, cutting what falls outside.
static void
render(const glyph &g, uint8_t *out)
{
	for (int r = 0; r < g.h; r++) {
		int y = g.y + r;
		if (y < 0 || y > 15)
			continue;
		for (int c = 0; c < g.w; c++) {
			int x = g.x + c;
			if (x < 0 || x > 15)
				continue;
			if (g.bits[(size_t)r * g.stride + c / 8] & (0x80 >> (c % 8)))
				out[2 * y + x / 8] |= (uint8_t)(0x80 >> (x % 8));
		}
	}
}

// The Unicode code point of a GB 2312 character, or 0 where it has none.
static uint32_t
gbtounicode(iconv_t cd, int lead, int trail)
{
	char in[2] = {(char)lead, (char)trail};
	unsigned char out[8];
	char *ip = in, *op = (char *)out;
	size_t il = 2, ol = sizeof out;

	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0 || ol != 4)
		return 0;
	return (uint32_t)out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3];
}

// Writes the font to a temporary file beside the output and renames it
// into place, so that a failure never leaves a part of a font behind.
static bool
writefont(const char *path, const uint8_t *font, size_t len)
{
	std::string tmp = std::string(path) + ".XXXXXX";
	mode_t mask;
	int fd;
	size_t done = 0;

	fd = mkstemp(tmp.data());
	if (fd < 0) {
		fprintf(stderr, "mkfont: cannot create %s: %s\n", tmp.c_str(), strerror(errno));
		return false;
	}
	mask = umask(0);
	umask(mask);
	fchmod(fd, 0666 & ~mask);
	while (done < len) {
		ssize_t n = write(fd, font + done, len - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		done += n;
	}
	if (done < len || fsync(fd) != 0 || close(fd) != 0) {
		fprintf(stderr, "mkfont: cannot write %s: %s\n", tmp.c_str(), strerror(errno));
		if (done < len)
			close(fd);
		unlink(tmp.c_str());
		return false;
	}
	if (rename(tmp.c_str(), path) != 0) {
		fprintf(stderr, "mkfont: cannot write %s: %s\n", path, strerror(errno));
		unlink(tmp.c_str());
		return false;
	}
	return true;
}

static void
usage(FILE *f)
{
	fputs("usage: mkfont [--blank-unassigned] SOURCE OUTPUT\n"
	    "Builds a 16x16 GB 2312 glyph font (rows 9 to 94, 258,688 bytes) from a\n"
	    "Unifont .hex, BDF or PCF font, gzipped or not.\n"
	    "  --blank-unassigned  leave the slots of codes unassigned in GB 2312 blank\n"
	    "                      instead of giving them the glyphs of the codes eight\n"
	    "                      rows earlier, which the editor draws there\n", f);
}

int
main(int argc, char **argv)
{
	bool blank = false;
	const char *in = nullptr, *out = nullptr;
	int i;

	for (i = 1; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
		if (strcmp(argv[i], "--") == 0) {
			i++;
			break;
		} else if (strcmp(argv[i], "--blank-unassigned") == 0) {
			blank = true;
		} else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
			usage(stdout);
			return 0;
		} else {
			fprintf(stderr, "mkfont: unknown option %s\n", argv[i]);
			usage(stderr);
			return 2;
		}
	}
	if (argc - i != 2) {
		usage(stderr);
		return 2;
	}
	in = argv[i];
	out = argv[i + 1];

	iconv_t cd = iconv_open("UTF-32BE", "EUC-CN");
	if (cd == (iconv_t)-1) {
		fprintf(stderr, "mkfont: iconv has no EUC-CN: %s\n", strerror(errno));
		return 1;
	}

	source s;
	s.name = in;
	s.gbcodes = false;
	if (!loadfile(&s)) {
		fprintf(stderr, "mkfont: %s: %s\n", in, s.err.c_str());
		return 1;
	}

	// The GB code each slot shows, as Unicode and as a 7-bit GB code; the
	// source's encoding is known only once it is read, so both are wanted.
	static uint32_t uni[nglyphs], gb7[nglyphs];
	for (int k = 0; k < nglyphs; k++) {
		int lead = 0xa9 + k / 94, trail = 0xa1 + k % 94;
		uni[k] = gbtounicode(cd, lead, trail);
		if (uni[k] == 0 && !blank && lead <= 0xb0) {
			lead -= 8;
			uni[k] = gbtounicode(cd, lead, trail);
		}
		gb7[k] = uni[k] ? (uint32_t)(lead & 0x7f) << 8 | (trail & 0x7f) : 0;
	}
	iconv_close(cd);

	const std::vector<uint8_t> &d = s.data;
	bool ok;
	if (d.size() >= 4 && memcmp(d.data(), "\1fcp", 4) == 0) {
		for (int k = 0; k < nglyphs; k++)
			if (uni[k]) {
				s.want[uni[k]]++;
				s.want[gb7[k]]++;
			}
		ok = readpcf(&s);
	} else if (d.size() >= 9 && memcmp(d.data(), "STARTFONT", 9) == 0) {
		for (int k = 0; k < nglyphs; k++)
			if (uni[k]) {
				s.want[uni[k]]++;
				s.want[gb7[k]]++;
			}
		ok = readbdf(&s);
	} else if (!d.empty() && hexval(d[0]) >= 0) {
		for (int k = 0; k < nglyphs; k++)
			if (uni[k])
				s.want[uni[k]]++;
		ok = readhex(&s);
	} else {
		ok = fail(&s, "not a Unifont .hex, BDF or PCF font");
	}
	if (!ok) {
		fprintf(stderr, "mkfont: %s: %s\n", in, s.err.c_str());
		return 1;
	}

	static uint8_t font[fontbytes];
	int found = 0, mapped = 0;
	for (int k = 0; k < nglyphs; k++) {
		if (!uni[k])
			continue;
		mapped++;
		auto it = s.got.find(s.gbcodes ? gb7[k] : uni[k]);
		if (it == s.got.end())
			continue;
		render(it->second, font + glyphsize * k);
		found++;
	}
	if (found == 0) {
		fprintf(stderr, "mkfont: %s: holds none of the characters of GB 2312\n", in);
		return 1;
	}
	if (!writefont(out, font, sizeof font))
		return 1;
	if (found < mapped)
		fprintf(stderr, "mkfont: %s: %d of %d characters missing, left blank\n",
		    in, mapped - found, mapped);
	return 0;
}
