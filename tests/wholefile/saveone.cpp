// saveone NAME TEXT: saves TEXT to NAME as the editor's Save does (text
// mode, the spare folders of a failed in-place write as the editor has
// them).  0, or 1 with the reason on standard error.
#include "dos/dossave.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
	if (argc != 3) {
		fputs("usage: saveone NAME TEXT\n", stderr);
		return 2;
	}
	const char *spare[] = {getenv("HOME") ? getenv("HOME") : "", "/tmp", 0};
	char why[4700];
	if (dsave(argv[1], 0, (const unsigned char *)argv[2], (long)strlen(argv[2]), spare, why, sizeof why) == 0)
		return 0;
	fprintf(stderr, "%s\n", why);
	return 1;
}
