// places.cpp - the fallback folders of a WENJU.INI.
#include "screen/places.h"
#include "dos/dosfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The data folder relative to the folder of the installed program (set by
// the build from the install layout), and the build tree's copy relative to
// the build folder, where the programs are made.
#ifndef WENJU_DATAREL
#define WENJU_DATAREL "../share/wenju"
#endif
#define WENJU_BUILDDATA "share/wenju"

static int put(char *dir, const char *a, const char *b)
{
	int n = snprintf(dir, PLACEMAX, "%s%s/", a, b);
	return n > 0 && n < PLACEMAX;
}

int configdirs(char dirs[PLACES][PLACEMAX])
{
	int k = 0;
	const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
	// A relative XDG_CONFIG_HOME is not to be used.
	if (xdg && xdg[0] == '/')
		k += put(dirs[k], xdg, "/wenju");
	else if (home && home[0])
		k += put(dirs[k], home, "/.config/wenju");

	char exe[PLACEMAX];	// the program's folder, with its '/'
	if (dprogdir(exe, sizeof exe) < 0)
		return k;
	// The installed folder is named without "..": the program's folder
	// less its last part, when the relative path starts by going up.
	const char *rel = WENJU_DATAREL;
	char base[PLACEMAX];
	snprintf(base, sizeof base, "%s", exe);
	while (strncmp(rel, "../", 3) == 0) {
		char *end = base + strlen(base) - 1;	// the trailing '/'
		*end = 0;
		char *up = strrchr(base, '/');
		if (!up)
			break;
		up[1] = 0;
		rel += 3;
	}
	k += put(dirs[k], base, rel);
	if (k < PLACES)
		k += put(dirs[k], exe, WENJU_BUILDDATA);
	return k;
}
