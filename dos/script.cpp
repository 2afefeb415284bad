// script.cpp - event scripts: the keyboard and the mouse read from a file
// (WENJU_SCRIPT), one step a line, one step at each wait for input.
//
//   key N              a key with the code N (1 to 255)
//   ext N              an extended key: 0, then the scan code N (1 to 255)
//   text STRING        the rest of the line after one space, typed byte by byte
//   ime STRING         the rest of the line (UTF-8) as an input method hands
//                      it over: ASCII as keys, other characters as their
//                      GB 2312 codes (kbpick), characters GB 2312 lacks
//                      left out, with a note of them (kblost) after the rest
//   edit STRING        the rest of the line (UTF-8) is what the input method
//                      composes from now on; nothing (edit alone) ends it
//                      without handing anything over
//   click X Y [B]      button B (left, right or middle; left unless named)
//                      goes down at (X, Y) at one wait and up at the next
//   press X Y [B]      button B goes down at (X, Y)
//   release X Y        the held button moves to (X, Y) at one wait and goes
//                      up at the next
//   shot FILE          a screenshot, at once; the next step follows in the
//                      same wait
//   paste STRING       the rest of the line (UTF-8) is what the desktop's
//                      clipboard holds from now on (key 22 pastes it); at
//                      once, like shot
//   close              the window's close request (its close button)
//
// Blank lines and lines whose first non-blank is # are skipped.  The whole
// file is checked before anything runs: every bad line is reported with its
// number, and the script is refused (the run then ends with status 2).
#include "input.h"
#include "dos/dosfile.h"
#include "wholefile/wholefile.h"
#include "frame.h"
#include "words/words.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { SKEY, SEXT, STEXT, SIME, SCLICK, SPRESS, SRELEASE, SSHOT, SPASTE, SEDIT, SCLOSE };

struct step {
	int kind;
	int n, x, y;		// code; position
	int button;		// mask of the button
	const char *s;		// text, ime, shot, paste: the rest of the line
	int len;
};

static char *src;		// the script, each line ended with a 0
static step *steps;
static int nsteps, cur;
static int secondwait;	// click, release: the next wait takes the step's second half
static int typed;		// text, ime: bytes of the step already typed
static int lost;		// ime: characters left out so far, the first of them
static unsigned lostfirst;
static const char *scriptname;

static const char *skipblank(const char *p)
{
	while (*p == ' ' || *p == '\t')
		p++;
	return p;
}

// A decimal number of at most 5 digits from lo to hi, then a blank or the end.
static const char *number(const char *p, int lo, int hi, int *v)
{
	p = skipblank(p);
	int n = 0, d = 0;
	while (*p >= '0' && *p <= '9' && d < 6) {
		n = n * 10 + (*p++ - '0');
		d++;
	}
	if (!d || d > 5 || (*p && *p != ' ' && *p != '\t') || n < lo || n > hi)
		return 0;
	*v = n;
	return p;
}

static int word(const char *p, const char *w, const char **rest)
{
	size_t n = strlen(w);
	if (strncmp(p, w, n) != 0 || (p[n] && p[n] != ' ' && p[n] != '\t'))
		return 0;
	*rest = p + n;
	return 1;
}

static int reports;

static void report(int line, const char *what, const char *text)
{
	if (++reports > 20)
		return;		// enough to go on with
	fprintf(stderr, "%s:%d: %s: \"%.60s%s\"\n", scriptname, line, what, text,
		strlen(text) > 60 ? "..." : "");
}

// key N, ext N: the code after the name at r.
static int codestep(const char *p, const char *r, int lineno, step *st)
{
	st->kind = *p == 'k' ? SKEY : SEXT;
	r = number(r, 1, 255, &st->n);
	if (!r || *skipblank(r)) {
		report(lineno, st->kind == SKEY ? _("key needs one code from 1 to 255")
			: _("ext needs one scan code from 1 to 255"), p);
		return -1;
	}
	return 1;
}

// text, ime, shot, paste, edit: the rest of the line after one space.
static int textstep(const char *p, const char *r, int lineno, step *st)
{
	st->kind = *p == 't' ? STEXT : *p == 'i' ? SIME : *p == 's' ? SSHOT : *p == 'p' ? SPASTE : SEDIT;
	if (*r == ' ')
		r++;
	else if (*r) {
		report(lineno, _("one space must follow the step's name"), p);
		return -1;
	}
	st->s = r;
	st->len = (int)strlen(r);
	if (st->kind == SSHOT && !st->len) {
		report(lineno, _("shot needs a file name"), p);
		return -1;
	}
	return 1;
}

// The button named at q (left when none is); 0 when q names none.
static int button(const char *q, int *mask)
{
	static const char *const names[] = {"left", "right", "middle"};
	const char *r;
	*mask = MLEFT;
	if (!*q)
		return 1;
	for (int i = 0; i < 3; i++)
		if (word(q, names[i], &r) && !*skipblank(r)) {
			*mask = 1 << i;
			return 1;
		}
	return 0;
}

// click, press, release: a position, a button but for release, and a
// button held only between a press and its release.
static int mousestep(const char *p, const char *r, int lineno, step *st, int *held)
{
	st->kind = *p == 'c' ? SCLICK : *p == 'p' ? SPRESS : SRELEASE;
	const char *q = number(r, 0, 639, &st->x);
	if (q)
		q = number(q, 0, 479, &st->y);
	if (!q) {
		report(lineno, _("needs a position X Y within 0..639 and 0..479"), p);
		return -1;
	}
	q = skipblank(q);
	if (st->kind == SRELEASE && *q) {
		report(lineno, _("release takes a position alone"), p);
		return -1;
	}
	if (!button(q, &st->button)) {
		report(lineno, _("the button is left, right or middle"), p);
		return -1;
	}
	if (st->kind == SRELEASE && !*held) {
		report(lineno, _("release without a button held"), p);
		return -1;
	}
	if (st->kind != SRELEASE && *held) {
		report(lineno, _("a button is still held (release it first)"), p);
		return -1;
	}
	*held = st->kind == SPRESS;
	return 1;
}

// Parses one line into *st; 0 when it is blank or a comment, 1 for a step,
// -1 after a report.  held tracks the button that a press left down.
static int parse(char *line, int lineno, step *st, int *held)
{
	const char *p = skipblank(line), *r;
	if (!*p || *p == '#')
		return 0;
	memset(st, 0, sizeof *st);
	if (word(p, "key", &r) || word(p, "ext", &r))
		return codestep(p, r, lineno, st);
	if (word(p, "text", &r) || word(p, "ime", &r) || word(p, "shot", &r) || word(p, "paste", &r) ||
		word(p, "edit", &r))
		return textstep(p, r, lineno, st);
	if (word(p, "close", &r)) {
		if (*skipblank(r)) {
			report(lineno, _("close takes nothing after it"), p);
			return -1;
		}
		st->kind = SCLOSE;
		return 1;
	}
	if (word(p, "click", &r) || word(p, "press", &r) || word(p, "release", &r))
		return mousestep(p, r, lineno, st, held);
	report(lineno, _("not a step"), p);
	return -1;
}

static int nomemory(const char *name)
{
	fprintf(stderr, _("WENJU_SCRIPT: %s: out of memory\n"), name);
	return -1;
}

// Reads the whole script into src, ended with a 0: its length, or -1
// after saying why it cannot be read.
static long readscript(const char *name)
{
	// Read through the file layer, so that a named pipe with no writer
	// ends the wait after WPIPEWAIT instead of holding the start for ever.
	static dosfile f;
	if (dopen(&f, name, DBIN) < 0) {
		fprintf(stderr, _("WENJU_SCRIPT: cannot open %s: %s\n"), name, strerror(errno));
		return -1;
	}
	size_t cap = 4096, n = 0;
	src = (char *)malloc(cap + 1);
	for (;;) {
		if (!src)
			return nomemory(name);
		n += dread(&f, src + n, (long)(cap - n));
		if (n < cap)
			break;
		cap *= 2;
		src = (char *)realloc(src, cap + 1);
	}
	if (f.err) {
		fprintf(stderr, _("WENJU_SCRIPT: cannot read %s: %s\n"), name,
			wwhy(f.err));
		return -1;
	}
	dclose(&f);
	src[n] = 0;
	return (long)n;
}

// One line of len bytes at p, ended with a 0: its step, if it is one, into
// steps; -1 after a report.
static int takeline(char *p, size_t len, int lineno, int *held)
{
	if (len && p[len - 1] == '\r')
		p[--len] = 0;	// a line ended the DOS way
	if (strlen(p) != len) {
		report(lineno, _("a NUL byte in the line"), p);
		return -1;
	}
	int r = parse(p, lineno, &steps[nsteps], held);
	if (r > 0)
		nsteps++;
	return r < 0 ? -1 : 0;
}

// Takes each line of src's n bytes in turn; the bad lines.
static int takelines(long n)
{
	int bad = 0, held = 0, lineno = 0;
	char *p = src, *end = src + n;
	while (p < end) {
		char *e = (char *)memchr(p, '\n', end - p);
		if (!e)
			e = end;
		*e = 0;
		bad += takeline(p, e - p, ++lineno, &held) < 0;
		p = e + 1;
	}
	return bad;
}

int scriptload(const char *name)
{
	scriptname = name;
	reports = 0;
	long n = readscript(name);
	if (n < 0)
		return -1;
	size_t lines = 1;
	for (long i = 0; i < n; i++)
		lines += src[i] == '\n';
	steps = (step *)malloc(lines * sizeof *steps);
	if (!steps)
		return nomemory(name);
	int bad = takelines(n);
	if (bad > 20)
		fprintf(stderr, _("%s: %d more bad lines\n"), name, bad - 20);
	return bad ? -1 : 0;
}

static void type(const step *st)
{
	while (typed < st->len && kbfree() >= 1) {
		int v = (unsigned char)st->s[typed];
		if (st->kind == SIME && v >= 0x80) {
			typed += kbwide(st->s + typed, st->len - typed, &lost, &lostfirst);
			continue;
		}
		kbput(v);
		typed++;
	}
}

int scriptstep(void)
{
	while (cur < nsteps && (steps[cur].kind == SSHOT || steps[cur].kind == SPASTE)) {
		if (steps[cur].kind == SPASTE)
			inpaste = steps[cur].s;	// the script's text lasts the run
		else if (vshot(steps[cur].s) < 0)
			fprintf(stderr, _("shot: cannot write %s\n"), steps[cur].s);
		cur++;
	}
	if (cur >= nsteps)
		return 0;
	const step *st = &steps[cur];
	int next = 1;
	switch (st->kind) {
	case SKEY:
		kbput(st->n);
		break;
	case SEXT:
		kbext(st->n);
		break;
	case STEXT:
	case SIME:
		type(st);
		next = typed >= st->len;	// a full buffer takes the rest later
		if (next && st->kind == SIME) {
			kbnote(lost, lostfirst);
			lost = 0;
		}
		break;
	case SEDIT:
		kbcompose(st->s, st->len);
		break;
	case SCLOSE:
		inclose = 1;
		break;
	case SCLICK:
		if (!secondwait)
			mouseset(mouseheld() | st->button, st->x, st->y);
		else
			mouseset(mouseheld() & ~st->button, st->x, st->y);
		next = secondwait;
		secondwait = !secondwait;
		break;
	case SPRESS:
		mouseset(mouseheld() | st->button, st->x, st->y);
		break;
	case SRELEASE:
		if (!secondwait)
			mousemove(st->x, st->y);
		else
			mouseset(0, st->x, st->y);
		next = secondwait;
		secondwait = !secondwait;
		break;
	}
	inputchanged();	// even a step that changed nothing ends this wait
	if (next) {
		cur++;
		typed = 0;
	}
	return 1;
}
