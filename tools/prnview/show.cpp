// show.cpp - the preview window: one page at a time, at a zoom the user
// picks, each window pixel the share of ink in the dots it covers (so a
// page made smaller keeps its thin strokes as grey, and a page made larger
// shows every dot as a sharp block).  Only the page shown is held: turning
// reads the stream again up to the new page, so that a spool of thousands
// of pages costs the memory of one.
#include "tools/prnview/pdf.h"
#include "words/words.h"

#include <SDL.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Zoom levels in window pixels per inch of paper; 150 shows an HP page dot
// for dot.
const int zooms[] = {18, 25, 36, 50, 72, 100, 150, 200, 300, 450};
const int nzooms = sizeof zooms / sizeof zooms[0];

struct view {
	SDL_Window *win;
	SDL_Renderer *ren;
	SDL_Texture *tex;
	int texw, texh;
	const unsigned char *data;
	size_t len;
	int kind;
	int paper;
	int count;		// pages there are to show
	prnpage shown;
	const char *name;
	int page;		// shown, from 0
	int zoom;		// index into zooms
	double cx, cy;		// the paper point at the window's centre, in inches
};

// The sheet, as the printer puts the page on it.
double pagew(const prnpage &p) { return (double)p.sheetw / p.xdpi; }
double pageh(const prnpage &p) { return (double)p.sheeth / p.ydpi; }

void settitle(view *v)
{
	char t[600];
	const char *base = strrchr(v->name, '/');
	snprintf(t, sizeof t, "%s - page %d of %d - prnview", base ? base + 1 : v->name, v->page + 1,
		v->count);
	SDL_SetWindowTitle(v->win, t);
}

// The centre kept inside the page, or on the page's middle where the page
// is smaller than the window.
void clampview(view *v, int ww, int wh)
{
	const prnpage &p = v->shown;
	double z = zooms[v->zoom], hw = ww / 2.0 / z, hh = wh / 2.0 / z;
	double w = pagew(p), h = pageh(p);
	v->cx = w <= 2 * hw ? w / 2 : fmin(fmax(v->cx, hw), w - hw);
	v->cy = h <= 2 * hh ? h / 2 : fmin(fmax(v->cy, hh), h - hh);
}

int draw(view *v, char *why, int whylen)
{
	int ww, wh;
	SDL_GetRendererOutputSize(v->ren, &ww, &wh);
	if (ww < 1 || wh < 1)
		return 0;
	if (!v->tex || v->texw != ww || v->texh != wh) {
		if (v->tex)
			SDL_DestroyTexture(v->tex);
		v->tex = SDL_CreateTexture(v->ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ww, wh);
		if (!v->tex) {
			snprintf(why, whylen, _("cannot draw the window: %s"), SDL_GetError());
			return -1;
		}
		v->texw = ww;
		v->texh = wh;
	}
	clampview(v, ww, wh);
	const prnpage &p = v->shown;
	double z = zooms[v->zoom];
	double left = v->cx - ww / 2.0 / z, top = v->cy - wh / 2.0 / z;	// inches at the window's corner
	void *pixels;
	int pitch;
	if (SDL_LockTexture(v->tex, 0, &pixels, &pitch) != 0) {
		snprintf(why, whylen, _("cannot draw the window: %s"), SDL_GetError());
		return -1;
	}
	for (int y = 0; y < wh; y++) {
		Uint32 *row = (Uint32 *)((char *)pixels + (size_t)y * pitch);
		int y0 = (int)floor((top + y / z) * p.ydpi), y1 = (int)floor((top + (y + 1) / z) * p.ydpi);
		if (y1 <= y0)
			y1 = y0 + 1;
		for (int x = 0; x < ww; x++) {
			int x0 = (int)floor((left + x / z) * p.xdpi), x1 = (int)floor((left + (x + 1) / z) * p.xdpi);
			if (x1 <= x0)
				x1 = x0 + 1;
			if (x1 <= 0 || y1 <= 0 || x0 >= p.sheetw || y0 >= p.sheeth) {
				row[x] = 0xFF606060;	// the desk around the sheet
				continue;
			}
			long ink = prnsheetink(&p, x0, y0, x1, y1);
			long all = (long)(x1 - x0) * (y1 - y0);
			Uint32 g = (Uint32)(255 - 255 * ink / all);
			row[x] = 0xFF000000 | g << 16 | g << 8 | g;
		}
	}
	SDL_UnlockTexture(v->tex);
	SDL_RenderCopy(v->ren, v->tex, 0, 0);
	SDL_RenderPresent(v->ren);
	return 0;
}

struct wanted {
	int number;
	prnpage *page;
};

int catchpage(const prnpage *page, int number, void *ctx, char *, int)
{
	wanted *w = (wanted *)ctx;
	if (number < w->number)
		return 0;
	*w->page = *page;
	return -1;	// nothing more is wanted
}

void turn(view *v, int to)
{
	to = to < 0 ? 0 : to >= v->count ? v->count - 1 : to;
	if (to == v->page)
		return;		// a blank page too: parsing it again gives the same
	wanted w = {to + 1, &v->shown};
	char why[300];
	prnparse(v->data, v->len, v->kind, catchpage, &w, why, sizeof why, v->paper);
	v->page = to;
	v->cy = 0;	// the top of the new page
}

void rezoom(view *v, int by)
{
	int z = v->zoom + by;
	if (z >= 0 && z < nzooms)
		v->zoom = z;
}

void scroll(view *v, double dx, double dy)
{
	int ww, wh;
	SDL_GetRendererOutputSize(v->ren, &ww, &wh);
	double z = zooms[v->zoom];
	v->cx += dx * ww / z;
	v->cy += dy * wh / z;
}

// Whether the key is one of ours; Escape ends the window.
int onkey(view *v, SDL_Keycode k, int *done)
{
	switch (k) {
	case SDLK_ESCAPE: *done = 1; return 1;
	case SDLK_PAGEDOWN: case SDLK_SPACE: turn(v, v->page + 1); return 1;
	case SDLK_PAGEUP: case SDLK_BACKSPACE: turn(v, v->page - 1); return 1;
	case SDLK_HOME: turn(v, 0); return 1;
	case SDLK_END: turn(v, v->count - 1); return 1;
	case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: rezoom(v, 1); return 1;
	case SDLK_MINUS: case SDLK_KP_MINUS: rezoom(v, -1); return 1;
	case SDLK_UP: scroll(v, 0, -0.1); return 1;
	case SDLK_DOWN: scroll(v, 0, 0.1); return 1;
	case SDLK_LEFT: scroll(v, -0.1, 0); return 1;
	case SDLK_RIGHT: scroll(v, 0.1, 0); return 1;
	}
	return 0;
}

// SDL's video, on a display that shows something: 0, or -1 with why.
int startvideo(char *why, int whylen)
{
	SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
	const char *asked = getenv("SDL_VIDEODRIVER");
	if (!(asked && *asked) && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
		snprintf(why, whylen, _("no display to open a window on (write PNG pages or a PDF instead)"));
		return -1;
	}
	if (SDL_Init(SDL_INIT_VIDEO) != 0) {
		snprintf(why, whylen, _("cannot open a window: %s"), SDL_GetError());
		return -1;
	}
	// A driver that shows nothing would wait for a key for ever.
	const char *drv = SDL_GetCurrentVideoDriver();
	if (drv && (!strcmp(drv, "offscreen") || !strcmp(drv, "dummy")) && !(asked && strstr(asked, drv))) {
		const char *d = getenv("DISPLAY");
		snprintf(why, whylen, _("cannot reach the display %s"), d ? d : getenv("WAYLAND_DISPLAY"));
		SDL_Quit();
		return -1;
	}
	return 0;
}

// The window of the first page, at the largest zoom at which the page fits
// the desktop: 0, or -1 with why, the video ended.
int openview(view *v, char *why, int whylen)
{
	SDL_Rect desk = {0, 0, 1024, 768};
	SDL_GetDisplayUsableBounds(0, &desk);
	const prnpage &p = v->shown;
	v->zoom = 0;
	while (v->zoom + 1 < nzooms && pagew(p) * zooms[v->zoom + 1] <= desk.w - 16 &&
		pageh(p) * zooms[v->zoom + 1] <= desk.h - 48)
		v->zoom++;
	int ww = (int)ceil(pagew(p) * zooms[v->zoom]), wh = (int)ceil(pageh(p) * zooms[v->zoom]);
	v->win = SDL_CreateWindow("prnview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
		SDL_WINDOW_RESIZABLE);
	if (v->win)
		v->ren = SDL_CreateRenderer(v->win, -1, 0);
	if (!v->win || !v->ren) {
		snprintf(why, whylen, _("cannot open a window: %s"), SDL_GetError());
		if (v->win)
			SDL_DestroyWindow(v->win);
		SDL_Quit();
		return -1;
	}
	return 0;
}

// The window's events until it closes: the page drawn again whenever it
// changed.  0, or -1 with why when a page cannot be drawn.
int runview(view *v, char *why, int whylen)
{
	int done = 0, dirty = 1, r = 0;
	while (!done) {
		if (dirty && (r = draw(v, why, whylen)) < 0)
			break;
		if (dirty)
			settitle(v);	// once the page is shown
		dirty = 0;
		SDL_Event e;
		if (!SDL_WaitEvent(&e))
			continue;
		if (e.type == SDL_QUIT)
			done = 1;
		else if (e.type == SDL_KEYDOWN)
			dirty = onkey(v, e.key.keysym.sym, &done);
		else if (e.type == SDL_MOUSEWHEEL)
			scroll(v, 0, -0.1 * e.wheel.y), dirty = 1;
		else if (e.type == SDL_WINDOWEVENT)
			dirty = 1;
	}
	return r;
}

}  // namespace

int showpages(const unsigned char *data, size_t len, int kind, int paper, int count, const char *name, char *why,
	int whylen)
{
	if (startvideo(why, whylen) < 0)
		return -1;
	view v{};
	v.data = data;
	v.len = len;
	v.kind = kind;
	v.paper = paper;
	v.count = count;
	v.name = name;
	v.page = -1;
	turn(&v, 0);
	if (openview(&v, why, whylen) < 0)
		return -1;
	int r = runview(&v, why, whylen);
	if (v.tex)
		SDL_DestroyTexture(v.tex);
	SDL_DestroyRenderer(v.ren);
	SDL_DestroyWindow(v.win);
	SDL_Quit();
	return r;
}
