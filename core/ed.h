// ed.h - the editor's program-wide state and procedures.
//
// Everything here lives for the whole run and is set up at start-up; nothing
// is allocated.  Positions in the text are byte addresses in one fixed buffer.
#pragma once

#include "platform/dosfile.h"

enum {
	TEXTCAP = 45055,	// bytes of text the buffer holds (0xAFFF)
	CLIPCAP = 200,		// bytes of the clipboard
	GLYPHBYTES = 32,	// one 16x16 glyph
	PICKERSLOTS = 40,	// glyphs in the picker row
	PICKERSTEP = 32,	// glyphs a Cprev or Cnext turns
	NROWS_MAX = 15		// text rows on the tallest screen
};

// A place in the text with the screen cell of the character there.
struct textpos {
	short col;		// 1 to 79; 0 in redraw means nothing waits
	short row;		// screen row from the top of the view
	unsigned char *ptr;
};

// Event codes that getevent returns besides keys and picks.
enum {
	EV_SAVE = 256, EV_QUIT, EV_SEARCH, EV_JUMP, EV_LEFT, EV_RIGHT, EV_UP,
	EV_DOWN, EV_HOME, EV_END, EV_PGUP, EV_PGDN, EV_DEL, EV_COPY, EV_PASTE,
	EV_HPJET, EV_EPSON, EV_CPREV, EV_CNEXT, EV_NONE
};

// --- core/buffer.cpp: the text and the cursor ---------------------------
extern unsigned char textbuf[TEXTCAP + 1];	// textbuf[0] is the sentinel
#define textstart (textbuf + 1)
extern unsigned char *textend;
extern textpos cursor;
extern textpos redraw;
extern int textfull;	// set when an insertion was refused for want of room

void textinit(void);
void movenext(textpos *p);
void moveprev(textpos *p);
void lineup(textpos *p);
void linedown(textpos *p);
void gotocell(short c, short r);
void insertbytes(textpos *p, const unsigned char *data, unsigned short n);
void deletechar(textpos *p);

// --- core/font.cpp: character codes and the glyph font ------------------
extern unsigned char glyphbuf[PICKERSLOTS * GLYPHBYTES];
extern dosfile fontfile;
extern short glyphcount;

short glyphindex(unsigned char lead, unsigned char trail);
short pickercode(short i);
void readglyphs(short first, short n);

// --- core/doc.cpp and core/main.cpp: the document file ------------------
extern const char *docname;
extern short rowcount;

int loaddoc(const char *name);	// 0 loaded or absent, -1 too long (message given)
int savedoc(const char *name);	// 0 saved, -1 failed (message given)
int editormain(int argc, char **argv);

// --- screen/draw.cpp: text area, picker, status line, underline ---------
extern short undercol, undery;

void drawglyph(short x, short y, short offset);
void showstatus(const char *text);	// null: the document's name
void showpicker(short first);
void drawcell(short col, short row, short ch);
void drawhanzi(short col, short row, short index);
void drawfrom(textpos *p);
void drawcursor(const textpos *p);

// --- screen/config.cpp: WENJU.INI and the screen frame -----------------
extern const char *const menulabels[19];

void loadconfig(void);

// --- screen/event.cpp: keys and clicks ----------------------------------
extern short mousex, mousey;
extern short pickerfirst;

short mousecall(short fn);
short getevent(void);

// --- commands/loop.cpp: the command loop --------------------------------
extern unsigned char clipboard[CLIPCAP];
extern short cliplen;
extern unsigned char *clipanchor;

short editloop(void);
void clipadd(unsigned char *p, int advance);
void searchchar(void);
void jumppercent(void);

// --- commands/print.cpp: printing ---------------------------------------
typedef void (*rowproc)(short band);

void printdoc(const char *init, rowproc row);
void printstr(const char *s);
void hprow(short band);
void epsonrow(short band);
