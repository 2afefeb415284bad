// The window's keys in-process: each key of the window's table, as SDL
// reports it, gives the DOS key codes that the editor reads with getch.
#include "dos/console.h"
#include "input.h"
#include "window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The codes that a key pressed in the window leaves in the keyboard buffer.
std::vector<int> codesof(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod)
{
	int was = insource;
	insource = SRCWINDOW;
	SDL_Event e = {};
	e.type = SDL_KEYDOWN;
	e.key.keysym.scancode = sc;
	e.key.keysym.sym = sym;
	e.key.keysym.mod = mod;
	wininput(&e);
	insource = was;
	std::vector<int> codes;
	while (kbfree() < KBSIZE)	// getch would wait for more
		codes.push_back(getch());
	return codes;
}

TEST(WindowKeys, EachKeyGivesItsDosCodes)
{
	const int X = 0;	// the extended key's lead code
	static const struct {
		const char *name;
		SDL_Scancode sc;
		SDL_Keycode sym;
		Uint16 mod;
		std::vector<int> codes;
	} cases[] = {
		{"Up", SDL_SCANCODE_UP, SDLK_UP, 0, {X, SC_UP}},
		{"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, 0, {X, SC_DOWN}},
		{"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, {X, SC_LEFT}},
		{"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, {X, SC_RIGHT}},
		{"Page Up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, {X, SC_PGUP}},
		{"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, {X, SC_PGDN}},
		{"Home", SDL_SCANCODE_HOME, SDLK_HOME, 0, {X, SC_HOME}},
		{"End", SDL_SCANCODE_END, SDLK_END, 0, {X, SC_END}},
		{"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, {X, SC_INSERT}},
		{"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, {X, SC_DELETE}},
		{"F1", SDL_SCANCODE_F1, SDLK_F1, 0, {X, SC_F1}},
		{"F10", SDL_SCANCODE_F10, SDLK_F10, 0, {X, SC_F1 + 9}},
		{"F11", SDL_SCANCODE_F11, SDLK_F11, 0, {X, SC_F11}},
		{"F12", SDL_SCANCODE_F12, SDLK_F12, 0, {X, SC_F12}},
		// The keypad with Num Lock off is the keys printed on it.
		{"keypad 8", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, {X, SC_UP}},
		{"keypad 2", SDL_SCANCODE_KP_2, SDLK_KP_2, 0, {X, SC_DOWN}},
		{"keypad 4", SDL_SCANCODE_KP_4, SDLK_KP_4, 0, {X, SC_LEFT}},
		{"keypad 6", SDL_SCANCODE_KP_6, SDLK_KP_6, 0, {X, SC_RIGHT}},
		{"keypad 9", SDL_SCANCODE_KP_9, SDLK_KP_9, 0, {X, SC_PGUP}},
		{"keypad 3", SDL_SCANCODE_KP_3, SDLK_KP_3, 0, {X, SC_PGDN}},
		{"keypad 7", SDL_SCANCODE_KP_7, SDLK_KP_7, 0, {X, SC_HOME}},
		{"keypad 1", SDL_SCANCODE_KP_1, SDLK_KP_1, 0, {X, SC_END}},
		{"keypad 0", SDL_SCANCODE_KP_0, SDLK_KP_0, 0, {X, SC_INSERT}},
		{"keypad .", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, {X, SC_DELETE}},
		// With Num Lock on its digits come as text, not as keys.
		{"keypad 9, Num Lock on", SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_NUM, {}},
		{"keypad 3, Num Lock on", SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_NUM, {}},
		{"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, {8}},
		{"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, {13}},
		{"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, {13}},
		{"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, {27}},
		{"Ctrl+S", SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL, {19}},
		{"Ctrl+C, the break key", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, {}},
		{"Shift+Insert, the paste", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_LSHIFT, {22}},
		{"a letter, which comes as text", SDL_SCANCODE_A, SDLK_a, 0, {}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(codesof(c.sc, c.sym, c.mod), c.codes) << c.name;
}

// The window losing the focus while the input method composes ends the
// composition, as a click does: the window's events fed in as SDL gives
// them, with no input method that would clear it on its own.  The input
// method is told (the window's imreset) and nothing is typed.
TEST(WindowKeys, LosingTheFocusEndsTheComposition)
{
	static int resets;
	static const inwindow fake = {[](int) {}, [] { resets++; }};
	for (Uint8 ev : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
		SCOPED_TRACE(ev == SDL_WINDOWEVENT_FOCUS_LOST ? "focus lost" : "focus gained");
		int was = insource;
		const inwindow *waswin = inwin;
		insource = SRCWINDOW;
		inwin = &fake;
		resets = 0;
		SDL_Event e = {};
		e.type = SDL_TEXTEDITING;
		strcpy(e.edit.text, "\xe4\xbd\xa0");	// 你
		wininput(&e);
		EXPECT_EQ(kbediting(), 2);
		e = {};
		e.type = SDL_WINDOWEVENT;
		e.window.event = ev;
		wininput(&e);
		EXPECT_EQ(kbediting(), 0) << "the composition is still shown";
		EXPECT_EQ(resets, 1) << "the input method was not told";
		EXPECT_EQ(kbfree(), KBSIZE) << "something was typed";
		inwin = waswin;
		insource = was;
	}
}

}	// namespace
