// frame.h - the display adapter's memory: the graphics device's
// framebuffer while it is open, as the video layer was given it
// (window/video.h).  Inside the platform layer only.
//
// The mouse driver keeps the pointer on it, the screenshots are taken of
// it, and the window shows it: none of them needs a window but the last.
#pragma once

// One colour number a pixel, w*h, row after row; px is null while closed.
struct frame {
	const unsigned char *px;
	int w, h;
	unsigned char pal[16][3];
};
extern frame vfb;
void vbounds(int *w, int *h);	// the screen's size, for clamping positions: 640x480 while closed

// The framebuffer as an indexed PNG whose pixel values are the colour
// numbers; 0, or -1 while it is closed or the file cannot be written.  A C
// name: see dos/console.h.
extern "C" int vshot(const char *pngfile);
