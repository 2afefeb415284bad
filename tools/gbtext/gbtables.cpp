// gbtables: writes the code tables that gbtext is built with, so that it
// starts without making them.  They are the editor's own (gb/codes.h,
// made with iconv), written out once at build time:
//
//   gbutf8[94 * (lead - 0xA1) + trail - 0xA1]: the UTF-8 of the character a
//       document's code stands for, its length first, or all 0 for none;
//   unigb[u]: the standard GB 2312 code of the character u of the Basic
//       Multilingual Plane, lead byte in the high 8 bits, or 0 when GB 2312
//       lacks it (both forms of the middle dot and of the long dash have
//       theirs).
//
// Nothing else goes into them, so that gbtext and the editor cannot
// disagree on a code.  No character beyond the Basic Multilingual Plane
// has a code: that is checked here, so that the table needs no more.
//
//   gbtables OUT
#include "gb/codes.h"
#include "gb/gb.h"

#include <stdio.h>

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: gbtables OUT\n");
		return 2;
	}
	if (!gbtouni(0xb0, 0xa1)) {
		fprintf(stderr, "gbtables: iconv cannot convert GB 2312 here\n");
		return 1;
	}
	for (unsigned u = 0x10000; u <= 0x10ffff; u++)
		if (unitogb(u)) {
			fprintf(stderr, "gbtables: U+%X has a GB code; the table ends at U+FFFF\n", u);
			return 1;
		}
	FILE *f = fopen(argv[1], "w");
	if (!f) {
		perror(argv[1]);
		return 1;
	}
	fprintf(f, "// Made by gbtables from the editor's code tables; not edited by hand.\n");
	fprintf(f, "static const unsigned char gbutf8[%d * %d][4] = {\n", GBROW, GBROW);
	for (int lead = GBFIRST; lead <= GBLAST; lead++)
		for (int trail = GBFIRST; trail <= GBLAST; trail++) {
			unsigned u = gbtouni((unsigned char)lead, (unsigned char)trail);
			char s[4] = {0, 0, 0, 0};
			int n = u ? utf8put(u, s) : 0;
			if (n > 3) {
				fprintf(stderr, "gbtables: %02X %02X is U+%X, beyond 3 bytes of UTF-8\n", lead, trail, u);
				return 1;
			}
			fprintf(f, "{%d,%d,%d,%d},%s", n, (unsigned char)s[0], (unsigned char)s[1],
			    (unsigned char)s[2], trail == GBLAST ? "\n" : "");
		}
	fprintf(f, "};\nstatic const unsigned short unigb[65536] = {\n");
	for (unsigned u = 0; u < 0x10000; u++)
		fprintf(f, "%u,%s", u < 0x80 ? 0 : unitogb(u), u % 16 == 15 ? "\n" : "");
	fprintf(f, "};\n");
	if (fclose(f) != 0) {
		perror(argv[1]);
		return 1;
	}
	return 0;
}
