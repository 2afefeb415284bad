// beyond - a UTF-8 text for the benchmark of opening one: lines of 30
// Chinese characters, exactly 45,055 bytes, every tenth character one of n
// different characters that GB 2312 lacks (GBK's first n, in turn), or
// none when n is 0.
//
//   beyond N OUT
#include "gb/codes.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: beyond N OUT\n");
		return 2;
	}
	int n = atoi(argv[1]);
	static unsigned beyond[OWNCODES];
	int have = 0;
	for (int lead = 0x81; lead <= 0xFE && have < n && have < OWNCODES; lead++)
		for (int trail = 0x40; trail <= 0xFE && have < n && have < OWNCODES; trail++)
			if (unsigned u = gbktouni((unsigned char)lead, (unsigned char)trail))
				beyond[have++] = u;
	if (have < n) {
		fprintf(stderr, "beyond: only %d such characters\n", have);
		return 1;
	}
	enum { SIZE = 45055 };
	static char text[SIZE + 8];
	long o = 0;
	int gb = 0, k = 0;
	for (long c = 0; o + 4 + 1 < SIZE; c++) {
		unsigned u;
		if (n && c % 10 == 9)
			u = beyond[k++ % n];
		else {
			// The hanzi of GB 2312 from 啊 on, in turn.
			do {
				u = gbtouni((unsigned char)(0xB0 + gb / 94 % 40), (unsigned char)(0xA1 + gb % 94));
				gb++;
			} while (!u);
		}
		o += utf8put(u, text + o);
		if (c % 30 == 29)
			text[o++] = '\n';
	}
	while (o < SIZE - 1)
		text[o++] = 'x';
	text[o++] = '\n';
	FILE *f = fopen(argv[2], "wb");
	if (!f || fwrite(text, 1, o, f) != (size_t)o || fclose(f) != 0) {
		perror(argv[2]);
		return 1;
	}
	return 0;
}
