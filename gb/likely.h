// likely.h - which of GB text and UTF-8 a text is likelier written in,
// when its bytes read both ways.
//
// Each reading is given what its characters cost, in bits, about what it
// takes to name each among the characters of everyday Chinese text: a
// common punctuation mark least, then a level-1 hanzi, the other symbols,
// a level-2 hanzi, and most the letters and signs below U+3000 (Latin,
// IPA, Greek, Cyrillic, Arabic) and the supplementary planes.  ASCII is the
// same both ways and costs nothing.  The cheaper reading is the likelier.
//
// So every GB 2312 hanzi alone is GB text (its UTF-8 reading is one letter
// below U+0800, which costs more), and UTF-8 made of CJK ideographs is
// UTF-8: its GB reading, where there is one at all, holds three characters
// for each two, a level-2 hanzi among them, and costs more than any two
// ideographs.
#pragma once

// 1 when the n bytes at s, whole UTF-8, are GB text too (every CR dropped
// and the text ended at a Ctrl-Z, as a GB document is read, each pair a
// character) and likelier GB text; 0 when they are UTF-8.  A byte-order
// mark at the start makes them UTF-8.
int gblikelier(const unsigned char *s, long n);
