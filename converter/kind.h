// kind.h - what an input most plausibly is: a document of the older
// versions, or a text in GB 2312 or in UTF-8, which the converter would
// only garble.
#pragma once

enum { K_OLD, K_GB, K_UTF8 };

// The kind of the input that begins with the n bytes at s; whole is set
// when they are all of it.  Each reading is scored by how likely a
// Chinese text is to hold the characters it finds: an old document's
// pairs as the glyphs their 13-bit indexes name (their second bytes' top
// two bits, which carry nothing, alike in a document), GB 2312's pairs as
// its codes, UTF-8's characters as themselves; a byte that is no part of a
// character in GB 2312 or UTF-8 counts as very unlikely.  A text is K_GB
// or K_UTF8 only when that reading is likelier than the old one; ASCII
// alone, and every input that reads as neither text, is K_OLD.
int inputkind(const unsigned char *s, long n, int whole);
