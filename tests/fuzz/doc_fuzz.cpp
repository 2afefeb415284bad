// doc_fuzz.cpp - documents in GB and in UTF-8 loaded and saved back, with
// or without an edit: a UTF-8 document comes back as the same bytes, the
// characters GB 2312 lacks too (or, when its line ends were mixed, as
// bytes that then come back as they are), a GB one as text mode reads it
// with the line ends it came with, and one that is refused stays as it
// was.
//
// Input: byte 0 flags, then the document.  Bits 0-1: 0 the document's bytes
// as given; otherwise they are taken as GB text and written in UTF-8 (1
// with LF line ends, 2 CR LF, 3 CR LF and a byte-order mark), each code
// that stands for no character as its two bytes, which leaves no UTF-8, a
// code of the last row as a character GB 2312 lacks (U+20000 and on, one
// for each trail byte), and one of the row before as iconv's form of the
// middle dot or the long dash, of which the text may hold GB 18030's as
// well.  Bits 2-3: WENJU_ENCODING unset, gb, utf-8.  Bit 4: the text is
// edited before the save: an x and a character GB 2312 lacks put at its
// start.
#include "core/core.h"
#include "gb/codes.h"
#include "dos/console.h"
#include "tests/fuzz/common.h"
#include "tests/fuzz/gbutf8.h"

#include <stdlib.h>
#include <string.h>

// The messages of refused documents would fill the log.
extern "C" decltype(cputs) __wrap_cputs;
extern "C" void __wrap_cputs(const char *) {}

enum { DOCCAP = 3 * TEXTCAP + 16 };
static unsigned char doc[DOCCAP], back[DOCCAP], want[DOCCAP];

// Whether the n bytes are UTF-8, told by the table of the standard rather
// than by the code under test: lead bytes, the ranges of the second byte,
// continuation bytes.  *wide when a character beyond ASCII came.
static int isutf8(const unsigned char *s, long n, int *wide)
{
	*wide = 0;
	for (long i = 0; i < n;) {
		unsigned c = s[i];
		int len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
		if (!len || i + len > n)
			return 0;
		unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
		unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
		for (int k = 1; k < len; k++, lo = 0x80, hi = 0xBF)
			if (s[i + k] < lo || s[i + k] > hi)
				return 0;
		*wide |= len > 1;
		i += len;
	}
	return 1;
}

// Whether the n bytes are GB text as text mode reads it, each pair a
// character, with nothing but Ctrl-Z after a Ctrl-Z.
static int isgb(const unsigned char *s, long n)
{
	for (long i = 0; i < n; i++) {
		if (s[i] == 0x1A) {
			while (i < n && s[i] == 0x1A)
				i++;
			return i == n;
		}
		if (s[i] < 0x80)
			continue;
		long j = i + 1;
		while (j < n && s[j] == '\r')
			j++;
		if (j == n || !gbtouni(s[i], s[j]))
			return 0;
		i = j;
	}
	return 1;
}

// How GB text's lines end: 1 when the first line end (up to a Ctrl-Z) is
// CR LF or there is none, 0 when it is a line feed alone; *mixed when
// another is not the same.
static int gbcrlf(const unsigned char *s, long n, int *mixed)
{
	int first = -1;
	*mixed = 0;
	for (long i = 0; i < n && s[i] != 0x1A; i++)
		if (s[i] == '\n') {
			int cr = i > 0 && s[i - 1] == '\r';
			if (first < 0)
				first = cr;
			*mixed |= cr != first;
		}
	return first != 0;
}

// What text mode gives for the file, and writes back for it.
static long textmode(const unsigned char *s, long n, unsigned char *out, int crlf)
{
	long o = 0;
	for (long i = 0; i < n && s[i] != 0x1A; i++) {
		if (s[i] == '\r')
			continue;
		if (s[i] == '\n' && crlf)
			out[o++] = '\r';
		out[o++] = s[i];
	}
	return o;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setenv("WENJU_VIDEO", "none", 1);
	fuzzdir();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	static const char *const encodings[] = {0, "gb", "utf-8", 0};
	if (size < 1 || size > TEXTCAP)
		return 0;
	int flags = data[0], form = flags & 3;
	const char *enc = encodings[flags >> 2 & 3];
	long n = (long)size - 1;
	if (form)
		n = gbutf8(data + 1, n, doc, DOCCAP, true, form >= 2, form == 3);
	else
		memcpy(doc, data + 1, n);
	putfile("DOC.TXT", doc, n);
	if (enc)
		setenv("WENJU_ENCODING", enc, 1);
	else
		unsetenv("WENJU_ENCODING");

	int wide = 0, utf8 = isutf8(doc, n, &wide);
	int asutf8 = enc ? enc[0] == 'u' && utf8 : utf8 && wide;
	textinit();
	if (loaddoc("DOC.TXT") < 0) {
		if (getfile("DOC.TXT", back, DOCCAP) != n || memcmp(back, doc, n) != 0)
			fuzzfail("a refused document was changed");
		return 0;
	}
	if (enc && enc[0] == 'u' && !utf8)
		fuzzfail("not UTF-8, yet loaded with WENJU_ENCODING=utf-8");
	// UTF-8 that is GB text as well may open as either, the likelier;
	// as GB text only when it is that, and never after a byte-order mark.
	if (!enc && asutf8 && !docencoding()) {
		if (!isgb(doc, n) || (n >= 3 && memcmp(doc, "\xEF\xBB\xBF", 3) == 0))
			fuzzfail("UTF-8 that is not GB text taken for it");
		asutf8 = 0;
	}
	if ((docencoding() != 0) != asutf8)
		fuzzfail("taken for %s", asutf8 ? "GB text" : "UTF-8");
	long len = (long)(textend - textstart);
	int mixed = 0, crlf = gbcrlf(doc, n, &mixed);
	if (!asutf8) {
		long k = textmode(doc, n, want, 0);
		if (k != len || memcmp(want, textstart, k) != 0)
			fuzzfail("GB text not loaded as text mode reads it");
		if ((docnote() != 0) != mixed)
			fuzzfail("mixed line ends of GB text %s", mixed ? "not noticed" : "noticed where there are none");
	}
	// The edit: an x and a character GB 2312 lacks at the start, which a
	// GB document cannot hold.
	const char *put = "";
	if (flags & 16) {
		unsigned gb = textcode(0x2A6D6);
		unsigned char b[3] = {'x', (unsigned char)(gb >> 8), (unsigned char)gb};
		textpos p = {1, 0, textstart};
		if (insertbytes(&p, b, gb ? 3 : 1) == 0)
			put = gb ? "x\xF0\xAA\x9B\x96" : "x";
		if (gb && !asutf8)
			fuzzfail("a GB document took a character GB 2312 lacks");
		len = (long)(textend - textstart);
	}
	if (len == 0)
		return 0;	// an empty text is never saved
	if (savedoc("DOC.TXT") < 0)
		fuzzfail("the save failed: %s", savewhy());
	long got = getfile("DOC.TXT", back, DOCCAP);
	long np = (long)strlen(put);
	if (!asutf8) {
		long k = textmode(doc, n, want, crlf);
		if (got != np + k || memcmp(back, put, np) != 0 || memcmp(back + np, want, k) != 0)
			fuzzfail("GB text not saved with its line ends (%s)", crlf ? "CR LF" : "LF");
		return 0;
	}
	if (!docnote()) {
		long bom = n >= 3 && !memcmp(doc, "\xEF\xBB\xBF", 3) ? 3 : 0;
		if (got != n + np || memcmp(back, doc, bom) != 0 || memcmp(back + bom, put, np) != 0 ||
		    memcmp(back + bom + np, doc + bom, n - bom) != 0)
			fuzzfail("a UTF-8 document saved to other bytes than it held with the edit (%ld, not %ld)", got, n + np);
		return 0;
	}
	// Mixed line ends: saved as the first, after which the bytes stay.
	memcpy(want, textstart, len);
	textinit();
	// (The codes of its own are given again in the order of the text.)
	if (loaddoc("DOC.TXT") < 0 || docnote() || textend - textstart != len ||
	    (!*put && memcmp(textstart, want, len) != 0))
		fuzzfail("mixed line ends saved to a text that does not load back the same");
	if (savedoc("DOC.TXT") < 0 || getfile("DOC.TXT", doc, DOCCAP) != got || memcmp(doc, back, got) != 0)
		fuzzfail("mixed line ends saved once do not stay");
	return 0;
}
