// video.cpp - the framebuffer on screen (an SDL window) or in memory alone,
// screenshots as indexed PNG, and the window's keyboard and mouse.
#include "platform/video.h"

#include "platform/console.h"
#include "platform/input.h"

#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const unsigned char *fb;	// the device's pixels, while open
static int fbw, fbh;
static unsigned char pal[16][3];
int vchanged;			// changed since the last present (vdirty)
static char title[300] = "editor";

static SDL_Window *win;
static SDL_Renderer *ren;
static SDL_Texture *tex;
static int stale;		// the window needs presenting (exposed, resized)
static int shown = 1;		// the pointer
static SDL_Rect view;		// where the picture lies in the window's pixels
static int zoom = 1;

enum { WAITMS = 500 };		// longest block on the window's events

static void copywhy(char *why, int whylen, const char *a, const char *b)
{
	if (why && whylen > 0)
		snprintf(why, whylen, "%s%s", a, b);
}

// SDL is loaded when the first window opens, not when the program starts:
// the library and the fifty it pulls in (sound, X, Wayland) take some 5 ms
// to load, at every start-up, in runs that never open a window (scripts,
// tests).  Every SDL call below goes through a pointer that sdlload fills.
#define SDLFUNCS(X) \
	X(SDL_CreateRenderer) \
	X(SDL_CreateTexture) \
	X(SDL_CreateWindow) \
	X(SDL_DestroyRenderer) \
	X(SDL_DestroyTexture) \
	X(SDL_DestroyWindow) \
	X(SDL_GetCurrentVideoDriver) \
	X(SDL_GetDisplayUsableBounds) \
	X(SDL_GetError) \
	X(SDL_GetModState) \
	X(SDL_GetRendererOutputSize) \
	X(SDL_GetWindowSize) \
	X(SDL_InitSubSystem) \
	X(SDL_LockTexture) \
	X(SDL_PollEvent) \
	X(SDL_QuitSubSystem) \
	X(SDL_RenderClear) \
	X(SDL_RenderCopy) \
	X(SDL_RenderPresent) \
	X(SDL_SetHint) \
	X(SDL_SetRenderDrawColor) \
	X(SDL_SetTextureScaleMode) \
	X(SDL_SetWindowMinimumSize) \
	X(SDL_SetWindowTitle) \
	X(SDL_ShowCursor) \
	X(SDL_StartTextInput) \
	X(SDL_UnlockTexture) \
	X(SDL_WaitEventTimeout)
#define SDLPTR(f) static decltype(&::f) p_##f;
SDLFUNCS(SDLPTR)
#define SDL_CreateRenderer p_SDL_CreateRenderer
#define SDL_CreateTexture p_SDL_CreateTexture
#define SDL_CreateWindow p_SDL_CreateWindow
#define SDL_DestroyRenderer p_SDL_DestroyRenderer
#define SDL_DestroyTexture p_SDL_DestroyTexture
#define SDL_DestroyWindow p_SDL_DestroyWindow
#define SDL_GetCurrentVideoDriver p_SDL_GetCurrentVideoDriver
#define SDL_GetDisplayUsableBounds p_SDL_GetDisplayUsableBounds
#define SDL_GetError p_SDL_GetError
#define SDL_GetModState p_SDL_GetModState
#define SDL_GetRendererOutputSize p_SDL_GetRendererOutputSize
#define SDL_GetWindowSize p_SDL_GetWindowSize
#define SDL_InitSubSystem p_SDL_InitSubSystem
#define SDL_LockTexture p_SDL_LockTexture
#define SDL_PollEvent p_SDL_PollEvent
#define SDL_QuitSubSystem p_SDL_QuitSubSystem
#define SDL_RenderClear p_SDL_RenderClear
#define SDL_RenderCopy p_SDL_RenderCopy
#define SDL_RenderPresent p_SDL_RenderPresent
#define SDL_SetHint p_SDL_SetHint
#define SDL_SetRenderDrawColor p_SDL_SetRenderDrawColor
#define SDL_SetTextureScaleMode p_SDL_SetTextureScaleMode
#define SDL_SetWindowMinimumSize p_SDL_SetWindowMinimumSize
#define SDL_SetWindowTitle p_SDL_SetWindowTitle
#define SDL_ShowCursor p_SDL_ShowCursor
#define SDL_StartTextInput p_SDL_StartTextInput
#define SDL_UnlockTexture p_SDL_UnlockTexture
#define SDL_WaitEventTimeout p_SDL_WaitEventTimeout

static void *sdllib;

static int sdlload(char *why, int whylen)
{
	if (sdllib)
		return 0;
	void *h = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
	if (!h) {
		copywhy(why, whylen, "cannot load the SDL library: ", dlerror());
		return -1;
	}
#define SDLSYM(f) \
	if (!(p_##f = (decltype(p_##f))dlsym(h, #f))) { \
		copywhy(why, whylen, "the SDL library lacks ", #f); \
		dlclose(h); \
		return -1; \
	}
	SDLFUNCS(SDLSYM)
#undef SDLSYM
	sdllib = h;
	return 0;
}

// The largest whole zoom of a w by h area that the picture fits.
static int fitzoom(int w, int h)
{
	int z = w / fbw < h / fbh ? w / fbw : h / fbh;
	return z < 1 ? 1 : z;
}

static void layout(void)
{
	int ow, oh;
	if (SDL_GetRendererOutputSize(ren, &ow, &oh) < 0)
		SDL_GetWindowSize(win, &ow, &oh);
	zoom = fitzoom(ow, oh);
	view.w = fbw * zoom;
	view.h = fbh * zoom;
	view.x = (ow - view.w) / 2;
	view.y = (oh - view.h) / 2;
	stale = 1;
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

static void quietx11(void)
{
	const char *drv = SDL_GetCurrentVideoDriver();
	if (!drv || strcmp(drv, "x11") != 0)
		return;
	void *x = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
	if (!x)
		return;
	xhandler (*seterr)(xhandler) = (xhandler (*)(xhandler))dlsym(x, "XSetErrorHandler");
	if (seterr)
		seterr(xerror);
	dlclose(x);
}

static int openwindow(char *why, int whylen)
{
	if (sdlload(why, whylen) < 0)
		return -1;
	SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");		// Ctrl-C and kill stay as they are
	SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
	SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
	SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
	// A click that comes with the window's focus counts, even when both
	// wait in the queue while the editor is busy.
	SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
	const char *asked = getenv("SDL_VIDEODRIVER");
	if (!(asked && *asked) && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
		copywhy(why, whylen, "no display to open a window on (WENJU_VIDEO=none runs without one)", "");
		return -1;
	}
	if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) {
		copywhy(why, whylen, "cannot reach a display: ", SDL_GetError());
		return -1;
	}
	// SDL falls back on drivers that show nothing; a window nobody can see
	// would wait for input for ever.
	const char *drv = SDL_GetCurrentVideoDriver();
	if (drv && (strcmp(drv, "offscreen") == 0 || strcmp(drv, "dummy") == 0)
		&& !(asked && strstr(asked, drv))) {
		const char *d = getenv("DISPLAY");
		copywhy(why, whylen, "cannot reach the display ", d ? d : getenv("WAYLAND_DISPLAY"));
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		return -1;
	}
	int z = 0;
	const char *s = getenv("WENJU_SCALE");
	if (s && *s) {
		char *e;
		long v = strtol(s, &e, 10);
		if (*e || v < 1 || v > 16) {
			copywhy(why, whylen, "WENJU_SCALE: not a whole number from 1 to 16: ", s);
			SDL_QuitSubSystem(SDL_INIT_VIDEO);
			return -1;
		}
		z = (int)v;
	} else {
		SDL_Rect b;
		z = 1;
		// Room for the window's frame and title bar.
		if (SDL_GetDisplayUsableBounds(0, &b) == 0)
			z = fitzoom(b.w, b.h - 48);
	}
	win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
		fbw * z, fbh * z, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
	if (win)
		ren = SDL_CreateRenderer(win, -1, 0);
	if (ren)
		tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888,
			SDL_TEXTUREACCESS_STREAMING, fbw, fbh);
	if (!tex) {
		copywhy(why, whylen, "cannot open a window: ", SDL_GetError());
		if (ren)
			SDL_DestroyRenderer(ren);
		if (win)
			SDL_DestroyWindow(win);
		ren = 0;
		win = 0;
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		return -1;
	}
	quietx11();
	SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
	SDL_SetWindowMinimumSize(win, fbw, fbh);
	layout();
	SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);	// black until the first picture
	SDL_RenderClear(ren);
	SDL_RenderPresent(ren);
	SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
	SDL_StartTextInput();
	return 0;
}

int vopen(const unsigned char *pixels, int w, int h, const unsigned char (*palette)[3],
	char *why, int whylen)
{
	inputinit();
	vclose();
	const char *mode = getenv("WENJU_VIDEO");
	if (!mode || !*mode)
		mode = insource == SRCSCRIPT ? "none" : "window";
	if (strcmp(mode, "none") != 0 && strcmp(mode, "window") != 0) {
		copywhy(why, whylen, "WENJU_VIDEO: not window or none: ", mode);
		return -1;
	}
	if (!pixels || w < 1 || h < 1) {
		copywhy(why, whylen, "no framebuffer", "");
		return -1;
	}
	fb = pixels;
	fbw = w;
	fbh = h;
	memcpy(pal, palette, sizeof pal);
	vchanged = 1;
	if (strcmp(mode, "window") == 0) {
		if (openwindow(why, whylen) < 0) {
			fb = 0;
			return -1;
		}
		if (insource == SRCSTDIN)
			insource = SRCWINDOW;
	}
	return 0;
}

void vclose(void)
{
	if (win) {
		SDL_DestroyTexture(tex);
		SDL_DestroyRenderer(ren);
		SDL_DestroyWindow(win);
		// The window goes now; the display's connection ends with the
		// process (see quietx11).
		SDL_Event e;
		while (SDL_PollEvent(&e))
			;
		tex = 0;
		ren = 0;
		win = 0;
	}
	if (insource == SRCWINDOW)
		insource = SRCSTDIN;
	fb = 0;
}

void vtitle(const char *docname)
{
	snprintf(title, sizeof title, "%.250s - editor", docname ? docname : "");
	if (win)
		SDL_SetWindowTitle(win, title);
}

int vwindowed(void)
{
	return win != 0;
}

void vbounds(int *w, int *h)
{
	*w = fb ? fbw : 640;
	*h = fb ? fbh : 480;
}

void vpointer(int on)
{
	shown = on;
	if (win)
		SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
}

static void present(void)
{
	if (vchanged) {
		void *p;
		int pitch;
		if (SDL_LockTexture(tex, 0, &p, &pitch) == 0) {
			Uint32 c[256];
			for (int i = 0; i < 256; i++) {
				const unsigned char *e = pal[i & 15];
				c[i] = 0xFF000000u | (Uint32)e[0] << 16 | (Uint32)e[1] << 8 | e[2];
			}
			for (int y = 0; y < fbh; y++) {
				Uint32 *row = (Uint32 *)((char *)p + (size_t)y * pitch);
				const unsigned char *s = fb + (size_t)y * fbw;
				for (int x = 0; x < fbw; x++)
					row[x] = c[s[x]];
			}
			SDL_UnlockTexture(tex);
		}
		vchanged = 0;
		stale = 1;
	}
	if (!stale)
		return;
	SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
	SDL_RenderClear(ren);
	SDL_RenderCopy(ren, tex, 0, &view);
	SDL_RenderPresent(ren);
	stale = 0;
}

// A point of the window (in window coordinates) in screen pixels.
static void topixel(int wx, int wy, int *x, int *y)
{
	int ww, wh, ow, oh;
	SDL_GetWindowSize(win, &ww, &wh);
	if (SDL_GetRendererOutputSize(ren, &ow, &oh) < 0 || ww < 1 || wh < 1) {
		ow = ww;
		oh = wh;
	}
	long px = (long)wx * ow / (ww > 0 ? ww : 1) - view.x;
	long py = (long)wy * oh / (wh > 0 ? wh : 1) - view.y;
	// Floor division, so that the border left of the picture is not 0.
	*x = (int)(px >= 0 ? px / zoom : -1);
	*y = (int)(py >= 0 ? py / zoom : -1);
}

static int buttonmask(int b)
{
	return b == SDL_BUTTON_LEFT ? MLEFT : b == SDL_BUTTON_RIGHT ? MRIGHT
		: b == SDL_BUTTON_MIDDLE ? MMIDDLE : 0;
}

static void extkey(int scan)
{
	if (kbfree() >= 2) {
		kbput(0);
		kbput(scan);
	}
}

static void keydown(const SDL_Keysym *k)
{
	static const struct {
		SDL_Scancode sc;
		int scan;
	} ext[] = {
		{SDL_SCANCODE_UP, SC_UP}, {SDL_SCANCODE_DOWN, SC_DOWN}, {SDL_SCANCODE_LEFT, SC_LEFT},
		{SDL_SCANCODE_RIGHT, SC_RIGHT}, {SDL_SCANCODE_PAGEUP, SC_PGUP}, {SDL_SCANCODE_PAGEDOWN, SC_PGDN},
		{SDL_SCANCODE_DELETE, SC_DELETE}, {SDL_SCANCODE_HOME, SC_HOME}, {SDL_SCANCODE_END, SC_END},
		{SDL_SCANCODE_INSERT, SC_INSERT}, {SDL_SCANCODE_F11, SC_F11}, {SDL_SCANCODE_F12, SC_F12},
	}, pad[] = {	// the keypad with Num Lock off
		{SDL_SCANCODE_KP_8, SC_UP}, {SDL_SCANCODE_KP_2, SC_DOWN}, {SDL_SCANCODE_KP_4, SC_LEFT},
		{SDL_SCANCODE_KP_6, SC_RIGHT}, {SDL_SCANCODE_KP_9, SC_PGUP}, {SDL_SCANCODE_KP_3, SC_PGDN},
		{SDL_SCANCODE_KP_PERIOD, SC_DELETE}, {SDL_SCANCODE_KP_7, SC_HOME}, {SDL_SCANCODE_KP_1, SC_END},
		{SDL_SCANCODE_KP_0, SC_INSERT},
	};
	for (const auto &e : ext)
		if (k->scancode == e.sc) {
			extkey(e.scan);
			return;
		}
	if (!(k->mod & KMOD_NUM))
		for (const auto &e : pad)
			if (k->scancode == e.sc) {
				extkey(e.scan);
				return;
			}
	if (k->scancode >= SDL_SCANCODE_F1 && k->scancode <= SDL_SCANCODE_F10) {
		extkey(SC_F1 + (k->scancode - SDL_SCANCODE_F1));
		return;
	}
	switch (k->sym) {
	case SDLK_BACKSPACE: kbput(8); return;
	case SDLK_TAB: kbput(9); return;
	case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: kbput(13); return;
	case SDLK_ESCAPE: kbput(27); return;
	}
	// Ctrl and a letter of the layout, or of its place on the keyboard
	// when the layout has no Latin letters; Ctrl-C is the break key, which
	// the editor is not to see.
	if (!(k->mod & KMOD_CTRL) || (k->mod & KMOD_ALT))
		return;
	int c = 0;
	if (k->sym >= 'a' && k->sym <= 'z')
		c = k->sym - 'a' + 1;
	else if (k->sym >= 0x80 && k->scancode >= SDL_SCANCODE_A && k->scancode <= SDL_SCANCODE_Z)
		c = k->scancode - SDL_SCANCODE_A + 1;
	if (c && c != 3)
		kbput(c);
}

static void text(const char *s)
{
	// Alt with a letter is not a character (its DOS code is an extended
	// key the editor does not use).
	if (SDL_GetModState() & KMOD_LALT)
		return;
	int n = (int)strlen(s);
	for (int i = 0; i < n;) {
		unsigned char c = (unsigned char)s[i];
		if (c < 0x80) {
			if (c >= 32 && c != 127)
				kbput(c);
			i++;
			continue;
		}
		int len;
		int gb = utf8gb(s + i, n - i, &len);
		if (gb)
			kbput(KBPICK | gb);	// else GB 2312 lacks it: passed over
		i += len;
	}
}

static void handle(const SDL_Event *e)
{
	int input = insource == SRCWINDOW;
	int x, y;
	switch (e->type) {
	case SDL_WINDOWEVENT:
		switch (e->window.event) {
		case SDL_WINDOWEVENT_SIZE_CHANGED:
		case SDL_WINDOWEVENT_RESIZED:
			layout();
			break;
		case SDL_WINDOWEVENT_EXPOSED:
		case SDL_WINDOWEVENT_SHOWN:
		case SDL_WINDOWEVENT_RESTORED:
			stale = 1;
			break;
		case SDL_WINDOWEVENT_FOCUS_LOST:
			// A button held when the window lost focus may never be
			// reported up.
			if (input && mouseheld())
				mouseletgo();
			break;
		case SDL_WINDOWEVENT_CLOSE:
			if (input)
				kbput(27);	// closing the window is Escape
			break;
		}
		break;
	case SDL_RENDER_TARGETS_RESET:
	case SDL_RENDER_DEVICE_RESET:
		vchanged = 1;
		break;
	case SDL_KEYDOWN:
		if (input)
			keydown(&e->key.keysym);
		break;
	case SDL_TEXTINPUT:
		if (input)
			text(e->text.text);
		break;
	case SDL_MOUSEMOTION:
		if (input) {
			topixel(e->motion.x, e->motion.y, &x, &y);
			mousemove(x, y);
		}
		break;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		if (input && buttonmask(e->button.button)) {
			topixel(e->button.x, e->button.y, &x, &y);
			mousemove(x, y);
			int m = mouseheld();
			if (e->type == SDL_MOUSEBUTTONDOWN)
				m |= buttonmask(e->button.button);
			else
				m &= ~buttonmask(e->button.button);
			mouseset(m, x, y);
		}
		break;
	}
}

void vwait(int block)
{
	if (!win)
		return;
	SDL_Event e;
	if (block) {
		present();
		if (SDL_WaitEventTimeout(&e, WAITMS))
			handle(&e);
	}
	while (SDL_PollEvent(&e))
		handle(&e);
}

static void writerow(png_structp png, png_bytep data, png_size_t n)
{
	if (fwrite(data, 1, n, (FILE *)png_get_io_ptr(png)) != n)
		png_error(png, "write failed");
}

static void flushrow(png_structp png)
{
	fflush((FILE *)png_get_io_ptr(png));
}

static int writepng(FILE *f, int colours)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
	if (!png)
		return -1;
	png_infop info = png_create_info_struct(png);
	if (!info) {
		png_destroy_write_struct(&png, 0);
		return -1;
	}
	unsigned char *row = (unsigned char *)malloc(fbw);
	if (!row || setjmp(png_jmpbuf(png))) {
		free(row);
		png_destroy_write_struct(&png, &info);
		return -1;
	}
	png_set_write_fn(png, f, writerow, flushrow);
	png_set_IHDR(png, info, fbw, fbh, colours == 2 ? 1 : 4, PNG_COLOR_TYPE_PALETTE,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_color plte[16];
	for (int i = 0; i < colours; i++) {
		plte[i].red = pal[i][0];
		plte[i].green = pal[i][1];
		plte[i].blue = pal[i][2];
	}
	png_set_PLTE(png, info, plte, colours);
	png_write_info(png, info);
	png_set_packing(png);
	for (int y = 0; y < fbh; y++) {
		const unsigned char *s = fb + (size_t)y * fbw;
		for (int x = 0; x < fbw; x++)
			row[x] = s[x] & (colours - 1);
		png_write_row(png, row);
	}
	png_write_end(png, info);
	free(row);
	png_destroy_write_struct(&png, &info);
	return 0;
}

// A 2-colour mode stores 0 and 1 alone and shows every other colour as 1.
static int colourcount(void)
{
	for (int i = 2; i < 16; i++)
		if (memcmp(pal[i], pal[1], 3) != 0)
			return 16;
	for (long i = 0; i < (long)fbw * fbh; i++)
		if (fb[i] > 1)
			return 16;
	return 2;
}

int vshot(const char *pngfile)
{
	if (!fb || !pngfile || !*pngfile)
		return -1;
	size_t n = strlen(pngfile);
	char *tmp = (char *)malloc(n + 8);
	if (!tmp)
		return -1;
	memcpy(tmp, pngfile, n);
	memcpy(tmp + n, ".XXXXXX", 8);
	int fd = mkstemp(tmp);
	if (fd < 0) {
		free(tmp);
		return -1;
	}
	mode_t mask = umask(0);
	umask(mask);
	fchmod(fd, 0666 & ~mask);
	FILE *f = fdopen(fd, "wb");
	int r = -1;
	if (f) {
		r = writepng(f, colourcount());
		if (fflush(f) != 0 || ferror(f))
			r = -1;
		if (fclose(f) != 0)
			r = -1;
	} else
		close(fd);
	if (r == 0 && rename(tmp, pngfile) != 0)
		r = -1;
	if (r != 0)
		unlink(tmp);
	free(tmp);
	return r;
}
