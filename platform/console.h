// console.h - the DOS console: keyboard and text output.
//
// Keys arrive as DOS key codes: a character code from 1 to 255, or 0
// followed by the PC scan code of an extended key.  The keyboard is fed by
// the window, by an event script (WENJU_SCRIPT) or by the standard input.
//
// Characters typed through the window's text input (an input method) that
// are not ASCII wait in the same buffer, in their places among the keys:
// kbhit counts them, kbpick takes one when it stands first, and getch,
// which has no code for them, drops any it meets on the way to a key.  A
// reader that knows about them calls kbpick before getch.
#pragma once

void coninit(void);		// early, before graphics: reads the environment, loads and checks the script
void cputs(const char *s);	// console text output (standard error), bytes as they are
int kbhit(void);		// a key (or a character from text input) is waiting
int getch(void);		// next key code, waiting for one; no echo
int kbpick(void);		// 0, or the next waiting input when it is a character from
				// text input: its GB 2312 code, lead byte + 256 * trail byte
