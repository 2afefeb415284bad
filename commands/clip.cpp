// clip.cpp - the clipboard: Del and Copy gather what they take at the
// cursor into it, Paste puts it back; the desktop's clipboard gets each
// change of it and is pasted with Ctrl+V.
#include "commands/cmd.h"
#include "window/clip.h"

#include <stdio.h>
#include <string.h>

unsigned char clipboard[CLIPCAP];
short cliplen;
unsigned char *clipanchor;	// null at start: no position of the text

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

short delchar(short)
{
	if (cursor.ptr < textend) {
		clipadd(cursor.ptr, 0);
		deskcopy(clipboard, cliplen);
		deletechar(&cursor);
	}
	return -1;
}

short copychar(short)
{
	if (cursor.ptr < textend) {
		clipadd(cursor.ptr, 1);
		deskcopy(clipboard, cliplen);
		movenext(&cursor);
	}
	return -1;
}

short paste(short)
{
	if (cliplen > 0)
		insert(clipboard, (unsigned short)cliplen);
	return -1;
}

// The desktop's clipboard goes in whole, as Paste puts the editor's, or not
// at all when the text has no room for it; a notice tells how many
// characters could not be typed.
short deskinsert(short)
{
	static unsigned char text[TEXTCAP];
	static char said[48];
	long left;
	long n = deskpaste(text, TEXTCAP - (textend - textstart), &left);
	if (n < 0) {
		notice("Text full");
		return -1;
	}
	insert(text, (unsigned short)n);
	if (left) {
		snprintf(said, sizeof said, "Paste left out %ld character%s", left, left > 1 ? "s" : "");
		notice(said);
	}
	return -1;
}
