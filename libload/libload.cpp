// libload.cpp - opens a library and finds its functions (libload.h).
#include "libload/libload.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int libload(void **lib, const char *file, const libsym *syms, int n, const char *nolib,
	const char *nosym, char *why, int whylen)
{
	if (*lib)
		return 0;
	void *h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
	if (!h) {
		if (why && whylen > 0)
			snprintf(why, whylen, nolib, dlerror());
		return -1;
	}
	for (int i = 0; i < n; i++) {
		void *f = dlsym(h, syms[i].name);
		if (!f) {
			if (why && whylen > 0)
				snprintf(why, whylen, nosym, syms[i].name);
			dlclose(h);
			return -1;
		}
		// A function pointer's bytes, whatever its type.
		memcpy(syms[i].slot, &f, sizeof f);
	}
	*lib = h;
	return 0;
}
