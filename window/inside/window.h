// window.h - the SDL window that shows the framebuffer (dos/inside/frame.h).
// Inside the platform layer only.
#pragma once

extern char vname[300];		// the window's title (video.cpp)

// The window (window.cpp).
int winopen(char *why, int whylen);	// a window for vfb; 0, or -1 with why filled in
void winclose(void);
void winretitle(void);			// vname has changed
void winalert(const char *text);	// a message box, over the window if one is open
void vwait(int block);	// presents if needed, then takes window events (blocking a while when asked)
void wintopixel(int wx, int wy, int *x, int *y);	// a point of the window in screen pixels
int winkeysonly(void);	// text input is off (vkeysonly): letter keys type themselves

// A message box of the desktop's own dialog program found on PATH, kdialog
// first on KDE's desktop and zenity first elsewhere (dialog.cpp): 0 once it
// was shown and dismissed, -1 when there is none or both failed.
int deskalert(const char *title, const char *text);
int deskdisplay(void);	// an X display or a Wayland compositor answers
// text made UTF-8 throughout, into out (cap bytes with the NUL): bytes that
// are no UTF-8 read as GB 2312 where they are its codes (a file name in
// GB), else written as \xNN.
void desktext(const char *text, char *out, int cap);

// The window's keys, text input and mouse, into the DOS keyboard and mouse
// driver (winkeys.cpp).
union SDL_Event;
void wininput(const SDL_Event *e);
