// names.h - a file name as characters a user can read.
//
// A name is bytes: on today's desktops UTF-8, in archives from the old
// systems GB text.  Each run of bytes beyond ASCII is read as UTF-8 or as
// GB 2312, whichever leaves fewer of its bytes no part of a character;
// where that ties, the one that gives more of its bytes characters GB 2312
// has, and UTF-8 when that ties too (a short GB name can be UTF-8 as well:
// 小 alone is the Cyrillic С).  ASCII stands as it is.
#pragma once

// The name as the editor's screen shows it, at out (at most cap bytes, a
// terminating 0 included): ASCII from the space to '~' as it is, each
// character of GB 2312 as its two-byte code, and '?' for a control byte
// and for every other character or byte.  Each character, one or two
// bytes, takes one cell of the status line: the cells are returned.
int namegb(const char *name, unsigned char *out, int cap);

// The name in UTF-8 for the desktop (a window's title), at out (at most
// cap bytes, a terminating 0 included, cut before a whole character):
// each character as it is read, GB ones too, U+FFFD for a byte that is
// none.  The bytes put, without the 0.
int nameutf8(const char *name, char *out, int cap);

// Cuts a text of namegb's form to cells: its first head cells, "...", and
// as many of its last cells as fit; a text that fits stays.
void gbcut(unsigned char *text, int head, int cells);
