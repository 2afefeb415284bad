// gbconv.cpp - the two conversions of gbconv.h, over the code tables and
// the UTF-8 of platform/codes.h.
#include "tools/gbtext/gbconv.h"
#include "platform/codes.h"

#include <errno.h>
#include <iconv.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static iconv_t toeuc = (iconv_t)-1;	// for characters the table misses

// The standard code of a character, as unitogb gives it; iconv knows a few
// more characters by a second name (a dash, a dot).
static unsigned gbcode(unsigned u)
{
	unsigned gb = unitogb(u);
	if (gb)
		return gb;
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
	if (toeuc == (iconv_t)-1) {
		// Without GB 2312 in iconv the tables are empty.
		if (!gbtouni(0xb0, 0xa1)) {
			errno = EINVAL;
			return -1;
		}
		toeuc = iconv_open("EUC-CN", "UTF-32BE");
		if (toeuc == (iconv_t)-1)
			return -1;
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
				k += utf8put(u, (char *)out + k);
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
		unsigned gb = gbcode(u);
		if (!gb && c->replace) {
			gb = 0xa1fe;
			c->replaced++;
		}
		if (gb) {
			out[k++] = (unsigned char)(gb >> 8);
			out[k++] = (unsigned char)gb;
			c->textbytes += 2;
		} else {
			char s[4];
			int len = utf8put(u, s);
			refuse(c, "line %lld, column %lld: U+%04X %.*s is not in GB 2312",
			    c->line, c->col, u, len, s);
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
				// Overlong forms, surrogates and what lies past
				// U+10FFFF are refused whole.
				unsigned u;
				if (utf8get(c->seq, c->need, &u) != c->need) {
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
