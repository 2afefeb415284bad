// libload.h - a shared library opened when it is first needed, rather than
// linked: the window's SDL, the printer port's libcups and the print library's
// cairo, which take milliseconds to load at every start of a program that may
// never use them.  Each caller names the functions it uses once, in a list
// of X(name) entries, and calls them through a record of pointers that
// libload fills.
#pragma once

// One function to find: its name in the library, and the pointer to fill.
struct libsym {
	const char *name;
	void *slot;	// the address of a function pointer
};

// The entry of a list for the record r, the function's name in the library
// being prefix followed by f: LIBSYM(sdl, "SDL_", CreateWindow).
#define LIBSYM(r, prefix, f) {prefix #f, &r.f},

// Opens the library file and fills the n slots of syms, once: *lib keeps
// the library after the first success, and later calls return 0 at once.
// 0, or -1 with why set from nolib (its %s the loader's reason) or from
// nosym (its %s the name of the function the library lacks), nothing kept.
int libload(void **lib, const char *file, const libsym *syms, int n, const char *nolib,
	const char *nosym, char *why, int whylen);
