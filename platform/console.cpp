// console.cpp - console output and, for now, keys from the standard input.
#include "platform/console.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

void cputs(const char *s)
{
	fwrite(s, 1, strlen(s), stderr);
	fflush(stderr);
}

int kbhit(void)
{
	return 0;
}

int getch(void)
{
	unsigned char c;
	return read(0, &c, 1) == 1 ? c : 27;
}
