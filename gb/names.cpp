// names.cpp - the characters of a file name, for the status line and the
// title.
#include "gb/names.h"

#include <string.h>
#include "gb/codes.h"
#include "gb/gb.h"

// One character of a name, or a byte that is none (u = 0, bad set).
struct unit {
	int len;	// its bytes
	unsigned u;	// the character; 0: none, or a GB code that stands for none
	unsigned gb;	// its GB 2312 code, lead byte high; 0: GB 2312 lacks it
	int bad;	// a byte that is part of no character of the reading
};

static int isgb(unsigned char b)
{
	return b >= GBFIRST && b <= GBLAST;
}

// The unit at s (n bytes left of a run beyond ASCII), read as UTF-8 or as GB.
static unit readone(const unsigned char *s, int n, int utf8)
{
	unit x = {1, 0, 0, 1};
	if (utf8) {
		unsigned u;
		int k = utf8get(s, n, &u);
		if (k <= 0) {
			x.len = -k > 0 ? -k : 1;
			return x;
		}
		x = {k, u, unitogb(u), 0};
	} else if (n >= 2 && isgb(s[0]) && isgb(s[1])) {
		x = {2, gbtouni(s[0], s[1]), 0, 0};
		if (x.u)
			x.gb = (unsigned)s[0] << 8 | s[1];
	}
	return x;
}

// How well a reading reads the run of n bytes at s: the bytes that are no
// character, and the bytes of characters that GB 2312 has.
static void score(const unsigned char *s, int n, int utf8, long *bad, long *good)
{
	*bad = *good = 0;
	for (int i = 0; i < n;) {
		unit x = readone(s + i, n - i, utf8);
		if (x.bad)
			*bad += x.len;
		else if (x.gb)
			*good += x.len;
		i += x.len;
	}
}

// Whether the run of n bytes at s reads as UTF-8.
static int runutf8(const unsigned char *s, int n)
{
	long bad8, good8, badgb, goodgb;
	score(s, n, 1, &bad8, &good8);
	score(s, n, 0, &badgb, &goodgb);
	if (bad8 != badgb)
		return bad8 < badgb;
	return good8 >= goodgb;
}

// The units of name in turn: ASCII bytes one by one, runs beyond ASCII by
// the reading they take.  Returns 0 at the end.
struct reader {
	const unsigned char *s;
	int run;	// bytes left of the current run beyond ASCII
	int utf8;	// its reading
};

static int nextunit(reader *r, unit *x)
{
	unsigned char c = r->s[0];
	if (c == 0)
		return 0;
	if (c < 0x80) {
		*x = {1, c, c, 0};
		r->s++;
		return 1;
	}
	if (r->run == 0) {
		while (r->s[r->run] >= 0x80)
			r->run++;
		r->utf8 = runutf8(r->s, r->run);
	}
	*x = readone(r->s, r->run, r->utf8);
	r->s += x->len;
	r->run -= x->len;
	return 1;
}

int namegb(const char *name, unsigned char *out, int cap)
{
	reader r = {(const unsigned char *)name, 0, 0};
	unit x;
	int n = 0, cells = 0;
	while (nextunit(&r, &x)) {
		int w = x.gb >= 0x100 ? 2 : 1;
		if (n + w >= cap)
			break;
		if (w == 2) {
			out[n++] = (unsigned char)(x.gb >> 8);
			out[n++] = (unsigned char)x.gb;
		} else
			out[n++] = x.len == 1 && x.u >= ' ' && x.u <= '~' ? (unsigned char)x.u : '?';
		cells++;
	}
	if (cap > 0)
		out[n] = 0;
	return cells;
}

int nameutf8(const char *name, char *out, int cap)
{
	reader r = {(const unsigned char *)name, 0, 0};
	unit x;
	int n = 0;
	while (nextunit(&r, &x)) {
		char b[4];
		int k = utf8put(x.u ? x.u : 0xFFFD, b);
		if (n + k >= cap)
			break;
		memcpy(out + n, b, k);
		n += k;
	}
	if (cap > 0)
		out[n] = 0;
	return n;
}

static int width(const unsigned char *p)
{
	return *p >= 0x80 && p[1] ? 2 : 1;
}

void gbcut(unsigned char *text, int head, int cells)
{
	int have = 0;
	for (unsigned char *p = text; *p; p += width(p))
		have++;
	if (have <= cells)
		return;
	int tail = cells - 3 - head;
	if (tail < 0) {
		head = cells > 3 ? cells - 3 : 0;
		tail = 0;
	}
	// The head's end, and the tail's start: what lies between becomes
	// "...", which is shorter.
	unsigned char *h = text, *t;
	for (int i = 0; i < head; i++)
		h += width(h);
	t = h;
	for (int i = head; i < have - tail; i++)
		t += width(t);
	memmove(h + 3, t, strlen((char *)t) + 1);
	memcpy(h, "...", 3);
}
