// pages.cpp - parses HP PCL and Epson ESC/P streams into pages of dots.
//
// The parser walks the stream once.  Every command is checked before it is
// acted on, counts are checked against the bytes that are really there, and
// a page only holds storage for the dot rows that carry ink, so neither a
// bad count nor a stream of form feeds can make it allocate much.
//
// A spool file may hold many jobs, HP and Epson one after another, each
// starting with the editor's reset.  A command of the other printer's reset
// where a command is expected starts a job in that language; a job that
// goes wrong (cut short, or damaged) is given up and the parse goes on at
// the next whole reset, looked for from the last command that carried data
// (a cut raster row swallows the start of the next job as its data).
#include "print/pages.h"
#include "words/words.h"

#include <errno.h>
#include <math.h>
#include <png.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

struct parser {
	const unsigned char *data;
	size_t len, pos;
	int kind;
	int paper;
	prnpagefn onpage;
	prnwarnfn onwarn;
	void *ctx;
	int pages;
	int job;		// number of the job being read, from 1
	size_t jobstart;
	size_t lastdata;	// where the job's last data-carrying command began
	int cut;		// jobs given up
	int stop;		// the page limit or the caller ended the parse
	char msg[300];		// what went wrong last
	prnpage page;
	int marked;		// something has been put on the page or moved it
	int extent;		// dot rows the page reaches so far
	// HP
	int landscape;
	int dpi;		// raster resolution in force
	int rasterx;		// left edge of the raster
	int rastery;		// next raster row
	// Epson
	int headx;		// dots from the left margin
	long papery;		// 1/216 inch from the top of the page
	int spacing;		// line spacing in 1/216 inch
};

static int fail(parser *ps, size_t at, const char *fmt, ...)
{
	char msg[200];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof msg, fmt, ap);
	va_end(ap);
	snprintf(ps->msg, sizeof ps->msg, _("byte %zu: %s"), at, msg);
	return -1;
}

// ---- paper

// The sheet in inches, portrait.
static double sheetin(int paper, int tall)
{
	if (paper == PRNA4)
		return (tall ? 297 : 210) / 25.4;
	return tall ? 11 : 8.5;
}

static int dots(double in, int dpi)
{
	return (int)floor(in * dpi + 0.5);
}

// The sheet, and the dot on it where the printer puts the page's first dot.
static void place(prnpage *p, int kind, int paper, int landscape)
{
	p->kind = kind;
	p->paper = paper;
	p->landscape = kind == PRNHP && landscape;
	p->xdpi = kind == PRNHP ? 150 : 120;
	p->ydpi = kind == PRNHP ? 150 : 72;
	p->sheetw = dots(sheetin(paper, p->landscape), p->xdpi);
	p->sheeth = dots(sheetin(paper, !p->landscape), p->ydpi);
	if (kind == PRNHP) {
		// The logical page's left edge, in 1/300 in from the sheet's, and
		// the first line's cursor: a top margin of 1/2 in, then 3/4 of
		// the default line of 1/6 in.
		int left = paper == PRNA4 ? (p->landscape ? 59 : 71) : (p->landscape ? 60 : 75);
		p->ox = dots(left / 300.0, 150);
		p->oy = dots(0.5 + 0.75 / 6, 150);
	} else {
		p->ox = dots(0.25, p->xdpi);
		p->oy = dots(0.25, p->ydpi);
	}
	p->width = p->sheetw - p->ox;
	p->height = p->sheeth - p->oy;
}

static void newpage(parser *ps)
{
	prnpage *p = &ps->page;
	p->job = ps->job;
	place(p, ps->kind, ps->paper, ps->landscape);
	p->stride = (p->width + 7) / 8;
	p->ended = 0;
	p->bits.clear();
	ps->marked = 0;
	ps->extent = 0;
	ps->rastery = 0;
	ps->headx = 0;
	ps->papery = 0;
}

static int endpage(parser *ps, int ended)
{
	prnpage *p = &ps->page;
	if (ps->pages >= PRNMAXPAGES) {
		ps->stop = 1;
		return fail(ps, ps->pos, _("more than %d pages; the rest is not read"), PRNMAXPAGES);
	}
	if (ps->extent > p->height)
		p->height = ps->extent;
	p->ended = ended;
	ps->pages++;
	if (ps->onpage && ps->onpage(p, ps->pages, ps->ctx, ps->msg, sizeof ps->msg) < 0) {
		ps->stop = 1;
		return -1;
	}
	newpage(ps);
	return 0;
}

// Dot rows from 0 to rows - 1 are about to be reached.
static int reach(parser *ps, size_t at, long rows)
{
	if (rows > PRNMAXROWS)
		return fail(ps, at, _("the page runs past %d dot rows without a form feed"), PRNMAXROWS);
	if (rows > ps->extent)
		ps->extent = (int)rows;
	return 0;
}

static void ink(parser *ps, int x, int y)
{
	prnpage *p = &ps->page;
	if (x < 0 || x >= p->width)
		return;		// past the edge of the sheet: the printer drops it too
	size_t need = (size_t)(y + 1) * p->stride;
	if (p->bits.size() < need)
		p->bits.resize(need);
	p->bits[(size_t)y * p->stride + x / 8] |= (unsigned char)(0x80 >> (x % 8));
}

// The eight dots of a data byte, high bit first, from x, y one dot apart
// along dx, dy: across for an HP raster row, down for an Epson column.
static void inkbyte(parser *ps, unsigned char d, int x, int y, int dx, int dy)
{
	for (int b = 0; b < 8; b++)
		if (d & (0x80 >> b))
			ink(ps, x + b * dx, y + b * dy);
}

// ---- HP PCL

static void hpreset(parser *ps)
{
	ps->landscape = 0;
	ps->dpi = 75;		// the printer's own default until ESC *t#R
	ps->rasterx = 0;
}

// A PCL value: optional sign, digits, optional fraction (dropped).
// Returns 1 when a value stood there.
static int hpvalue(parser *ps, long *v)
{
	size_t start = ps->pos;
	int neg = 0;
	long n = 0;
	if (ps->pos < ps->len && (ps->data[ps->pos] == '+' || ps->data[ps->pos] == '-'))
		neg = ps->data[ps->pos++] == '-';
	while (ps->pos < ps->len && ps->data[ps->pos] >= '0' && ps->data[ps->pos] <= '9') {
		if (n < 1000000)
			n = n * 10 + (ps->data[ps->pos] - '0');
		ps->pos++;
	}
	if (ps->pos < ps->len && ps->data[ps->pos] == '.') {
		ps->pos++;
		while (ps->pos < ps->len && ps->data[ps->pos] >= '0' && ps->data[ps->pos] <= '9')
			ps->pos++;
	}
	*v = neg ? -n : n;
	return ps->pos > start;
}

static int hprasterrow(parser *ps, size_t at, long count)
{
	ps->lastdata = at;
	if (ps->dpi != 150)
		return fail(ps, at, _("raster data at %d dots per inch; only 150 can be shown (ESC *t150R)"), ps->dpi);
	if (count < 0 || count > 32767)
		return fail(ps, at, _("ESC *b%ldW: the count is out of range"), count);
	size_t left = ps->len - ps->pos;
	if ((size_t)count > left)
		return fail(ps, at, _("ESC *b%ldW wants %ld data bytes, the stream ends after %zu"), count, count, left);
	if (reach(ps, at, (long)ps->rastery + 1) < 0)
		return -1;
	const unsigned char *d = ps->data + ps->pos;
	prnpage *p = &ps->page;
	if (ps->rasterx >= 0 && ps->rasterx % 8 == 0) {
		// Bytes on byte boundaries: the row's bytes are the page's, up to
		// the sheet's edge (the printer drops what lies past it).
		long col = ps->rasterx / 8, n = count < p->stride - col ? count : p->stride - col;
		long last = -1;
		for (long i = 0; i < n; i++)
			if (d[i])
				last = i;
		if (last >= 0) {
			size_t need = (size_t)(ps->rastery + 1) * p->stride;
			if (p->bits.size() < need)
				p->bits.resize(need);
			unsigned char *row = &p->bits[(size_t)ps->rastery * p->stride + col];
			for (long i = 0; i <= last; i++)
				row[i] |= d[i];
			if (col + last + 1 == p->stride && p->width % 8)
				row[last] &= (unsigned char)(0xFF << (8 - p->width % 8));
		}
	} else
		for (long i = 0; i < count; i++)
			if (d[i])
				inkbyte(ps, d[i], ps->rasterx + (int)i * 8, ps->rastery, 1, 0);
	ps->pos += count;
	ps->rastery++;
	ps->marked = 1;
	return 0;
}

// One escape sequence, ps->pos on the byte after ESC.
static int hpescape(parser *ps, size_t at)
{
	if (ps->pos >= ps->len)
		return fail(ps, at, _("the stream ends inside an escape sequence"));
	int c = ps->data[ps->pos++];
	if (c == 'E') {
		if (ps->marked && endpage(ps, 1) < 0)
			return -1;
		hpreset(ps);
		newpage(ps);
		return 0;
	}
	if (c < 0x21 || c > 0x2F)
		return fail(ps, at, _("unknown command ESC %c (0x%02X)"), c > 0x20 && c < 0x7F ? c : '?', c);
	if (ps->pos >= ps->len)
		return fail(ps, at, _("the stream ends inside an escape sequence"));
	int g = ps->data[ps->pos++];
	if (g < 0x60 || g > 0x7E)
		return fail(ps, at, _("malformed command ESC %c followed by 0x%02X"), c, g);
	for (;;) {
		long v = 0;
		hpvalue(ps, &v);
		if (ps->pos >= ps->len)
			return fail(ps, at, _("the stream ends inside the command ESC %c%c"), c, g);
		int p = ps->data[ps->pos++];
		int last = p >= 0x40 && p <= 0x5E;
		if (!last && !(p >= 0x60 && p <= 0x7E))
			return fail(ps, at, _("malformed command ESC %c%c%ld followed by 0x%02X"), c, g, v, p);
		int up = last ? p : p - 0x20;
		if (c == '*' && g == 'b' && up == 'W') {
			if (hprasterrow(ps, at, v) < 0)
				return -1;
		} else if (c == '&' && g == 'l' && up == 'O') {
			if (v < 0 || v > 3)
				return fail(ps, at, _("ESC &l%ldO: no such orientation"), v);
			// A new orientation starts a new page, as on the printer.
			if (ps->marked && endpage(ps, 1) < 0)
				return -1;
			ps->landscape = v & 1;
			newpage(ps);
		} else if (c == '*' && g == 't' && up == 'R') {
			if (v != 150)
				return fail(ps, at, _("ESC *t%ldR: only 150 dots per inch can be shown"), v);
			ps->dpi = 150;
		} else if (c == '*' && g == 'r' && up == 'A') {
			if (v != 0 && v != 1)
				return fail(ps, at, _("ESC *r%ldA: no such raster start"), v);
			ps->rasterx = 0;	// the cursor never leaves the left edge here
		} else {
			return fail(ps, at, _("unknown command ESC %c%c%ld%c"), c, g, v, up);
		}
		if (last)
			return 0;
	}
}

// One command or byte of an HP job.
static int hpstep(parser *ps)
{
	size_t at = ps->pos;
	int c = ps->data[ps->pos++];
	if (c == 0x1B)
		return hpescape(ps, at);
	if (c == 0x0C)
		return endpage(ps, 1);
	return fail(ps, at, _("stray byte 0x%02X in an HP stream"), c);
}

// ---- Epson ESC/P

static int epsonimage(parser *ps, size_t at)
{
	ps->lastdata = at;
	if (ps->len - ps->pos < 2)
		return fail(ps, at, _("ESC L: the column count is cut off by the end of the stream"));
	long count = ps->data[ps->pos] + 256L * ps->data[ps->pos + 1];
	ps->pos += 2;
	size_t left = ps->len - ps->pos;
	if ((size_t)count > left)
		return fail(ps, at, _("ESC L wants %ld column bytes, the stream ends after %zu"), count, left);
	int top = (int)(ps->papery / 3);
	if (reach(ps, at, (long)top + 8) < 0)
		return -1;
	const unsigned char *d = ps->data + ps->pos;
	for (long i = 0; i < count; i++)
		if (d[i])
			inkbyte(ps, d[i], ps->headx + (int)i, top, 0, 1);
	ps->pos += count;
	ps->headx += (int)count;
	if (ps->headx > 1000000)
		ps->headx = 1000000;	// far off the sheet; keeps the sum in range
	ps->marked = 1;
	return 0;
}

static void epsonreset(parser *ps)
{
	ps->spacing = 36;	// 1/6 inch until ESC 3
}

// One command or byte of an Epson job.
static int epsonstep(parser *ps)
{
	size_t at = ps->pos;
	int c = ps->data[ps->pos++];
	switch (c) {
	case 0x1B:
		if (ps->pos >= ps->len)
			return fail(ps, at, _("the stream ends inside an escape sequence"));
		c = ps->data[ps->pos++];
		if (c == '3') {
			if (ps->pos >= ps->len)
				return fail(ps, at, _("ESC 3: the spacing is cut off by the end of the stream"));
			ps->spacing = ps->data[ps->pos++];
		} else if (c == 'L') {
			return epsonimage(ps, at);
		} else {
			return fail(ps, at, _("unknown command ESC %c (0x%02X)"), c > 0x20 && c < 0x7F ? c : '?', c);
		}
		return 0;
	case 0x0D:
		ps->headx = 0;
		return 0;
	case 0x0A:
		ps->headx = 0;
		ps->papery += ps->spacing;
		if (reach(ps, at, ps->papery / 3) < 0)
			return -1;
		ps->marked = 1;
		return 0;
	case 0x0C:
		return endpage(ps, 1);
	case 0x20:
		if (ps->headx < 1000000)
			ps->headx += 12;
		ps->marked = 1;
		return 0;
	default:
		return fail(ps, at, _("stray byte 0x%02X in an Epson stream"), c);
	}
}

// ---- jobs

// The resets the editor starts its jobs with.
static const char hpjob[] = "\x1b" "E" "\x1b&l0O" "\x1b*t150R" "\x1b*r0A";
static const char epsonjob[] = "\x1b" "3\x18\x0d";

// The printer of the job whose reset stands at pos, where a command of
// this job would start, or 0: the other printer's reset, or the whole reset
// that the editor starts a job of this printer with.
static int jobat(const parser *ps)
{
	const unsigned char *d = ps->data + ps->pos;
	size_t left = ps->len - ps->pos;
	if (left < 2 || d[0] != 0x1B)
		return 0;
	const char *own = ps->kind == PRNHP ? hpjob : epsonjob;
	size_t ownlen = ps->kind == PRNHP ? sizeof hpjob - 1 : sizeof epsonjob - 1;
	if (left >= ownlen && !memcmp(d, own, ownlen))
		return ps->kind;
	if (ps->kind == PRNHP ? d[1] == '3' : d[1] == 'E')
		return ps->kind == PRNHP ? PRNEPSON : PRNHP;
	return 0;
}

// Where the next whole reset of either printer starts after from, or 0.
static size_t nextjob(const parser *ps, size_t from, int *kind)
{
	for (size_t i = from + 1; i < ps->len; i++) {
		if (ps->data[i] != 0x1B)
			continue;
		size_t left = ps->len - i;
		if (left >= sizeof hpjob - 1 && !memcmp(ps->data + i, hpjob, sizeof hpjob - 1)) {
			*kind = PRNHP;
			return i;
		}
		if (left >= sizeof epsonjob - 1 && !memcmp(ps->data + i, epsonjob, sizeof epsonjob - 1)) {
			*kind = PRNEPSON;
			return i;
		}
	}
	return 0;
}

static void startjob(parser *ps, int kind)
{
	ps->kind = kind;
	ps->job++;
	ps->jobstart = ps->lastdata = ps->pos;
	hpreset(ps);
	epsonreset(ps);
	newpage(ps);
}

// The page in hand, if anything is on it, handed over as one that the
// job did not close.
static int flushpage(parser *ps)
{
	return ps->marked ? endpage(ps, 0) : 0;
}

static void warn(parser *ps, const char *fmt, ...)
{
	char msg[400];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof msg, fmt, ap);
	va_end(ap);
	if (ps->onwarn)
		ps->onwarn(msg, ps->ctx);
}

// ---- the interface

int prnkind(const unsigned char *data, size_t len)
{
	if (len >= 2 && data[0] == 0x1B) {
		if (data[1] == 'E' || data[1] == '&' || data[1] == '*')
			return PRNHP;
		if (data[1] == '3' || data[1] == 'L')
			return PRNEPSON;
	}
	return PRNGUESS;
}

const char *prnkindname(int kind)
{
	return kind == PRNHP ? "HP PCL" : kind == PRNEPSON ? "Epson ESC/P" : "unknown";
}

const char *prnreset(int kind, size_t *len)
{
	*len = kind == PRNHP ? sizeof hpjob - 1 : sizeof epsonjob - 1;
	return kind == PRNHP ? hpjob : epsonjob;
}

int prnparsejobs(const unsigned char *data, size_t len, int kind, prnpagefn onpage, prnwarnfn onwarn, void *ctx,
	char *why, int whylen, int paper)
{
	parser ps{};
	ps.paper = paper == PRNA4 ? PRNA4 : PRNLETTER;
	ps.data = data;
	ps.len = len;
	ps.onpage = onpage;
	ps.onwarn = onwarn;
	ps.ctx = ctx;
	if (why && whylen > 0)
		why[0] = 0;
	int first = kind == PRNGUESS ? prnkind(data, len) : kind;
	if (first == PRNGUESS) {
		if (why && whylen > 0)
			snprintf(why, whylen, _("%s; cannot tell the printer from the first bytes (give --hp or --epson)"),
				len ? _("not an HP or Epson stream") : _("empty stream"));
		return -1;
	}
	startjob(&ps, first);
	while (ps.pos < ps.len) {
		int next = ps.pos > ps.jobstart ? jobat(&ps) : 0;
		if (next) {
			// The reset closes the page in hand; the editor would have
			// closed it with a form feed.
			if (ps.marked) {
				warn(&ps, _("byte %zu: job %d ends without its last form feed"), ps.pos, ps.job);
				if (endpage(&ps, 1) < 0)
					break;
			}
			startjob(&ps, next);
			continue;
		}
		if ((ps.kind == PRNHP ? hpstep(&ps) : epsonstep(&ps)) == 0)
			continue;
		if (ps.stop)
			break;
		// The job went wrong: keep what it printed, and go on at the
		// next job when there is one.
		if (!ps.cut++ && why && whylen > 0)
			snprintf(why, whylen, "%s", ps.msg);
		size_t at = nextjob(&ps, ps.lastdata, &next);
		if (!at) {
			warn(&ps, _("%s; job %d is cut short there"), ps.msg, ps.job);
			if (flushpage(&ps) == 0)
				return -1;
			break;
		}
		warn(&ps, _("%s; job %d is cut short there, going on at the next job at byte %zu"), ps.msg, ps.job, at);
		if (flushpage(&ps) < 0)
			break;
		ps.pos = at;
		startjob(&ps, next);
	}
	if (!ps.stop)
		flushpage(&ps);
	if (ps.stop) {
		if (why && whylen > 0)
			snprintf(why, whylen, "%s", ps.msg);
		return -1;
	}
	return ps.cut ? -1 : ps.pages;
}

int prnparse(const unsigned char *data, size_t len, int kind, prnpagefn onpage, void *ctx, char *why, int whylen,
	int paper)
{
	return prnparsejobs(data, len, kind, onpage, 0, ctx, why, whylen, paper);
}

static int keep(const prnpage *page, int, void *ctx, char *why, int whylen)
{
	std::vector<prnpage> *pages = (std::vector<prnpage> *)ctx;
	pages->push_back(*page);
	(void)why;
	(void)whylen;
	return 0;
}

int prnload(const unsigned char *data, size_t len, int kind, std::vector<prnpage> *pages, char *why, int whylen,
	int paper)
{
	pages->clear();
	return prnparse(data, len, kind, keep, pages, why, whylen, paper);
}

int prndot(const prnpage *p, int x, int y)
{
	if (x < 0 || y < 0 || x >= p->width || y >= p->height)
		return 0;
	size_t i = (size_t)y * p->stride + x / 8;
	return i < p->bits.size() && (p->bits[i] & (0x80 >> (x % 8))) != 0;
}

long prnink(const prnpage *p, int x0, int y0, int x1, int y1)
{
	long n = 0;
	int rows = (int)(p->bits.size() / p->stride);
	if (y1 > rows)
		y1 = rows;
	for (int y = y0 < 0 ? 0 : y0; y < y1; y++)
		for (int x = x0 < 0 ? 0 : x0; x < x1 && x < p->width; x++)
			n += prndot(p, x, y);
	return n;
}

int prnleft(int kind)
{
	return kind == PRNEPSON ? 9 * 12 : 0;
}

int prntextrow(const prnpage *p, int row, unsigned char out[16][640])
{
	int x0 = prnleft(p->kind), y0 = 24 * row + 8;
	if (row < 0 || y0 + 16 > p->height || x0 + 640 > p->width)
		return -1;
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 640; x++)
			out[y][x] = (unsigned char)prndot(p, x0 + x, y0 + y);
	return 0;
}

long prnoutside(const prnpage *p, int rows)
{
	long all = prnink(p, 0, 0, p->width, p->height);
	int x0 = prnleft(p->kind);
	for (int r = 0; r < rows; r++)
		all -= prnink(p, x0, 24 * r + 8, x0 + 640, 24 * r + 24);
	return all;
}

int prnsheetdot(const prnpage *p, int x, int y)
{
	if (x < 0 || y < 0 || x >= p->sheetw || y >= p->sheeth)
		return 0;
	return prndot(p, x - p->ox, y - p->oy);
}

long prnsheetink(const prnpage *p, int x0, int y0, int x1, int y1)
{
	x1 = x1 < p->sheetw ? x1 : p->sheetw;
	y1 = y1 < p->sheeth ? y1 : p->sheeth;
	x0 = x0 > p->ox ? x0 : p->ox;
	y0 = y0 > p->oy ? y0 : p->oy;
	if (x0 >= x1 || y0 >= y1)
		return 0;
	return prnink(p, x0 - p->ox, y0 - p->oy, x1 - p->ox, y1 - p->oy);
}

void prnsheetrow(const prnpage *p, int y, unsigned char *out)
{
	int n = (p->sheetw + 7) / 8, py = y - p->oy;
	memset(out, 0, n);
	if (y < 0 || y >= p->sheeth || py < 0 || (size_t)(py + 1) * p->stride > p->bits.size())
		return;
	const unsigned char *row = &p->bits[(size_t)py * p->stride];
	int at = p->ox / 8, shift = p->ox % 8;
	for (int i = 0; i < p->stride; i++) {
		if (!row[i])
			continue;
		if (at + i < n)
			out[at + i] |= (unsigned char)(row[i] >> shift);
		if (shift && at + i + 1 < n)
			out[at + i + 1] |= (unsigned char)(row[i] << (8 - shift));
	}
	if (p->sheetw % 8)
		out[n - 1] &= (unsigned char)(0xFF << (8 - p->sheetw % 8));
}

int prnfoot(const prnpage *p)
{
	return p->sheeth - p->oy;
}

long prncut(const prnpage *p)
{
	long n = 0;
	int rows = (int)(p->bits.size() / p->stride);
	for (int y = prnfoot(p); y < rows; y++)
		for (int i = 0; i < p->stride; i++)
			if (p->bits[(size_t)y * p->stride + i]) {
				n++;
				break;
			}
	return n;
}

// A quarter of an inch, in dots, rounded up: the edge that no printer of
// today prints on.
static int quarter(int dpi)
{
	return (dpi + 3) / 4;
}

int prnprintable(const prnpage *p)
{
	return p->sheeth - quarter(p->ydpi) - p->oy;
}

const char *prnpapername(int paper)
{
	return paper == PRNA4 ? "A4" : "Letter";
}

int prnfit(int kind, int paper)
{
	prnpage p;
	place(&p, kind == PRNEPSON ? PRNEPSON : PRNHP, paper, 0);
	return prnprintable(&p) / 24;
}

double prnsheetpt(int paper, int landscape, int tall)
{
	return sheetin(paper, landscape ? !tall : tall) * 72;
}

// ---- PNG

static void pngfail(png_structp png, png_const_charp msg)
{
	snprintf((char *)png_get_error_ptr(png), 120, "%s", msg);
	png_longjmp(png, 1);
}

int prnwritepngto(const prnpage *p, FILE *f, const char *path, char *why, int whylen)
{
	static char pngwhy[120];
	static unsigned char blank[256], row[256];	// wider than any sheet row
	pngwhy[0] = 0;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, pngwhy, pngfail, 0);
	png_infop info = png ? png_create_info_struct(png) : 0;
	if (!png || !info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		snprintf(why, whylen, _("%s: cannot write the image: %s"), path, pngwhy[0] ? pngwhy : _("out of memory"));
		return -1;
	}
	png_init_io(png, f);
	png_set_IHDR(png, info, p->sheetw, p->sheeth, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	// Dots per inch as pixels per metre, so that a viewer can show the
	// Epson's tall dots at their true shape.
	png_set_pHYs(png, info, (png_uint_32)(p->xdpi / 0.0254 + 0.5), (png_uint_32)(p->ydpi / 0.0254 + 0.5),
		PNG_RESOLUTION_METER);
	png_write_info(png, info);
	png_set_invert_mono(png);	// ink bits are 1, black in grey is 0
	size_t rows = p->bits.size() / p->stride;
	for (int y = 0; y < p->sheeth; y++) {
		if (y >= p->oy && (size_t)(y - p->oy) < rows) {
			prnsheetrow(p, y, row);
			png_write_row(png, row);
		} else
			png_write_row(png, blank);
	}
	png_write_end(png, 0);
	png_destroy_write_struct(&png, &info);
	return 0;
}
