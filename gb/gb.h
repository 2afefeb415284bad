// gb.h - the numbers of the GB code, the glyph font, the text and the keys,
// written once.  The font, the picker, the index strip, the command loop,
// the code tables and the tools (mkfont, mkicon, gbtext) take them from
// here.  The header includes nothing and holds no state, so any part of the
// tree may include it without reaching a layer above its own.
//
// A GB 2312 character is a lead byte and a trail byte, each from 0xA1 to
// 0xFE: 94 rows of 94 codes.  The font holds the rows from 9 on, glyph i
// the code with lead byte 0xA9 + i / 94 and trail byte 0xA1 + i % 94; the
// symbols of rows 1 to 8 have no glyphs of their own and share the slots of
// rows 9 to 16.
#pragma once

enum {
	GBROW = 94,		// codes a row, trail bytes 0xA1 to 0xFE
	GBFIRST = 0xA1,		// the first lead byte and the first trail byte
	GBLAST = 0xFE,		// the last of each
	FONTLEAD = 0xA9,	// the lead byte of the font's glyph 0 (row 9)
	SHAREDROWS = 8,		// rows 1 to 8, drawn with the glyphs of rows 9 to 16
	SHAREDSLOTS = SHAREDROWS * GBROW,		// 752
	FONTGLYPHS = (GBLAST - FONTLEAD + 1) * GBROW,	// 8,084: rows 9 to 94
	// Rows 88 to 94, which GB 2312 leaves unassigned: a UTF-8 document's
	// characters beyond GB 2312 take their codes (gb/codes.h).
	OWNLEAD = 0xF8,
	// From this slot on the lead byte 0xA9 + i / 94 would carry past 0xFF:
	// such a slot names no GB character, and the picker gives none.
	PICKEREND = (0x100 - FONTLEAD) * GBROW,		// 8,178
	// The event code of slot 0, lead byte in the low 8 bits.
	SLOT0CODE = GBFIRST << 8 | FONTLEAD,		// 0xA1A9
	// 94 L + T + RAWBIAS, with the bytes L and T taken as signed (b - 256
	// for b of 0x80 or more), is 94 (lead - 0xA9) + trail - 0xA1.
	RAWBIAS = GBROW * (0x100 - FONTLEAD) + (0x100 - GBFIRST)	// 8,273
};

// The font slot of lead and trail before rows 1 to 8 are given their
// shared slots: negative for them (-752 to -1).  The index strip places its
// marks by it as it stands; glyphindex (core.h) moves the negative ones.
static inline short rawslot(unsigned char lead, unsigned char trail)
{
	return (short)(GBROW * (signed char)lead + (signed char)trail + RAWBIAS);
}

enum {
	TEXTCAP = 45055,	// bytes of text the editor opens and holds (0xAFFF)
	ROWCELLS = 79,		// cells a character may start in, 1 to 79 (a
				// two-byte one in cell 79 covers cell 80 too)
	CTRLZ = 0x1A		// ends a text file, and a line typed at a prompt
};

// The key codes that the command loop and the print prompt act on, besides
// the characters they type.
enum {
	K_BACKSPACE = 8,
	K_ENTER = 13,
	K_CTRLS = 19,		// save and go on editing
	K_CTRLV = 22,		// the desktop's clipboard, pasted
	K_CTRLY = 25,		// redo
	K_CTRLZ = CTRLZ,	// undo
	K_ESCAPE = 27
};
