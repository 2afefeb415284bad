// buffer.cpp - the text in one flat buffer and its flow onto the screen grid.
//
// There is no table of lines or rows: every screen position is worked out by
// walking the text from a position whose cell is known.  A row holds cells 1
// to 79 for characters to start in; a two-byte character starting in cell 79
// also covers cell 80.  A line feed takes a cell of its own at the end of its
// row.
#include "core/core.h"

#include <stdint.h>
#include <string.h>

unsigned char textbuf[TEXTCAP + 1];
unsigned char *textend;
textpos cursor;
textpos redraw;

void textinit(void)
{
	textbuf[0] = '\n';	// stops moveprev's backward scan at the start
	textend = textstart;
	cursor.col = 1;
	cursor.row = 0;
	cursor.ptr = textstart;
	redraw.col = 0;
	redraw.row = 0;
	redraw.ptr = textstart;
}

// The column after a character wraps to the next row at 80.
static void advance(textpos *p, int width)
{
	p->col += width;
	if (p->col >= 80) {
		p->col = 1;
		p->row++;
	}
}

// The body of movenext, inline so that moveprev's walk over a line keeps
// its position in registers.
static inline void step(textpos *p)
{
	if (p->ptr >= textend)
		return;
	if (*p->ptr & 0x80) {
		p->col++;
		p->ptr++;
		// A lead byte cut off by the end of the text still takes two
		// cells, but the position stops at the end.
		if (p->ptr >= textend) {
			advance(p, 1);
			return;
		}
	}
	unsigned char c = *p->ptr++;
	if (c == '\n') {
		p->col = 1;
		p->row++;
	} else
		advance(p, 1);
}

void movenext(textpos *p)
{
	step(p);
}

// Eight bytes at a time for the two walks over a line that moveprev makes:
// whether any of them is a line feed, or has the high bit set.
static inline uint64_t load8(const unsigned char *s)
{
	uint64_t v;
	memcpy(&v, s, 8);
	return v;
}

static inline int haslf(uint64_t v)
{
	uint64_t x = v ^ 0x0A0A0A0A0A0A0A0AULL;
	return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// The last line feed before t; the sentinel ends the scan at the latest.
static unsigned char *linefeedbefore(unsigned char *t)
{
	while (t - textbuf >= 8 && !haslf(load8(t - 8)))
		t -= 8;
	do
		t--;
	while (*t != '\n');
	return t;
}

// movenext applied to q until it reaches target, where no line feed lies
// between them.  A run of one-byte characters is stepped over at once: each
// takes one cell, so the column goes round the 79 cells of a row.  Only
// the row's column is kept up; the caller sets the row.
static void walkline(textpos *q, unsigned char *target)
{
	while (q->ptr < target) {
		unsigned char *r = q->ptr;
		while (target - r >= 8 && !(load8(r) & 0x8080808080808080ULL))
			r += 8;
		while (r < target && !(*r & 0x80))
			r++;
		q->col = (short)((q->col - 1 + (r - q->ptr)) % 79 + 1);
		q->ptr = r;
		if (r < target)
			step(q);
	}
}

void moveprev(textpos *p)
{
	if (p->ptr <= textstart)
		return;
	unsigned char *from = p->ptr;
	p->ptr--;
	if ((*p->ptr & 0x80) && p->ptr > textstart) {
		p->ptr--;
		p->col--;
	}
	p->col--;
	if (p->col >= 1) {
		// In a text that is not well formed the pairs counted from the
		// right can leave the column one off; the first character of the
		// text is in column 1 all the same.
		if (p->ptr == textstart)
			p->col = 1;
		return;
	}

	// The character ends the row above: find its column by walking from
	// the start of its line.  The sentinel stops the scan.  The walk goes
	// on a local copy, which stays in registers, and over runs of one-byte
	// characters at once (this walk is what Home and Up over a long line
	// cost).
	unsigned char *target = p->ptr;
	unsigned char *s = linefeedbefore(target);
	textpos q = {1, 0, s + 1};
	walkline(&q, target);
	if (q.ptr >= from) {
		// Only in a text that is not well formed (a lead byte before a
		// byte without the high bit): the walk pairs the bytes otherwise
		// and steps over the starting position, which would leave the
		// position where it was and Home or Up going round for ever.
		// The character before it is where the walk last stood.
		q = {1, 0, s + 1};
		for (;;) {
			textpos k = q;
			step(&q);
			if (q.ptr >= from) {
				q = k;
				break;
			}
		}
	}
	p->ptr = q.ptr;
	p->col = q.col;
	p->row--;
}

void lineup(textpos *p)
{
	short col0 = p->col, row0 = p->row;
	while (p->row == row0 && p->ptr > textstart)
		moveprev(p);
	while (p->col > col0 && p->ptr > textstart)
		moveprev(p);
}

void linedown(textpos *p)
{
	short col0 = p->col, row0 = p->row;
	while (p->row == row0 && p->ptr < textend)
		movenext(p);
	short row1 = p->row;
	while (p->col < col0 && p->ptr < textend) {
		textpos keep = *p;
		movenext(p);
		if (p->row != row1) {
			*p = keep;
			break;
		}
	}
}

void gotocell(short c, short r)
{
	if (r < 0 || r >= rowcount)
		return;
	while (cursor.row > r && cursor.ptr > textstart)
		moveprev(&cursor);
	while (cursor.row < r && cursor.ptr < textend)
		movenext(&cursor);
	while (cursor.col > c && cursor.col > 1 && cursor.ptr > textstart)
		moveprev(&cursor);
	if (cursor.col >= c)
		return;
	short row0 = cursor.row;
	textpos keep = cursor;
	while (cursor.row == row0 && cursor.ptr < textend && cursor.col < c) {
		keep = cursor;
		movenext(&cursor);
	}
	if (cursor.row != row0)
		cursor = keep;
}

int insertbytes(textpos *p, const unsigned char *data, unsigned short n)
{
	if (n == 0)
		return 0;
	// Refused whole when it does not fit, so that no character and no
	// clipboard is ever cut in two.
	if ((long)(textend - textstart) + n > TEXTCAP)
		return -1;
	histinsert(p, data, n);
	redraw = *p;
	unsigned char *at = p->ptr;
	memmove(at + n, at, textend - at);
	memcpy(at, data, n);
	textend += n;
	while (p->ptr < at + n)
		movenext(p);
	return 0;
}

void deletechar(textpos *p)
{
	if (p->ptr >= textend)
		return;
	long w = (*p->ptr & 0x80) ? 2 : 1;
	if (w > textend - p->ptr)
		w = textend - p->ptr;
	histdelete(p, w);
	memmove(p->ptr, p->ptr + w, textend - p->ptr - w);
	textend -= w;
	redraw = *p;
}
