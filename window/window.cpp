// window.cpp - the SDL window that shows the framebuffer at a whole-number
// zoom, presented when the editor waits for input.
//
// The picture goes into the window's own pixels (SDL's window surface: on
// X11 a shared-memory image that the X server copies), zoomed here, and
// only the rows and columns that changed since the last present are
// zoomed and sent.  A GPU would add nothing to that but its start-up, and
// without one a renderer runs its drawing on threads of the editor's own
// (Mesa's llvmpipe: some 100 MiB and 15 threads).  Where the video driver
// offers no window surface (Wayland), a renderer of what is available
// shows a streaming texture, updated where the picture changed.
#include "window.h"
#include "words/words.h"

#include "dos/console.h"
#include "words/why.h"
#include "endpoll.h"
#include "frame.h"
#include "input.h"
#include "sdl.h"
#include "window/video.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static SDL_Window *win;
static SDL_Renderer *ren;
static SDL_Texture *tex;
static SDL_Surface *surf;	// the window's pixels, when there is no renderer
static int stale;		// the window needs presenting (exposed, resized)
static int pointer = 1;		// the pointer, as the window has it (the driver asks: mouseshown)
static SDL_Rect view;		// where the picture lies in the window's pixels
static int zoom = 1;
static SDL_Rect caret;		// the cursor's cell in screen pixels (vcaret)
static unsigned long xid;	// the window on the X display, 0 elsewhere

enum { WAITMS = 500 };		// longest block on the window's events, when SDL's D-Bus is not found
enum { MAXPX = 640 * 480, MAXRECTS = 16 };

// What the window was last given of the picture, to send only what
// changed; whole when it has nothing of it (a new surface, a lost texture).
static unsigned char seen[MAXPX];
static int whole = 1;
static Uint32 conv[MAXPX];	// pixels for the texture

// The output's size in pixels.
static void outsize(int *w, int *h)
{
	if (surf) {
		*w = surf->w;
		*h = surf->h;
	} else if (!ren || sdl.GetRendererOutputSize(ren, w, h) < 0 || *w < 1 || *h < 1)
		sdl.GetWindowSize(win, w, h);
}

// The largest whole zoom of a w by h area that the picture fits.
static int fitzoom(int w, int h)
{
	int z = w / vfb.w < h / vfb.h ? w / vfb.w : h / vfb.h;
	return z < 1 ? 1 : z;
}

// The input method is told where the cursor's cell lies in the window's
// own coordinates: in pixels of the zoomed picture, moved by the border
// around it, and in the window's points where those are not pixels.
static void sendcaret(void)
{
	if (!win || caret.w < 1)
		return;
	int ww, wh, ow, oh;
	sdl.GetWindowSize(win, &ww, &wh);
	outsize(&ow, &oh);
	SDL_Rect r;
	r.x = (int)((long)(view.x + caret.x * zoom) * ww / ow);
	r.y = (int)((long)(view.y + caret.y * zoom) * wh / oh);
	r.w = (int)((long)caret.w * zoom * ww / ow);
	r.h = (int)((long)caret.h * zoom * wh / oh);
	sdl.SetTextInputRect(&r);
}

void vcaret(int x, int y, int w, int h)
{
	if (x == caret.x && y == caret.y && w == caret.w && h == caret.h)
		return;
	caret.x = x;
	caret.y = y;
	caret.w = w;
	caret.h = h;
	sendcaret();
}

static void imreset(void)
{
	if (!win)
		return;
	// Stopping the text input resets the input method's context, which
	// gives up its composition; starting it again takes the next one.
	sdl.StopTextInput();
	sdl.StartTextInput();
	sendcaret();
}

static int keysonly;

void vkeysonly(int on)
{
	keysonly = on;
	if (!win)
		return;
	if (on) {
		kbeditend();
		sdl.StopTextInput();
	} else {
		sdl.StartTextInput();
		sendcaret();
	}
}

int winkeysonly(void)
{
	return win && keysonly;
}

static void layout(void)
{
	if (surf) {
		// The window's surface goes with its old size.
		surf = sdl.GetWindowSurface(win);
		if (!surf) {
			endnow(_("the window's pixels were lost"));
			stop("", 1);
		}
		sdl.FillRect(surf, 0, sdl.MapRGB(surf->format, 0, 0, 0));
	}
	whole = 1;
	int ow, oh;
	outsize(&ow, &oh);
	zoom = fitzoom(ow, oh);
	view.w = vfb.w * zoom;
	view.h = vfb.h * zoom;
	view.x = (ow - view.w) / 2;
	view.y = (oh - view.h) / 2;
	stale = 1;
	sendcaret();
}

// Xlib's own handler of a protocol error prints it and ends the process.
// Such an error is no reason to end an editor that holds a document (one
// was seen when a client that had typed at the window went away), so they
// are passed over.  The display's connection itself is not given up when
// the window closes: its last round trip would go to the library's handler
// again, which SDL puts back on the way out.
typedef int (*xhandler)(void *, void *);
static int xerror(void *, void *)
{
	return 0;
}

// The loss of the display's connection (the X server ended, the network
// went) still ends the editor, through the library's handler as before,
// but the editor keeps its text first (ending.h).
typedef int (*xiohandler)(void *);
static xiohandler xiolast;
static int xioerror(void *d)
{
	endnow(_("the display was lost"));
	if (xiolast)
		xiolast(d);
	stop("", 1);
}

// Xlib's queue and its output, for waiting on the display's connection
// (vwait); null where the window is not on X.
static Display *xdpy;
static int (*xqueued)(Display *, int);
static int (*xflush)(Display *);

static void quietx11(void)
{
	const char *drv = sdl.GetCurrentVideoDriver();
	if (!drv || strcmp(drv, "x11") != 0)
		return;
	void *x = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
	if (!x)
		return;
	xhandler (*seterr)(xhandler) = (xhandler (*)(xhandler))dlsym(x, "XSetErrorHandler");
	if (seterr)
		seterr(xerror);
	xqueued = (int (*)(Display *, int))dlsym(x, "XEventsQueued");
	xflush = (int (*)(Display *))dlsym(x, "XFlush");
	xiohandler (*setioerr)(xiohandler) = (xiohandler (*)(xiohandler))dlsym(x, "XSetIOErrorHandler");
	if (setioerr) {
		xiohandler was = setioerr(xioerror);
		if (was != xioerror)
			xiolast = was;
	}
	dlclose(x);
}

// Neither a display named nor a video driver asked for: no window can open.
static int nodisplay(void)
{
	const char *asked = getenv("SDL_VIDEODRIVER");
	return !(asked && *asked) && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY");
}

// Without a session bus named (DBUS_SESSION_BUS_ADDRESS) or the user's own
// ($XDG_RUNTIME_DIR/bus), the D-Bus library that SDL opens for input
// methods starts dbus-launch, which starts a bus of its own for the X
// display when there is none: some 50 ms and two processes more, for a bus
// that nothing else is on.  A bus that was started so before (where an
// input method may be) owns a selection on the display; only when none
// does, the library is given an address that fails at once, for as long as
// the window opens.  Returns whether it was (nobus(0) puts the environment
// back).
static const char NOBUS[] = "unix:path=/nonexistent/no-session-bus";
static int busless;	// SDL has no D-Bus
static int nobus(int on)
{
	if (!on) {
		const char *b = getenv("DBUS_SESSION_BUS_ADDRESS");
		if (b && strcmp(b, NOBUS) == 0)
			unsetenv("DBUS_SESSION_BUS_ADDRESS");
		return 0;
	}
	const char *b = getenv("DBUS_SESSION_BUS_ADDRESS"), *run = getenv("XDG_RUNTIME_DIR");
	if ((b && *b) || !getenv("DISPLAY"))
		return 0;
	char path[4096];
	if (run && *run && snprintf(path, sizeof path, "%s/bus", run) < (int)sizeof path
		&& access(path, F_OK) == 0)
		return 0;
	char id[33] = "";
	static const char *const ids[] = {"/var/lib/dbus/machine-id", "/etc/machine-id"};
	for (const char *f : ids) {
		FILE *m = fopen(f, "r");
		if (!m)
			continue;
		int ok = fscanf(m, "%32[0-9a-f]", id) == 1 && strlen(id) == 32;
		fclose(m);
		if (ok)
			break;
		id[0] = 0;
	}
	const struct passwd *pw = getpwuid(getuid());
	void *x = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
	if (!id[0] || !pw || !x)
		return x ? dlclose(x), 0 : 0;
	Display *(*xopen)(const char *) = (Display *(*)(const char *))dlsym(x, "XOpenDisplay");
	Atom (*xatom)(Display *, const char *, Bool) = (Atom (*)(Display *, const char *, Bool))dlsym(x, "XInternAtom");
	Window (*xowner)(Display *, Atom) = (Window (*)(Display *, Atom))dlsym(x, "XGetSelectionOwner");
	int (*xclose)(Display *) = (int (*)(Display *))dlsym(x, "XCloseDisplay");
	int none = 0;
	Display *d = xopen && xatom && xowner && xclose ? xopen(0) : 0;
	if (d) {
		snprintf(path, sizeof path, "_DBUS_SESSION_BUS_SELECTION_%s_%s", pw->pw_name, id);
		Atom sel = xatom(d, path, True);
		none = sel == None || xowner(d, sel) == None;
		xclose(d);
	}
	dlclose(x);
	if (none)
		setenv("DBUS_SESSION_BUS_ADDRESS", NOBUS, 1);
	return none;
}

static int openwin(char *why, int whylen);

// SDL's connections to D-Bus (the session bus, the system bus, an input
// method's own bus), which it keeps to itself: an input method speaks on
// one of them, and a candidate picked with the mouse comes with no event
// of the window's.  They are the stream sockets that opening the video
// opened besides the display's connection, found by their numbers before
// and after; the wait watches them with the display's.  One that SDL
// does not read (its messages are for no one, as on the system bus, or on
// the session bus when no input method is there) would wake every wait at
// once: once it has woken DEAFAFTER waits in a row and SDL's pumps since
// took nothing from it, it is watched no more, until the input method
// shows it is there after all (a composition comes).  While the text input
// is off SDL reads none of them, and none is watched.
enum { MAXBUS = 8, MAXFD = 1024, DEAFAFTER = 3 };
static struct busconn {
	int fd;
	int unread;	// waits in a row that it woke and SDL took nothing from it (DEAFAFTER: not watched)
	int rang;	// it woke the last wait
	int queued;	// the bytes it held then
} bus[MAXBUS];
static int nbus = -1;	// -1: not known, and the wait ends every WAITMS for SDL

// The bytes waiting on a connection; INT_MAX when it cannot say (closed).
static int queued(int fd)
{
	int n;
	return ioctl(fd, FIONREAD, &n) == 0 ? n : INT_MAX;
}

static void hearbus(void)
{
	for (int i = 0; i < nbus; i++)
		bus[i].unread = 0;
}

// The stream sockets of the process, one bit a descriptor below MAXFD.
static int sockets(unsigned char *bits)
{
	memset(bits, 0, MAXFD / 8);
	DIR *d = opendir("/proc/self/fd");
	if (!d)
		return -1;
	while (struct dirent *e = readdir(d)) {
		char *end;
		long fd = strtol(e->d_name, &end, 10);
		struct stat st;
		int type;
		socklen_t len = sizeof type;
		if (*end || end == e->d_name || fd < 0 || fd >= MAXFD || fd == dirfd(d))
			continue;
		if (fstat((int)fd, &st) == 0 && S_ISSOCK(st.st_mode)
			&& getsockopt((int)fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM)
			bits[fd / 8] |= (unsigned char)(1 << fd % 8);
	}
	closedir(d);
	return 0;
}

static unsigned char before[MAXFD / 8];
static int beforeok;

// The stream sockets opened since winopen noted them in before, less the
// display's connection.
static void findbus(int display)
{
	unsigned char now[MAXFD / 8];
	nbus = -1;
	if (!beforeok || sockets(now) < 0)
		return;
	nbus = 0;
	for (int fd = 0; fd < MAXFD && nbus < MAXBUS; fd++)
		if ((now[fd / 8] & ~before[fd / 8]) >> fd % 8 & 1 && fd != display)
			bus[nbus++] = {fd, 0, 0, 0};
}

// What the keyboard, the mouse and the waits reach of the window while it
// is open (dos/inside/input.h).
static const inwindow reach = {vwait, imreset};

int winopen(char *why, int whylen)
{
	if (sdlload(why, whylen) < 0)
		return -1;
	sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");		// Ctrl-C and kill stay as they are
	sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
	sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
	sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
	// The window surface in the video driver's own pixels, not through a
	// renderer (SDL_FRAMEBUFFER_ACCELERATION=1 in the environment asks for
	// the renderer all the same).
	sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	// A click that comes with the window's focus counts, even when both
	// wait in the queue while the editor is busy.
	sdl.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
	// A composition longer than an event's 32 bytes comes whole.
	sdl.SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
	if (nodisplay()) {
		setwhy(why, whylen, _("no display to open a window on (WENJU_VIDEO=none runs without one)"));
		return -1;
	}
	busless = nobus(1);
	beforeok = sockets(before) == 0;
	int ok = openwin(why, whylen);
	nobus(0);
	return ok;
}

// SDL's video, on a driver that shows something: 0, or -1 with why.
static int startvideo(char *why, int whylen)
{
	const char *asked = getenv("SDL_VIDEODRIVER");
	if (sdl.InitSubSystem(SDL_INIT_VIDEO) < 0) {
		setwhy(why, whylen, _("cannot reach a display: %s"), sdl.GetError());
		return -1;
	}
	// SDL falls back on drivers that show nothing; a window nobody can see
	// would wait for input for ever.
	const char *drv = sdl.GetCurrentVideoDriver();
	if (drv && (strcmp(drv, "offscreen") == 0 || strcmp(drv, "dummy") == 0)
		&& !(asked && strstr(asked, drv))) {
		const char *d = getenv("DISPLAY");
		setwhy(why, whylen, _("cannot reach the display %s"), d ? d : getenv("WAYLAND_DISPLAY"));
		sdl.QuitSubSystem(SDL_INIT_VIDEO);
		return -1;
	}
	return 0;
}

// The window's first zoom: WENJU_SCALE's, cut to the largest that fits the
// screen's usable area with room for the window's frame and title bar, or
// that largest.  0, or -1 with why.
static int firstzoom(int *z, char *why, int whylen)
{
	int fit = 1;
	SDL_Rect b;
	if (sdl.GetDisplayUsableBounds(0, &b) == 0)
		fit = fitzoom(b.w, b.h - 48);
	*z = fit;
	const char *s = getenv("WENJU_SCALE");
	if (!s || !*s)
		return 0;
	char *e;
	long v = strtol(s, &e, 10);
	if (*e || v < 1 || v > 16) {
		setwhy(why, whylen, _("WENJU_SCALE: not a whole number from 1 to 16: %s"), s);
		return -1;
	}
	*z = (int)v;
	if (*z > fit) {
		fprintf(stderr, _("WENJU_SCALE=%d: a window of %dx%d does not fit the screen's %dx%d; zoom %d\n"),
			*z, vfb.w * *z, vfb.h * *z, b.w, b.h, fit);
		*z = fit;
	}
	return 0;
}

// The window at zoom z, shown through its surface, or through a renderer
// where it has none: 0, or -1 with why and nothing of it left.
static int makewin(int z, char *why, int whylen)
{
	win = sdl.CreateWindow(vname, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
		vfb.w * z, vfb.h * z, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
	if (win)
		surf = sdl.GetWindowSurface(win);
	if (win && !surf)
		ren = sdl.CreateRenderer(win, -1, 0);
	if (ren)
		tex = sdl.CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888,
			SDL_TEXTUREACCESS_STREAMING, vfb.w, vfb.h);
	if (surf || tex)
		return 0;
	setwhy(why, whylen, _("cannot open a window: %s"), sdl.GetError());
	if (ren)
		sdl.DestroyRenderer(ren);
	if (win)
		sdl.DestroyWindow(win);
	ren = 0;
	win = 0;
	return -1;
}

// The window's own X events, to see it destroyed from outside.
static void watchx11(void)
{
	quietx11();
	SDL_SysWMinfo wm;
	SDL_VERSION(&wm.version);
	if (sdl.GetWindowWMInfo(win, &wm) && wm.subsystem == SDL_SYSWM_X11) {
		xid = wm.info.x11.window;
		if (xqueued && xflush)
			xdpy = wm.info.x11.display;
		sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
	}
}

static int openwin(char *why, int whylen)
{
	if (startvideo(why, whylen) < 0)
		return -1;
	int z = 1;
	if (vfb.w * vfb.h > MAXPX)
		setwhy(why, whylen, _("a screen of %dx%d is more than a window shows"), vfb.w, vfb.h);
	if (vfb.w * vfb.h > MAXPX || firstzoom(&z, why, whylen) < 0 || makewin(z, why, whylen) < 0) {
		sdl.QuitSubSystem(SDL_INIT_VIDEO);
		return -1;
	}
	watchx11();
	if (tex)
		sdl.SetTextureScaleMode(tex, SDL_ScaleModeNearest);
	sdl.SetWindowMinimumSize(win, vfb.w, vfb.h);
	layout();
	pointer = mouseshown();
	sdl.ShowCursor(pointer ? SDL_ENABLE : SDL_DISABLE);
	sdl.StartTextInput();
	if (xdpy)
		findbus(ConnectionNumber(xdpy));
	inwin = &reach;
	return 0;
}

void winclose(void)
{
	if (!win)
		return;
	if (tex)
		sdl.DestroyTexture(tex);
	if (ren)
		sdl.DestroyRenderer(ren);
	sdl.DestroyWindow(win);
	// The window goes now; the display's connection ends with the process
	// (see quietx11).
	SDL_Event e;
	while (sdl.PollEvent(&e))
		;
	tex = 0;
	ren = 0;
	surf = 0;
	win = 0;
	inwin = 0;
	xid = 0;
	xdpy = 0;
	whole = 1;
	caret.w = 0;
}

// Without a display that answers there is nobody to show it to (it has
// gone to standard error already); lines end in a bare line feed there,
// and the last one needs none.  A name in the text that is not UTF-8 (GB
// bytes) is shown as it reads.  SDL's box draws with the X server's core
// fonts, where Chinese is seldom found as it looks (the README's "Messages
// in Chinese"): text beyond ASCII goes to the desktop's own dialog program
// first, and to SDL's box when there is none.
void winalert(const char *text)
{
	if (nodisplay() || (!win && !deskdisplay()))
		return;
	char raw[2048], msg[2048];
	int n = 0, ascii = 1;
	for (const char *p = text; *p && n < (int)sizeof raw - 1; p++)
		if (*p != '\r') {
			raw[n++] = *p;
			ascii &= (unsigned char)*p < 0x80;
		}
	while (n > 0 && raw[n - 1] == '\n')
		n--;
	raw[n] = 0;
	desktext(raw, msg, sizeof msg);
	// The title of its message boxes, in the user's language.
	const char *title = _("editor");
	if (!ascii && deskalert(title, msg) == 0)
		return;
	if (sdlload(0, 0) < 0)
		return;
	sdl.ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, msg, win);
}

void winretitle(void)
{
	if (win)
		sdl.SetWindowTitle(win, vname);
}

// The pointer as the mouse driver last asked, when the editor waits.
static void setpointer(void)
{
	int shown = mouseshown();
	if (pointer == shown)
		return;
	sdl.ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
	pointer = shown;
}

// The rows of the picture that differ from what the window was given, in
// runs of rows each with the columns that changed in it (at most max, the
// last one taking in all below it); seen then holds the picture.
static int changes(SDL_Rect *r, int max)
{
	int n = 0, w = vfb.w;
	for (int y = 0; y < vfb.h; y++) {
		const unsigned char *a = vfb.px + (size_t)y * w;
		unsigned char *b = seen + (size_t)y * w;
		int x0 = 0, x1 = w;
		if (!whole) {
			if (memcmp(a, b, w) == 0)
				continue;
			while (a[x0] == b[x0])
				x0++;
			while (a[x1 - 1] == b[x1 - 1])
				x1--;
		}
		memcpy(b + x0, a + x0, x1 - x0);
		SDL_Rect *l = n ? &r[n - 1] : 0;
		if (l && (l->y + l->h == y || n == max)) {
			int e = l->x + l->w > x1 ? l->x + l->w : x1;
			if (x0 < l->x)
				l->x = x0;
			l->w = e - l->x;
			l->h = y + 1 - l->y;
		} else {
			r[n].x = x0;
			r[n].y = y;
			r[n].w = x1 - x0;
			r[n].h = 1;
			n++;
		}
	}
	whole = 0;
	return n;
}

// Part r of the picture into the window's surface, each pixel zoom by zoom.
static void paint(const SDL_Rect *r)
{
	Uint32 c[16];
	for (int i = 0; i < 16; i++)
		c[i] = sdl.MapRGB(surf->format, vfb.pal[i][0], vfb.pal[i][1], vfb.pal[i][2]);
	int bpp = surf->format->BytesPerPixel;
	size_t span = (size_t)r->w * zoom * bpp;
	for (int y = r->y; y < r->y + r->h; y++) {
		unsigned char *row = (unsigned char *)surf->pixels + (size_t)(view.y + y * zoom) * surf->pitch
			+ (size_t)(view.x + r->x * zoom) * bpp;
		const unsigned char *s = vfb.px + (size_t)y * vfb.w + r->x;
		if (bpp == 4) {
			Uint32 *d = (Uint32 *)row;
			for (int x = 0; x < r->w; x++)
				for (int k = 0; k < zoom; k++)
					*d++ = c[s[x] & 15];
		} else {
			unsigned char *d = row;
			for (int x = 0; x < r->w; x++)
				for (int k = 0; k < zoom; k++, d += bpp)
					memcpy(d, &c[s[x] & 15], bpp);	// the low bytes: x86's order
		}
		for (int k = 1; k < zoom; k++)
			memcpy(row + (size_t)k * surf->pitch, row, span);
	}
}

// Part r of the picture into the texture.
static void upload(const SDL_Rect *r)
{
	Uint32 c[16];
	for (int i = 0; i < 16; i++)
		c[i] = 0xFF000000u | (Uint32)vfb.pal[i][0] << 16 | (Uint32)vfb.pal[i][1] << 8 | vfb.pal[i][2];
	Uint32 *d = conv;
	for (int y = r->y; y < r->y + r->h; y++) {
		const unsigned char *s = vfb.px + (size_t)y * vfb.w + r->x;
		for (int x = 0; x < r->w; x++)
			*d++ = c[s[x] & 15];
	}
	sdl.UpdateTexture(tex, r, conv, r->w * 4);
}

static void present(void)
{
	SDL_Rect r[MAXRECTS];
	int n = 0;
	if (vchanged || whole) {
		n = changes(r, MAXRECTS);
		vchanged = 0;
	}
	if (surf) {
		for (int i = 0; i < n; i++) {
			paint(&r[i]);
			r[i].x = view.x + r[i].x * zoom;
			r[i].y = view.y + r[i].y * zoom;
			r[i].w *= zoom;
			r[i].h *= zoom;
		}
		if (stale)
			sdl.UpdateWindowSurface(win);
		else if (n)
			sdl.UpdateWindowSurfaceRects(win, r, n);
		stale = 0;
		return;
	}
	for (int i = 0; i < n; i++)
		upload(&r[i]);
	if (!stale && !n)
		return;
	sdl.SetRenderDrawColor(ren, 0, 0, 0, 255);
	sdl.RenderClear(ren);
	sdl.RenderCopy(ren, tex, 0, &view);
	sdl.RenderPresent(ren);
	stale = 0;
}

void wintopixel(int wx, int wy, int *x, int *y)
{
	int ww, wh, ow, oh;
	sdl.GetWindowSize(win, &ww, &wh);
	outsize(&ow, &oh);
	if (ww < 1 || wh < 1) {
		ow = ww;
		oh = wh;
	}
	long px = (long)wx * ow / (ww > 0 ? ww : 1) - view.x;
	long py = (long)wy * oh / (wh > 0 ? wh : 1) - view.y;
	// Floor division, so that the border left of the picture is not 0.
	*x = (int)(px >= 0 ? px / zoom : -1);
	*y = (int)(py >= 0 ? py / zoom : -1);
}

// A window destroyed from outside (not asked to close) is gone with its
// picture: the editor ends as when the display is lost, its text kept.
// Nothing is drawn to the window after that, which the display's drivers
// do not survive.
static void destroyed(const SDL_Event *e)
{
	const SDL_SysWMmsg *m = e->syswm.msg;
	if (!m || m->subsystem != SDL_SYSWM_X11 || !xid)
		return;
	const XEvent *x = &m->msg.x11.event;
	if (x->type != DestroyNotify || x->xdestroywindow.window != xid)
		return;
	endnow(_("the window was destroyed"));
	stop(nullptr, 1);
}

// The window's own events here; keys, text and the mouse go on to the
// keyboard and the mouse driver.
static void handle(const SDL_Event *e)
{
	if (e->type == SDL_TEXTEDITING)
		hearbus();	// an input method is there: its connection may be among the deaf
	switch (e->type) {
	case SDL_SYSWMEVENT:
		destroyed(e);
		return;
	case SDL_WINDOWEVENT:
		switch (e->window.event) {
		case SDL_WINDOWEVENT_SIZE_CHANGED:
		case SDL_WINDOWEVENT_RESIZED:
			layout();
			return;
		case SDL_WINDOWEVENT_EXPOSED:
		case SDL_WINDOWEVENT_SHOWN:
		case SDL_WINDOWEVENT_RESTORED:
			stale = 1;
			return;
		}
		break;
	case SDL_RENDER_TARGETS_RESET:
	case SDL_RENDER_DEVICE_RESET:
		whole = 1;
		return;
	}
	wininput(e);
}

static double now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec / 1e9;
}

// Blocks until the display has something for the window, or a while.  On
// X the connection itself is waited on (SDL's own wait sends the window an
// event of its own for each event it reads meanwhile, a round trip a key),
// with SDL's D-Bus connections beside it (findbus); a signal ends the wait
// at once.  Where those connections are not known while there is a
// session bus, the wait ends every WAITMS to let SDL read them; without a
// bus it lasts until the display or a signal ends it.
static void block(void)
{
	if (!xdpy) {
		SDL_Event e;
		if (sdl.WaitEventTimeout(&e, WAITMS))
			handle(&e);
		return;
	}
	xflush(xdpy);
	if (xqueued(xdpy, QueuedAlready))
		return;
	struct pollfd p[1 + MAXBUS] = {{ConnectionNumber(xdpy), POLLIN, 0}};
	struct busconn *watched[MAXBUS];
	int n = 1;
	// SDL has pumped its events since the last wait: a connection that
	// woke it and holds as much as it did then was not read.
	for (int i = 0; i < nbus && !keysonly; i++) {
		struct busconn *c = &bus[i];
		if (c->rang) {
			struct pollfd q = {c->fd, POLLIN, 0};
			int unread = poll(&q, 1, 0) != 0 && queued(c->fd) >= c->queued;
			c->unread = unread ? c->unread + 1 : 0;
			c->rang = 0;
		}
		if (c->unread < DEAFAFTER) {	// SDL reads it: watched
			watched[n - 1] = c;
			p[n++] = {c->fd, POLLIN, 0};
		}
	}
	endwait(p, n, busless || nbus >= 0 ? -1 : WAITMS);
	for (int i = 1; i < n; i++)
		if (p[i].revents) {
			watched[i - 1]->rang = 1;
			watched[i - 1]->queued = queued(p[i].fd);
		}
}

// Waits that do not block come many to an event (every look at the
// keyboard and the mouse); the display is read at most once a millisecond
// for them.
void vwait(int wait)
{
	static double pumped;
	if (!win)
		return;
	SDL_Event e;
	setpointer();
	if (wait) {
		// A window destroyed meanwhile is not drawn to.
		sdl.PumpEvents();
		while (xid && sdl.PeepEvents(&e, 1, SDL_GETEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT) == 1)
			destroyed(&e);
		present();
		if (sdl.PeepEvents(0, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0)
			block();
		pumped = 0;
	}
	double t = now();
	if (t - pumped >= 0.001) {
		sdl.PumpEvents();
		pumped = t;
	}
	while (sdl.PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
		handle(&e);
}
