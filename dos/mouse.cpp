// mouse.cpp - the mouse driver over the window's pointer or an event
// script.  Present when either is there, unless WENJU_MOUSE=none.
#include "dos/mouse.h"

#include "dos/console.h"
#include "input.h"
#include "frame.h"

#include <stdlib.h>
#include <string.h>

// The state now, and the states at the transitions that no poll of
// function 3 has seen yet, so that a press and release between two polls
// still shows as down once, then up where it was released.
struct mstate {
	int buttons, x, y;
	int moved;	// a held button's new place, not a transition
};
static mstate mcur;
static mstate mq[MQSIZE];
static int mqhead, mqcount;
static int present;
static int shown = 1;	// the pointer, as functions 0 to 2 asked

static void clamp(int *x, int *y)
{
	int w, h;
	vbounds(&w, &h);
	*x = *x < 0 ? 0 : *x >= w ? w - 1 : *x;
	*y = *y < 0 ? 0 : *y >= h ? h - 1 : *y;
}

static void mqpush(const mstate *m)
{
	if (mqcount == MQSIZE) {
		// Nobody polls: keep the newest.
		mqhead = (mqhead + 1) % MQSIZE;
		mqcount--;
	}
	mq[(mqhead + mqcount++) % MQSIZE] = *m;
}

void mouseset(int buttons, int x, int y)
{
	clamp(&x, &y);
	// A click while the input method composes: the composition ends
	// where it began, and nothing of it goes to where the click points.
	if (buttons & ~mcur.buttons & (MLEFT | MRIGHT))
		kbeditend();
	mcur.buttons = buttons;
	mcur.x = x;
	mcur.y = y;
	mcur.moved = 0;
	mqpush(&mcur);
	inputchanged();
}

void mousemove(int x, int y)
{
	clamp(&x, &y);
	if (x == mcur.x && y == mcur.y)
		return;
	mcur.x = x;
	mcur.y = y;
	if (mqcount && mcur.buttons) {
		// A held button moves before a poll saw it go down: the polls
		// must see where it went before they see it go up.
		mstate *last = &mq[(mqhead + mqcount - 1) % MQSIZE];
		if (last->moved) {
			last->x = x;
			last->y = y;
		} else {
			mcur.moved = 1;
			mqpush(&mcur);
			mcur.moved = 0;
		}
	}
	inputchanged();
}

int mouseheld(void)
{
	return mcur.buttons;
}

void mouseletgo(void)
{
	mouseset(0, mcur.x, mcur.y);
}

void mouseforget(void)
{
	mqcount = 0;
}

int mousequeued(void)
{
	return mqcount;
}

int mousepresent(void)
{
	inputinit();
	const char *m = getenv("WENJU_MOUSE");
	if (m && strcmp(m, "none") == 0)
		return 0;
	return insource == SRCSCRIPT || inwin;
}

// The window takes it when the editor next waits: a pointer hidden while
// the editor draws and shown again before it waits (as the driver does for
// every event) costs the display nothing.
int mouseshown(void)
{
	return shown;
}

int mousedrv(int fn, int *buttons, int *x, int *y)
{
	if (fn == 0) {
		present = mousepresent();
		if (present)
			shown = 0;
		return present ? -1 : 0;
	}
	if (!present)
		return 0;
	if (fn == 1 || fn == 2) {
		shown = fn == 1;
		return 0;
	}
	if (fn != 3)
		return 0;
	inpump();
	if (!mqcount)
		inidle();
	mstate m = mcur;
	if (mqcount) {
		m = mq[mqhead];
		mqhead = (mqhead + 1) % MQSIZE;
		mqcount--;
	}
	if (buttons)
		*buttons = m.buttons;
	if (x)
		*x = m.x;
	if (y)
		*y = m.y;
	return 0;
}
