// cmd.h - what the files of the command loop share, inside commands/ only.
//
// A command is a small procedure that carries out one event; the table in
// loop.cpp says which events run it and which kind of change each makes
// for the history.  A command returns -1 for the loop to go on, or 0 (Save)
// or 1 (Quit) to end it with that result.
#pragma once

#include "commands/commands.h"
#include "core/core.h"

typedef short (*command)(short ev);

// --- loop.cpp: the status line's notices, typing, the next event ---------
void notice(const char *text);	// shown on the status line until the next event
void insert(const unsigned char *data, unsigned short n);	// at the cursor, or "Text full"
short nextevent(void);		// the next event, the composition shown meanwhile

// --- clip.cpp: the clipboard, and the desktop's ----------------------------
short delchar(short ev);	// Del: the character goes to the clipboards as well
short copychar(short ev);	// Copy
short paste(short ev);		// Paste: the editor's clipboard
short deskinsert(short ev);	// Ctrl+V: the desktop's clipboard

// --- find.cpp: search and jump ---------------------------------------------
short search(short ev);		// Search: one character, forward
short jump(short ev);		// Jump: to a tenth of the text
