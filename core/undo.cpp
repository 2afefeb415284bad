// undo.cpp - the history of the changes to the text, for undo and redo.
//
// Every change goes through insertbytes or deletechar, which hand it here
// before they make it, so no change can be missed.  The command loop says
// where an event begins and ends (histevent, histdone): what one event
// changes is one step, with the cursor as it stood before the event and
// after it.  A run of typing, of Backspace or of Del goes into the step
// before instead, as long as each change carries on where the last one
// ended and no other event came in between (besides those that neither
// move the cursor nor change the text, H_KEEP); a typed line feed ends
// its run.
//
// The steps lie one after another in a ring of bytes of fixed size; when a
// step does not fit, the oldest go.  A step is
//
//	size (4)  before: col, row, offset (2 each)  after: the same
//	kind (1)  offset (2)  count (2)  the bytes  size (4)
//
// with its size at both ends, so that undo can walk back from the newest
// and redo forward.  The bytes of a run of Backspace are kept in the order
// they went, each character's bytes reversed: read backwards they are the
// deleted text in its order.
#include "core/core.h"

#include <string.h>

enum {
	SBEFORE = 4, SAFTER = 10, SKIND = 16, SOFF = 17, SLEN = 19, SDATA = 21,
	STAIL = 4,		// the size again at the end
	SEXTRA = SDATA + STAIL,	// what a step takes besides its bytes
	// 64 KiB of changes however they come, even as 65,536 steps of a
	// byte each (1,664 KiB)
	HISTCAP = 65536 * (SEXTRA + 1)
};
static_assert((long)SEXTRA + TEXTCAP < HISTCAP, "the largest step fits in the ring");

enum { CINS, CDEL, CBACK };	// inserted; deleted forward; deleted backward

static unsigned char ring[HISTCAP];
// Positions count on for the run; ring[pos % HISTCAP].  [tail, cur) are
// the steps done, [cur, head) the steps undone, which redo does again.
static unsigned long tail, cur, head;
static const unsigned long NOSTEP = ~0UL;
static unsigned long growing;	// the newest step while it may grow, or NOSTEP
static int growingkind;		// the kind of event that made it
static int evkind = H_OTHER;	// the event being applied
static int evchanged;		// the event has changed the text
static int inevent;
static textpos evcursor;	// the cursor when the event began
static int lost;		// steps have gone for room

static void put8(unsigned long p, int v)
{
	ring[p % HISTCAP] = (unsigned char)v;
}

static int get8(unsigned long p)
{
	return ring[p % HISTCAP];
}

static void put16(unsigned long p, int v)
{
	put8(p, v);
	put8(p + 1, v >> 8);
}

static int get16(unsigned long p)
{
	return (short)(get8(p) | get8(p + 1) << 8);
}

static unsigned get16u(unsigned long p)
{
	return (unsigned)(get8(p) | get8(p + 1) << 8);
}

static void put32(unsigned long p, unsigned long v)
{
	put16(p, (int)(v & 0xffff));
	put16(p + 2, (int)(v >> 16));
}

static unsigned long get32(unsigned long p)
{
	return get16u(p) | (unsigned long)get16u(p + 2) << 16;
}

static void putpos(unsigned long p, const textpos *t)
{
	put16(p, t->col);
	put16(p + 2, t->row);
	put16(p + 4, (int)(t->ptr - textstart));
}

static textpos getpos(unsigned long p)
{
	textpos t = {(short)get16(p), (short)get16(p + 2), textstart + get16u(p + 4)};
	return t;
}

void histinit(void)
{
	tail = cur = head = 0;
	growing = NOSTEP;
	growingkind = evkind = H_OTHER;
	evchanged = inevent = 0;
	evcursor = cursor;
	lost = 0;
}

int histlost(void)
{
	return lost;
}

void histevent(int kind)
{
	inevent = 1;
	evchanged = 0;
	evcursor = cursor;
	if (kind == H_KEEP)
		return;		// as if the event had not been
	evkind = kind;
	// An event of another kind ends the run: so every event since the
	// growing step was made has been of its kind.
	int run = kind == H_LINE ? H_TYPE : kind;
	if (growing != NOSTEP && (run == H_OTHER || run != growingkind
			|| cursor.ptr - textstart != get16u(growing + SAFTER + 4)))
		growing = NOSTEP;
}

int histdone(void)
{
	if (evchanged && growing != NOSTEP)
		putpos(growing + SAFTER, &cursor);
	if (evkind == H_LINE)
		growing = NOSTEP;	// a line feed ends its run
	inevent = 0;
	return evchanged;
}

// Room for n more bytes at the head, the oldest steps given up for it but
// never keep, the step that is to grow.  0, or -1 when there is none.
static int room(unsigned long n, unsigned long keep)
{
	while (head - tail + n > HISTCAP) {
		if (tail == keep || tail == head)
			return -1;
		tail += get32(tail);
		lost = 1;
	}
	return 0;
}

static void putbytes(unsigned long p, const unsigned char *b, long n, int reversed)
{
	for (long i = 0; i < n; i++)
		put8(p + i, reversed ? b[n - 1 - i] : b[i]);
}

// Whether the change goes on from the newest step's and can join it.
static int joins(int kind, long off, long n)
{
	if (growing == NOSTEP || growing + get32(growing) != head || get8(growing + SKIND) != kind)
		return 0;
	long o = get16u(growing + SOFF), len = get16u(growing + SLEN);
	if (len + n > TEXTCAP)
		return 0;
	switch (kind) {
	case CINS: return off == o + len;
	case CDEL: return off == o;
	default: return off + n == o;
	}
}

// p: where the change is made.  A step begins with the cursor as the
// event found it; a second change of the same event that cannot join the
// first, or a change made outside the command loop's events (a test of the
// buffer alone), begins one at the change.
static void record(int kind, const textpos *p, const unsigned char *b, long n)
{
	long off = p->ptr - textstart;
	if (!inevent || evchanged) {
		evcursor = *p;
		if (!inevent)
			growing = NOSTEP;
	}
	evchanged = 1;
	int reversed = kind == CBACK;
	if (joins(kind, off, n)) {
		if (room(n, growing) == 0) {
			head -= STAIL;
			putbytes(head, b, n, reversed);
			head += n;
			put16(growing + SLEN, (int)(get16u(growing + SLEN) + n));
			if (kind == CBACK)
				put16(growing + SOFF, (int)off);
			unsigned long size = head + STAIL - growing;
			put32(growing, size);
			put32(head, size);
			head += STAIL;
			cur = head;
			return;
		}
		// The step cannot grow: the history starts again after it.
		tail = cur = head;
		growing = NOSTEP;
		lost = 1;
	}
	head = cur;	// what was undone cannot be redone after a new change
	unsigned long size = SEXTRA + n;
	if (room(size, NOSTEP) < 0) {
		tail = cur = head;
		growing = NOSTEP;
		lost = 1;
		return;
	}
	unsigned long s = head;
	put32(s, size);
	putpos(s + SBEFORE, &evcursor);
	putpos(s + SAFTER, &evcursor);
	put8(s + SKIND, kind);
	put16(s + SOFF, (int)off);
	put16(s + SLEN, (int)n);
	putbytes(s + SDATA, b, n, reversed);
	put32(s + size - STAIL, size);
	head = cur = s + size;
	growing = s;
	growingkind = evkind == H_LINE ? H_TYPE : evkind;
}

void histinsert(const textpos *p, const unsigned char *data, unsigned short n)
{
	record(CINS, p, data, n);
}

void histdelete(const textpos *p, long w)
{
	record(evkind == H_BACK ? CBACK : CDEL, p, p->ptr, w);
}

// The text changed as a step says, forward (redo) or back (undo), without
// going through the history again.  -1 when the step does not fit the
// text, which would mean that the history has lost track of it: then it
// is given up whole rather than let it change the text wrongly.
static int replay(unsigned long s, int forward)
{
	int kind = get8(s + SKIND);
	long off = get16u(s + SOFF), n = get16u(s + SLEN), len = textend - textstart;
	int insert = (kind == CINS) == forward;
	unsigned char *at = textstart + off;
	if (insert) {
		if (off > len || len + n > TEXTCAP)
			return -1;
		memmove(at + n, at, len - off);
		for (long i = 0; i < n; i++)
			at[i] = (unsigned char)get8(s + SDATA + (kind == CBACK ? n - 1 - i : i));
		textend += n;
	} else {
		if (off + n > len)
			return -1;
		memmove(at, at + n, len - off - n);
		textend -= n;
	}
	textchanged();
	return 0;
}

static int giveup(void)
{
	tail = cur = head;
	lost = 1;
	return -1;
}

int undo(void)
{
	growing = NOSTEP;
	if (cur == tail)
		return -1;
	unsigned long s = cur - get32(cur - STAIL);
	if (replay(s, 0) < 0)
		return giveup();
	cursor = getpos(s + SBEFORE);
	cur = s;
	evchanged = 1;
	return 0;
}

int redo(void)
{
	growing = NOSTEP;
	if (cur == head)
		return -1;
	if (replay(cur, 1) < 0)
		return giveup();
	cursor = getpos(cur + SAFTER);
	cur += get32(cur);
	evchanged = 1;
	return 0;
}
