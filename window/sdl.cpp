// sdl.cpp - loads the SDL library and finds the functions of SDLFUNCS.
#include "sdl.h"

#include "dos/why.h"

#include <dlfcn.h>

sdlfuncs sdl;
static void *sdllib;

int sdlload(char *why, int whylen)
{
	if (sdllib)
		return 0;
	void *h = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
	if (!h) {
		setwhy(why, whylen, "cannot load the SDL library: %s", dlerror());
		return -1;
	}
#define SDLSYM(f) \
	if (!(sdl.f = (decltype(sdl.f))dlsym(h, "SDL_" #f))) { \
		setwhy(why, whylen, "the SDL library lacks SDL_" #f); \
		dlclose(h); \
		return -1; \
	}
	SDLFUNCS(SDLSYM)
#undef SDLSYM
	sdllib = h;
	return 0;
}
