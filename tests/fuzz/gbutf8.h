// gbutf8.h - GB text as the harnesses make UTF-8 documents of it, written
// apart from the editor's own reading so that each checks the other.
#pragma once

#include "gb/codes.h"

#include <string.h>

// The n bytes of GB text s in UTF-8 into out, cap bytes at most (the rest
// is left out): the codes of row 0xFE as characters GB 2312 lacks
// (U+20000 on, by the trail byte); with dots, those of row 0xFD as the
// other forms of the middle dot and the dash (an odd trail byte the
// dash); with crlf, each LF as CR LF; with bom, the byte-order mark first.
// A code that stands for no character stays as its bytes.  Its length.
inline long gbutf8(const unsigned char *s, long n, unsigned char *out, long cap, bool dots, bool crlf, bool bom)
{
	long o = 0;
	if (bom) {
		memcpy(out, "\xEF\xBB\xBF", 3);
		o = 3;
	}
	for (long i = 0; i < n && o + 8 < cap; i++) {
		if (s[i] < 0x80) {
			if (s[i] == '\n' && crlf)
				out[o++] = '\r';
			out[o++] = s[i];
			continue;
		}
		unsigned char lead = s[i], trail = i + 1 < n ? s[i + 1] : 0;
		unsigned u = lead == 0xFE ? 0x20000 + trail
			: lead == 0xFD && dots ? (trail & 1 ? 0x2015 : 0x30FB)
			: gbtouni(lead, trail);
		if (u)
			o += utf8put(u, (char *)out + o);
		else {
			out[o++] = lead;
			if (i + 1 < n)
				out[o++] = trail;
		}
		i++;
	}
	return o;
}
