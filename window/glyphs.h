// glyphs.h - the desktop's glyphs for the characters the editor's font
// cannot hold: fontconfig's choice among the installed fonts, drawn as
// mkfont draws a font (fonts/fontsrc.h).
#pragma once

// The glyph of the character u, 16 rows of 2 bytes, into cell: 1, or 0
// when no installed font has it (or the desktop's fonts cannot be reached;
// said on the standard error once).
int drawdesk(unsigned u, unsigned char *cell);
