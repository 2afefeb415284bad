// event.cpp - keys and mouse clicks as one event code.
//
// getevent is where the editor waits.  Each pass looks at the keyboard
// first, then at the mouse; a click counts where its button is released.
// Clicks in the text area and on the index strip are acted on here, the
// rest are handed back as codes for the command loop.
#include "screen/screen.h"
#include "dos/console.h"
#include "dos/mouse.h"
#include "window/video.h"
#include "screen/graph.h"

// A click on a menu row counts MENUCOLS labels a row across the screen,
// from EV_SAVE on; the second row goes on where the first ends.
static_assert(MENUW * MENUCOLS == SCREENW && BAND_MENU2 == BAND_MENU1 + 1,
	"the menu rows are ten labels side by side, one band each");
static_assert(SLOTW * (int)PICKERSLOTS == SCREENW, "the picker's slots fill the row");

short mousex = -1, mousey;	// -1: no driver has answered a reset yet
short pickerfirst;
int lostcount;
unsigned lostfirst;
int evtext;

// The driver is asked for a reset until one answers; a present driver
// stays present for the run.  1 only for a poll that found the left or
// the right button down; the middle button alone counts as none.
short mousecall(short fn)
{
	int buttons = 0, x = 0, y = 0;

	if (mousex < 0) {
		if (mousedrv(MOUSE_RESET, &buttons, &x, &y) == 0)
			return 0;
		mousex = 0;
	}
	mousedrv(fn, &buttons, &x, &y);
	if (fn == MOUSE_POLL && (buttons & 3)) {
		mousex = (short)x;
		mousey = (short)y;
		return 1;
	}
	return 0;
}

// The extended keys that stand for commands; the others are dropped.
static short extkey(int scan)
{
	switch (scan) {
	case SC_UP: return EV_UP;
	case SC_PGUP: return EV_PGUP;
	case SC_LEFT: return EV_LEFT;
	case SC_RIGHT: return EV_RIGHT;
	case SC_DOWN: return EV_DOWN;
	case SC_PGDN: return EV_PGDN;
	case SC_DELETE: return EV_DEL;
	}
	return 0;
}

short getevent(void)
{
	evtext = 0;
	mousecall(MOUSE_SHOW);
	for (;;) {
		if (kbhit()) {
			// The composition as it is now, before what waits after it.
			if (kbeditnew())
				return EV_EDIT;
			// A character from the input method comes as a picker
			// pick would: its GB code, lead byte low.
			int pick = kbpick();
			evtext = pick != 0;
			if (pick)
				return (short)pick;
			if ((lostcount = kblost(&lostfirst)) > 0)
				return EV_LOST;
			int c = getch();
			if (c != 0)
				return (short)c;
			short ev = extkey(getch());
			if (ev)
				return ev;
			continue;
		}
		// The window's close request, after the keys typed before
		// it; it stays until the command loop takes it, so that a
		// prompt it ends does not swallow it.
		if (vcloseasked(0))
			return EV_CLOSE;
		if (!mousecall(MOUSE_POLL))
			continue;
		// Held: the keyboard waits until the button is let go, and
		// the last position with a button down is the release point.
		while (mousecall(MOUSE_POLL))
			;
		short band = (short)(mousey / BAND);
		if (band >= BAND_TEXT) {
			gotocell((short)(mousex / CELLW + 1), (short)((band - BAND_TEXT) / ROWBANDS), rowcount);
			return 1;
		}
		if (band >= BAND_STRIP) {
			// The inverse of the strip's marks: 640 pixels for the
			// whole font, a page start a multiple of 32.
			long first = (long)mousex * glyphcount / SCREENW;
			pickerfirst = (short)(first & ~31L);
			showpicker(pickerfirst);
			continue;
		}
		if (band >= BAND_PICKER) {
			// From PICKEREND on the code would carry out of the
			// lead byte: such a slot names no GB character.
			int i = mousex / SLOTW + pickerfirst;
			if (i >= 0 && i < PICKEREND)
				return pickercode((short)i);
			continue;
		}
		if (band == BAND_MENU1 || band == BAND_MENU2)
			return (short)(EV_SAVE + MENUCOLS * (band - BAND_MENU1) + mousex / MENUW);
	}
}
