// print.cpp - the document on paper as bitmap graphics.
//
// There is no page image and no printer font: the text area is the
// rasteriser.  The document is drawn one screenful at a time with the
// editor's own drawing, and each text row is read back pixel row by pixel
// row and sent as 24 dot rows, 8 blank ones for the gap where the underline lies
// and the row's 16 pixel rows, one dot per pixel.
#include "commands/commands.h"
#include "dos/console.h"
#include "lpt/lpt.h"
#include "screen/graph.h"

#include <stdint.h>
#include <string.h>

enum { ANSWERCAP = 199, ECHOCAP = 24, PINS = 8 };

// Sent once at the start of each job.  HP: reset, portrait, raster
// graphics at 150 dots per inch from the left edge.  Epson: a line spacing
// of 24/216 inch, one pass of the 8 pins, and a carriage return.
const char hpinit[] = "\033E\033&l0O\033*t150R\033*r0A";
const char epsoninit[] = "\0333\030\r";

static const char prompt[] = "line/page (26): ";
static char answer[ANSWERCAP + 1];	// storage of its own: the clipboard stays as it was
static char fit[160];			// why the last job's pages do not fit its sheet, or ""

// Shows the prompt and the end of what has been typed, as much as fits in
// the 40 characters of the status line that showstatus clears.
static void echo(int len)
{
	char line[sizeof prompt + ECHOCAP];
	int from = len > ECHOCAP ? len - ECHOCAP : 0;
	memcpy(line, prompt, sizeof prompt - 1);
	memcpy(line + sizeof prompt - 1, answer + from, len - from);
	line[sizeof prompt - 1 + len - from] = 0;
	showstatus(line);
}

// One line from the keyboard, as the console's line input reads it: Enter
// ends it, Backspace takes back a character, Escape starts it again,
// characters past the 199th are dropped, and Ctrl-Z (end of file) ends it
// at once as an empty answer.
static void readanswer(void)
{
	int len = 0;
	for (;;) {
		int c = getch();
		if (c == K_ENTER || c == '\n')
			break;
		if (c == K_CTRLZ) {
			len = 0;
			break;
		}
		if (c == 0) {
			getch();	// an extended key: no character
			continue;
		}
		if (c == K_BACKSPACE) {
			if (len == 0)
				continue;
			len--;
		} else if (c == K_ESCAPE)
			len = 0;
		else if (len < ANSWERCAP)
			answer[len++] = (char)c;
		else
			continue;
		answer[len] = 0;
		echo(len);
	}
	answer[len] = 0;
}

// Leading blanks, an optional sign, then digits.  Only 1 to 32,767 rows a
// page make sense; anything else (zero, a negative number, one too large
// for 16 bits, no number at all) is 0, which gives the default.
static short decimal(const char *s)
{
	while (*s == ' ' || *s == '\t')
		s++;
	int neg = 0;
	if (*s == '-' || *s == '+')
		neg = *s++ == '-';
	long v = 0;
	while (*s >= '0' && *s <= '9') {
		if (v <= 32767)
			v = v * 10 + (*s - '0');
		s++;
	}
	return neg || v > 32767 ? 0 : (short)v;
}

static void printstr(const char *s)
{
	lptwrite(s, (int)strlen(s));
}

// Eight pixels of a row read back, px[0] first: bit 0 of byte k is 1 where
// px[k] is ink (not colour 0), every other bit 0.
static inline uint64_t inked(const unsigned char *px)
{
	uint64_t v;
	memcpy(&v, px, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	v = __builtin_bswap64(v);
#endif
	v |= v >> 4;	// bits 0-3 of each byte gather its bits; the high
	v |= v >> 2;	// bits take some of the next byte's, and are dropped
	v |= v >> 1;
	return v & 0x0101010101010101u;
}

// The same eight pixels as one byte, px[0] in the top bit: the multiplier
// moves bit 0 of byte k to bit 63 - k, each product to a bit of its own.
static inline unsigned char packed(const unsigned char *px)
{
	return (unsigned char)((inked(px) * 0x8040201008040201u) >> 56);
}

int printdoc(const char *init, rowproc row, char *why, int whylen)
{
	showstatus(prompt);
	readanswer();
	showstatus(0);
	short n = decimal(answer);
	if (n == 0)
		n = 26;

	cursor.ptr = textstart;
	cursor.col = 1;
	lptprivate(docprivate());	// a new spool is no less private than the document
	lpttitle(docname);
	lptbegin();
	// A page longer than the sheet is told before anything is sent; the
	// bytes are the same whatever the sheet.
	if (lptfit(strcmp(init, epsoninit) == 0, n, fit, sizeof fit))
		showstatus(fit);
	printstr(init);
	short k = 0;	// rows on the current page
	int pages = 1;	// each ends with a form feed, the last one too
	while (cursor.ptr < textend) {
		cursor.row = 0;
		textpos top = cursor;
		drawfrom(&cursor);
		// The rows of the last screenful under the end of the text go out
		// as blank rows while they fill the last page, and no further: a
		// sheet with nothing on it is not begun.
		short last = rowcount - 1;
		if (cursor.ptr >= textend)
			for (last = 0; top.ptr < textend && top.row < rowcount; movenext(&top))
				last = top.row;
		for (short r = 0; r < rowcount; r++) {
			if (k >= n) {
				if (r > last)
					break;	// the last screenful: nothing more goes out
				lptputc(0x0c);
				lptbreak();
				k = 0;
				pages++;
			}
			row((short)(BAND_TEXT + ROWBANDS * r));
			k++;
		}
	}
	lptputc(0x0c);
	lptbreak();
	return lptend(why, whylen) < 0 ? -1 : pages;
}

const char *printfit(void)
{
	return fit;
}

// PCL raster rows at 150 dots per inch: eight empty rows, then 80 bytes a
// pixel row, leftmost pixel in the top bit.
void hprow(short band)
{
	int y = BAND * band;
	for (int i = 0; i < ROWH - CELLH; i++)
		printstr("\033*b0W");
	unsigned char px[SCREENW], out[SCREENW / 8];
	for (int r = 0; r < CELLH; r++) {
		printstr("\033*b80W");
		getrow(y + r, px);
		for (int x = 0; x < SCREENW; x += 8)
			out[x / 8] = packed(px + x);
		lptwrite(out, sizeof out);
	}
}

// ESC/P 8-dot double-density bit image: a line feed for the gap, then two
// passes of 640 columns, top pixel on the top pin.  The line spacing of 24
// set at the start of the job makes each line feed one pass high.
void epsonrow(short band)
{
	int y = BAND * band;
	unsigned char px[PINS][SCREENW];
	lptputc(0x0a);
	for (int top = y; top < y + CELLH; top += PINS) {
		for (int r = 0; r < PINS; r++)
			getrow(top + r, px[r]);
		printstr("         ");	// nine characters of left margin
		lptputc(0x1b);
		lptputc('L');
		lptputc(0x80);
		lptputc(0x02);		// 0x80 + 2 * 256 = 640 columns
		// Eight columns at a time: pin r's ink for each of them, at bit
		// 7 - r of the column's byte.
		unsigned char out[SCREENW];
		for (int x = 0; x < SCREENW; x += 8) {
			uint64_t cols = 0;
			for (int r = 0; r < PINS; r++)
				cols |= inked(px[r] + x) << (PINS - 1 - r);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
			cols = __builtin_bswap64(cols);
#endif
			memcpy(out + x, &cols, 8);
		}
		lptwrite(out, sizeof out);
		lptputc(0x0d);
		lptputc(0x0a);
	}
}
