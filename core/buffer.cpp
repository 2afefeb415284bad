// buffer.cpp - the text in one flat buffer and its flow onto the screen grid.
//
// There is no table of lines or rows: every screen position is worked out by
// walking the text from a position whose cell is known.  A row holds cells 1
// to ROWCELLS (79) for characters to start in; a two-byte character starting
// in cell 79 also covers cell 80.  A line feed takes a cell of its own at the end of its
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
	textchanged();
}

// The column after a character wraps to the next row past ROWCELLS.
static void advance(textpos *p, int width)
{
	p->col += width;
	if (p->col > ROWCELLS) {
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

// The last line feed in [lo, hi), or null; eight bytes at a time.
static unsigned char *linefeedin(unsigned char *lo, unsigned char *hi)
{
	unsigned char *t = hi;
	while (t - lo >= 8 && !haslf(load8(t - 8)))
		t -= 8;
	while (t > lo)
		if (*--t == '\n')
			return t;
	return 0;
}

// The rows of the line that moveprev walked last: where each row of it
// starts (column 1), as the walk from the start of the line found them.
// Going back over a long line crosses one row after another; each
// crossing then walks one row, from the start of its row, instead of the
// whole line again.  The rows are good while the text is as it was: any
// change (textchanged) drops them.
enum { MAXROWS = TEXTCAP / ROWCELLS + 2 };	// a row of a line takes ROWCELLS bytes or more
static struct {
	unsigned gen;		// the text's generation they were found in; 0 none
	unsigned char *end;	// textend then
	unsigned char *line;	// the first byte of the line
	unsigned char *upto;	// walked this far: no line feed in [line, upto)
	int n;			// row starts found, rowat[0] == line
	unsigned char *rowat[MAXROWS];
} rows;
static unsigned textgen = 1;

void textchanged(void)
{
	if (++textgen == 0)
		textgen = 1;
}

static inline void noterow(unsigned char *at, unsigned char *target)
{
	if (at <= target && rows.n < MAXROWS && at > rows.rowat[rows.n - 1])
		rows.rowat[rows.n++] = at;
}

// movenext applied to q until it reaches target, where no line feed lies
// between them.  A run of one-byte characters is stepped over at once: each
// takes one cell, so the column goes round the ROWCELLS cells of a row.  Only
// the row's column is kept up; the caller sets the row.  With note, each
// row start on the way is added to rows.
static void walkline(textpos *q, unsigned char *target, int note)
{
	while (q->ptr < target) {
		unsigned char *r = q->ptr;
		while (target - r >= 8 && !(load8(r) & 0x8080808080808080ULL))
			r += 8;
		while (r < target && !(*r & 0x80))
			r++;
		if (note)	// where the column comes round to 1 in the run
			for (long j = ROWCELLS + 1 - q->col; j <= r - q->ptr; j += ROWCELLS)
				noterow(q->ptr + j, target);
		q->col = (short)((q->col - 1 + (r - q->ptr)) % ROWCELLS + 1);
		q->ptr = r;
		if (r < target) {
			step(q);
			if (note && q->col == 1)
				noterow(q->ptr, target);
		}
	}
}

// The column of the character at target, which ends a row: the walk from
// the start of its line, or from the start of its row where rows knows it.
// Returns the position the walk reached at target (past it only in a text
// that is not well formed); *from0 is where the walk began.
static textpos colat(unsigned char *target, textpos *from0)
{
	int known = rows.gen == textgen && rows.end == textend &&
		target >= rows.line && target <= textend;
	if (known && target >= rows.upto) {
		// Further on than the walk went: the same line when no line
		// feed lies between.
		unsigned char *lf = linefeedin(rows.upto, target);
		if (lf) {
			known = 0;
		} else {
			textpos q = {1, 0, rows.rowat[rows.n - 1]};
			walkline(&q, target, 1);
			rows.upto = target;
		}
	}
	if (!known) {
		unsigned char *s = linefeedbefore(target);
		rows.gen = textgen;
		rows.end = textend;
		rows.line = s + 1;
		rows.n = 1;
		rows.rowat[0] = s + 1;
		textpos q = {1, 0, s + 1};
		walkline(&q, target, 1);
		rows.upto = target;
	}
	// The last row start at or before target.
	int lo = 0, hi = rows.n - 1;
	while (lo < hi) {
		int mid = (lo + hi + 1) / 2;
		if (rows.rowat[mid] <= target)
			lo = mid;
		else
			hi = mid - 1;
	}
	textpos q = {1, 0, rows.rowat[lo]};
	*from0 = q;
	walkline(&q, target, 0);
	return q;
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
	// the start of its line (or of its row, where an earlier walk found
	// it).  The sentinel stops the scan.  The walk goes on a local copy,
	// which stays in registers, and over runs of one-byte characters at
	// once.
	textpos start;
	textpos q = colat(p->ptr, &start);
	if (q.ptr >= from) {
		// Only in a text that is not well formed (a lead byte before a
		// byte without the high bit): the walk pairs the bytes otherwise
		// and steps over the starting position, which would leave the
		// position where it was and Home or Up going round for ever.
		// The character before it is where the walk last stood.
		q = start;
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

void gotocell(short c, short r, short nrows)
{
	if (r < 0 || r >= nrows)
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
	textchanged();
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
	textchanged();
	redraw = *p;
}
