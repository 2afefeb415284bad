// input.h - what the sources of input (the window, an event script, the
// standard input) share with the keyboard and the mouse driver.  Inside the
// platform layer only.
//
// Waiting, the one protocol of kbhit, getch and mouse function 3.  The
// editor polls in a tight loop (kbhit, then mouse function 3, and function
// 3 alone while a button is held).  A poll that finds nothing new since the
// previous poll waits instead of answering at once: the window's picture is
// presented if it changed (never half drawn, and only then), then the poll
// blocks until the next window event, or the script takes its next step, or
// a byte is read from the standard input.  The first poll after anything
// arrived answers at once, so nothing is missed, and an idle editor takes
// no processor time.  getch waits the same way while no key is there.  When
// the script or the standard input is used up and the editor waits, the
// run stops with status 2 (stop, console.h).
#pragma once

enum {
	KBSIZE = 16384,		// keyboard buffer entries
	KBPICK = 0x10000,	// flag of an entry that is a character from text input
	KBLOST = 0x40000000,	// flag of a note of characters left out: the count
				// (at most 511) from bit 21 up, the first below
	MQSIZE = 64,		// mouse states not yet polled
	MLEFT = 1, MRIGHT = 2, MMIDDLE = 4
};

enum { SRCSTDIN, SRCSCRIPT, SRCWINDOW };
extern int insource;		// where keys and the mouse come from
extern int inclose;		// a close request (the window's close button, a
				// script's close step) waits for the editor's answer
extern const char *inpaste;	// a script's paste step's text, which the clipboard
				// held for the run (window/clip.h) takes when next
				// used; 0 once taken

// Once: reads WENJU_SCRIPT, loads and checks the script.  inputstart
// returns 0, or -1 when the script cannot be used (what is wrong with it
// said on the standard error); inputinit, for the first poll of a program
// that did not start the input itself, stops the run then (stop, status 2).
int inputstart(void);
void inputinit(void);
void inputchanged(void);	// something arrived: the next poll answers at once
void inpump(void);		// takes the window's waiting events, without blocking
void inidle(void);		// a poll found nothing: waits if nothing arrived since the last one
void inwait(void);		// one wait (see above)

// The window while one is open, as the waits, the keyboard and the mouse
// reach it.  The window (window/) sets inwin when it opens and clears it
// when it closes: nothing here calls the window by name, so that the DOS
// stand-ins sit below it.
struct inwindow {
	void (*wait)(int block);	// presents if needed, then takes its events (blocking a while when asked)
	void (*imreset)(void);		// its input method gives up what it composes (kbeditend)
};
extern const inwindow *inwin;	// 0 while no window is open

// The keyboard buffer (console.cpp).
int kbput(int v);		// a key code (0 to 255), KBPICK|gb or a KBLOST note; 0 when full
int kbfree(void);		// entries that still fit
void kbext(int scan);		// an extended key: 0 and its scan code, when both fit
// Text from the input method or a key, in UTF-8: printable ASCII as keys,
// other characters by their GB codes (kbwide), and a note of those GB 2312
// lacks after them (kbnote).
void kbtext(const char *s, int n);
// The character that is not ASCII at s (n bytes) typed by its GB code, or
// counted in *lost (the first in *first) when there is none; its length.
int kbwide(const char *s, int n, int *lost, unsigned *first);
void kbnote(int lost, unsigned first);	// the note of characters left out, if any
// The input method's composition is now the n bytes of UTF-8 at s (n = 0:
// it ended), as the input method says; kbeditend tells the input method
// through inwin->imreset.
void kbcompose(const char *s, int n);

// The mouse (mouse.cpp).  Positions are in screen pixels.
void mouseset(int buttons, int x, int y);	// buttons went down or up: queued for polling
void mousemove(int x, int y);			// the pointer moved
int mouseheld(void);				// the buttons now down
void mouseletgo(void);				// every button up where the pointer is
void mouseforget(void);		// states nobody polled are lost (a wait for a key alone)
int mousequeued(void);		// transitions that no poll has taken yet
int mousepresent(void);		// the driver would answer a reset
int mouseshown(void);		// the pointer is shown, as functions 0 to 2 last asked (the window shows it so)

// Script steps (script.cpp).
int scriptload(const char *name);	// reads and checks it; 0, or -1 on a fault (said on stderr)
int scriptstep(void);			// acts on the next step; 0 when none was left
