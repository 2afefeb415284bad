// fontsrc.h - the font builder's readers: from a source font to the
// editor's 8,084 glyph cells.  Shared by mkfont, the window (the glyphs of
// characters the editor's font lacks) and the fuzz harness.
#pragma once

#include "gb/gb.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum {
	nglyphs = FONTGLYPHS,
	glyphsize = 32,
	fontlen = nglyphs * glyphsize,
	rowglyphs = GBROW,
	rawrowbytes = rowglyphs * glyphsize,	// one GB row of a raw font
};

// What mkfont is asked for.
struct fontopts {
	bool blank;		// leave the slots of unassigned codes blank
	bool boxslots;		// row 9's shared slots keep its box drawing
	int face;		// face of a collection
	bool anyface;		// no face asked for: a collection's face with
				// bitmaps at the size, else its first
	int size;		// pixel size, 0 for the best fit
};

// A slot and the character it shows, as Unicode.
struct slotwant {
	uint32_t code;
	int slot;
	bool operator<(const slotwant &w) const { return code < w.code; }
};

// Which character each slot of the editor's font shows.  The readers look
// the plan up by character and walk its slots for every source, so it also
// holds them in the order each needs.
struct slotplan {
	uint32_t uni[nglyphs];	// as Unicode, 0 for none
	uint16_t gb[nglyphs];	// as a GB code (lead << 8 | trail), 0 for none
	int nwanted;		// the slots with a character
	uint16_t wanted[nglyphs];	// the first nwanted: those slots in order
	slotwant bycode[nglyphs];	// the first nwanted: by character
};

// Fills the plan; false with a message when iconv lacks GB 2312.
bool makeplan(const fontopts *o, slotplan *p, std::string *err);

// Whether readsource reads a source of size bytes (uncompressed) that
// begins with the n bytes at head (16 are enough) as a raw 16x16 font:
// not a .hex font, a whole number of GB rows of glyphs, and not the
// opening of a font that FreeType reads.
bool rawsource(const uint8_t *head, size_t n, size_t size);

enum { nmissing = 5 };

// What a source gave besides its glyphs.
struct fontnote {
	int face, faces;	// the face taken, of how many (1 for a font alone)
	bool bitmaps;		// the face has a strike of size pixels
	int size;
	std::string name;	// its family and style
	int missing[nmissing];	// the first planned slots left blank
	int nmiss;		// how many of those
};

// Reads the source font at path and draws every planned slot that it holds
// into font (fontlen bytes, zeroed first).  found and wanted count the
// slots drawn and planned; note, when given, says which face was taken and
// which slots stayed blank.  On false err says why, without the name.
bool readsource(const char *path, const fontopts *o, const slotplan *p,
    uint8_t *font, int *found, int *wanted, std::string *err, fontnote *note = nullptr);

// The desktop's glyph for the character u, which the editor's font cannot
// hold, into the 32 bytes at cell: from the first of fontconfig's fonts
// for Chinese text that has it (the one fontconfig would choose for it),
// drawn as readsource draws that font.  1 drawn, 0 when no font has it,
// -1 with err when FreeType or fontconfig cannot be loaded or finds none.
int deskcell(uint32_t u, uint8_t *cell, std::string *err);
