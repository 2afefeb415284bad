// gbconv.cpp - the code tables and the two conversions of gbconv.h.
#include "tools/gbtext/gbconv.h"

#include <iconv.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { NGB = 94 * 94, NSTD = 7445 };

// fwd[94 * (lead - 0xA1) + trail - 0xA1]: what the editor shows for the
// code; rev: every standard code by its character, sorted by character.
struct revent {
	unsigned u;
	unsigned short gb;
};
static unsigned fwd[NGB];
static revent rev[NSTD];
static int nrev;
static iconv_t toeuc = (iconv_t)-1;	// for characters the table misses
static int ready;

// The character of a standard GB 2312 code, or 0 where it has none.
static unsigned stduni(iconv_t cd, int lead, int trail)
{
	char in[2] = {(char)lead, (char)trail};
	unsigned char out[8];
	char *ip = in, *op = (char *)out;
	size_t il = 2, ol = sizeof out;
	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0 || ol != 4)
		return 0;
	return (unsigned)out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3];
}

static int byuni(const void *a, const void *b)
{
	unsigned x = ((const revent *)a)->u, y = ((const revent *)b)->u;
	return x < y ? -1 : x > y;
}

static int maketables(void)
{
	iconv_t cd = iconv_open("UTF-32BE", "EUC-CN");
	if (cd == (iconv_t)-1)
		return -1;
	toeuc = iconv_open("EUC-CN", "UTF-32BE");
	if (toeuc == (iconv_t)-1) {
		iconv_close(cd);
		return -1;
	}
	for (int lead = 0xa1; lead <= 0xfe; lead++)
		for (int trail = 0xa1; trail <= 0xfe; trail++) {
			unsigned u = stduni(cd, lead, trail);
			if (u && nrev < NSTD)
				rev[nrev++] = {u, (unsigned short)(lead << 8 | trail)};
			fwd[94 * (lead - 0xa1) + trail - 0xa1] = u;
		}
	// The editor draws a code of rows 9 to 16 that GB 2312 leaves free
	// with the glyph slot of the code eight rows earlier, where the font
	// holds that code's character: rows 10 to 15 show rows 2 to 7, the free
	// ends of row 9 show row 1.
	for (int lead = 0xa9; lead <= 0xaf; lead++)
		for (int trail = 0xa1; trail <= 0xfe; trail++) {
			unsigned *u = &fwd[94 * (lead - 0xa1) + trail - 0xa1];
			if (!*u)
				*u = fwd[94 * (lead - 8 - 0xa1) + trail - 0xa1];
		}
	iconv_close(cd);
	qsort(rev, nrev, sizeof rev[0], byuni);
	return 0;
}

unsigned gbtouni(unsigned char lead, unsigned char trail)
{
	if (lead < 0xa1 || lead > 0xfe || trail < 0xa1 || trail > 0xfe)
		return 0;
	return fwd[94 * (lead - 0xa1) + trail - 0xa1];
}

unsigned unitogb(unsigned u)
{
	int lo = 0, hi = nrev - 1;
	while (lo <= hi) {
		int mid = (lo + hi) / 2;
		if (rev[mid].u == u)
			return rev[mid].gb;
		if (rev[mid].u < u)
			lo = mid + 1;
		else
			hi = mid - 1;
	}
	// iconv knows a few more characters by a second name (a dash, a dot).
	unsigned char in[4] = {(unsigned char)(u >> 24), (unsigned char)(u >> 16),
			       (unsigned char)(u >> 8), (unsigned char)u};
	unsigned char out[8];
	char *ip = (char *)in, *op = (char *)out;
	size_t il = 4, ol = sizeof out;
	iconv(toeuc, nullptr, nullptr, nullptr, nullptr);
	if (iconv(toeuc, &ip, &il, &op, &ol) == (size_t)-1 || il != 0 || ol != sizeof out - 2)
		return 0;
	return out[0] >= 0xa1 && out[1] >= 0xa1 ? (unsigned)(out[0] << 8 | out[1]) : 0;
}

int gbinit(gbconv *c, int dir, int replace, gbcomplain bad, void *user)
{
	if (!ready) {
		if (maketables() < 0)
			return -1;
		ready = 1;
	}
	memset(c, 0, sizeof *c);
	c->dir = dir;
	c->replace = replace;
	c->bad = bad;
	c->user = user;
	c->line = c->col = 1;
	c->lead = -1;
	c->zoff = -1;
	return 0;
}

static void refuse(gbconv *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void refuse(gbconv *c, const char *fmt, ...)
{
	char msg[200];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof msg, fmt, ap);
	va_end(ap);
	c->refused++;
	if (c->bad)
		c->bad(c, msg);
}

static size_t pututf8(unsigned u, unsigned char *out)
{
	if (u < 0x80) {
		out[0] = (unsigned char)u;
		return 1;
	}
	if (u < 0x800) {
		out[0] = (unsigned char)(0xc0 | u >> 6);
		out[1] = (unsigned char)(0x80 | (u & 0x3f));
		return 2;
	}
	if (u < 0x10000) {
		out[0] = (unsigned char)(0xe0 | u >> 12);
		out[1] = (unsigned char)(0x80 | (u >> 6 & 0x3f));
		out[2] = (unsigned char)(0x80 | (u & 0x3f));
		return 3;
	}
	out[0] = (unsigned char)(0xf0 | u >> 18);
	out[1] = (unsigned char)(0x80 | (u >> 12 & 0x3f));
	out[2] = (unsigned char)(0x80 | (u >> 6 & 0x3f));
	out[3] = (unsigned char)(0x80 | (u & 0x3f));
	return 4;
}

static size_t toutf8(gbconv *c, const unsigned char *in, size_t n, unsigned char *out)
{
	size_t k = 0;
	for (size_t i = 0; i < n && !c->ended; i++, c->off++) {
		unsigned char b = in[i];
		if (b == '\r')
			continue;
		if (b == 0x1a) {
			c->ended = 1;
			break;
		}
		if (c->lead >= 0) {
			unsigned u = gbtouni((unsigned char)c->lead, b);
			if (u) {
				k += pututf8(u, out + k);
				c->textbytes += 2;
			} else {
				refuse(c, "offset %lld: bytes %02X %02X mean no character",
				    c->leadoff, c->lead, b);
			}
			c->lead = -1;
		} else if (b >= 0x80) {
			c->lead = b;
			c->leadoff = c->off;
		} else {
			out[k++] = b;
			c->textbytes++;
		}
	}
	return k;
}

// One whole character of the UTF-8 text, at line, col.
static size_t fromchar(gbconv *c, unsigned u, long long at, unsigned char *out)
{
	size_t k = 0;
	// A Ctrl-Z ends the document where the editor reads it: only the very
	// last character may be one.
	if (c->zoff >= 0) {
		refuse(c, "line %lld, column %lld: a Ctrl-Z, which would end the document there",
		    c->zline, c->zcol);
		c->zoff = -1;
	}
	if (u == '\r')
		return 0;	// the editor drops it wherever it stands
	if (u == '\n') {
		out[k++] = '\r';
		out[k++] = '\n';
		c->textbytes++;
		c->line++;
		c->col = 1;
		return k;
	}
	if (u == 0x1a) {
		c->zoff = at;
		c->zline = c->line;
		c->zcol = c->col;
	} else if (u < 0x80) {
		out[k++] = (unsigned char)u;
		c->textbytes++;
	} else if (u == 0xfeff && at == 0) {
		return 0;	// a byte-order mark
	} else {
		unsigned gb = unitogb(u);
		if (!gb && c->replace) {
			gb = 0xa1fe;
			c->replaced++;
		}
		if (gb) {
			out[k++] = (unsigned char)(gb >> 8);
			out[k++] = (unsigned char)gb;
			c->textbytes += 2;
		} else {
			unsigned char s[4];
			size_t len = pututf8(u, s);
			refuse(c, "line %lld, column %lld: U+%04X %.*s is not in GB 2312",
			    c->line, c->col, u, (int)len, (const char *)s);
		}
	}
	c->col++;
	return k;
}

static void badutf8(gbconv *c)
{
	char hex[16];
	int len = 0;
	for (int j = 0; j < c->nseq; j++)
		len += snprintf(hex + len, sizeof hex - len, "%s%02X", j ? " " : "", c->seq[j]);
	hex[len] = 0;
	refuse(c, "line %lld, column %lld: %s %s not UTF-8", c->line, c->col,
	    c->nseq > 1 ? "bytes" : "byte", hex);
	c->nseq = 0;
	c->col++;
}

static size_t fromutf8(gbconv *c, const unsigned char *in, size_t n, unsigned char *out)
{
	size_t k = 0;
	for (size_t i = 0; i < n; i++, c->off++) {
		unsigned char b = in[i];
		if (c->nseq > 0) {
			if ((b & 0xc0) == 0x80) {
				c->seq[c->nseq++] = b;
				if (c->nseq < c->need)
					continue;
				const unsigned char *s = c->seq;
				unsigned u;
				if (c->need == 2)
					u = (s[0] & 0x1fu) << 6 | (s[1] & 0x3f);
				else if (c->need == 3)
					u = (s[0] & 0x0fu) << 12 | (s[1] & 0x3fu) << 6 | (s[2] & 0x3f);
				else
					u = (s[0] & 0x07u) << 18 | (s[1] & 0x3fu) << 12 |
					    (s[2] & 0x3fu) << 6 | (s[3] & 0x3f);
				if ((c->need == 3 && (u < 0x800 || (u >= 0xd800 && u <= 0xdfff))) ||
				    (c->need == 4 && (u < 0x10000 || u > 0x10ffff))) {
					badutf8(c);
					continue;
				}
				c->nseq = 0;
				k += fromchar(c, u, c->seqoff, out + k);
				continue;
			}
			badutf8(c);	// then b starts afresh
		}
		if (b < 0x80) {
			k += fromchar(c, b, c->off, out + k);
			continue;
		}
		c->seq[0] = b;
		c->nseq = 1;
		c->seqoff = c->off;
		c->need = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3
			: b >= 0xf0 && b <= 0xf4 ? 4 : 0;
		if (!c->need)
			badutf8(c);
	}
	return k;
}

size_t gbfeed(gbconv *c, const unsigned char *in, size_t n, unsigned char *out)
{
	return c->dir == GB_TOUTF8 ? toutf8(c, in, n, out) : fromutf8(c, in, n, out);
}

void gbfinish(gbconv *c)
{
	if (c->dir == GB_TOUTF8 && c->lead >= 0) {
		refuse(c, "offset %lld: lead byte %02X ends the text without its second byte",
		    c->leadoff, c->lead);
		c->lead = -1;
	}
	if (c->dir == GB_FROMUTF8 && c->nseq > 0)
		badutf8(c);
}
