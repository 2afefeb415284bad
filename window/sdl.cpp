// sdl.cpp - loads the SDL library and finds the functions of SDLFUNCS.
#include "sdl.h"

#include "libload/libload.h"
#include "words/words.h"

sdlfuncs sdl;
static void *sdllib;

int sdlload(char *why, int whylen)
{
	static const libsym syms[] = {
#define SDLSYM(f) LIBSYM(sdl, "SDL_", f)
		SDLFUNCS(SDLSYM)
#undef SDLSYM
	};
	return libload(&sdllib, "libSDL2-2.0.so.0", syms, sizeof syms / sizeof *syms,
		_("cannot load the SDL library: %s"), _("the SDL library lacks %s"), why, whylen);
}
