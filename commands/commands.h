// commands.h - the editing commands: the command loop with its table of
// commands (loop.cpp), the clipboard (clip.cpp), search and jump
// (find.cpp), and printing.  cmd.h is what those files share.
#pragma once

#include "screen/screen.h"

// --- commands/clip.cpp: the clipboard ------------------------------------
extern unsigned char clipboard[CLIPCAP];
extern short cliplen;
extern unsigned char *clipanchor;

// --- commands/loop.cpp: the command loop --------------------------------
void edinit(void);	// every program-wide variable to its start value
short editloop(void);	// 0 for Save, 1 for Quit or Escape

// --- commands/print.cpp: printing ---------------------------------------
typedef void (*rowproc)(short band);

extern const char hpinit[], epsoninit[];	// the printers' set-up strings

// The whole document to the printer; the pages printed, or -1 when the job
// could not be delivered, with the reason in why.
int printdoc(const char *init, rowproc row, char *why, int whylen);
// Why the last job's text rows a page do not fit its sheet ("100 rows a
// page do not fit a Letter sheet: 63 do; ..."), or "" when they fit.
const char *printfit(void);
void hprow(short band);
void epsonrow(short band);
