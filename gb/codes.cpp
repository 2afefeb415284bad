// codes.cpp - the code tables of codes.h, UTF-8, and the input method's
// characters as GB codes.
#include "gb/codes.h"

#include <iconv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "gb/gb.h"

enum { NGB = GBROW * GBROW, NSTD = 7445, NTWIN = 2 };	// codes of rows 1 to 94; those assigned; look-alikes

// Each pair of characters that GB 2312 writes with one code: the one
// iconv's table gives the code, the one GB 18030 gives it.
static const unsigned twins[NTWIN][2] = {{0x30FB, 0x00B7}, {0x2015, 0x2014}};

// fwd[at(lead, trail)]: the character a code stands for;
// rev: every assigned code by its character, sorted by character.
struct revent {
	unsigned u;
	unsigned short gb;
};
static unsigned fwd[NGB];
static inline int at(int lead, int trail)
{
	return GBROW * (lead - GBFIRST) + trail - GBFIRST;
}
static revent rev[NSTD + NTWIN];
static int nrev, ready;

static int byuni(const void *a, const void *b)
{
	unsigned x = ((const revent *)a)->u, y = ((const revent *)b)->u;
	return x < y ? -1 : x > y;
}

// Without iconv the tables stay empty: no code stands for a character.
static void maketables(void)
{
	ready = 1;
	iconv_t cd = iconv_open("UTF-32BE", "EUC-CN");
	if (cd == (iconv_t)-1)
		return;
	for (int lead = GBFIRST; lead <= GBLAST; lead++)
		for (int trail = GBFIRST; trail <= GBLAST; trail++) {
			char in[2] = {(char)lead, (char)trail};
			unsigned char out[4];
			char *ip = in, *op = (char *)out;
			size_t il = 2, ol = sizeof out;
			if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || ol != 0) {
				iconv(cd, 0, 0, 0, 0);	// whatever a refused code left behind
				continue;
			}
			unsigned u = (unsigned)out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3];
			fwd[at(lead, trail)] = u;
			if (nrev < NSTD)
				rev[nrev++] = {u, (unsigned short)(lead << 8 | trail)};
		}
	iconv_close(cd);
	// The look-alikes come in as the same codes, and go out in GB 18030's
	// forms, which Chinese text holds.
	for (int i = 0; i < NTWIN; i++)
		for (int k = 0; k < nrev; k++)
			if (rev[k].u == twins[i][0]) {
				rev[nrev++] = {twins[i][1], rev[k].gb};
				fwd[at(rev[k].gb >> 8, rev[k].gb & 0xFF)] = twins[i][1];
				break;
			}
	// Free codes of rows 9 to 15 stand for what their slots show.
	// (Row 16 has none.)
	for (int lead = FONTLEAD; lead < FONTLEAD + SHAREDROWS; lead++)
		for (int trail = GBFIRST; trail <= GBLAST; trail++) {
			unsigned *u = &fwd[at(lead, trail)];
			if (!*u)
				*u = fwd[at(lead - SHAREDROWS, trail)];
		}
	qsort(rev, nrev, sizeof rev[0], byuni);
}

unsigned gbtouni(unsigned char lead, unsigned char trail)
{
	if (!ready)
		maketables();
	if (lead < GBFIRST || lead > GBLAST || trail < GBFIRST || trail > GBLAST)
		return 0;
	return fwd[at(lead, trail)];
}

unsigned unitogb(unsigned u)
{
	if (!ready)
		maketables();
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
	return 0;
}

unsigned twinof(unsigned u)
{
	for (int i = 0; i < NTWIN; i++)
		if (u == twins[i][0] || u == twins[i][1])
			return twins[i][0] ^ twins[i][1] ^ u;
	return 0;
}

int utf8get(const unsigned char *s, long n, unsigned *u)
{
	if (n <= 0)
		return 0;
	unsigned c = s[0];
	if (c < 0x80) {
		*u = c;
		return 1;
	}
	// The length, and the range of the second byte, which rules out
	// overlong forms, surrogates and what lies past U+10FFFF.
	int len;
	unsigned lo = 0x80, hi = 0xBF;
	if (c >= 0xC2 && c <= 0xDF)
		len = 2;
	else if (c >= 0xE0 && c <= 0xEF) {
		len = 3;
		if (c == 0xE0)
			lo = 0xA0;
		else if (c == 0xED)
			hi = 0x9F;
	} else if (c >= 0xF0 && c <= 0xF4) {
		len = 4;
		if (c == 0xF0)
			lo = 0x90;
		else if (c == 0xF4)
			hi = 0x8F;
	} else
		return -1;
	unsigned v = c & (0x7F >> len);
	for (int i = 1; i < len; i++) {
		if (i >= n || s[i] < lo || s[i] > hi)
			return -i;
		v = v << 6 | (s[i] & 0x3F);
		lo = 0x80;
		hi = 0xBF;
	}
	*u = v;
	return len;
}

int utf8put(unsigned u, char *out)
{
	if (u < 0x80) {
		out[0] = (char)u;
		return 1;
	}
	if (u < 0x800) {
		out[0] = (char)(0xC0 | u >> 6);
		out[1] = (char)(0x80 | (u & 0x3F));
		return 2;
	}
	if (u < 0x10000) {
		out[0] = (char)(0xE0 | u >> 12);
		out[1] = (char)(0x80 | (u >> 6 & 0x3F));
		out[2] = (char)(0x80 | (u & 0x3F));
		return 3;
	}
	out[0] = (char)(0xF0 | u >> 18);
	out[1] = (char)(0x80 | (u >> 12 & 0x3F));
	out[2] = (char)(0x80 | (u >> 6 & 0x3F));
	out[3] = (char)(0x80 | (u & 0x3F));
	return 4;
}

// The first byte at or after i that is not ASCII, or n; eight bytes a step.
static long pastascii(const unsigned char *s, long i, long n)
{
	for (; i + 8 <= n; i += 8) {
		uint64_t w;
		memcpy(&w, s + i, 8);
		if (w & 0x8080808080808080u)
			break;
	}
	while (i < n && s[i] < 0x80)
		i++;
	return i;
}

int utf8gb(const char *s, int n, int *len)
{
	unsigned u = 0;
	int k = utf8get((const unsigned char *)s, n, &u);
	*len = k < 0 ? -k : k > 0 ? k : 1;
	unsigned gb = k > 1 ? unitogb(u) : 0;
	return gb ? (int)(gb >> 8 | (gb & 0xFF) << 8) : 0;
}

long utf8whole(const unsigned char *s, long n, int last, int *wide)
{
	long i = 0;
	while ((i = pastascii(s, i, n)) < n) {
		unsigned u;
		int k = utf8get(s + i, n - i, &u);
		if (k <= 0) {
			// Cut short by the end of the bytes, not by a wrong one.
			if (!last && i - k == n && s[i] >= 0xC2 && s[i] <= 0xF4)
				return i;
			return -1 - i;
		}
		*wide = 1;
		i += k;
	}
	return n;
}

// Marks u among the characters beyond GB 2312 that found no code; whether
// it is new there.  A bit for every character, cleared by the first of a
// text.
static unsigned char unplaced[0x110000 / 8];

static int newunplaced(unsigned u, int first)
{
	if (first)
		memset(unplaced, 0, sizeof unplaced);
	int had = unplaced[u >> 3] >> (u & 7) & 1;
	unplaced[u >> 3] |= (unsigned char)(1 << (u & 7));
	return !had;
}

long utf8togb(const unsigned char *s, long n, unsigned char *out, long cap, utf8form *form,
	utf8miss *miss)
{
	const unsigned char *lf = (const unsigned char *)memchr(s, '\n', n);
	form->bom = n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
	form->crlf = lf && lf > s && lf[-1] == '\r';
	form->mixed = 0;
	miss->held = miss->fit = 0;
	long o = 0, over = 0;
	int full = 0;
	for (long i = form->bom ? 3 : 0; i < n;) {
		unsigned u = s[i];
		int k = 1;
		if (u >= 0x80 && (k = utf8get(s + i, n - i, &u)) <= 0)
			return U8BAD;
		i += k;
		if (u == '\r') {
			// The CR of a CR LF line end; in a text whose line ends are
			// LF, every CR before a line feed, which is a line end of the
			// other kind, written as the first.
			long j = i;
			while (!form->crlf && j < n && s[j] == '\r')
				j++;
			if (j < n && s[j] == '\n') {
				form->mixed |= !form->crlf;
				i = j;
				continue;
			}
		}
		if (u == '\n')
			form->mixed |= form->crlf && !(i >= 2 && s[i - 2] == '\r');
		unsigned gb = u;
		if (u >= 0x80) {
			textheld(u);
			gb = textcode(u);
			if (!gb) {
				// The codes of its own are used up: the rest are counted.
				over += newunplaced(u, !over);
				continue;
			}
		}
		if (o + 1 + (gb > 0xFF) > cap)
			full = 1;
		else if (gb > 0xFF) {
			out[o++] = (unsigned char)(gb >> 8);
			out[o++] = (unsigned char)gb;
		} else
			out[o++] = (unsigned char)gb;
	}
	if (over) {
		miss->fit = OWNCODES;
		miss->held = textowns() + over;
		return U8FULL;
	}
	return full ? (long)U8LONG : o;
}

long gbtoutf8(const unsigned char *gb, long n, const utf8form *form, unsigned char *out, long *bad)
{
	long o = 0;
	if (form->bom) {
		memcpy(out, "\xEF\xBB\xBF", 3);
		o = 3;
	}
	for (long i = 0; i < n;) {
		unsigned char c = gb[i];
		if (c < 0x80) {
			if (c == '\n' && form->crlf)
				out[o++] = '\r';
			out[o++] = c;
			i++;
			continue;
		}
		unsigned u = i + 1 < n ? textchar(c, gb[i + 1]) : 0;
		if (!u) {
			*bad = i;
			return -1;
		}
		o += utf8put(u, (char *)out + o);
		i += 2;
	}
	return o;
}
