// layout.h - where each part of the screen lies and in which colour it is
// drawn.  Event scripts click at these places, printing reads the text rows
// back from them and screenshots hold these colour numbers, so the numbers
// are as much the program's interface as its look.
//
//	y 0-7		status line (text cleared up to x = 320)
//	y 16, 24	the two rows of menu labels, 10 a row, 64 pixels apart
//	y 36		rule
//	y 44-59		picker row: 40 glyphs of 16x16
//	y 68		rule
//	y 72-95		index strip: ticks and one-letter labels
//	y 100		rule
//	y 104 + 24 r	text row r: 80 cells of 8x16, the underline 18 rows lower
//			(an input method's composition underlined 16 rows lower)
//	y 100 + 24 n	rule under the last of the n text rows
//
// Clicks are sorted by bands of 8 pixel rows (y / 8): 2 and 3 the menu
// rows, 5 to 8 the picker, 9 to 12 the index strip, 13 on the text area,
// 3 bands a text row.
#pragma once

// Colour numbers of the 16-colour palette.
enum {
	C_BACK = 0,	// background, and every clearing
	C_RULE = 1,	// the rules
	C_STRIP = 2,	// the index strip's ticks and labels
	C_TEXT = 3,	// characters and glyph pixels
	C_STATUS = 6,	// the status line
	C_MENU = 7,	// the menu labels
	C_CURSOR = 14	// the underline cursor
};

enum {
	BAND = 8,		// pixel rows of a click band
	CELLW = 8,		// a text cell; a two-byte character covers two
	CELLH = 16,
	TEXTCOLS = 80,		// cells of a text row, 1 to 80 (characters start in
				// 1 to ROWCELLS; a two-byte one in the last covers 80)
	STATUSCOLS = 80,	// characters the status line shows, a cell of 8x8 each
	CHARH = 8,		// an ASCII character, in the lower half of its cell
	GLYPHW = 16,		// a glyph is GLYPHW x CELLH pixels

	STATUSR = 320,		// the status line's cleared box: (0, 0) to (320, 7)
	STATUSB = CHARH - 1,

	MENUCOLS = 10,		// labels a menu row
	MENUW = 64,		// pixels a label
	BAND_MENU1 = 2,
	BAND_MENU2 = 3,
	MENUY1 = BAND_MENU1 * BAND,
	MENUY2 = BAND_MENU2 * BAND,
	RULE_MENU = 36,		// the rule under the menu rows

	BAND_PICKER = 5,
	PICKERY = 44,		// the glyphs' top row
	SLOTW = GLYPHW,		// pixels a picker slot
	RULE_PICKER = 68,

	BAND_STRIP = 9,
	STRIPTOP = BAND_STRIP * BAND,	// the ticks run from 72 to 95
	STRIPBOT = 95,
	LABELY1 = 75,		// labels of the odd marks, the 1st, 3rd, ...
	LABELY2 = 84,		// and of the even ones
	RULE_TEXT = 100,	// the rule over the text area; the one under it
				// lies as far below the last row (RULE_TEXT + ROWH * rows)

	BAND_TEXT = 13,
	ROWBANDS = 3,		// bands a text row
	TEXTTOP = BAND_TEXT * BAND,	// 104: the top of text row 0
	ROWH = ROWBANDS * BAND,		// 24: a text row and the gap under it
	UNDERDY = CELLH + 2,	// the underline, on the third pixel row under its cells
	EDITDY = CELLH,		// a composition's underline, right under its cells
	NROWS_MAX = 15		// text rows on the tallest screen
};

static_assert(PICKERY >= BAND_PICKER * BAND && PICKERY + CELLH <= RULE_PICKER &&
	RULE_PICKER < STRIPTOP, "the picker row lies in its bands");
static_assert(STRIPBOT < RULE_TEXT && RULE_TEXT < TEXTTOP, "the strip lies in its bands");
static_assert(UNDERDY < ROWH && RULE_TEXT + ROWH > TEXTTOP + UNDERDY,
	"the underline lies in the gap under its row, above the next row and the bottom rule");
