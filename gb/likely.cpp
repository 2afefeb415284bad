// likely.cpp - the likelier reading of a text that is both GB text and
// UTF-8 (likely.h).
#include "gb/likely.h"

#include "gb/codes.h"
#include "gb/gb.h"

#include <string.h>

// Bits a character costs.  The order is what matters: a hanzi alone must
// cost less as GB text than the letter its two bytes make in UTF-8
// (LEVEL1 < BELOW3000, LEVEL2 < RARE), and any two ideographs in UTF-8
// less than the level-2 hanzi, the symbol or hanzi and the punctuation mark
// their six bytes make in GB (2 LEVEL2 < LEVEL2 + LEVEL1 + PUNCT).
enum {
	PUNCT = 8,	// the marks of row 1 up to 】, and ！（），．：；？ of row 3
	INWORD = 8,	// a Latin letter beside an ASCII one (café), a sign of Latin-1 beside a letter or digit (¥100)
	LEVEL1 = 12,	// the hanzi of rows 16 to 55
	SYMBOL = 14,	// the rest of rows 1 and 3
	BELOW3000 = 16,	// letters and signs below U+3000 that GB 2312 has, or Latin ones
	OTHERROW = 16,	// rows 2 and 4 to 9: numbers, kana, Greek, Cyrillic, pinyin, boxes
	RAREHAN = 18,	// an ideograph of the main block that GB 2312 lacks
	EXTA = 19,	// one of the first extension (U+3400 to U+4DBF), rarer still
	LEVEL2 = 19,	// the hanzi of rows 56 to 87
	SLOT = 20,	// a code that stands for the character of another row
	RARE = 24,	// any other character below U+10000
	ASTRAL = 36	// a character past U+FFFF: more than the two hanzi its four bytes make
};

static int gbcost(unsigned lead, unsigned trail)
{
	if (unitogb(gbtouni((unsigned char)lead, (unsigned char)trail)) != (lead << 8 | trail))
		return SLOT;
	int row = (int)lead - 0xA0;
	if (row >= 56)
		return LEVEL2;
	if (row >= 16)
		return LEVEL1;
	if ((row == 1 && trail <= 0xBF) || (row == 3 && strchr("\xA1\xA8\xA9\xAC\xAE\xBA\xBB\xBF", (int)trail)))
		return PUNCT;
	return row == 1 || row == 3 ? SYMBOL : OTHERROW;
}

static int isletter(int c)
{
	return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// u between the bytes before and after it (-1 at either end).
static int unicost(unsigned u, int before, int after)
{
	int latin = u >= 0xC0 && u <= 0x24F && u != 0xD7 && u != 0xF7;
	int sign = u >= 0xA1 && u <= 0xBF;
	if (u >= 0x10000)
		return ASTRAL;
	if (u < 0x3000) {
		int letter = isletter(before) || isletter(after);
		int digit = (before >= '0' && before <= '9') || (after >= '0' && after <= '9');
		if ((latin && letter) || (sign && (letter || digit)))
			return INWORD;
		return latin || unitogb(u) ? BELOW3000 : RARE;
	}
	unsigned gb = unitogb(u);
	if (gb)
		return gbcost(gb >> 8, gb & 0xFF);
	if (u >= 0x3400 && u <= 0x4DBF)
		return EXTA;
	if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF))
		return RAREHAN;
	return RARE;
}

// What the text costs as GB text, or -1 when it is not: a byte of 0x80 or
// more and the next one that is not a CR make a pair, which must be a
// character; after a Ctrl-Z only Ctrl-Z may come.
static long asgb(const unsigned char *s, long n)
{
	long cost = 0;
	for (long i = 0; i < n; i++) {
		if (s[i] == CTRLZ) {
			while (i < n && s[i] == CTRLZ)
				i++;
			return i == n ? cost : -1;
		}
		if (s[i] < 0x80)
			continue;
		long j = i + 1;
		while (j < n && s[j] == '\r')
			j++;
		if (j == n || !gbtouni(s[i], s[j]))
			return -1;
		cost += gbcost(s[i], s[j]);
		i = j;
	}
	return cost;
}

static long asutf8(const unsigned char *s, long n)
{
	long cost = 0;
	for (long i = 0; i < n;) {
		unsigned u = s[i];
		int k = u < 0x80 ? 1 : utf8get(s + i, n - i, &u);
		if (k <= 0)
			return -1;
		if (u >= 0x80)
			cost += unicost(u, i > 0 ? s[i - 1] : -1, i + k < n ? s[i + k] : -1);
		i += k;
	}
	return cost;
}

int gblikelier(const unsigned char *s, long n)
{
	if (n >= 3 && memcmp(s, "\xEF\xBB\xBF", 3) == 0)
		return 0;
	long gb = asgb(s, n);
	return gb >= 0 && gb < asutf8(s, n);
}
