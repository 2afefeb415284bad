// edit_fuzz.cpp - a document load, then a run of keys and clicks through
// the real command loop, with the editing core's invariants checked every
// time the loop waits for input.
//
// The loop reads the keyboard and the mouse through the platform's kbhit,
// getch and mousedrv; the linker's --wrap hands those calls to this file,
// which plays them from the input, and the font's reads (dpread), which it
// serves from memory.  Graphics run in memory (WENJU_VIDEO=none).
//
// Input: byte 0 flags (bits 0-1 the kind of document, bit 2 no mouse,
// bits 3-5 the adapter, bit 6 the document written in UTF-8, its codes of
// the last row as characters GB 2312 lacks), bytes 1 and 2 the document's
// size or pattern, then the document when it is given literally, then one
// step after another: keys (Ctrl+S, Ctrl+Z and Ctrl+Y among them),
// extended keys, clicks on the menu, the picker, the index strip and the
// text area, presses released elsewhere, text that the input method
// commits or the desktop's clipboard holds (characters GB 2312 lacks among
// it, which a UTF-8 document takes with codes of its own), and the input
// method's compositions: a string of UTF-8 of any bytes, long ones among
// them, or the end of one, by the input method or by the editor.  The
// desktop's fonts draw a glyph of its own for each character, or none.  A composition is drawn over the text and taken off
// again: the text must stay as it was, and the screen must show the text
// under it once it is taken off.  A button going down, Page Up and Page
// Down end a composition before they arrive, as the platform ends it.  At
// the end of the input the loop is given Escape;
// then every step is undone, which must give back the text as loaded
// unless the history had to let steps go, and redone, which must give back
// the text of the newest step.
#include "commands/commands.h"
#include "dos/console.h"
#include "dos/mouse.h"
#include "screen/graph.h"
#include "gb/codes.h"
#include "tests/fuzz/common.h"
#include "tests/fuzz/gbutf8.h"

#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string.h>

enum { KEY, CLICK, COMPOSE, ENDCOMPOSE, COMMIT, HOLD };

struct step {
	int kind;
	int key;		// KEY: the code getch gives
	int buttons;		// CLICK: the mask while the button is down
	int px, py, rx, ry;	// CLICK: where pressed, where released
	const unsigned char *s;	// COMPOSE, COMMIT, HOLD: bytes of UTF-8
	int n, reps;		// how many, and (COMPOSE) how many times in a row
};

enum { MAXSTEPS = 8192 };
static step steps[MAXSTEPS];
static int nsteps, at, phase;	// the step being played; phase of a click
static int mousepresent;
static int escapes;		// Escapes given after the end of the input
static long idlepolls;		// polls since the last step was consumed
static int waits;
static int screennext;		// the screen is checked at the next wait
static short viewtop;		// absolute row of the view's top, as last seen
static int mx, my;

static const char *const adapternames[] = {"vga", "ega", "ega64", "cga", "mcga"};

// ---- the walk from the start of the text, kept from call to call
//
// Checking a position means walking movenext from the start of the text to
// it; a wait in a full text would walk 45,055 bytes.  The walk is kept
// instead, as the positions movenext reached every WALKSTEP bytes or so, and
// only what lies past the first byte that changed is walked again.  A
// position that movenext reached depends on the bytes before it alone (and
// on the end lying past them), so the marks before the first change stay
// true.  The text is compared with a copy of it as last seen.

enum { WALKSTEP = 16 };
static unsigned char seen[TEXTCAP];
static long seenlen = -1;		// -1: nothing seen, no marks
static textpos marks[(int)TEXTCAP / (int)WALKSTEP + 2];	// offsets are kept in ptr - textstart
static int nmarks;
static long changedfrom = -1;		// the first byte changed since wellformed last looked, or -1
static long textversion;		// counts the changes textsync saw

static long markoff(const textpos *m)
{
	return (long)(m->ptr - textstart);
}

// The first offset below n where a and b differ, or n.  A loop of its own
// over words rather than memcmp, and not instrumented: the address
// sanitizer's memcmp checks the shadow of both whole ranges on every call,
// and the checks on each step kept the loop from using vectors, which cost
// several times the compare.  The harness's callers pass only ranges
// inside its own copies, the text buffer and the screen.
__attribute__((no_sanitize("address", "undefined")))
static long firstdiff(const unsigned char *a, const unsigned char *b, long n)
{
	long q = 0;
#ifdef __SSE2__
	for (; q + 64 <= n; q += 64) {
		__m128i e = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(a + q)),
			_mm_loadu_si128((const __m128i *)(b + q)));
		for (int k = 16; k < 64; k += 16)
			e = _mm_and_si128(e, _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(a + q + k)),
				_mm_loadu_si128((const __m128i *)(b + q + k))));
		if (_mm_movemask_epi8(e) != 0xFFFF)
			break;
	}
#endif
	for (uint64_t x, y; q + 8 <= n; q += 8) {
		memcpy(&x, a + q, 8);
		memcpy(&y, b + q, 8);
		if (x != y)
			break;
	}
	while (q < n && a[q] == b[q])
		q++;
	return q;
}

// Brings the copy up to the text and drops the marks from the first change
// on.  Called where the editor hands over (each wait, each drawing), before
// anything walks or scans the text.
static void textsync(void)
{
	long len = (long)(textend - textstart);
	if (len < 0 || len > TEXTCAP)
		fuzzfail("textend at offset %ld", len);
	if (seenlen < 0) {
		memcpy(seen, textstart, len);
		seenlen = len;
		nmarks = 0;
		changedfrom = 0;
		return;
	}
	long n = len < seenlen ? len : seenlen;
	long q = firstdiff(seen, textstart, n);
	if (q == n && len == seenlen)
		return;
	memcpy(seen + q, textstart + q, len - q);
	seenlen = len;
	textversion++;
	if (changedfrom < 0 || q < changedfrom)
		changedfrom = q;
	while (nmarks > 0 && markoff(&marks[nmarks - 1]) >= q)
		nmarks--;
}

// The last mark at or before offset off (the start when there is none).
static textpos markbefore(long off)
{
	int lo = 0, hi = nmarks;	// marks[lo..hi) are candidates
	while (lo < hi) {
		int mid = (lo + hi) / 2;
		if (markoff(&marks[mid]) <= off)
			lo = mid + 1;
		else
			hi = mid;
	}
	return lo ? marks[lo - 1] : textpos{1, 0, textstart};
}

// One movenext on the walk, checked, leaving a mark when it reaches past
// the last one.
static void walkstep(textpos *p)
{
	unsigned char *was = p->ptr;
	movenext(p);
	if (p->ptr <= was || p->ptr > textend)
		fuzzfail("movenext from offset %ld went to %ld (end %ld)",
			(long)(was - textstart), (long)(p->ptr - textstart),
			(long)(textend - textstart));
	long last = nmarks ? markoff(&marks[nmarks - 1]) : 0;
	if (p->ptr < textend && markoff(p) >= last + WALKSTEP && nmarks < (int)(sizeof marks / sizeof marks[0]))
		marks[nmarks++] = *p;
}

// ---- the invariants

// The absolute row and the column of ptr, walking from the start as
// movenext does; fails when ptr is not a character boundary or textend.
static void walkto(const unsigned char *ptr, const char *what, short *row, short *col)
{
	textpos p = markbefore((long)(ptr - textstart));
	while (p.ptr < ptr)
		walkstep(&p);
	if (p.ptr != ptr)
		fuzzfail("%s at offset %ld is not at a character boundary (next one %ld)",
			what, (long)(ptr - textstart), (long)(p.ptr - textstart));
	*row = p.row;
	*col = p.col;
}

// Every lead byte has a trail byte with the high bit set.  Edits keep a
// text so; only a loaded file can break it, and in such a text moveprev
// pairs the bytes of an odd run from the right where movenext pairs them
// from the left, which the editor leaves as it is.  There a position need
// only stay inside the text with a column from 1 to 79.
static long badat = -1;		// the lead byte without a trail that scanwell found, or -1

// Scans from q, a character boundary, to the end; sets badat.  Not
// instrumented, as firstdiff: textend is checked against the buffer first.
__attribute__((no_sanitize("address", "undefined")))
static int scanwell(const unsigned char *q)
{
	badat = -1;
	for (; q < textend; q++)
		if (*q & 0x80) {
			if (q + 1 >= textend || !(q[1] & 0x80)) {
				badat = (long)(q - textstart);
				return 0;
			}
			q++;
		}
	return 1;
}

// The same, scanned again only from where the text has changed.  The text
// before the first changed byte is as it was: when it held a lead byte
// without a trail before the change, it still does; otherwise it is well
// formed, and the marks in it (all before the change) are boundaries of
// its pairs, since movenext pairs a well-formed text as the scan does.
static int wellformed(void)
{
	static int well;
	if (changedfrom >= 0) {
		if (well || changedfrom <= badat + 1)
			well = scanwell(markbefore(changedfrom).ptr);
		changedfrom = -1;
	}
	return well;
}

static int strict;	// the text is well formed: positions are checked in full
// A text that was loaded not well formed can become so by its edits, while
// positions worked out before then keep the columns that the odd pairing
// gave them; only a text well formed from the start is checked in full.
static int loadedwell;

static void checkpos(const textpos *p, const char *what, short *absrow)
{
	if (p->ptr < textstart || p->ptr > textend)
		fuzzfail("%s at offset %ld, outside the text of %ld bytes", what,
			(long)(p->ptr - textstart), (long)(textend - textstart));
	if (p->col < 1 || p->col > 79)
		fuzzfail("%s in column %d", what, p->col);
	*absrow = 0;
	if (!strict)
		return;
	short row, col;
	walkto(p->ptr, what, &row, &col);
	if (col != p->col)
		fuzzfail("%s at offset %ld says column %d, the text puts it in column %d",
			what, (long)(p->ptr - textstart), p->col, col);
	*absrow = row;
}

// What the text area must show: the text drawn from the top of the view.
// The 16 pixel rows of every text row are compared; the rows between them
// hold only the underline.
static void checkscreen(void)
{
	static unsigned char saved[SCREENW * SCREENH_MAX];
	// The pixel rows from the first text row to the last one's bottom.
	size_t from = (size_t)TEXTTOP * SCREENW, to = (size_t)(TEXTTOP + ROWH * (rowcount - 1) + CELLH) * SCREENW;
	memcpy(saved + from, grpixels() + from, to - from);
	// From the last mark above the view's top row: the walk from the
	// start passes through it.
	int m = nmarks;
	while (m > 0 && marks[m - 1].row >= viewtop)
		m--;
	textpos p = m ? marks[m - 1] : textpos{1, 0, textstart};
	while (p.row < viewtop && p.ptr < textend)
		walkstep(&p);
	if (p.row > viewtop)
		fuzzfail("the view's top row %d starts inside a character", viewtop);
	p.row = 0;
	short savedunder = undercol;
	drawfrom(&p);
	undercol = savedunder;
	const unsigned char *now = grpixels();
	for (int r = 0; r < rowcount; r++) {
		long top = (long)(TEXTTOP + ROWH * r) * SCREENW, n = (long)CELLH * SCREENW;
		long d = firstdiff(saved + top, now + top, n);
		if (d < n)
			fuzzfail("text row %d is not what the text shows (pixel %ld, %ld)", r,
				(top + d) % SCREENW, (top + d) / SCREENW);
	}
}

// The composition as last shown (showedit's arguments), while it is.
static const textpos *editat;
static const unsigned char *edits;
static int editn, editshown;

extern "C" void __real__Z8showeditPK7textposPKhi(const textpos *p, const unsigned char *s, int n);
extern "C" void __wrap__Z8showeditPK7textposPKhi(const textpos *p, const unsigned char *s, int n)
{
	if (n > 0 && kbediting() <= 0)
		fuzzfail("a composition of %d bytes shown while there is none", n);
	__real__Z8showeditPK7textposPKhi(p, s, n);
	editat = p;
	edits = s;
	editn = n;
	editshown = 1;
}

extern "C" void __real__Z8hideeditv(void);
extern "C" void __wrap__Z8hideeditv(void)
{
	__real__Z8hideeditv();
	editshown = 0;
}

// The text area checked under a composition shown: taken off, the text
// drawn again must be what was there, and then it is shown again.
static void checkunder(void)
{
	if (!editshown) {
		checkscreen();
		return;
	}
	__real__Z8hideeditv();
	checkscreen();
	__real__Z8showeditPK7textposPKhi(editat, edits, editn);
}

// From a composition's change to the next wait the loop has nothing but
// the change to handle: the text must stay as it was.
static int editwatch;
static long editversion;

// Called whenever the loop waits for a key or a click.
static void checkwait(void)
{
	if (textend < textstart || textend > textstart + TEXTCAP)
		fuzzfail("textend at offset %ld", (long)(textend - textstart));
	if (textbuf[0] != '\n')
		fuzzfail("the sentinel byte is 0x%02X", textbuf[0]);
	if (redraw.col != 0)
		fuzzfail("the loop waits with the redraw marker set (column %d)", redraw.col);
	if (cliplen < 0 || cliplen > CLIPCAP)
		fuzzfail("cliplen %d", cliplen);
	if (pickerfirst < 0 || pickerfirst % 32)
		fuzzfail("pickerfirst %d", pickerfirst);
	if (cursor.row < 0 || cursor.row >= rowcount)
		fuzzfail("the loop waits with the cursor on row %d of %d", cursor.row, rowcount);
	textsync();
	if (editwatch && textversion != editversion)
		fuzzfail("a change of the composition changed the text");
	editwatch = 0;
	strict = loadedwell && wellformed();
	short absrow;
	checkpos(&cursor, "the cursor", &absrow);
	if (!strict)
		return;
	viewtop = (short)(absrow - cursor.row);
	if (viewtop < 0)
		fuzzfail("the first row of the text is below the top of the view");
	if (++waits % 32 == 0 || screennext) {
		screennext = 0;
		checkunder();
	}
}

// The loop draws from the redraw marker (and printing from positions of
// its own): each must be a place in the text with its true column, and the
// marker's row must agree with the cursor's on where the view starts.
extern "C" void __real__Z8drawfromP7textpos(textpos *p);
extern "C" void __wrap__Z8drawfromP7textpos(textpos *p)
{
	short absrow, currow;
	textsync();
	checkpos(p, p == &redraw ? "the redraw marker" : "a drawing position", &absrow);
	if (p == &redraw && strict) {
		checkpos(&cursor, "the cursor", &currow);
		if (absrow - p->row != currow - cursor.row)
			fuzzfail("the redraw marker puts the view's top at row %d, the cursor at %d",
				absrow - p->row, currow - cursor.row);
	}
	__real__Z8drawfromP7textpos(p);
}

// ---- the keyboard and the mouse, played from the steps

static long nconsumed, nchecked = -1;	// steps taken; steps taken at the last check

static void consumed(void)
{
	nconsumed++;
	at++;
	phase = 0;
	idlepolls = 0;
}

// The window's way in for the input method's composition (platform/input.h,
// whose mousepresent this file's flag would clash with); a changed
// signature stops the link.
void kbcompose(const char *s, int n);

// A composition step given to the platform as the window gives it.
static void compose(const step *c)
{
	if (c->kind == ENDCOMPOSE) {
		kbeditend();
		return;
	}
	static char buf[6 * 4 * 1024];
	int n = 0;
	for (int r = 0; r < c->reps; r++)
		for (int i = 0; i < c->n && n < (int)sizeof buf; i++)
			buf[n++] = (char)c->s[i];
	kbcompose(buf, n);
}

static int composing(const step *c)
{
	return c->kind == COMPOSE || c->kind == ENDCOMPOSE;
}

// The platform's ways in for committed text and the desktop's clipboard
// (dos/inside/input.h and window/clip.h, as kbcompose).
void kbtext(const char *s, int n);
void deskhold(const char *utf8);

// Text the input method commits, or the clipboard takes: given where the
// loop polls, as the window gives it.
static int handing(const step *c)
{
	if (c->kind == COMMIT)
		kbtext((const char *)c->s, c->n);
	else if (c->kind == HOLD) {
		char t[64];
		memcpy(t, c->s, c->n);
		t[c->n] = 0;
		deskhold(t);
	} else
		return 0;
	return 1;
}

// The desktop's glyph of a character: made up from it, none for every
// fifth (the editor draws a box then).
extern "C" int __wrap__Z8drawdeskjPh(unsigned u, unsigned char *cell)
{
	for (int i = 0; i < GLYPHBYTES; i++)
		cell[i] = (unsigned char)((u + 1) * (i * 2 + 7) >> (i % 5));
	return u % 5 != 0;
}

extern "C" decltype(kbhit) __wrap_kbhit;
extern "C" int __wrap_kbhit(void)
{
	while (at < nsteps && steps[at].kind == CLICK && !mousepresent)
		consumed();
	if (++idlepolls > 100000)
		fuzzfail("the loop polls without end");
	// Once a wait: the polls of one wait see the same state.
	if (nchecked != nconsumed) {
		nchecked = nconsumed;
		checkwait();
	}
	if (at < nsteps && handing(&steps[at])) {
		consumed();
		return 1;
	}
	if (at < nsteps && composing(&steps[at])) {
		textsync();
		editwatch = 1;
		editversion = textversion;
		compose(&steps[at]);
		consumed();
		return 1;
	}
	// What ends a composition ends it on arriving, before the editor
	// takes it: a button going down, Page Up, Page Down, and Escape at
	// the end (which the input method takes).
	if (kbediting() > 0) {
		const step *s = at < nsteps ? &steps[at] : 0;
		if (!s || (s->kind == CLICK && phase == 0 && (s->buttons & 3)) ||
			(s->kind == KEY && s->key == 0 && at + 1 < nsteps &&
				(steps[at + 1].key == SC_PGUP || steps[at + 1].key == SC_PGDN))) {
			kbeditend();
			return 1;
		}
	}
	return at >= nsteps || steps[at].kind == KEY;
}

extern "C" decltype(getch) __wrap_getch;
extern "C" int __wrap_getch(void)
{
	checkwait();
	// getch waits for a key: clicks before it are lost, and the
	// composition changes before it wait for the next look at it.
	editwatch = 0;
	while (at < nsteps && steps[at].kind != KEY) {
		if (composing(&steps[at]))
			compose(&steps[at]);
		else
			handing(&steps[at]);
		consumed();
	}
	if (at >= nsteps) {
		// Escape ends the loop; Enter ends a prompt for a line first.
		if (++escapes > 50)
			fuzzfail("Escape does not end the loop");
		return escapes % 2 ? 27 : 13;
	}
	int k = steps[at].key;
	consumed();
	if (k == 25 || k == 26)
		screennext = 1;	// an undo or a redo draws the whole text area
	return k;
}

extern "C" decltype(mousedrv) __wrap_mousedrv;
extern "C" int __wrap_mousedrv(int fn, int *buttons, int *x, int *y)
{
	if (fn == MOUSE_RESET)
		return mousepresent ? -1 : 0;
	if (!mousepresent)
		fuzzfail("mouse function %d called without a driver", fn);
	if (fn != MOUSE_POLL)
		return 0;
	int b = 0;
	if (at < nsteps && steps[at].kind == CLICK) {
		step *s = &steps[at];
		// A print draws and reads back the whole text; past a few
		// screens that is time taken from the fuzzing, so then the
		// click goes to the empty menu place instead.
		if (phase == 0 && s->ry / BAND == BAND_MENU2 &&
			(s->rx / MENUW == EV_HPJET - EV_PGUP || s->rx / MENUW == EV_EPSON - EV_PGUP) &&
			textend - textstart > 3000)
			s->rx = s->px = MENUW * (EV_NONE - EV_PGUP);
		if (phase == 0) {
			b = s->buttons;
			mx = s->px;
			my = s->py;
			phase = 1;
		} else if (phase == 1) {
			b = s->buttons;
			mx = s->rx;
			my = s->ry;
			phase = 2;
		} else
			consumed();
	}
	*buttons = b;
	*x = mx;
	*y = my;
	return 0;
}

// ---- the font, from memory

// The font is the same on every run: the file is written once, for
// readini to find and measure, and its glyphs are then served from the
// copy in memory instead of one read of the file for each glyph drawn.
static unsigned char font[300 * GLYPHBYTES];

extern "C" decltype(dpread) __real_dpread, __wrap_dpread;
extern "C" long __wrap_dpread(dosfile *f, long off, void *buf, long n)
{
	if (f != &fontfile || f->fd < 0)
		return __real_dpread(f, off, buf, n);
	if (off < 0)
		return -1;
	long have = off < (long)sizeof font ? (long)sizeof font - off : 0;
	if (have > n)
		have = n;
	if (have <= 0)
		return 0;
	memcpy(buf, font + off, have);
	return have;
}

// ---- moving memory under the address sanitizer

// The sanitizer's own memmove goes one byte at a time, and the editor moves
// the rest of the text on every insertion, deletion, undo and redo: most of
// a full text each time, which made it a tenth of the harness's time.  The
// same check of both ranges, and a report from the sanitizer's memmove when
// one fails; else the move as two copies through a buffer of the harness,
// which the sanitizer's memcpy makes at the C library's speed.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>

extern "C" void *__real___asan_memmove(void *to, const void *from, size_t n);
extern "C" void *__wrap___asan_memmove(void *to, const void *from, size_t n)
{
	static unsigned char bounce[TEXTCAP + 4096];
	if (n > sizeof bounce || __asan_region_is_poisoned((void *)from, n) || __asan_region_is_poisoned(to, n))
		return __real___asan_memmove(to, from, n);
	memcpy(bounce, from, n);
	// Without the barrier the compiler joins the two copies into one
	// memmove, which would call this again.
	__asm__ volatile("" ::: "memory");
	memcpy(to, bounce, n);
	return to;
}
#endif
#endif

// ---- from the input to steps

struct reader {
	const unsigned char *p;
	size_t n, i;
};

static int next(reader *r)
{
	return r->i < r->n ? r->p[r->i++] : 0;
}

static void key(int k)
{
	if (nsteps < MAXSTEPS)
		steps[nsteps++] = {KEY, k, 0, 0, 0, 0, 0, 0, 0, 0};
}

static void click(int buttons, int px, int py, int rx, int ry)
{
	// Save and Quit would end the run before its end: a release on them
	// goes to the status line instead.
	if (ry / BAND == BAND_MENU1 && rx / MENUW <= EV_QUIT - EV_SAVE)
		ry = 5;
	if (nsteps < MAXSTEPS)
		steps[nsteps++] = {CLICK, 0, buttons, px, py, rx, ry, 0, 0, 0};
}

// A composition: 0 ended by the input method, 1 by the editor, 2 bytes of
// the input as they are, 3 a few of the table's characters, many times.
static void composition(reader *r, int a)
{
	static const char *const chars[] = {"\xE4\xB8\xAD", "a", "\xE2\x82\xAC", "\x01",
		"\xFF", "\xE6\x96\x87", "\xF0\x9F\x98\x80", "\xE4\xB8"};
	static unsigned char mixes[MAXSTEPS][4 * 4];
	if (nsteps >= MAXSTEPS)
		return;
	step c = {COMPOSE, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	switch (a % 4) {
	case 1:
		c.kind = ENDCOMPOSE;
		break;
	case 2: {
		size_t n = (size_t)next(r) % 48;
		if (n > r->n - r->i)
			n = r->n - r->i;
		c.s = r->p + r->i;
		c.n = (int)n;
		r->i += n;
		break;
	}
	case 3: {
		unsigned char *m = mixes[nsteps];
		int k = 1 + next(r) % 4;
		for (int i = 0; i < k; i++) {
			const char *ch = chars[next(r) % 8];
			size_t l = strlen(ch);
			memcpy(m + c.n, ch, l);
			c.n += (int)l;
		}
		c.s = m;
		c.reps = next(r) * 4 + 1;
		break;
	}
	}
	steps[nsteps++] = c;
}

// Text from the input method (COMMIT) or the clipboard (HOLD, then
// Ctrl+V): a few of the table's characters, those GB 2312 lacks among them.
static void typed(reader *r, int a)
{
	static const char *const chars[] = {"\xE4\xB8\xAD", "a", "\xE2\x82\xAC", "\xE5\x80\x91",
		"\xC2\xB7", "\xE3\x83\xBB", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBD", "\n",
		"\xE2\x80\x94", "\xE2\x80\x95", "\xEF\xBB\xBF", "\xF0\xA0\x80\x80", "\xE9\x95\x95",
		"\xC3\xA4", "\x7F"};
	static unsigned char texts[MAXSTEPS][4 * 8];
	if (nsteps + 2 > MAXSTEPS)
		return;
	step c = {a & 1 ? HOLD : COMMIT, 0, 0, 0, 0, 0, 0, texts[nsteps], 0, 1};
	int k = 1 + a / 2 % 8;
	for (int i = 0; i < k; i++) {
		const char *ch = chars[next(r) % 16];
		size_t l = strlen(ch);
		memcpy(texts[nsteps] + c.n, ch, l);
		c.n += (int)l;
	}
	steps[nsteps++] = c;
	if (c.kind == HOLD)
		key(22);
}

static void menu(int n)
{
	int x = MENUW * (n % MENUCOLS) + 5, y = (n < MENUCOLS ? MENUY1 : MENUY2) + 2;
	click(1, x, y, x, y);
}

static void decode(reader *r)
{
	static const int scans[] = {SC_UP, SC_PGUP, SC_LEFT, SC_RIGHT, SC_DOWN, SC_PGDN, SC_DELETE,
		SC_HOME, SC_END, SC_INSERT, SC_F1};
	static const int menus[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
	while (r->i < r->n && nsteps < MAXSTEPS) {
		int op = next(r);
		int a = next(r);
		switch (op % 16) {
		case 0: case 1: case 2:		// a printable key, a composition, text committed or pasted
			if (op % 16 == 2 && (op & 0x80))
				composition(r, a);
			else if (op % 16 == 1 && (op & 0x80))
				typed(r, a);
			else
				key(32 + a % 96);
			break;
		case 3:				// Enter, Backspace, Ctrl-A, undo, redo and other codes
			key(a % 4 == 0 ? 13 : a % 4 == 1 ? 8 : a % 8 == 2 ? 1 : a % 16 == 6 ? 26 :
				a % 16 == 14 ? 25 : (a == 27 || a == 3 || a == 0) ? 2 : a);
			break;
		case 7:				// undo and redo, more often than other codes
			if (a % 4 == 0) {
				key(a & 4 ? 25 : 26);
				break;
			}
			menu(menus[a % 18]);
			break;
		case 4:				// an extended key
			key(0);
			key(scans[a % 11]);
			break;
		case 5: case 6:			// a command from the menu
			menu(menus[a % 18]);
			break;
		case 8: {			// a glyph from the picker
			int x = SLOTW * (a % PICKERSLOTS) + next(r) % SLOTW;
			click(a & 0x80 ? 2 : 1, x, PICKERY, x, BAND_PICKER * BAND + a % 32);
			break;
		}
		case 9: {			// the index strip
			int x = a * 640 / 256 + next(r) % 3;
			click(1, x, STRIPTOP + 8, x, STRIPTOP + a % 32);
			break;
		}
		case 10: case 11: case 12: {	// the text area, or below it
			int x = a * 640 / 256 + next(r) % 3;
			int y = TEXTTOP + next(r) * 376 / 256;
			click(op & 0x10 ? 2 : 1, x, y, x, y);
			break;
		}
		case 13: {			// pressed in one place, released in another
			int px = a * 640 / 256, py = next(r) * 480 / 256;
			int rx = next(r) * 640 / 256, ry = next(r) * 480 / 256;
			click(1 | (op & 0x20 ? 4 : 0), px, py, rx, ry);
			break;
		}
		case 14:			// the middle button alone; the status line; the rule
			click(a % 3 == 0 ? 4 : 1, a * 2, a % 3 == 1 ? 5 : RULE_MENU, a * 2, a % 3 == 1 ? 5 : RULE_MENU);
			break;
		case 15:			// a key typed while a button is held
			click(1, 200, TEXTTOP + 6, 200, TEXTTOP + 26 + a % 100);
			key(32 + a % 96);
			break;
		}
	}
}

// ---- the document

static unsigned char doc[TEXTCAP + 2000];

static size_t makedoc(reader *r, int kind)
{
	int a = next(r), b = next(r);
	size_t n = 0;
	switch (kind) {
	case 0:				// given literally
		for (n = 0; n < (size_t)a && r->i < r->n; n++)
			doc[n] = (unsigned char)next(r);
		break;
	case 1: {			// lines of a pattern, ASCII and two-byte
		int len = a % 200 + 1, lines = b * 4 + 1;
		for (int l = 0; l < lines && n + len + 2 < TEXTCAP; l++) {
			for (int k = 0; k < len; k++) {
				if ((k + l) % 7 < 3) {
					doc[n++] = (unsigned char)(0xB0 + k % 8);
					doc[n++] = (unsigned char)(0xA1 + (k * 3 + l) % 94);
					k++;
				} else
					doc[n++] = (unsigned char)('a' + (k + l) % 26);
			}
			doc[n++] = (b & 1) ? '\r' : 'x';
			doc[n++] = '\n';
		}
		break;
	}
	case 2: {			// full to the last byte, or nearly
		static unsigned char full[TEXTCAP];	// made once: the same bytes every time
		if (!full[0])
			for (size_t k = 0; k < TEXTCAP; k++)
				full[k] = (unsigned char)((k % 81 == 80) ? '\n' : 'A' + k % 26);
		n = TEXTCAP - a % 8;
		memcpy(doc, full, n);
		if (b & 1 && n > 2) {
			doc[n - 2] = 0xC4;
			doc[n - 1] = 0xE3;
		}
		break;
	}
	default:			// one long line, or badly formed two-byte text
		n = (size_t)a * 40 + b;
		for (size_t k = 0; k < n; k++)
			doc[k] = b & 1 ? (unsigned char)(0x80 | (k * 37 % 128)) :
				(unsigned char)(k % 3 ? 0xB5 : 'q');
		break;
	}
	return n;
}

// ---- the harness

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setenv("WENJU_VIDEO", "none", 1);
	setenv("WENJU_PRINTER", "/dev/null", 1);
	fuzzdir();
	// 300 glyphs with some ink in each; WENJU.INI with two marks.
	for (size_t i = 0; i < sizeof font; i++)
		font[i] = (unsigned char)(i * 131 >> 3);
	putfile("FONT.BIN", font, sizeof font);
	static const char ini[] = "FONT.BIN\n\nA\xb0\xa1\nB\xb0\xc5\n";
	putfile("WENJU.INI", ini, sizeof ini - 1);
	registerbgidriver(EGAVGA_driver);
	registerbgidriver(CGA_driver);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	if (size < 3)
		return 0;
	reader r = {data, size, 1};
	int flags = data[0];
	size_t n = makedoc(&r, flags & 3);
	if (flags & 64) {
		// The codes of the last row as characters GB 2312 lacks.
		static unsigned char gb[sizeof doc];
		memcpy(gb, doc, n);
		n = gbutf8(gb, n, doc, sizeof doc, false, false, false);
	}
	putfile("DOC.TXT", doc, n);
	nsteps = at = phase = 0;
	decode(&r);

	edinit();
	setenv("WENJU_ADAPTER", adapternames[(flags >> 3 & 7) % 5], 1);
	int driver = DETECT, mode = 0;
	initgraph(&driver, &mode, "");
	if (driver < 0)
		fuzzfail("no graphics mode");
	rowcount = (short)((getmaxy() - TEXTTOP) / ROWH);
	docname = "DOC.TXT";
	if (loaddoc(docname) < 0) {
		closegraph();
		return 0;
	}
	seenlen = -1;
	textsync();
	loadedwell = wellformed();
	mousepresent = !(flags & 4);
	escapes = 0;
	idlepolls = 0;
	nconsumed = 0;
	nchecked = -1;
	waits = 0;
	screennext = 0;
	mx = my = 0;
	editwatch = 0;
	editshown = 0;
	kbeditend();	// nothing left of the last input's composition
	kbeditnew();
	static char refused[INIMSGCAP];
	if (readini(refused, sizeof refused) < 0)
		fuzzfail("WENJU.INI refused: %s", refused);
	drawframe();

	static unsigned char loaded[TEXTCAP];
	long nloaded = textend - textstart;
	memcpy(loaded, textstart, nloaded);

	short result = editloop();
	if (result != 1)
		fuzzfail("the loop ended with %d", result);

	if (at < nsteps)
		fuzzfail("the loop ended at step %d of %d", at, nsteps);
	checkwait();
	if (strict)
		checkscreen();

	// Positions are checked loosely from here on: an undone text need not
	// be well formed where the loaded one was not.
	int wasstrict = strict;
	strict = 0;
	short row;
	// First forward to the newest step: the input may have ended on
	// steps undone.
	while (redo() == 0)
		checkpos(&cursor, "the cursor after a redo", &row);
	static unsigned char edited[TEXTCAP];
	long nedited = textend - textstart;
	memcpy(edited, textstart, nedited);
	int undone = 0;
	while (undo() == 0) {
		if (++undone > MAXSTEPS)
			fuzzfail("more steps undone than were taken");
		checkpos(&cursor, "the cursor after an undo", &row);
	}
	if (!histlost() && (textend - textstart != nloaded || memcmp(textstart, loaded, nloaded) != 0))
		fuzzfail("undoing all %d steps gives %ld bytes, not the %ld loaded", undone,
			(long)(textend - textstart), nloaded);
	while (redo() == 0)
		checkpos(&cursor, "the cursor after a redo", &row);
	if (textend - textstart != nedited || memcmp(textstart, edited, nedited) != 0)
		fuzzfail("redoing all %d steps gives %ld bytes, not the %ld of the newest", undone,
			(long)(textend - textstart), nedited);
	if (getenv("EDITFUZZ_VERBOSE"))
		fprintf(stderr, "edit: %zu bytes loaded, %d steps, %d waits, %ld bytes at the end, %s\n",
			n, nsteps, waits, (long)(textend - textstart),
			wasstrict ? "well formed" : "not well formed");
	dclose(&fontfile);
	closegraph();
	return 0;
}
