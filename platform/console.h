// console.h - the DOS console: keyboard and text output.
//
// Keys arrive as DOS key codes: a character code from 1 to 255, or 0
// followed by the PC scan code of an extended key.  The keyboard is fed by
// the window, by an event script (WENJU_SCRIPT) or by the standard input.
#pragma once

void cputs(const char *s);	// console text output (standard error), bytes as they are
int kbhit(void);		// a key is waiting
int getch(void);		// next key code, waiting for one; no echo
