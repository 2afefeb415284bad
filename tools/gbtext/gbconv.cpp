// gbconv.cpp - the two conversions of gbconv.h, over the code tables and
// the UTF-8 of gb/codes.h.
#include "tools/gbtext/gbconv.h"
#include "words/words.h"
#include "gb/codes.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// gbutf8 and unigb, made at build time by gbtables from the editor's
// tables: nothing is made when the program starts.
#include "gbtables.inc"

// The standard code of a character, or 0.
static inline unsigned gbcode(unsigned u)
{
	return u < 0x10000 ? unigb[u] : 0;
}

int gbinit(gbconv *c, int dir, int replace, gbcomplain bad, void *user)
{
	memset(c, 0, sizeof *c);
	c->dir = dir;
	c->replace = replace;
	c->bad = bad;
	c->user = user;
	c->tell = LLONG_MAX;
	c->line = c->col = 1;
	c->lead = -1;
	c->zoff = -1;
	return 0;
}

// A refusal is counted; only the first c->tell are put into words.
static void refuse(gbconv *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void refuse(gbconv *c, const char *fmt, ...)
{
	if (c->refused++ >= c->tell || !c->bad)
		return;
	char msg[200];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof msg, fmt, ap);
	va_end(ap);
	c->bad(c, msg);
}

// The UTF-8 of the pair at o, or a refusal.
static inline unsigned char *putpair(gbconv *c, unsigned char lead, unsigned char trail,
				     long long at, unsigned char *o)
{
	unsigned l = lead - (unsigned)GBFIRST, t = trail - (unsigned)GBFIRST;
	const unsigned char *e = l < GBROW && t < GBROW ? gbutf8[GBROW * l + t] : nullptr;
	if (e && e[0]) {
		memcpy(o, e + 1, 3);	// the room has a byte to spare for it
		c->textbytes += 2;
		return o + e[0];
	}
	refuse(c, _("offset %lld: bytes %02X %02X mean no character"), at, lead, trail);
	return o;
}

static size_t toutf8(gbconv *c, const unsigned char *in, size_t n, unsigned char *out)
{
	if (c->ended)
		return 0;
	unsigned char *o = out;
	long long base = c->off;	// the offset of in[0]
	size_t i = 0;
	while (i < n) {
		unsigned char b = in[i];
		if (b == '\r') {	// dropped wherever it stands, inside a pair too
			i++;
			continue;
		}
		if (b == CTRLZ) {
			c->ended = 1;
			break;
		}
		if (c->lead >= 0) {
			o = putpair(c, (unsigned char)c->lead, b, c->leadoff, o);
			c->lead = -1;
			i++;
		} else if (b < 0x80) {
			*o++ = b;
			c->textbytes++;
			i++;
		} else if (i + 1 < n && in[i + 1] != '\r' && in[i + 1] != CTRLZ) {
			o = putpair(c, b, in[i + 1], base + (long long)i, o);
			i += 2;
		} else {
			c->lead = b;
			c->leadoff = base + (long long)i;
			i++;
		}
	}
	c->off = base + (long long)i;
	return (size_t)(o - out);
}

// One whole character of the UTF-8 text, at line, col.
static size_t fromchar(gbconv *c, unsigned u, long long at, unsigned char *out)
{
	size_t k = 0;
	// A Ctrl-Z ends the document where the editor reads it: only the very
	// last character may be one.
	if (c->zoff >= 0) {
		refuse(c, _("line %lld, column %lld: a Ctrl-Z, which would end the document there"),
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
	if (u == CTRLZ) {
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
			refuse(c, _("line %lld, column %lld: U+%04X %.*s is not in GB 2312"),
			    c->line, c->col, u, len, s);
		}
	}
	c->col++;
	return k;
}

static void badutf8(gbconv *c)
{
	if (c->refused >= c->tell || !c->bad) {
		c->refused++;
		c->nseq = 0;
		c->col++;
		return;
	}
	char hex[16];
	int len = 0;
	for (int j = 0; j < c->nseq; j++)
		len += snprintf(hex + len, sizeof hex - len, "%s%02X", j ? " " : "", c->seq[j]);
	hex[len] = 0;
	refuse(c, _("line %lld, column %lld: %s %s not UTF-8"), c->line, c->col,
	    c->nseq > 1 ? _("bytes") : _("byte"), hex);
	c->nseq = 0;
	c->col++;
}

// The general way, a byte at a time: sequences cut by the end of a piece,
// what is not UTF-8, and what the fast way leaves (the rare lead bytes with
// a narrower second byte, four-byte sequences, Ctrl-Z and what follows it).
static size_t frombyte(gbconv *c, unsigned char b, unsigned char *out)
{
	if (c->nseq > 0) {
		if ((b & 0xc0) == 0x80) {
			c->seq[c->nseq++] = b;
			if (c->nseq < c->need)
				return 0;
			// Overlong forms, surrogates and what lies past U+10FFFF
			// are refused whole.
			unsigned u;
			if (utf8get(c->seq, c->need, &u) != c->need) {
				badutf8(c);
				return 0;
			}
			c->nseq = 0;
			return fromchar(c, u, c->seqoff, out);
		}
		badutf8(c);	// then b starts afresh
	}
	if (b < 0x80)
		return fromchar(c, b, c->off, out);
	c->seq[0] = b;
	c->nseq = 1;
	c->seqoff = c->off;
	c->need = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3
		: b >= 0xf0 && b <= 0xf4 ? 4 : 0;
	if (!c->need)
		badutf8(c);
	return 0;
}

static size_t fromutf8(gbconv *c, const unsigned char *in, size_t n, unsigned char *out)
{
	unsigned char *o = out;
	long long base = c->off;	// the offset of in[0]
	size_t i = 0;
	while (i < n) {
		unsigned char b = in[i];
		// Whole characters while nothing is pending: ASCII, and two- and
		// three-byte sequences whose every byte is in its widest range.
		if (c->nseq == 0 && c->zoff < 0) {
			unsigned u = 0;
			size_t len = 0;
			if (b < 0x80) {
				if (b >= 0x20 || (b != '\n' && b != '\r' && b != CTRLZ)) {
					*o++ = b;
					c->textbytes++;
					c->col++;
					i++;
					continue;
				}
			} else if (b >= 0xe1 && b <= 0xef && b != 0xed && i + 2 < n &&
				   (in[i + 1] & 0xc0) == 0x80 && (in[i + 2] & 0xc0) == 0x80) {
				u = (b & 0x0fu) << 12 | (in[i + 1] & 0x3fu) << 6 | (in[i + 2] & 0x3fu);
				len = 3;
			} else if (b >= 0xc2 && b <= 0xdf && i + 1 < n && (in[i + 1] & 0xc0) == 0x80) {
				u = (b & 0x1fu) << 6 | (in[i + 1] & 0x3fu);
				len = 2;
			}
			if (len) {
				unsigned gb = unigb[u];
				if (gb && u != 0xfeff) {
					o[0] = (unsigned char)(gb >> 8);
					o[1] = (unsigned char)gb;
					o += 2;
					c->textbytes += 2;
					c->col++;
				} else {
					o += fromchar(c, u, base + (long long)i, o);
				}
				i += len;
				continue;
			}
		}
		c->off = base + (long long)i;
		o += frombyte(c, b, o);
		i++;
	}
	c->off = base + (long long)i;
	return (size_t)(o - out);
}

size_t gbfeed(gbconv *c, const unsigned char *in, size_t n, unsigned char *out)
{
	return c->dir == GB_TOUTF8 ? toutf8(c, in, n, out) : fromutf8(c, in, n, out);
}

void gbfinish(gbconv *c)
{
	if (c->dir == GB_TOUTF8 && c->lead >= 0) {
		refuse(c, _("offset %lld: lead byte %02X ends the text without its second byte"),
		    c->leadoff, c->lead);
		c->lead = -1;
	}
	if (c->dir == GB_FROMUTF8 && c->nseq > 0)
		badutf8(c);
}
