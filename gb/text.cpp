// text.cpp - the characters of the open document (codes.h): the codes of
// its own that a UTF-8 document's characters beyond GB 2312 take, the form
// of the middle dot and the long dash it holds, and the GBK pairs of a GB
// document.
#include "gb/codes.h"

#include <iconv.h>
#include <string.h>

// The pair of look-alikes a character belongs to (0 the dot, 1 the dash),
// and GB 18030's form of each, which GB text goes out with.
static const unsigned newform[2] = {0x00B7, 0x2014};
static const unsigned short twincode[2] = {0xA1A4, 0xA1AA};

static int twinpair(unsigned u)
{
	return !twinof(u) ? -1 : u == 0x00B7 || u == 0x30FB ? 0 : 1;
}

static int utf8doc;		// the document is UTF-8: it has codes of its own
static unsigned form[2];	// what the codes of the dot and the dash stand for
static int formheld[2];		// as the document held them when it opened

// own[i]: the character of the document's code OWNLEAD + i / 94,
// GBFIRST + i % 94; found by character through ownhash (open addressing,
// index + 1, 0 empty).
enum { HASHSIZE = 2048 };
static_assert(HASHSIZE >= 2 * OWNCODES, "the table stays half empty");
static unsigned own[OWNCODES];
static unsigned short ownhash[HASHSIZE];
static int nown;

static unsigned hashof(unsigned u)
{
	return (u * 2654435761u) >> 21 & (HASHSIZE - 1);
}

void textreset(int utf8)
{
	utf8doc = utf8;
	form[0] = newform[0];
	form[1] = newform[1];
	formheld[0] = formheld[1] = 0;
	memset(ownhash, 0, sizeof ownhash);
	nown = 0;
}

void textheld(unsigned u)
{
	int p = twinpair(u);
	if (p >= 0 && !formheld[p]) {
		form[p] = u;
		formheld[p] = 1;
	}
}

int textowns(void)
{
	return nown;
}

static unsigned owncode(int i)
{
	return (unsigned)(OWNLEAD + i / GBROW) << 8 | (GBFIRST + i % GBROW);
}

unsigned textcode(unsigned u)
{
	if (u < 0x80)
		return 0;
	int p = twinpair(u);
	if (p >= 0 && (!utf8doc || u == form[p]))
		return twincode[p];
	unsigned gb = p >= 0 ? 0 : unitogb(u);
	if (gb || !utf8doc || u > 0x10FFFF)
		return gb;
	unsigned h = hashof(u);
	for (; ownhash[h]; h = (h + 1) & (HASHSIZE - 1))
		if (own[ownhash[h] - 1] == u)
			return owncode(ownhash[h] - 1);
	if (nown == OWNCODES)
		return 0;
	own[nown] = u;
	ownhash[h] = (unsigned short)++nown;
	return owncode(nown - 1);
}

unsigned textchar(unsigned char lead, unsigned char trail)
{
	if (utf8doc) {
		unsigned u = textdesk(lead, trail);
		if (u)
			return u;
		for (int p = 0; p < 2; p++)
			if ((lead << 8 | trail) == twincode[p])
				return form[p];
	}
	unsigned u = gbtouni(lead, trail);
	return u || utf8doc ? u : gbktouni(lead, trail);
}

// GBK's pairs outside GB 2312, made with iconv when first asked for: lead
// 0x81 to 0xFE, trail 0x40 to 0xFE.
enum { GBKLEADS = 0xFE - 0x81 + 1, GBKTRAILS = 0xFE - 0x40 + 1 };
static unsigned short gbk[GBKLEADS * GBKTRAILS];

static void makegbk(void)
{
	iconv_t cd = iconv_open("UTF-32BE", "GBK");
	if (cd == (iconv_t)-1)
		return;
	for (int lead = 0x81; lead <= 0xFE; lead++)
		for (int trail = 0x40; trail <= 0xFE; trail++) {
			if (trail == 0x7F || (lead >= GBFIRST && trail >= GBFIRST))
				continue;
			char in[2] = {(char)lead, (char)trail};
			unsigned char out[4];
			char *ip = in, *op = (char *)out;
			size_t il = 2, ol = sizeof out;
			if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || ol != 0) {
				iconv(cd, 0, 0, 0, 0);
				continue;
			}
			unsigned u = (unsigned)out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3];
			// The private use area stands for no character of its own.
			if (u >= 0x80 && u < 0x10000 && !(u >= 0xE000 && u < 0xF900))
				gbk[GBKTRAILS * (lead - 0x81) + trail - 0x40] = (unsigned short)u;
		}
	iconv_close(cd);
}

unsigned gbktouni(unsigned char lead, unsigned char trail)
{
	static int ready;
	if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE ||
	    (lead >= GBFIRST && trail >= GBFIRST))
		return 0;
	if (!ready) {
		ready = 1;
		makegbk();
	}
	return gbk[GBKTRAILS * (lead - 0x81) + trail - 0x40];
}

unsigned textdesk(unsigned char lead, unsigned char trail)
{
	if (!utf8doc)
		return gbktouni(lead, trail);
	if (lead < OWNLEAD || trail < GBFIRST || trail > GBLAST)
		return 0;
	int i = GBROW * (lead - OWNLEAD) + trail - GBFIRST;
	return i < nown ? own[i] : 0;
}
