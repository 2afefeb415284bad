// window.cpp - the SDL window that shows the framebuffer at a whole-number
// zoom, presented when the editor waits for input.
#include "platform/window.h"

#include "platform/console.h"
#include "platform/ending.h"
#include "platform/sdl.h"
#include "platform/video.h"
#include "platform/why.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static SDL_Window *win;
static SDL_Renderer *ren;
static SDL_Texture *tex;
static int stale;		// the window needs presenting (exposed, resized)
static int shown = 1;		// the pointer
static SDL_Rect view;		// where the picture lies in the window's pixels
static int zoom = 1;
static SDL_Rect caret;		// the cursor's cell in screen pixels (vcaret)
static unsigned long xid;	// the window on the X display, 0 elsewhere

enum { WAITMS = 500 };		// longest block on the window's events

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
	if (sdl.GetRendererOutputSize(ren, &ow, &oh) < 0 || ow < 1 || oh < 1) {
		ow = ww;
		oh = wh;
	}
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

void imreset(void)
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
	int ow, oh;
	if (sdl.GetRendererOutputSize(ren, &ow, &oh) < 0)
		sdl.GetWindowSize(win, &ow, &oh);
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
	endnow("the display was lost");
	if (xiolast)
		xiolast(d);
	exit(1);
}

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

int winopen(char *why, int whylen)
{
	if (sdlload(why, whylen) < 0)
		return -1;
	sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");		// Ctrl-C and kill stay as they are
	sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
	sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
	sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
	// A click that comes with the window's focus counts, even when both
	// wait in the queue while the editor is busy.
	sdl.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
	// A composition longer than an event's 32 bytes comes whole.
	sdl.SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
	const char *asked = getenv("SDL_VIDEODRIVER");
	if (nodisplay()) {
		setwhy(why, whylen, "no display to open a window on (WENJU_VIDEO=none runs without one)");
		return -1;
	}
	if (sdl.InitSubSystem(SDL_INIT_VIDEO) < 0) {
		setwhy(why, whylen, "cannot reach a display: %s", sdl.GetError());
		return -1;
	}
	// SDL falls back on drivers that show nothing; a window nobody can see
	// would wait for input for ever.
	const char *drv = sdl.GetCurrentVideoDriver();
	if (drv && (strcmp(drv, "offscreen") == 0 || strcmp(drv, "dummy") == 0)
		&& !(asked && strstr(asked, drv))) {
		const char *d = getenv("DISPLAY");
		setwhy(why, whylen, "cannot reach the display %s", d ? d : getenv("WAYLAND_DISPLAY"));
		sdl.QuitSubSystem(SDL_INIT_VIDEO);
		return -1;
	}
	// The largest zoom that fits the screen's usable area, with room for
	// the window's frame and title bar.
	int fit = 1;
	SDL_Rect b;
	if (sdl.GetDisplayUsableBounds(0, &b) == 0)
		fit = fitzoom(b.w, b.h - 48);
	int z = fit;
	const char *s = getenv("WENJU_SCALE");
	if (s && *s) {
		char *e;
		long v = strtol(s, &e, 10);
		if (*e || v < 1 || v > 16) {
			setwhy(why, whylen, "WENJU_SCALE: not a whole number from 1 to 16: %s", s);
			sdl.QuitSubSystem(SDL_INIT_VIDEO);
			return -1;
		}
		z = (int)v;
		if (z > fit) {
			fprintf(stderr, "WENJU_SCALE=%d: a window of %dx%d does not fit the screen's %dx%d; zoom %d\n",
				z, vfb.w * z, vfb.h * z, b.w, b.h, fit);
			z = fit;
		}
	}
	win = sdl.CreateWindow(vname, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
		vfb.w * z, vfb.h * z, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
	if (win)
		ren = sdl.CreateRenderer(win, -1, 0);
	if (ren)
		tex = sdl.CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888,
			SDL_TEXTUREACCESS_STREAMING, vfb.w, vfb.h);
	if (!tex) {
		setwhy(why, whylen, "cannot open a window: %s", sdl.GetError());
		if (ren)
			sdl.DestroyRenderer(ren);
		if (win)
			sdl.DestroyWindow(win);
		ren = 0;
		win = 0;
		sdl.QuitSubSystem(SDL_INIT_VIDEO);
		return -1;
	}
	quietx11();
	// The window's own X events, to see it destroyed from outside.
	SDL_SysWMinfo wm;
	SDL_VERSION(&wm.version);
	if (sdl.GetWindowWMInfo(win, &wm) && wm.subsystem == SDL_SYSWM_X11) {
		xid = wm.info.x11.window;
		sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
	}
	sdl.SetTextureScaleMode(tex, SDL_ScaleModeNearest);
	sdl.SetWindowMinimumSize(win, vfb.w, vfb.h);
	layout();
	sdl.SetRenderDrawColor(ren, 0, 0, 0, 255);	// black until the first picture
	sdl.RenderClear(ren);
	sdl.RenderPresent(ren);
	sdl.ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
	sdl.StartTextInput();
	return 0;
}

void winclose(void)
{
	if (!win)
		return;
	sdl.DestroyTexture(tex);
	sdl.DestroyRenderer(ren);
	sdl.DestroyWindow(win);
	// The window goes now; the display's connection ends with the process
	// (see quietx11).
	SDL_Event e;
	while (sdl.PollEvent(&e))
		;
	tex = 0;
	ren = 0;
	win = 0;
	xid = 0;
	caret.w = 0;
}

// Without a display there is nobody to show it to; lines end in a bare
// line feed there, and the last one needs none.
void winalert(const char *text)
{
	if (nodisplay())
		return;
	if (sdlload(0, 0) < 0)
		return;
	char msg[2048];
	int n = 0;
	for (const char *p = text; *p && n < (int)sizeof msg - 1; p++)
		if (*p != '\r')
			msg[n++] = *p;
	while (n > 0 && msg[n - 1] == '\n')
		n--;
	msg[n] = 0;
	sdl.ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "editor", msg, win);
}

void winretitle(void)
{
	if (win)
		sdl.SetWindowTitle(win, vname);
}

int vwindowed(void)
{
	return win != 0;
}

void vpointer(int on)
{
	shown = on;
	if (win)
		sdl.ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
}

static void present(void)
{
	if (vchanged) {
		void *p;
		int pitch;
		if (sdl.LockTexture(tex, 0, &p, &pitch) == 0) {
			Uint32 c[256];
			for (int i = 0; i < 256; i++) {
				const unsigned char *e = vfb.pal[i & 15];
				c[i] = 0xFF000000u | (Uint32)e[0] << 16 | (Uint32)e[1] << 8 | e[2];
			}
			for (int y = 0; y < vfb.h; y++) {
				Uint32 *row = (Uint32 *)((char *)p + (size_t)y * pitch);
				const unsigned char *s = vfb.px + (size_t)y * vfb.w;
				for (int x = 0; x < vfb.w; x++)
					row[x] = c[s[x]];
			}
			sdl.UnlockTexture(tex);
		}
		vchanged = 0;
		stale = 1;
	}
	if (!stale)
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
	if (sdl.GetRendererOutputSize(ren, &ow, &oh) < 0 || ww < 1 || wh < 1) {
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
	endnow("the window was destroyed");
	fflush(stderr);
	_exit(1);
}

// The window's own events here; keys, text and the mouse go on to the
// keyboard and the mouse driver.
static void handle(const SDL_Event *e)
{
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
		vchanged = 1;
		return;
	}
	wininput(e);
}

void vwait(int block)
{
	if (!win)
		return;
	SDL_Event e;
	if (block) {
		// A window destroyed meanwhile is not drawn to.
		sdl.PumpEvents();
		while (xid && sdl.PeepEvents(&e, 1, SDL_GETEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT) == 1)
			destroyed(&e);
		present();
		if (sdl.WaitEventTimeout(&e, WAITMS))
			handle(&e);
	}
	while (sdl.PollEvent(&e))
		handle(&e);
}
