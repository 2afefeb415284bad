// window.h - the picture the video layer shows, and the SDL window that
// shows it.  Inside the platform layer only.
#pragma once

// The graphics device's framebuffer while it is open (video.cpp): one
// colour number a pixel, w*h, row after row; px is null while closed.
struct frame {
	const unsigned char *px;
	int w, h;
	unsigned char pal[16][3];
};
extern frame vfb;
extern char vname[300];		// the window's title
void vbounds(int *w, int *h);	// the screen's size, for clamping positions

// The window (window.cpp).
int winopen(char *why, int whylen);	// a window for vfb; 0, or -1 with why filled in
void winclose(void);
void winretitle(void);			// vname has changed
void winalert(const char *text);	// a message box, over the window if one is open
int vwindowed(void);			// a window is open
void vwait(int block);	// presents if needed, then takes window events (blocking a while when asked)
void vpointer(int shown);		// shows or hides the pointer over the window
void wintopixel(int wx, int wy, int *x, int *y);	// a point of the window in screen pixels
int winkeysonly(void);	// text input is off (vkeysonly): letter keys type themselves
void imreset(void);	// the input method gives up what it composes (console.h, kbeditend)

// The window's keys, text input and mouse, into the DOS keyboard and mouse
// driver (winkeys.cpp).
union SDL_Event;
void wininput(const SDL_Event *e);
