// clip.h - the desktop's clipboard, in the editor's codes.
//
// In the window it is the desktop's own.  Otherwise (an event script, no
// window) it is the one held for the run (deskheld), which the script's
// paste step fills: nothing run from a script reads or changes the
// desktop's.
#pragma once

// The clipboard's text as document bytes at out, as typing and the input
// method would put it: printable ASCII as it is, each line end (LF, CR LF
// or CR) a line feed, every other character by its code in the document
// (textcode, gb/codes.h: in a UTF-8 document one of its own for what GB
// 2312 lacks).  What cannot be typed so (characters a GB document cannot
// hold, other control characters, bytes that are not UTF-8) is passed over
// and counted in *left.  The bytes put, or -1 when they would be more than
// cap.
long deskpaste(unsigned char *out, long cap, long *left);

// The n bytes of the editor's clipboard onto the desktop's as UTF-8, each
// code as the character it stands for in the document (textchar,
// gb/codes.h); U+FFFD for bytes that stand for none.
void deskcopy(const unsigned char *gb, int n);

// The clipboard held for the run: its text (UTF-8), the last a paste step
// of the script (inpaste, dos/inside/input.h) or deskhold put there.
const char *deskheld(void);
void deskhold(const char *utf8);
