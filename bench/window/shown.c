/* shown - how long the editor takes from its start to its window on the
 * screen with the first picture in it, on the display of DISPLAY:
 *
 *	shown RUNS ZOOM EDITOR FILE
 *
 * Each run starts EDITOR FILE (its output thrown away, WENJU_SCALE=ZOOM),
 * waits for a window of that process to be mapped and then for the rule
 * under the menu rows (blue, editor pixel row 36) to show in it, and ends
 * the editor (under a window manager too, which frames the window).
 * Prints the milliseconds of each run on one line.  Exit
 * status 1 when a run shows no window within 20 seconds. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int failed;

static int onerror(Display *d, XErrorEvent *e)
{
	(void)d;
	(void)e;
	failed = 1;
	return 0;
}

static double now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The process that owns window w, by its _NET_WM_PID; 0 when unknown. */
static long owner(Display *d, Window w)
{
	Atom type;
	int fmt;
	unsigned long n, after;
	unsigned char *p = 0;
	long pid = 0;
	Atom a = XInternAtom(d, "_NET_WM_PID", False);
	if (XGetWindowProperty(d, w, a, 0, 1, False, XA_CARDINAL, &type, &fmt, &n, &after, &p) == Success
		&& p && n == 1 && fmt == 32)
		pid = *(long *)p;
	if (p)
		XFree(p);
	return pid;
}

/* Whether the pixel (x, y) of w is the rules' blue (0, 0, 0xAA). */
static int blue(Display *d, Window w, int x, int y)
{
	failed = 0;
	XImage *im = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
	XSync(d, False);
	if (!im || failed)
		return 0;
	unsigned long p = XGetPixel(im, 0, 0);
	unsigned long r = p & im->red_mask, g = p & im->green_mask, b = p & im->blue_mask;
	unsigned long want = (im->blue_mask / 0xFF) * 0xAA;
	XDestroyImage(im);
	return r == 0 && g == 0 && b == want;
}

int main(int argc, char **argv)
{
	if (argc != 5) {
		fprintf(stderr, "usage: shown RUNS ZOOM EDITOR FILE\n");
		return 2;
	}
	int runs = atoi(argv[1]), zoom = atoi(argv[2]);
	Display *d = XOpenDisplay(0);
	if (!d) {
		fprintf(stderr, "shown: no display\n");
		return 1;
	}
	XSetErrorHandler(onerror);
	Window root = DefaultRootWindow(d);
	XSelectInput(d, root, SubstructureNotifyMask);
	setenv("WENJU_SCALE", argv[2], 1);
	for (int i = 0; i < runs; i++) {
		XSync(d, True);	/* events of the run before are dropped */
		double t0 = now();
		pid_t pid = fork();
		if (pid == 0) {
			int null = open("/dev/null", O_RDWR);
			dup2(null, 0);
			dup2(null, 1);
			dup2(null, 2);
			execl(argv[3], argv[3], argv[4], (char *)0);
			_exit(127);
		}
		if (pid < 0)
			return 1;
		Window w = 0;
		double t = -1;
		while (now() < t0 + 20000) {
			/* The window of the size asked for (SDL maps and destroys
			 * a small one of its own first, on some set-ups). */
			while (XPending(d)) {
				XEvent e;
				XNextEvent(d, &e);
				XWindowAttributes a;
				if (e.type == MapNotify && owner(d, e.xmap.window) == pid
					&& XGetWindowAttributes(d, e.xmap.window, &a) && a.width == 640 * zoom)
					w = e.xmap.window;
				else if (e.type == UnmapNotify && e.xunmap.window == w)
					w = 0;
				else if (e.type == ReparentNotify && e.xreparent.event == root
					&& owner(d, e.xreparent.window) == pid) {
					/* Framed by a window manager: its map is told to
					 * the frame, so the window's own events are asked
					 * for, and a map that came first is seen here. */
					XSelectInput(d, e.xreparent.window, StructureNotifyMask);
					if (XGetWindowAttributes(d, e.xreparent.window, &a) && a.map_state == IsViewable
						&& a.width == 640 * zoom)
						w = e.xreparent.window;
				}
			}
			if (w && blue(d, w, 10 * zoom, 36 * zoom)) {
				t = now() - t0;
				break;
			}
			usleep(200);
		}
		kill(pid, SIGTERM);
		waitpid(pid, 0, 0);
		if (t < 0) {
			fprintf(stderr, "shown: no window within 20 s\n");
			return 1;
		}
		printf("%s%.1f", i ? " " : "", t);
		fflush(stdout);
	}
	printf("\n");
	return 0;
}
