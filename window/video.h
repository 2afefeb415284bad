// video.h - shows the graphics device's framebuffer.
//
// WENJU_VIDEO=window (the default, unless WENJU_SCRIPT is set): an SDL
// window at a whole-number zoom (WENJU_SCALE, or the largest that fits).
// WENJU_VIDEO=none: the framebuffer stays in memory only.
// The picture is presented when the editor waits for input
// (dos/inside/input.h).
#pragma once

// fb holds one colour number (0 to 15) per pixel, w*h, row after row; the
// palette has 16 entries of r, g, b.  0 on success, -1 with why filled in.
int vopen(const unsigned char *fb, int w, int h, const unsigned char (*palette)[3],
	char *why, int whylen);
void vclose(void);
// The framebuffer has changed.  Inline, since the graphics device says so
// for every pixel it writes.
extern int vchanged;
inline void vdirty(void)
{
	vchanged = 1;
}
void vtitle(const char *docname);	// names the document in the title
// A failure that ends the run, shown in a message box as well when the
// editor runs in a window and its standard error is not a terminal (it was
// started from a desktop's menu, where nobody reads it); the caller writes
// it to standard error.  Returns when the box has been dismissed.
void valert(const char *text);
void vmark(int changed);	// the title marks a text that differs from the file: "*NAME - editor"
// The window's close request (its close button, Alt-F4, or an event
// script's close step): whether one waits to be answered; take clears it.
int vcloseasked(int take);
// Where the cursor's cell lies, in screen pixels: the input method opens
// its list of candidates just below it.
void vcaret(int x, int y, int w, int h);
// A question wants keys, not text (on = 1): the input method is left out
// until it is off again, and a letter key types its letter.
void vkeysonly(int on);
