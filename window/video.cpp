// video.cpp - the framebuffer shown in a window (window.cpp) or kept in
// memory alone, as WENJU_VIDEO asks.
#include "window/video.h"

#include "words/why.h"
#include "frame.h"
#include "input.h"
#include "window.h"
#include "words/words.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Ties the framebuffer, the input source and the title to the window's life. vopen fills vfb
// before winopen, which takes the window's size from it. Opening a window turns insource from
// SRCSTDIN to SRCWINDOW, and vclose turns it back.
int vchanged;			// changed since the last present (vdirty)
char vname[300] = "editor";

// WENJU_VIDEO, or its default: no window when a script drives the editor.
static const char *videomode(void)
{
	inputinit();
	const char *mode = getenv("WENJU_VIDEO");
	if (!mode || !*mode)
		mode = insource == SRCSCRIPT ? "none" : "window";
	return mode;
}

int vopen(const unsigned char *pixels, int w, int h, const unsigned char (*palette)[3],
	char *why, int whylen)
{
	inputinit();
	vclose();
	const char *mode = videomode();
	if (strcmp(mode, "none") != 0 && strcmp(mode, "window") != 0) {
		setwhy(why, whylen, _("WENJU_VIDEO: not window or none: %s"), mode);
		return -1;
	}
	if (!pixels || w < 1 || h < 1) {
		setwhy(why, whylen, _("no framebuffer"));
		return -1;
	}
	// Only the pointer is kept, so the caller's pixels must stay valid until vclose; the palette
	// is copied.
	vfb.px = pixels;
	vfb.w = w;
	vfb.h = h;
	memcpy(vfb.pal, palette, sizeof vfb.pal);
	vchanged = 1;
	if (strcmp(mode, "window") == 0) {
		if (winopen(why, whylen) < 0) {
			vfb.px = 0;
			return -1;
		}
		if (insource == SRCSTDIN)
			insource = SRCWINDOW;
	}
	return 0;
}

void vclose(void)
{
	winclose();
	if (insource == SRCWINDOW)
		insource = SRCSTDIN;
	vfb.px = 0;
}

void valert(const char *text)
{
	if (strcmp(videomode(), "window") == 0 && !isatty(2))
		winalert(text);
}

// Points at the caller's string, which must outlive the call: vmark reads it again.
static const char *titlename;
static int titlemark;

static void retitle(void)
{
	// A 300-byte name is cut to 250; with the star and the ending that makes 260, which fits
	// vname.
	snprintf(vname, sizeof vname, "%s%.250s - editor", titlemark ? "*" : "",
		titlename ? titlename : "");
	winretitle();
}

void vtitle(const char *docname)
{
	titlename = docname;
	retitle();
}

void vmark(int changed)
{
	if (changed == titlemark)
		return;
	titlemark = changed;
	retitle();
}
