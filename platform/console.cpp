// console.cpp - console output, and the keyboard buffer that the window,
// an event script or the standard input fill.
#include "platform/console.h"

#include "platform/input.h"

#include <stdio.h>
#include <string.h>

void cputs(const char *s)
{
	fwrite(s, 1, strlen(s), stderr);
	fflush(stderr);
}

void coninit(void)
{
	inputinit();
}

// Key codes in the order typed, and characters from text input
// (KBPICK | GB code) in their places among them.
static int kb[KBSIZE];
static int kbhead, kbcount;

int kbfree(void)
{
	return KBSIZE - kbcount;
}

int kbput(int v)
{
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
	if (!kbcount)
		inidle();
	return kbcount > 0;
}

int getch(void)
{
	int waited = 0;
	inpump();
	for (;;) {
		while (kbcount) {
			int v = kbtake();
			if (v & KBPICK)
				continue;	// a character getch cannot hand on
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
	if (kbcount && (kb[kbhead] & KBPICK))
		return kbtake() & 0xFFFF;
	return 0;
}
