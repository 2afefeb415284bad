// console.cpp - console output, and the keyboard buffer that the window,
// an event script or the standard input fill.
#include "dos/console.h"

#include "gb/codes.h"
#include "input.h"

#include <stdio.h>
#include <string.h>
#include "gb/gb.h"

void cputs(const char *s)
{
	fwrite(s, 1, strlen(s), stderr);
	fflush(stderr);
}

int coninit(void)
{
	return inputstart();
}

// Key codes in the order typed, and characters from text input
// (KBPICK | GB code) and notes of characters left out (KBLOST) in their
// places among them.
static int kb[KBSIZE];
static int kbhead, kbcount;

int kbfree(void)
{
	return KBSIZE - kbcount;
}

static int composing;	// the composition's bytes in edit, 0 when there is none
static int editnew;
static unsigned char edit[1024];

int kbput(int v)
{
	// Escape while the input method composes is the input method's: it
	// ends the composition, and the editor goes on.
	if (v == K_ESCAPE && composing) {
		kbeditend();
		return 1;
	}
	if (kbcount == KBSIZE)
		return 0;	// full: the key is lost, as on the real keyboard
	kb[(kbhead + kbcount++) % KBSIZE] = v;
	inputchanged();
	return 1;
}

static int kbtake(void)
{
	int v = kb[kbhead];
	kbhead = (kbhead + 1) % KBSIZE;
	kbcount--;
	return v;
}

int kbhit(void)
{
	inpump();
	if (!kbcount && !editnew)
		inidle();
	return kbcount > 0 || editnew;
}

int getch(void)
{
	int waited = 0;
	inpump();
	for (;;) {
		while (kbcount) {
			int v = kbtake();
			if (v & (KBPICK | KBLOST))
				continue;	// a character or a note getch cannot hand on
			if (waited)
				mouseforget();	// nobody polled the mouse meanwhile
			return v;
		}
		inwait();
		waited = 1;
	}
}

int kbpick(void)
{
	if (kbcount && (kb[kbhead] & (KBPICK | KBLOST)) == KBPICK)
		return kbtake() & 0xFFFF;
	return 0;
}

int kblost(unsigned *first)
{
	if (!kbcount || !(kb[kbhead] & KBLOST))
		return 0;
	int v = kbtake();
	*first = v & 0x1FFFFF;
	return (v >> 21) & 511;
}

void kbext(int scan)
{
	// Paging away from where the composition stands ends it.
	if (composing && (scan == SC_PGUP || scan == SC_PGDN))
		kbeditend();
	if (kbfree() >= 2) {
		kbput(0);
		kbput(scan);
	}
}

int kbwide(const char *s, int n, int *lost, unsigned *first)
{
	unsigned u;
	int len = utf8get((const unsigned char *)s, n, &u);
	if (len < 0) {
		u = 0xFFFD;	// no character: counted as one left out
		len = -len;
	} else {
		unsigned gb = textcode(u);
		if (gb) {
			kbput(KBPICK | (gb >> 8) | (gb & 0xFF) << 8);
			return len;
		}
	}
	if (!(*lost)++)
		*first = u;
	return len;
}

void kbnote(int lost, unsigned first)
{
	if (lost > 0)
		kbput(KBLOST | (lost > 511 ? 511 : lost) << 21 | (first & 0x1FFFFF));
}

void kbtext(const char *s, int n)
{
	int lost = 0;
	unsigned first = 0;
	for (int i = 0; i < n;) {
		unsigned char c = (unsigned char)s[i];
		if (c < 0x80) {
			if (c >= 32 && c != 127)
				kbput(c);
			i++;
		} else
			i += kbwide(s + i, n - i, &lost, &first);
	}
	kbnote(lost, first);
}

// The composition is kept as the document bytes it shows; a long one
// keeps its end, the part being typed.
void kbcompose(const char *s, int n)
{
	int k = 0;
	for (int i = 0; i < n;) {
		unsigned u;
		int len = utf8get((const unsigned char *)s + i, n - i, &u);
		if (len < 0) {
			i -= len;
			continue;
		}
		i += len;
		if (u < 32 || u == 127)
			continue;
		unsigned gb = u < 0x80 ? 0 : textcode(u);
		int w = gb ? 2 : 1;
		while (k + w > (int)sizeof edit) {
			int drop = (edit[0] & 0x80) ? 2 : 1;
			memmove(edit, edit + drop, k - drop);
			k -= drop;
		}
		if (gb) {
			edit[k++] = (unsigned char)(gb >> 8);
			edit[k++] = (unsigned char)gb;
		} else
			edit[k++] = u < 0x80 ? (unsigned char)u : '?';
	}
	composing = k;
	editnew = 1;
	inputchanged();
}

int kbedit(unsigned char *out, int cap)
{
	int from = 0;
	while (composing - from > cap)
		from += (edit[from] & 0x80) ? 2 : 1;
	memcpy(out, edit + from, composing - from);
	return composing - from;
}

int kbediting(void)
{
	return composing;
}

int kbeditnew(void)
{
	int c = editnew;
	editnew = 0;
	return c;
}

void kbeditend(void)
{
	if (!composing)
		return;
	composing = 0;
	editnew = 1;
	inputchanged();
	if (inwin)
		inwin->imreset();
}
