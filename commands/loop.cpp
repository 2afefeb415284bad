// loop.cpp - the command loop: one event a pass, the view kept on the
// cursor, and the table of the commands that the events run.
//
// The view has no variable of its own: it is implied by the rows of the
// positions.  When the cursor leaves the text area its row becomes the top
// row and the whole area is drawn again; otherwise only what a command
// changed (the redraw marker) is drawn, and motions move the underline.
#include "commands/cmd.h"
#include "dos/mouse.h"
#include "gb/codes.h"
#include "gb/names.h"
#include "dos/console.h"
#include "lpt/lpt.h"
#include "window/video.h"
#include "screen/graph.h"
#include "words/words.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

// A notice on the status line (the text is full, a search found nothing, a
// print went out or could not be delivered, a paste left characters out,
// the document looks like UTF-8) stays until the next event.  The whole
// line is cleared then, since a notice may run past the part that
// showstatus clears.
static int noticeshown;

void notice(const char *text)
{
	showstatus(text);
	noticeshown = 1;
}

// The same for a text in the status line's form (gb/names.h).
static void noticegb(const unsigned char *text)
{
	showgb(text);
	noticeshown = 1;
}

static void clearnotice(void)
{
	if (!noticeshown)
		return;
	noticeshown = 0;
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
	noticeshown = 0;
	histinit();
}

void insert(const unsigned char *data, unsigned short n)
{
	if (insertbytes(&cursor, data, n) < 0)
		notice("Text full");
}

// The next event, with the input method's composition shown at the
// cursor while the editor waits for it; what the composition covered is
// back before the event is applied.
short nextevent(void)
{
	static unsigned char edit[2 * TEXTCOLS];
	int n = kbedit(edit, sizeof edit);
	if (n > 0)
		showedit(&cursor, edit, n);
	short ev = getevent();
	mousecall(MOUSE_HIDE);
	hideedit();
	return ev;
}

// --- the commands, in the order of the table ------------------------------

// A character picked, or typed through the input method.  A UTF-8
// document is saved as characters: a code of none would make the save
// fail.  A code of the document's own comes from text input only: the
// picker's slot of it shows the font's glyph.
static short typegb(short ev)
{
	unsigned char b[2] = {(unsigned char)(ev & 0xff), (unsigned char)((ev >> 8) & 0xff)};
	if (docencoding() && !gbtouni(b[0], b[1]) && !(evtext && textdesk(b[0], b[1])))
		notice("not a character: UTF-8 cannot hold it");
	else
		insert(b, 2);
	return -1;
}

static short typechar(short ev)
{
	unsigned char b = (unsigned char)ev;
	insert(&b, 1);
	return -1;
}

static short backspace(short)
{
	if (cursor.ptr > textstart) {
		moveprev(&cursor);
		deletechar(&cursor);
	}
	return -1;
}

static short newline(short)
{
	insert(textbuf, 1);	// the sentinel is a line feed
	return -1;
}

// Ctrl+S: the document written as Save writes it, and the editing goes on;
// the window's mark of changes follows.  A failure is said on the console
// as well, whole; the message box is for the failure that ends the run.
static short savehere(short)
{
	wordsplain(1);
	if (textend == textstart)
		notice(emptynote);
	else if (savedoc(docname) == 0)
		notice("saved");
	else {
		cputs(savewhy());
		cputs("\n");
		static char line[4 * STATUSCOLS + 1];	// a character of a name may take 4 bytes
		savestatus(line, sizeof line, STATUSCOLS);
		notice(line);
	}
	wordsplain(0);
	vmark(docchanged());
	return -1;
}

// After an undo or a redo the text area is drawn as it would be drawn
// afresh: every text row cleared, then the whole view from its top row.
// (A row that wraps before cell 80 leaves that cell as it was otherwise.)
static void drawafresh(void)
{
	for (short r = 0; r < rowcount; r++)
		bar(0, TEXTTOP + ROWH * r, SCREENW - 1, TEXTTOP + ROWH * r + CELLH - 1);
	redraw = cursor;
	if (cursor.row < 0 || cursor.row >= rowcount)
		return;		// the next pass brings the cursor's row to the top
	while ((redraw.row > 0 || redraw.col > 1) && redraw.ptr > textstart)
		moveprev(&redraw);
}

static short redostep(short)
{
	if (redo() == 0)
		drawafresh();
	return -1;
}

static short undostep(short)
{
	if (undo() == 0)
		drawafresh();
	return -1;
}

static short save(short)
{
	return 0;
}

static short quit(short)
{
	return 1;
}

// The window's close request: with changes, the status line asks whether
// they are saved (S, as Save), thrown away (D, as Escape) or kept on
// editing (Escape).  The window goes on answering the desktop meanwhile,
// and another close request while it asks asks nothing more.
static short closing(short)
{
	vcloseasked(1);
	if (!docchanged())
		return 1;
	static const char ask[] = "Save changes to ", keys[] = "? S: Save, D: Discard, Esc: Cancel";
	static unsigned char q[PATH_MAX + sizeof ask + sizeof keys];
	memcpy(q, ask, sizeof ask - 1);
	unsigned char *name = q + sizeof ask - 1;
	namegb(docname ? docname : "", name, PATH_MAX);
	gbcut(name, 0, STATUSCOLS - (int)(sizeof ask - 1) - (int)(sizeof keys - 1));
	strcat((char *)name, keys);
	noticegb(q);
	vkeysonly(1);	// S and D are keys here, not text for the input method
	short answer;
	for (;;) {
		short k = nextevent();
		if (k == 's' || k == 'S' || k == 'd' || k == 'D' || k == K_ESCAPE) {
			answer = k == K_ESCAPE ? -1 : k == 's' || k == 'S' ? 0 : 1;
			break;
		}
		if (k == EV_CLOSE)
			vcloseasked(1);	// asked already
	}
	vkeysonly(0);
	clearnotice();
	return answer;
}

// Characters that text input gave and GB 2312 lacks, said as Paste says
// what it left out.
static short saylost(short)
{
	static char said[80];
	if (docencoding() && lostcount == 1)
		snprintf(said, sizeof said, "left out 1 character: U+%04X, no code left", lostfirst);
	else if (docencoding())
		snprintf(said, sizeof said, "left out %d characters, no code left, U+%04X first",
			lostcount, lostfirst);
	else if (lostcount == 1)
		snprintf(said, sizeof said, "left out 1 character: U+%04X is not in GB 2312", lostfirst);
	else
		snprintf(said, sizeof said, "left out %d characters not in GB 2312, U+%04X first",
			lostcount, lostfirst);
	notice(said);
	return -1;
}

static short left(short)
{
	moveprev(&cursor);
	return -1;
}

static short right(short)
{
	movenext(&cursor);
	return -1;
}

static short up(short)
{
	lineup(&cursor);
	return -1;
}

static short down(short)
{
	linedown(&cursor);
	return -1;
}

static short home(short)
{
	while (cursor.ptr > textstart)
		moveprev(&cursor);
	return -1;
}

static short end(short)
{
	while (cursor.ptr < textend)
		movenext(&cursor);
	return -1;
}

static short pageup(short)
{
	for (short i = 0; i < rowcount; i++)
		lineup(&cursor);
	return -1;
}

static short pagedown(short)
{
	while (cursor.ptr < textend && cursor.row < rowcount)
		linedown(&cursor);
	return -1;
}

// A notice longer than the status line goes whole to the standard error, and
// the line shows its start up to the first ": " (or "; ", after what was
// sent where) and as much of its end as fits: where the printer was is a
// long path, and the reason comes last.
static void fitnotice(const char *msg)
{
	static unsigned char shown[2 * 1024];
	if (namegb(msg, shown, sizeof shown) > STATUSCOLS) {
		cputs(msg);
		cputs("\n");
	}
	const char *colon = strstr((char *)shown, ": "), *semi = strstr((char *)shown, "; ");
	if (semi && (!colon || semi < colon))
		colon = semi;
	int head = 0;
	if (colon)
		for (const unsigned char *p = shown; p < (const unsigned char *)colon + 2; p += *p >= 0x80 ? 2 : 1)
			head++;
	gbcut(shown, head < STATUSCOLS / 2 ? head : 0, STATUSCOLS);
	noticegb(shown);
}

// What the status line shows is English, in the screen's ASCII font,
// whatever the locale: the reasons of a print or a Ctrl+S are made so.
static void print(const char *init, rowproc row)
{
	char why[1024];
	wordsplain(1);
	int pages = printdoc(init, row, why, sizeof why);
	if (pages >= 0)
		lptreport(pages, why, sizeof why);
	// The warning that rows a page do not fit the sheet was shown whole
	// before the job; the result keeps its first part.
	const char *fit = printfit();
	const char *cut = strchr(fit, ':');
	size_t len = strlen(why);
	if (pages >= 0 && cut && len + 2 + (cut - fit) < sizeof why)
		snprintf(why + len, sizeof why - len, "; %.*s", (int)(cut - fit), fit);
	if (*fit)
		bar(0, 0, SCREENW - 1, STATUSB);
	wordsplain(0);
	fitnotice(why);
}

static short hpjet(short)
{
	print(hpinit, hprow);
	return -1;
}

static short epson(short)
{
	print(epsoninit, epsonrow);
	return -1;
}

static short pickerback(short)
{
	if (pickerfirst > 0) {
		pickerfirst = (short)(pickerfirst - PICKERSTEP);
		showpicker(pickerfirst);
	}
	return -1;
}

static short pickeron(short)
{
	if (pickerfirst + PICKERSLOTS < glyphcount) {
		pickerfirst = (short)(pickerfirst + PICKERSTEP);
		showpicker(pickerfirst);
	}
	return -1;
}

// --- the table ---------------------------------------------------------------

// The events from first to last run the command, and make a change of
// the kind given for the history's steps (core.h).  An event of none of
// them does nothing and is a step of its own (H_OTHER): a click in the
// text moves the cursor before the loop sees its code.
struct binding {
	short first, last;
	unsigned char kind;
	command run;		// 0: nothing to do
};

static const binding commands[] = {
	{-32768, -1, H_TYPE, typegb},	// a GB character: lead byte low, trail byte high
	{32, 127, H_TYPE, typechar},
	{K_BACKSPACE, K_BACKSPACE, H_BACK, backspace},
	{K_ENTER, K_ENTER, H_LINE, newline},
	{K_CTRLS, K_CTRLS, H_KEEP, savehere},
	{K_CTRLV, K_CTRLV, H_OTHER, deskinsert},
	{K_CTRLY, K_CTRLY, H_OTHER, redostep},
	{K_CTRLZ, K_CTRLZ, H_OTHER, undostep},
	{K_ESCAPE, K_ESCAPE, H_OTHER, quit},
	{EV_SAVE, EV_SAVE, H_OTHER, save},
	{EV_QUIT, EV_QUIT, H_OTHER, quit},
	{EV_SEARCH, EV_SEARCH, H_OTHER, search},
	{EV_JUMP, EV_JUMP, H_OTHER, jump},
	{EV_LEFT, EV_LEFT, H_OTHER, left},
	{EV_RIGHT, EV_RIGHT, H_OTHER, right},
	{EV_UP, EV_UP, H_OTHER, up},
	{EV_DOWN, EV_DOWN, H_OTHER, down},
	{EV_HOME, EV_HOME, H_OTHER, home},
	{EV_END, EV_END, H_OTHER, end},
	{EV_PGUP, EV_PGUP, H_OTHER, pageup},
	{EV_PGDN, EV_PGDN, H_OTHER, pagedown},
	{EV_DEL, EV_DEL, H_DEL, delchar},
	{EV_COPY, EV_COPY, H_OTHER, copychar},
	{EV_PASTE, EV_PASTE, H_OTHER, paste},
	{EV_HPJET, EV_HPJET, H_OTHER, hpjet},
	{EV_EPSON, EV_EPSON, H_OTHER, epson},
	{EV_CPREV, EV_CPREV, H_KEEP, pickerback},
	{EV_CNEXT, EV_CNEXT, H_KEEP, pickeron},
	{EV_NONE, EV_NONE, H_KEEP, 0},	// the empty menu place
	{EV_CLOSE, EV_CLOSE, H_OTHER, closing},
	{EV_EDIT, EV_EDIT, H_KEEP, 0},	// the composition shows at the next pass
	{EV_LOST, EV_LOST, H_KEEP, saylost},
};

static const binding *bound(short ev)
{
	static const binding none = {0, 0, H_OTHER, 0};
	for (const binding &b : commands)
		if (ev >= b.first && ev <= b.last)
			return &b;
	return &none;
}

short editloop(void)
{
	showpicker(0);
	redraw = cursor;
	if (docnote())
		notice(docnote());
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
		// A composition that ended is no key: a notice it follows stays.
		if (ev != EV_EDIT || kbediting())
			clearnotice();
		const binding *b = bound(ev);
		histevent(b->kind);
		short result = b->run ? b->run(ev) : -1;
		if (histdone())
			vmark(docchanged());
		if (result >= 0)
			return result;
	}
}
