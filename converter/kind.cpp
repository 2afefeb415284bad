// kind.cpp - whether an input is a document of the older versions or a
// text that is none (kind.h).
//
// The three readings are held against one model of a Chinese text: how
// often a character of each class comes, spread evenly over the class.
// The figures are rough (level 1 of GB 2312 holds nearly all hanzi a text
// uses); what decides is that one reading gives a text of common
// characters and the others give rare ones, codes no character has, or
// bytes that are none.  ASCII is the same in every reading and counts
// nothing.
#include "converter/kind.h"

#include "converter/codes.h"

namespace {

// Natural logarithms of the chance of one character of each class.
enum cls { HANZI1, HANZI2, PUNCT, FULL, SYMBOL, IDEO, OTHER, NONE };
const double cost[] = {
	-8.45,		// level 1 of GB 2312: 80 % of the characters, over 3,755
	-13.8,		// level 2: 0.3 %, over 3,008
	-6.7,		// row 1, the punctuation: 12 %, over 94
	-7.4,		// row 3, full-width ASCII: 6 %, over 94
	-12.7,		// the other symbols of rows 2 to 9: 0.2 %, over 600
	-12.0,		// a hanzi GB 2312 lacks (UTF-8 only)
	-11.0,		// any other character beyond ASCII (UTF-8 only)
	-25.0		// a code no character has, or a byte that is none
};
// An old pair whose second byte's top bits differ from most of the
// document's: 1 in 100.  (Which bits a document has costs nothing, so
// that where the old reading and a text's are alike, the old one stands.)
const double offbits = -5.7;

// The codes GB 2312 assigns in rows 1 to 9, as runs of trail bytes; rows
// 16 to 87 hold hanzi in every place but the last five of row 55.
struct run {
	unsigned char row, first, last;
};
const run symbols[] = {
	{1, 0xA1, 0xFE}, {2, 0xB1, 0xE2}, {2, 0xE5, 0xEE}, {2, 0xF1, 0xFC}, {3, 0xA1, 0xFE},
	{4, 0xA1, 0xF3}, {5, 0xA1, 0xF6}, {6, 0xA1, 0xB8}, {6, 0xC1, 0xD8}, {7, 0xA1, 0xC1},
	{7, 0xD1, 0xF1}, {8, 0xA1, 0xBA}, {8, 0xC5, 0xE9}, {9, 0xA4, 0xEF},
};

// The class of GB code (row 1 to 94, trail byte).
cls gbclass(int row, int trail)
{
	if (trail < 0xA1 || trail > 0xFE)
		return NONE;
	if (row >= 16 && row <= 87)
		return row < 55 || (row == 55 && trail <= 0xF9) ? HANZI1 : row == 55 ? NONE : HANZI2;
	for (const run &r : symbols)
		if (r.row == row && trail >= r.first && trail <= r.last)
			return row == 1 ? PUNCT : row == 3 ? FULL : SYMBOL;
	return NONE;
}

// An old pair names glyph e of the font, which holds rows 9 on; the
// slots of rows 9 to 16 show the characters of rows 1 to 8 as well.
cls oldclass(int e)
{
	int row = 9 + e / GBROW, trail = TRAIL0 + e % GBROW;
	if (row > 87)
		return NONE;
	if (row <= 16) {
		cls c = gbclass(row - 8, trail);
		if (c != NONE)
			return c;
	}
	return gbclass(row, trail);
}

cls uniclass(unsigned u)
{
	if (u >= 0x4E00 && u <= 0x9FFF)
		return HANZI1;
	if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0x20000 && u <= 0x3FFFF))
		return IDEO;
	if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x2010 && u <= 0x2026) || u == 0xB7)
		return PUNCT;
	if (u >= 0xFF01 && u <= 0xFF5E)
		return FULL;
	return OTHER;
}

// The score of the old reading: pairs of a byte of 0x80 or more and the
// next that is not a CR, as the conversion reads them.
double oldscore(const unsigned char *s, long n, int whole)
{
	double sum = 0;
	long bits[4] = {0, 0, 0, 0}, pairs = 0;
	for (long i = 0; i < n; i++) {
		int c = s[i];
		if (c < 0x80)
			continue;
		long j = i + 1;
		while (j < n && s[j] == CR)
			j++;
		if (j >= n || s[j] == SUB) {
			if (whole)
				sum += cost[NONE];	// a pair cut off
			break;
		}
		int d = s[j];
		sum += cost[oldclass((d & 0x3F) << 7 | (c & 0x7F))];
		bits[d >> 6]++;
		pairs++;
		i = j;
	}
	long most = 0;
	for (long b : bits)
		most = b > most ? b : most;
	return sum + offbits * (double)(pairs - most);
}

// The score of the GB reading; *chars counts its characters beyond ASCII.
double gbscore(const unsigned char *s, long n, int whole, long *chars)
{
	double sum = 0;
	*chars = 0;
	for (long i = 0; i < n; i++) {
		int c = s[i];
		if (c < 0x80)
			continue;
		if (i + 1 >= n && !whole)
			break;
		int t = i + 1 < n ? s[i + 1] : 0;
		if (c >= 0xA1 && c <= 0xFE && t >= 0xA1 && t <= 0xFE) {
			sum += cost[gbclass(c - 0xA0, t)];
			(*chars)++;
			i++;
		} else
			sum += cost[NONE];
	}
	return sum;
}

// The character of UTF-8 at s (n bytes): its length, or 0 when the bytes
// stop inside it, or -1 when they are no character.
int utf8at(const unsigned char *s, long n, unsigned *u)
{
	unsigned c = s[0], lo = 0x80, hi = 0xBF;
	int len;
	if (c >= 0xC2 && c <= 0xDF)
		len = 2;
	else if (c >= 0xE0 && c <= 0xEF) {
		len = 3;
		lo = c == 0xE0 ? 0xA0 : lo;
		hi = c == 0xED ? 0x9F : hi;
	} else if (c >= 0xF0 && c <= 0xF4) {
		len = 4;
		lo = c == 0xF0 ? 0x90 : lo;
		hi = c == 0xF4 ? 0x8F : hi;
	} else
		return -1;
	*u = c & (0x7F >> len);
	for (int k = 1; k < len; k++) {
		if (k >= n)
			return 0;
		unsigned b = s[k];
		if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
			return -1;
		*u = *u << 6 | (b & 0x3F);
	}
	return len;
}

double utf8score(const unsigned char *s, long n, int whole, long *chars)
{
	double sum = 0;
	*chars = 0;
	for (long i = 0; i < n; i++) {
		if (s[i] < 0x80)
			continue;
		unsigned u = 0;
		int len = utf8at(s + i, n - i, &u);
		if (len == 0 && !whole)
			break;
		if (len <= 0) {
			sum += cost[NONE];
			continue;
		}
		// A byte-order mark says the text is UTF-8.
		if (!(i == 0 && u == 0xFEFF))
			sum += cost[uniclass(u)];
		(*chars)++;
		i += len - 1;
	}
	return sum;
}

}	// namespace

int inputkind(const unsigned char *s, long n, int whole)
{
	// The text ends at its first Ctrl-Z.
	for (long i = 0; i < n; i++)
		if (s[i] == SUB) {
			n = i;
			whole = 1;
			break;
		}
	long gbchars, utf8chars;
	double old = oldscore(s, n, whole), gb = gbscore(s, n, whole, &gbchars),
	       utf8 = utf8score(s, n, whole, &utf8chars);
	if (utf8chars && utf8 > old && utf8 >= gb)
		return K_UTF8;
	if (gbchars && gb > old)
		return K_GB;
	return K_OLD;
}
