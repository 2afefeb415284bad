// winkeys.cpp - the window's keys, text input and mouse as the DOS keyboard
// and mouse driver would have them: keys into the keyboard buffer
// (dos/console.cpp) as DOS key codes, the pointer into the mouse
// driver's states (dos/mouse.cpp) in screen pixels.  Only while the window
// is the source of input; a script that drives a window ignores what is
// done at it.
#include "dos/console.h"
#include "input.h"
#include "sdl.h"
#include "window/video.h"
#include "window.h"

#include <string.h>
#include "gb/gb.h"

static int buttonmask(int b)
{
	return b == SDL_BUTTON_LEFT ? MLEFT : b == SDL_BUTTON_RIGHT ? MRIGHT
		: b == SDL_BUTTON_MIDDLE ? MMIDDLE : 0;
}

static void keydown(const SDL_Keysym *k)
{
	static const struct {
		SDL_Scancode sc;
		int scan;
	} ext[] = {
		{SDL_SCANCODE_UP, SC_UP}, {SDL_SCANCODE_DOWN, SC_DOWN}, {SDL_SCANCODE_LEFT, SC_LEFT},
		{SDL_SCANCODE_RIGHT, SC_RIGHT}, {SDL_SCANCODE_PAGEUP, SC_PGUP}, {SDL_SCANCODE_PAGEDOWN, SC_PGDN},
		{SDL_SCANCODE_DELETE, SC_DELETE}, {SDL_SCANCODE_HOME, SC_HOME}, {SDL_SCANCODE_END, SC_END},
		{SDL_SCANCODE_INSERT, SC_INSERT}, {SDL_SCANCODE_F11, SC_F11}, {SDL_SCANCODE_F12, SC_F12},
	}, pad[] = {	// the keypad with Num Lock off
		{SDL_SCANCODE_KP_8, SC_UP}, {SDL_SCANCODE_KP_2, SC_DOWN}, {SDL_SCANCODE_KP_4, SC_LEFT},
		{SDL_SCANCODE_KP_6, SC_RIGHT}, {SDL_SCANCODE_KP_9, SC_PGUP}, {SDL_SCANCODE_KP_3, SC_PGDN},
		{SDL_SCANCODE_KP_PERIOD, SC_DELETE}, {SDL_SCANCODE_KP_7, SC_HOME}, {SDL_SCANCODE_KP_1, SC_END},
		{SDL_SCANCODE_KP_0, SC_INSERT},
	};
	// Shift with Insert is the desktop's paste, as Ctrl-V is: both give
	// Ctrl-V's code.
	if (k->scancode == SDL_SCANCODE_INSERT && (k->mod & KMOD_SHIFT)) {
		kbput(K_CTRLV);
		return;
	}
	for (const auto &e : ext)
		if (k->scancode == e.sc) {
			kbext(e.scan);
			return;
		}
	if (!(k->mod & KMOD_NUM))
		for (const auto &e : pad)
			if (k->scancode == e.sc) {
				kbext(e.scan);
				return;
			}
	if (k->scancode >= SDL_SCANCODE_F1 && k->scancode <= SDL_SCANCODE_F10) {
		kbext(SC_F1 + (k->scancode - SDL_SCANCODE_F1));
		return;
	}
	switch (k->sym) {
	case SDLK_BACKSPACE: kbput(K_BACKSPACE); return;
	case SDLK_TAB: kbput(9); return;
	case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: kbput(K_ENTER); return;
	case SDLK_ESCAPE: kbput(K_ESCAPE); return;
	}
	// Without text input (a question waits for a letter) the letter
	// keys type their letters.
	if (winkeysonly() && !(k->mod & (KMOD_CTRL | KMOD_ALT)) && k->sym >= 'a' && k->sym <= 'z') {
		kbput((k->mod & (KMOD_SHIFT | KMOD_CAPS)) ? k->sym - 'a' + 'A' : k->sym);
		return;
	}
	// Ctrl and a letter of the layout, or of its place on the keyboard
	// when the layout has no Latin letters; Ctrl-C is the break key, which
	// the editor is not to see.
	if (!(k->mod & KMOD_CTRL) || (k->mod & KMOD_ALT))
		return;
	int c = 0;
	if (k->sym >= 'a' && k->sym <= 'z')
		c = k->sym - 'a' + 1;
	else if (k->sym >= 0x80 && k->scancode >= SDL_SCANCODE_A && k->scancode <= SDL_SCANCODE_Z)
		c = k->scancode - SDL_SCANCODE_A + 1;
	if (c && c != 3)
		kbput(c);
}

static void text(const char *s)
{
	// Alt with a letter is not a character (its DOS code is an extended
	// key the editor does not use).
	if (sdl.GetModState() & KMOD_LALT)
		return;
	kbtext(s, (int)strlen(s));
}

int vcloseasked(int take)
{
	int c = inclose;
	if (take)
		inclose = 0;
	return c;
}

void wininput(const SDL_Event *e)
{
	if (insource != SRCWINDOW) {
		if (e->type == SDL_TEXTEDITING_EXT)
			sdl.free(e->editExt.text);
		return;
	}
	int x, y;
	switch (e->type) {
	case SDL_WINDOWEVENT:
		switch (e->window.event) {
		case SDL_WINDOWEVENT_FOCUS_LOST:
			// A button held when the window lost focus may never be
			// reported up.
			if (mouseheld())
				mouseletgo();
			kbeditend();
			break;
		case SDL_WINDOWEVENT_FOCUS_GAINED:
			kbeditend();
			break;
		case SDL_WINDOWEVENT_CLOSE:
			inclose = 1;	// the editor asks what to do
			inputchanged();
			break;
		}
		break;
	case SDL_KEYDOWN:
		keydown(&e->key.keysym);
		break;
	case SDL_TEXTINPUT:
		text(e->text.text);
		break;
	case SDL_TEXTEDITING:
		kbcompose(e->edit.text, (int)strlen(e->edit.text));
		break;
	case SDL_TEXTEDITING_EXT:
		// A composition too long for the event's own room.
		if (e->editExt.text) {
			kbcompose(e->editExt.text, (int)strlen(e->editExt.text));
			sdl.free(e->editExt.text);
		}
		break;
	case SDL_MOUSEMOTION:
		wintopixel(e->motion.x, e->motion.y, &x, &y);
		mousemove(x, y);
		break;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		if (buttonmask(e->button.button)) {
			wintopixel(e->button.x, e->button.y, &x, &y);
			mousemove(x, y);
			int m = mouseheld();
			if (e->type == SDL_MOUSEBUTTONDOWN)
				m |= buttonmask(e->button.button);
			else
				m &= ~buttonmask(e->button.button);
			mouseset(m, x, y);
		}
		break;
	}
}
