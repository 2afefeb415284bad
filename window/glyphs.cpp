// glyphs.cpp - the desktop's glyphs for characters (glyphs.h).
#include "window/glyphs.h"

#include "dos/console.h"
#include "fonts/fontsrc.h"
#include "words/words.h"

#include <stdio.h>

// Turns deskcell's three-way answer into glyph or none, so a failure looks to callers like a
// missing glyph.
int drawdesk(unsigned u, unsigned char *cell)
{
	static int said;
	std::string err;
	int r = deskcell(u, cell, &err);
	// said counts failures alone, since && skips it otherwise.
	if (r < 0 && !said++) {
		char msg[400];
		snprintf(msg, sizeof msg, _("%s: characters the font lacks are drawn as boxes: %s\n"), progname, err.c_str());
		cputs(msg);
	}
	return r > 0;
}
