// core.h - the document core: the text with its cursor, the character codes
// with the glyph font, and the document file.
//
// Everything here lives for the whole run and is set up at start-up; nothing
// is allocated.  Positions in the text are byte addresses in one fixed buffer.
#pragma once

#include "dos/dosfile.h"
#include "gb/gb.h"

enum {
	CLIPCAP = 200,		// bytes of the clipboard
	GLYPHBYTES = 32,	// one 16x16 glyph
	PICKERSLOTS = 40,	// glyphs in the picker row
	PICKERSTEP = 32		// glyphs a Cprev or Cnext turns
};

// A place in the text with the screen cell of the character there.
struct textpos {
	short col;		// 1 to ROWCELLS; 0 in redraw means nothing waits
	short row;		// screen row from the top of the view
	unsigned char *ptr;
};

// --- core/buffer.cpp: the text and the cursor ---------------------------
extern unsigned char textbuf[TEXTCAP + 1];	// textbuf[0] is the sentinel; TEXTCAP in gb.h
#define textstart (textbuf + 1)
extern unsigned char *textend;
extern textpos cursor;
extern textpos redraw;

void textinit(void);
void movenext(textpos *p);
void moveprev(textpos *p);
void lineup(textpos *p);
void linedown(textpos *p);
// The cursor to cell c of row r of the view, nrows rows tall (nothing when
// r lies outside it), or as near as the text comes.
void gotocell(short c, short r, short nrows);
int insertbytes(textpos *p, const unsigned char *data, unsigned short n);	// 0, or -1: no room, nothing inserted
void deletechar(textpos *p);
void textchanged(void);		// the text was changed in place (undo, redo): moveprev forgets its rows

// --- core/undo.cpp: the history of changes, for undo and redo ---------
// Kinds of event for histevent: a run of the same kind without anything
// else in between is one step.
enum {
	H_OTHER,	// a step of its own (Paste, a pasted text), or no change
	H_TYPE,		// a typed or picked character
	H_LINE,		// Enter: joins a run of typing and ends it
	H_BACK,		// Backspace
	H_DEL,		// Del
	H_KEEP		// neither moves nor changes (picker paging, Ctrl+S): a run goes on
};

void histinit(void);		// an empty history
void histevent(int kind);	// an event begins; what it changes is one step
int histdone(void);		// the event is done; whether it changed the text
int undo(void);			// text and cursor as before the last step; 0, or -1: none
int redo(void);			// the step undone last again; 0, or -1: none
int histlost(void);		// steps have gone for room since histinit
// Called by insertbytes and deletechar before they change the text.
void histinsert(const textpos *p, const unsigned char *data, unsigned short n);
void histdelete(const textpos *p, long w);

// --- core/font.cpp: character codes and the glyph font ------------------
extern unsigned char glyphbuf[PICKERSLOTS * GLYPHBYTES];
extern dosfile fontfile;
extern short glyphcount;

short glyphindex(unsigned char lead, unsigned char trail);
short pickercode(short i);
void readglyphs(short first, short n);
// The glyph of a code the desktop's fonts draw (codes.h, textdesk), made
// when first asked for; 0 for a code drawn from the font file.  Only codes
// outside GB 2312's rows and columns and those of rows 88 to 94 can be
// such a code: the rest are told at once, for every character drawn.
const unsigned char *deskglyphof(unsigned char lead, unsigned char trail);
static inline const unsigned char *deskglyph(unsigned char lead, unsigned char trail)
{
	return __builtin_expect(lead >= OWNLEAD || lead < GBFIRST || trail < GBFIRST, 0) ? deskglyphof(lead, trail) : 0;
}
void textglyphs(void);		// makes them for every such code of the text, as it opens

// --- core/doc.cpp: the document file ------------------------------------
extern const char *docname;

// The document's failures are not shown here: loadwhy and savewhy give
// their messages, for the console and the message box above to say.
int loaddoc(const char *name);	// 0 loaded or absent, -1 refused (loadwhy)
const char *loadwhy(void);	// the message of the last refused load
int savedoc(const char *name);	// 0 saved, -1 failed (savewhy)
int docprivate(void);		// the document on disk is not readable by others
const char *savewhy(void);	// the message of the last failed save
// The last failed save told in one line of at most cols cells of the
// status line (line holds cap bytes), for the status line: why, and the
// rescue file named whole, its name before its folder.
void savestatus(char *line, int cap, int cols);
extern const char emptynote[];	// said when an empty text is not saved: the file stays as it was
void docmark(void);		// the text now is the one on disk (after a load or a save)
int docchanged(void);		// the text differs from the one last loaded or saved
// Ended from outside: a changed text to a rescue file; what was done, to
// be said, or 0 when nothing had changed.
const char *docrescue(const char *cause);
const char *docencoding(void);	// "UTF-8" for a document written back in UTF-8, 0 for GB text
const char *docnote(void);	// what the status line says as the document opens, or 0
