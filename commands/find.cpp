// find.cpp - Search, for one character forward from the cursor, and Jump,
// to a tenth of the text.
#include "commands/cmd.h"
#include "dos/console.h"

// Forward from the character after the cursor's, no wrap; a miss leaves
// the cursor where it was.  1 found, 0 not found, -1 when the prompt ended
// without a character to look for.
static int searchchar(void)
{
	showstatus("One char search: ");
	short k;
	do	// the character may be composed with the input method
		k = nextevent();
	while (k == EV_EDIT || k == EV_LOST);
	showstatus(0);

	textpos p = cursor;
	if (k < 0) {
		unsigned char lead = (unsigned char)(k & 0xff);
		unsigned char trail = (unsigned char)((k >> 8) & 0xff);
		for (;;) {
			movenext(&p);
			if (p.ptr >= textend)
				return 0;
			if (p.ptr[0] == lead && p.ptr + 1 < textend && p.ptr[1] == trail)
				break;
		}
	} else if (k >= 32 && k <= 127) {
		for (;;) {
			movenext(&p);
			if (p.ptr >= textend)
				return 0;
			if (p.ptr[0] == k)
				break;
		}
	} else
		return -1;
	cursor = p;
	return 1;
}

short search(short)
{
	if (searchchar() == 0)
		notice("not found");
	return -1;
}

short jump(short)
{
	showstatus("Jump to percent (0-9):");
	int c = getch();
	if (c == 0)
		getch();	// an extended key's second code is part of the key
	// The digit is the key's code modulo that of '0': the digit keys (48
	// to 57) give 0 to 9.  Any other key gives a number from 0 to 47 just
	// the same, taken as tenths; one past the end leaves the cursor.
	int d = (c & 0xff) % '0';
	showstatus(0);

	long len = (long)(textend - textstart);
	long off = len * d / 10;
	if (off > len)
		return -1;
	unsigned char *target = textstart + off;
	if (target > cursor.ptr)
		while (cursor.ptr < target)
			movenext(&cursor);
	else
		while (cursor.ptr > target)
			moveprev(&cursor);
	return -1;
}
