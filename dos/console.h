// console.h - the DOS console: keyboard and text output.
//
// Keys arrive as DOS key codes: a character code from 1 to 255, or 0
// followed by the PC scan code of an extended key.  The keyboard is fed by
// the window, by an event script (WENJU_SCRIPT) or by the standard input.
//
// A poll of kbhit that finds nothing new, and getch while no key is there,
// wait for input as dos/inside/input.h tells.  Closing the window types
// nothing: the request waits for the editor (vcloseasked, video.h); Ctrl-C
// in the window is the break key and types nothing.
// Without a window or a script the keys are the bytes of the standard
// input.
//
// Characters typed through the window's text input (an input method) that
// are not ASCII wait in the same buffer, in their places among the keys:
// kbhit counts them, kbpick takes one when it stands first, and getch,
// which has no code for them, drops any it meets on the way to a key.  A
// reader that knows about them calls kbpick before getch.
#pragma once

// Early, before graphics: reads the environment, loads and checks the
// script.  0, or -1 when the script cannot be used (said on the standard
// error): the entry point ends the run with status 2.
int coninit(void);
// cputs, kbhit and getch have C names, by which the fuzz harnesses take
// their calls over (the linker's --wrap): a C name stays the same when the
// signature changes, so a change cannot silently leave a harness's
// stand-in unused.
extern "C" {
void cputs(const char *s);	// console text output (standard error), bytes as they are
int kbhit(void);		// a key (or a character from text input, or a change of
				// the input method's composition, kbeditnew) is waiting
int getch(void);		// next key code, waiting for one; no echo
}
int kbpick(void);		// 0, or the next waiting input when it is a character from
				// text input: its GB 2312 code, lead byte + 256 * trail byte
// Characters that text input gave and GB 2312 lacks are not typed; a note
// of them waits in the buffer after the characters typed with them, as a
// pick does.  kblost takes it when it stands first: how many were left
// out, the first of them (a Unicode character) in *first; else 0.
int kblost(unsigned *first);

// The input method's composition: what it is composing and has not yet
// handed over.  kbedit puts it at out as document bytes (ASCII as it is, a
// character of GB 2312 by its code, '?' for one it lacks), at most cap, its
// end kept when it is longer; 0 when there is none.  kbeditnew tells
// whether it changed since the last time it was asked.  kbeditend ends it
// without handing anything over (the input method is told so too); a
// button going down, Page Up or Page Down and the window's focus moving
// end it, and Escape while one is there ends it and is not typed.
int kbedit(unsigned char *out, int cap);
int kbediting(void);	// the composition's length in bytes, 0 when there is none
int kbeditnew(void);
void kbeditend(void);

// PC scan codes of the extended keys, the second code after a 0.
enum {
	SC_F1 = 59,	// F1 to F10 are 59 to 68
	SC_HOME = 71, SC_UP = 72, SC_PGUP = 73, SC_LEFT = 75, SC_RIGHT = 77,
	SC_END = 79, SC_DOWN = 80, SC_PGDN = 81, SC_INSERT = 82, SC_DELETE = 83,
	SC_F11 = 133, SC_F12 = 134
};

// When the run cannot go on below the entry point (the keys ran out: the
// event script or the standard input used up while the editor waits; an
// event script that cannot be used; the graphics library used without a
// mode), stop hands the message for the standard error, as it stands, and
// the exit status to the procedure that the entry point gave onstop, which
// says it and ends the program.  No layer below the entry point ends it
// itself.  A null message ends the run at once, with none of the
// libraries' own endings: the window was destroyed from outside, and its
// display's drivers do not survive them.  A procedure that came back, or
// none given, is a fault of the program: it aborts.
typedef void (*stopproc)(const char *msg, int status);
void onstop(stopproc p);
[[noreturn]] void stop(const char *msg, int status);
