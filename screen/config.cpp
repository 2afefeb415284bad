// config.cpp - WENJU.INI with the font file it names and the index strip's
// marks (readini), and the fixed screen frame (drawframe).
//
// WENJU.INI is a font path line followed by 4-byte records, each a mark on
// the index strip: an ignored byte (the line feed of the line before, when
// the file is written as lines), a label character and the two bytes of the
// GB character whose place in the font the mark shows.
//
// The current folder's WENJU.INI is the one used.  Only when it has none is
// one looked for in the user's configuration folder and then in the folder
// installed with the program; the font path of such a file, when relative,
// is taken from that file's folder.
#include "screen/screen.h"
#include "dos/console.h"
#include "window/video.h"
#include "screen/graph.h"
#include "screen/places.h"
#include "words/words.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

const char *const menulabels[NMENU] = {
	"Save", "Quit", "Search", "Jump", "Left", "Right", "Up", "Down", "Home", "End",
	"Pgup", "Pgdn", "Del", "Copy", "Paste", "Hpjet", "Epson", "Cprev", "Cnext"};
static_assert(sizeof menulabels / sizeof *menulabels == EV_CNEXT - EV_SAVE + 1,
	"a label for each command, in the order of the event codes");

static dosfile ini;
enum { INICAP = 65536 };	// bytes of the largest WENJU.INI read
static_assert(INIMSGCAP >= PLACES * PLACEMAX + 4600, "a message names every folder looked in");

// Where readini puts the message of a failure.
static char *failmsg;
static int failcap;

// The message of the old editor, then a line that tells which file was
// missing and where it was looked for.
static int notfound(const char *path, const char *more)
{
	// The font's name, when WENJU.INI gave one.
	if (*path)
		snprintf(failmsg, failcap, _("WENJU.INI or %s not found\r\n%s"), path, more);
	else
		snprintf(failmsg, failcap, _("WENJU.INI not found\r\n%s"), more);
	return -1;
}

// FILE could not be used: its name, the folder it was looked for in, why.
static int badfile(const char *path, const char *file, const char *why)
{
	char where[4096], more[4600];
	const char *base = strrchr(file, '/');
	dfolder(file, where, sizeof where);
	snprintf(more, sizeof more, _("%s in %s: %s\r\n"), base ? base + 1 : file, where, why);
	return notfound(path, more);
}

// Opens the first WENJU.INI there is, from the current folder on; dir gets
// the folder of one found elsewhere (empty for the current folder).  0, or
// -1 with the message.
static int openini(char *dir)
{
	dir[0] = 0;
	if (dopen(&ini, "WENJU.INI", DTEXT) == 0)
		return 0;
	// One that is there but cannot be read is this folder's all the same:
	// another would not be the one the user meant.
	if (errno != ENOENT)
		return badfile("", "WENJU.INI", strerror(errno));
	char dirs[PLACES][PLACEMAX];
	char looked[PLACES * PLACEMAX + 100];
	snprintf(looked, sizeof looked, "%s", _("looked for WENJU.INI in the current folder"));
	int n = configdirs(dirs);
	for (int k = 0; k < n; k++) {
		char path[PLACEMAX + 16];
		snprintf(path, sizeof path, "%sWENJU.INI", dirs[k]);
		if (dopen(&ini, path, DTEXT) == 0) {
			snprintf(dir, PLACEMAX, "%s", dirs[k]);
			return 0;
		}
		size_t len = strlen(looked);
		snprintf(looked + len, sizeof looked - len, "%s%s", k == n - 1 ? _(" and in ") : _(", in "), dirs[k]);
	}
	size_t len = strlen(looked);
	snprintf(looked + len, sizeof looked - len, "\r\n");
	return notfound("", looked);
}

// The font that WENJU.INI's first line names, opened, and glyphcount.  0,
// or -1 with the message, the files closed.
static int openfont(const char *dir)
{
	// A font line and a mark for every glyph fit many times over in this;
	// a file past it is no configuration, and is not read on.
	if (dlength(&ini) > INICAP) {
		char path[PLACEMAX + 16], why[100];
		snprintf(path, sizeof path, "%sWENJU.INI", dir);
		snprintf(why, sizeof why, _("%ld bytes, more than the %d any configuration needs"), dlength(&ini), INICAP);
		dclose(&ini);
		return badfile("", path, why);
	}
	char given[80];
	int n = dgetline(&ini, given, sizeof given);
	if (n > 0 && given[n - 1] == '\n')
		given[n - 1] = 0;
	char path[PLACEMAX + 80];
	if (!given[0]) {
		dclose(&ini);
		snprintf(path, sizeof path, "%sWENJU.INI", dir);
		return badfile("", path, _("its first line names no font file"));
	}
	snprintf(path, sizeof path, "%s%s", given[0] != '/' ? dir : "", given);
	if (dopen(&fontfile, path, DBIN) < 0) {
		const char *why = strerror(errno);
		dclose(&ini);
		return badfile(path, path, why);
	}
	// Fewer than 32 bytes hold no glyph and leave nothing to scale the
	// strip by; a count past 16 bits is held at the largest it can be.
	long len = dlength(&fontfile);
	if (len < GLYPHBYTES) {
		char why[64];
		snprintf(why, sizeof why, _("%ld bytes, not one glyph of %d"), len, GLYPHBYTES);
		dclose(&fontfile);
		dclose(&ini);
		return badfile(path, path, why);
	}
	glyphcount = len / GLYPHBYTES > 32767 ? 32767 : (short)(len / GLYPHBYTES);
	return 0;
}

int readini(char *msg, int cap)
{
	failmsg = msg;
	failcap = cap;
	msg[0] = 0;
	setcolor(C_STRIP);
	char dir[PLACEMAX];
	if (openini(dir) < 0 || openfont(dir) < 0)
		return -1;
	unsigned char rec[4];
	for (long k = 0; dread(&ini, rec, 4) == 4; k++) {
		short index = rawslot(rec[2], rec[3]);	// rows 1 to 8 lie left of the strip
		short x = (short)((int)index * SCREENW / glyphcount);
		char label[2] = {(char)rec[1], 0};
		line(x, STRIPTOP, x, STRIPBOT);
		outtextxy((short)(x + 1), k % 2 ? LABELY2 : LABELY1, label);
	}
	dclose(&ini);
	return 0;
}

void drawframe(void)
{
	setcolor(C_MENU);
	for (short n = 0; n < NMENU; n++)
		outtextxy(MENUW * (n % MENUCOLS), n < MENUCOLS ? MENUY1 : MENUY2, menulabels[n]);

	setcolor(C_RULE);
	line(0, RULE_PICKER, SCREENW, RULE_PICKER);
	line(0, RULE_MENU, SCREENW, RULE_MENU);
	line(0, RULE_TEXT, SCREENW, RULE_TEXT);
	line(0, ROWH * rowcount + RULE_TEXT, SCREENW, ROWH * rowcount + RULE_TEXT);

	setfillstyle(SOLID_FILL, C_BACK);
	showstatus(0);
	setwritemode(XOR_PUT);
}
