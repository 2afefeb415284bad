/* xwin - what a user's desktop does to a window, for the window tests:
 *	xwin grab WINDOW FILE	writes what the window shows as a binary PPM
 *				(P6), read from the X server
 *	xwin close WINDOW	asks the window to close, as its close button
 *				does (WM_DELETE_WINDOW)
 * The window is a number as xdotool prints it.  Exit status 1 when the
 * window cannot be reached. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed;

static int onerror(Display *d, XErrorEvent *e)
{
	(void)d;
	(void)e;
	failed = 1;
	return 0;
}

static int shift(unsigned long mask)
{
	int s = 0;
	while (mask && !(mask & 1)) {
		mask >>= 1;
		s++;
	}
	return s;
}

int main(int argc, char **argv)
{
	int grab = argc == 4 && strcmp(argv[1], "grab") == 0;
	if (!grab && !(argc == 3 && strcmp(argv[1], "close") == 0)) {
		fprintf(stderr, "usage: xwin grab window file.ppm | xwin close window\n");
		return 2;
	}
	Display *d = XOpenDisplay(0);
	if (!d) {
		fprintf(stderr, "xwin: no display\n");
		return 1;
	}
	XSetErrorHandler(onerror);
	Window w = (Window)strtoul(argv[2], 0, 0);
	XWindowAttributes a;
	if (!XGetWindowAttributes(d, w, &a) || failed || a.map_state != IsViewable) {
		fprintf(stderr, "xwin: window %s is not viewable\n", argv[2]);
		return 1;
	}
	if (!grab) {
		XEvent e;
		memset(&e, 0, sizeof e);
		e.xclient.type = ClientMessage;
		e.xclient.window = w;
		e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
		e.xclient.format = 32;
		e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
		e.xclient.data.l[1] = CurrentTime;
		XSendEvent(d, w, False, NoEventMask, &e);
		XSync(d, False);
		XCloseDisplay(d);
		return failed;
	}
	XImage *im = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
	XSync(d, False);
	if (!im || failed) {
		fprintf(stderr, "xwin: cannot read window %s\n", argv[2]);
		return 1;
	}
	int rs = shift(im->red_mask), gs = shift(im->green_mask), bs = shift(im->blue_mask);
	FILE *f = fopen(argv[3], "wb");
	if (!f) {
		perror(argv[3]);
		return 1;
	}
	fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
	for (int y = 0; y < a.height; y++)
		for (int x = 0; x < a.width; x++) {
			unsigned long p = XGetPixel(im, x, y);
			putc((int)((p & im->red_mask) >> rs), f);
			putc((int)((p & im->green_mask) >> gs), f);
			putc((int)((p & im->blue_mask) >> bs), f);
		}
	if (fclose(f) != 0) {
		perror(argv[3]);
		return 1;
	}
	XDestroyImage(im);
	XCloseDisplay(d);
	return 0;
}
