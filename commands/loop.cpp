// loop.cpp - the command loop: one event a pass, the view kept on the
// cursor, and the clipboard, search, jump and picker paging.
//
// The view has no variable of its own: it is implied by the rows of the
// positions.  When the cursor leaves the text area its row becomes the top
// row and the whole area is drawn again; otherwise only what a command
// changed (the redraw marker) is drawn, and motions move the underline.
#include "commands/commands.h"
#include "dos/mouse.h"
#include "window/clip.h"
#include "gb/codes.h"
#include "dos/console.h"
#include "lpt/lpt.h"
#include "window/video.h"
#include "screen/graph.h"

#include <stdio.h>
#include <string.h>

unsigned char clipboard[CLIPCAP];
short cliplen;
unsigned char *clipanchor;	// null at start: no position of the text

// A sign on the status line (the text is full, a search found nothing, a
// print went out or could not be delivered, a paste left characters out,
// the document looks like UTF-8) stays until the next event.  The whole
// line is cleared then, since a sign may run past the part that showstatus
// clears.
static int signshown;

static void sign(const char *text)
{
	showstatus(text);
	signshown = 1;
}

static void takesign(void)
{
	if (!signshown)
		return;
	signshown = 0;
	bar(0, 0, SCREENW - 1, STATUSB);
	showstatus(0);
}

// The start of a run: an empty text, no font, no document, a mouse driver
// not asked yet, the picker on the font's first page, no clipboard and no
// underline drawn.  The entry point and the test harnesses begin with it.
void edinit(void)
{
	textinit();
	memset(glyphbuf, 0, sizeof glyphbuf);
	dclose(&fontfile);
	glyphcount = 0;
	docname = 0;
	rowcount = 0;
	undercol = undery = 0;
	mousex = -1;
	mousey = 0;
	pickerfirst = 0;
	memset(clipboard, 0, sizeof clipboard);
	cliplen = 0;
	clipanchor = 0;
	signshown = 0;
	histinit();
}

static void insert(const unsigned char *data, unsigned short n)
{
	if (insertbytes(&cursor, data, n) < 0)
		sign("Text full");
}

// A sign longer than the status line goes whole to the standard error, and
// the line shows its start up to the first ": " and as much of its end as
// fits: where the printer was is a long path, and the reason comes last.
static void fitsign(char *msg)
{
	const int cols = (int)SCREENW / (int)CELLW, dots = 3;
	int len = (int)strlen(msg);
	if (len <= cols)
		return;
	cputs(msg);
	cputs("\n");
	const char *colon = strstr(msg, ": ");
	int head = colon && colon - msg + 2 < cols / 2 ? (int)(colon - msg) + 2 : 0;
	int tail = cols - head - dots;
	memcpy(msg + head, "...", dots);
	memmove(msg + head + dots, msg + len - tail, tail + 1);
}

static void print(const char *init, rowproc row)
{
	char why[1024];
	int pages = printdoc(init, row, why, sizeof why);
	if (pages >= 0)
		lptreport(pages, why, sizeof why);
	fitsign(why);
	sign(why);
}

// A Del or Copy at the anchor goes on with the clipboard; anywhere else it
// starts a new one.  A full clipboard keeps what it has.
static void clipadd(unsigned char *p, int advance)
{
	int w = (*p & 0x80) ? 2 : 1;
	if (w > textend - p)
		w = (int)(textend - p);	// a lead byte cut off by the end
	if (cursor.ptr != clipanchor) {
		cliplen = 0;
		clipanchor = p;
	}
	if (cliplen + w > CLIPCAP)
		return;
	memcpy(clipboard + cliplen, p, w);
	cliplen = (short)(cliplen + w);
	if (advance)
		clipanchor += w;
}

// Ctrl-V: the desktop's clipboard goes in whole, as Paste puts the
// editor's, or not at all when the text has no room for it; a sign tells
// how many characters could not be typed.
static void deskinsert(void)
{
	static unsigned char text[TEXTCAP];
	static char said[48];
	long left;
	long n = deskpaste(text, TEXTCAP - (textend - textstart), &left);
	if (n < 0) {
		sign("Text full");
		return;
	}
	insert(text, (unsigned short)n);
	if (left) {
		snprintf(said, sizeof said, "Paste left out %ld character%s", left, left > 1 ? "s" : "");
		sign(said);
	}
}

// The next event, with the input method's composition shown at the
// cursor while the editor waits for it; what the composition covered is
// back before the event is applied.
static short nextevent(void)
{
	static unsigned char edit[2 * 80];
	int n = kbedit(edit, sizeof edit);
	if (n > 0)
		showedit(&cursor, edit, n);
	short ev = getevent();
	mousecall(MOUSE_HIDE);
	hideedit();
	return ev;
}

// Forward from the character after the cursor's, no wrap; a miss leaves
// the cursor where it was.  1 found, 0 not found, -1 when the prompt ended
// without a character to look for.
static int searchchar(void)
{
	showstatus("One char search: ");
	short k;
	do	// the character may be composed with the input method
		k = nextevent();
	while (k == EV_EDIT || k == EV_LOST);
	showstatus(0);

	textpos p = cursor;
	if (k < 0) {
		unsigned char lead = (unsigned char)(k & 0xff);
		unsigned char trail = (unsigned char)((k >> 8) & 0xff);
		for (;;) {
			movenext(&p);
			if (p.ptr >= textend)
				return 0;
			if (p.ptr[0] == lead && p.ptr + 1 < textend && p.ptr[1] == trail)
				break;
		}
	} else if (k >= 32 && k <= 127) {
		for (;;) {
			movenext(&p);
			if (p.ptr >= textend)
				return 0;
			if (p.ptr[0] == k)
				break;
		}
	} else
		return -1;
	cursor = p;
	return 1;
}

static void jumppercent(void)
{
	showstatus("Jump to percent (0-9):");
	int c = getch();
	if (c == 0)
		getch();	// an extended key's second code is part of the key
	int d = (c & 0xff) % 48;
	showstatus(0);

	long len = (long)(textend - textstart);
	long off = len * d / 10;
	if (off > len)
		return;
	unsigned char *target = textstart + off;
	if (target > cursor.ptr)
		while (cursor.ptr < target)
			movenext(&cursor);
	else
		while (cursor.ptr > target)
			moveprev(&cursor);
}

// After an undo or a redo the text area is drawn as it would be drawn
// afresh: every text row cleared, then the whole view from its top row.
// (A row that wraps before cell 80 leaves that cell as it was otherwise.)
static void fresh(void)
{
	for (short r = 0; r < rowcount; r++)
		bar(0, TEXTTOP + ROWH * r, SCREENW - 1, TEXTTOP + ROWH * r + CELLH - 1);
	redraw = cursor;
	if (cursor.row < 0 || cursor.row >= rowcount)
		return;		// the next pass brings the cursor's row to the top
	while ((redraw.row > 0 || redraw.col > 1) && redraw.ptr > textstart)
		moveprev(&redraw);
}

// Ctrl+S: the document written as Save writes it, and the editing goes on.
static void savehere(void)
{
	if (textend == textstart)
		sign(emptynote);
	else if (savedoc(docname) == 0)
		sign("saved");
	else
		sign(savewhy());
}

// The window's close request: with changes, the status line asks whether
// they are saved (S, as Save), thrown away (D, as Escape) or kept on
// editing (Escape).  The window goes on answering the desktop meanwhile,
// and another close request while it asks asks nothing more.
static short closing(void)
{
	vcloseasked(1);
	if (!docchanged())
		return 1;
	static const char keys[] = "? S: Save, D: Discard, Esc: Cancel";
	const char *name = docname ? docname : "";
	enum { COLS = SCREENW / (int)CELLW };	// what the status line shows
	size_t room = COLS - (sizeof "Save changes to " - 1) - (sizeof keys - 1);
	char q[COLS + 1];
	if (strlen(name) > room)
		snprintf(q, sizeof q, "Save changes to ...%s%s", name + strlen(name) - (room - 3), keys);
	else
		snprintf(q, sizeof q, "Save changes to %s%s", name, keys);
	sign(q);
	vkeysonly(1);	// S and D are keys here, not text for the input method
	short answer;
	for (;;) {
		short k = nextevent();
		if (k == 's' || k == 'S' || k == 'd' || k == 'D' || k == 27) {
			answer = k == 27 ? -1 : k == 's' || k == 'S' ? 0 : 1;
			break;
		}
		if (k == EV_CLOSE)
			vcloseasked(1);	// asked already
	}
	vkeysonly(0);
	takesign();
	return answer;
}

// Characters that text input gave and GB 2312 lacks, said as Paste says
// what it left out.
static void saylost(void)
{
	static char said[80];
	if (lostcount == 1)
		snprintf(said, sizeof said, "left out 1 character: U+%04X is not in GB 2312", lostfirst);
	else
		snprintf(said, sizeof said, "left out %d characters not in GB 2312, U+%04X first",
			lostcount, lostfirst);
	sign(said);
}

// The kind of change an event makes, for the history's steps.
static int histkind(short ev)
{
	if (ev < 0 || (ev >= 32 && ev <= 127))
		return H_TYPE;
	switch (ev) {
	case 13: return H_LINE;
	case 8: return H_BACK;
	case EV_DEL: return H_DEL;
	case 19: case EV_CPREV: case EV_CNEXT: case EV_NONE: case EV_EDIT: case EV_LOST:
		return H_KEEP;
	}
	return H_OTHER;
}

// Applies one event; 0 or 1 ends the loop with that result, -1 goes on.
static short apply(short ev)
{
	unsigned char b[2];

	if (ev < 0) {
		b[0] = (unsigned char)(ev & 0xff);
		b[1] = (unsigned char)((ev >> 8) & 0xff);
		// A UTF-8 document is saved as characters: a code of none would
		// make the save fail.
		if (docencoding() && !gbtouni(b[0], b[1]))
			sign("not a character: UTF-8 cannot hold it");
		else
			insert(b, 2);
		return -1;
	}
	if (ev >= 32 && ev <= 127) {
		b[0] = (unsigned char)ev;
		insert(b, 1);
		return -1;
	}
	switch (ev) {
	case 8:
		if (cursor.ptr > textstart) {
			moveprev(&cursor);
			deletechar(&cursor);
		}
		break;
	case 13:
		insert(textbuf, 1);	// the sentinel is a line feed
		break;
	case 19:
		savehere();
		break;
	case 22:
		deskinsert();
		break;
	case 25:
		if (redo() == 0)
			fresh();
		break;
	case 26:
		if (undo() == 0)
			fresh();
		break;
	case 27:
		return 1;
	case EV_CLOSE:
		return closing();
	case EV_LOST:
		saylost();
		break;
	case EV_SAVE:
		return 0;
	case EV_QUIT:
		return 1;
	case EV_SEARCH:
		if (searchchar() == 0)
			sign("not found");
		break;
	case EV_JUMP:
		jumppercent();
		break;
	case EV_LEFT:
		moveprev(&cursor);
		break;
	case EV_RIGHT:
		movenext(&cursor);
		break;
	case EV_UP:
		lineup(&cursor);
		break;
	case EV_DOWN:
		linedown(&cursor);
		break;
	case EV_HOME:
		while (cursor.ptr > textstart)
			moveprev(&cursor);
		break;
	case EV_END:
		while (cursor.ptr < textend)
			movenext(&cursor);
		break;
	case EV_PGUP:
		for (short i = 0; i < rowcount; i++)
			lineup(&cursor);
		break;
	case EV_PGDN:
		while (cursor.ptr < textend && cursor.row < rowcount)
			linedown(&cursor);
		break;
	case EV_DEL:
		if (cursor.ptr < textend) {
			clipadd(cursor.ptr, 0);
			deskcopy(clipboard, cliplen);
			deletechar(&cursor);
		}
		break;
	case EV_COPY:
		if (cursor.ptr < textend) {
			clipadd(cursor.ptr, 1);
			deskcopy(clipboard, cliplen);
			movenext(&cursor);
		}
		break;
	case EV_PASTE:
		if (cliplen > 0)
			insert(clipboard, (unsigned short)cliplen);
		break;
	case EV_HPJET:
		print(hpinit, hprow);
		break;
	case EV_EPSON:
		print(epsoninit, epsonrow);
		break;
	case EV_CPREV:
		if (pickerfirst > 0) {
			pickerfirst = (short)(pickerfirst - PICKERSTEP);
			showpicker(pickerfirst);
		}
		break;
	case EV_CNEXT:
		if (pickerfirst + PICKERSLOTS < glyphcount) {
			pickerfirst = (short)(pickerfirst + PICKERSTEP);
			showpicker(pickerfirst);
		}
		break;
	}
	return -1;
}

short editloop(void)
{
	showpicker(0);
	redraw = cursor;
	if (docnote())
		sign(docnote());
	for (;;) {
		if (cursor.row >= rowcount || cursor.row < 0) {
			cursor.row = 0;
			redraw = cursor;
			while (redraw.col > 1 && redraw.ptr > textstart)
				moveprev(&redraw);
		}
		if (redraw.col > 0) {
			drawfrom(&redraw);
			redraw.col = 0;
		}
		drawcursor(&cursor);

		short ev = nextevent();
		// A composition that ended is no key: a sign it follows stays.
		if (ev != EV_EDIT || kbediting())
			takesign();
		histevent(histkind(ev));
		short done = apply(ev);
		if (histdone() || ev == 19)
			vmark(docchanged());
		if (done >= 0)
			return done;
	}
}
