// screen.h - the screen and input: rendering of the text area, the picker
// and the status line, WENJU.INI with the screen frame, and the keys and
// clicks as event codes.  gb.h (through core.h) holds the numbers of the
// codes, the font and the keys.
#pragma once

#include "core/core.h"
#include "screen/layout.h"

// Event codes that getevent returns besides keys and picks: the commands
// in the order of their menu labels, row by row, then the empty twentieth
// place, and the window's close request.
enum {
	EV_SAVE = 256, EV_QUIT, EV_SEARCH, EV_JUMP, EV_LEFT, EV_RIGHT, EV_UP,
	EV_DOWN, EV_HOME, EV_END,
	EV_PGUP = EV_SAVE + MENUCOLS,	// the first label of the second row
	EV_PGDN, EV_DEL, EV_COPY, EV_PASTE, EV_HPJET, EV_EPSON, EV_CPREV, EV_CNEXT,
	EV_NONE,
	NMENU = EV_NONE - EV_SAVE,	// labels; the place of EV_NONE has none
	EV_CLOSE = EV_NONE + 1,		// the window's close request
	EV_EDIT,			// the input method's composition changed
	EV_LOST				// text input left out characters (lostcount, lostfirst)
};
static_assert(EV_END == EV_PGUP - 1, "the first menu row holds ten commands");
static_assert(EV_NONE == EV_SAVE + 2 * MENUCOLS - 1, "the two menu rows hold every command");

// --- screen/draw.cpp: text area, picker, status line, underline ---------
extern short rowcount;		// text rows: as many as the adapter's height holds
extern short undercol, undery;

// The status line: a text, or the document's name for null, its names
// readable (gb/names.h: GB 2312 characters, '?' for what is none); showgb
// a text already in that form.  A character takes a cell of 8 by 8, a GB
// one its glyph at half size.
void showstatus(const char *text);
void showgb(const unsigned char *text);
void showpicker(short first);
void drawfrom(textpos *p);
void drawcursor(const textpos *p);
// The input method's composition, n document bytes, over the text at p's
// cell (shifted left so that its end shows when it would run past cell
// 80), underlined; hideedit puts back what it covered.
void showedit(const textpos *p, const unsigned char *s, int n);
void hideedit(void);

// --- screen/config.cpp: WENJU.INI and the screen frame -----------------
extern const char *const menulabels[NMENU];

enum { INIMSGCAP = 20480 };	// room for readini's message

// The first WENJU.INI there is (config.cpp tells where it is looked for):
// the font it names opened, glyphcount set, its marks drawn on the index
// strip.  0, or -1 when there is no usable one, with the message in msg
// (the old editor's line and one that says which file failed, where and
// why; each ends in CR LF); the run cannot go on then.
int readini(char *msg, int cap);
// The menu labels, the rules and the status line; the graphics left in the
// modes the editor draws with.
void drawframe(void);

// --- screen/event.cpp: keys and clicks ----------------------------------
extern short mousex, mousey;
extern short pickerfirst;
extern int lostcount;		// EV_LOST: how many characters were left out,
extern unsigned lostfirst;	// and the first of them (Unicode)
extern int evtext;		// the last event is a character of text input, not a pick

short mousecall(short fn);
short getevent(void);
