// clip.cpp - the desktop's clipboard (clip.h): SDL's in the window, the
// one held for the run otherwise (deskheld), which the script's paste step
// and the editor's Copy and Del fill.
#include "window/clip.h"

#include "gb/codes.h"
#include "input.h"
#include "sdl.h"

#include <stdlib.h>
#include <string.h>

static char *held;

const char *deskheld(void)
{
	// A paste step since the last deskhold is what the clipboard holds.
	if (inpaste)
		deskhold(inpaste);
	return held ? held : "";
}

void deskhold(const char *utf8)
{
	inpaste = 0;
	char *t = strdup(utf8);
	if (!t)
		return;
	free(held);
	held = t;
}

long deskpaste(unsigned char *out, long cap, long *left)
{
	char *got = insource == SRCWINDOW ? sdl.GetClipboardText() : 0;
	const unsigned char *s = (const unsigned char *)(got ? got : deskheld());
	long len = (long)strlen((const char *)s), n = 0;
	*left = 0;
	for (long i = 0; i < len;) {
		unsigned u;
		int k = utf8get(s + i, len - i, &u);
		if (k < 0) {
			++*left;
			i -= k;
			continue;
		}
		i += k;
		unsigned char b[2];
		int w = 1;
		if (u == '\r' || u == '\n') {
			if (u == '\r' && i < len && s[i] == '\n')
				i++;
			b[0] = '\n';
		} else if (u >= 32 && u < 127)
			b[0] = (unsigned char)u;
		else if (u == 0xFEFF && i == k)
			continue;	// a byte-order mark
		else {
			unsigned gb = u < 0x80 ? 0 : textcode(u);
			if (!gb) {
				++*left;
				continue;
			}
			b[0] = (unsigned char)(gb >> 8);
			b[1] = (unsigned char)gb;
			w = 2;
		}
		if (n + w > cap) {
			n = -1;
			break;
		}
		memcpy(out + n, b, w);
		n += w;
	}
	if (got)
		sdl.free(got);
	return n;
}

void deskcopy(const unsigned char *gb, int n)
{
	char *t = (char *)malloc(4 * (size_t)(n > 0 ? n : 0) + 1);
	if (!t)
		return;
	long k = 0;
	for (int i = 0; i < n; i++) {
		unsigned u = gb[i];
		if (u >= 0x80) {
			u = i + 1 < n ? textchar(gb[i], gb[i + 1]) : 0;
			i++;
		}
		k += utf8put(u ? u : 0xFFFD, t + k);	// a NUL would end the text
	}
	t[k] = 0;
	if (insource == SRCWINDOW)
		sdl.SetClipboardText(t);
	else
		deskhold(t);
	free(t);
}
