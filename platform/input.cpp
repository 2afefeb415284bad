// input.cpp - the wait between polls (see input.h) and the choice of the
// source of input.
#include "platform/input.h"
#include "platform/ending.h"
#include "platform/window.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int insource = SRCSTDIN;

static int ready;

// Counts arrivals; a poll that finds the count where the previous poll
// left it waits.
static unsigned long seq, lastpoll = ~0UL;

void inputinit(void)
{
	if (ready)
		return;
	ready = 1;
	const char *s = getenv("WENJU_SCRIPT");
	if (s && *s) {
		scriptload(s);
		insource = SRCSCRIPT;
	}
}

void inputchanged(void)
{
	seq++;
}

// Every wait begins and ends with a look for a signal that ends the
// editor (ending.h): the text is whole whenever the editor waits.
void inwait(void)
{
	endpoll();
	if (insource == SRCWINDOW) {
		vwait(1);
		endpoll();
		return;
	}
	if (vwindowed())
		vwait(0);	// a script may drive a window: present, keep it alive
	if (insource == SRCSCRIPT) {
		if (!scriptstep()) {
			fputs("end of input script\n", stderr);
			exit(2);
		}
		return;
	}
	// One byte at a time, so that whatever else reads the standard input
	// finds the rest.
	unsigned char c;
	ssize_t n;
	do {
		n = read(0, &c, 1);
		endpoll();
	} while (n < 0 && errno == EINTR);
	if (n != 1) {
		fputs("end of input\n", stderr);
		exit(2);
	}
	kbput(c);
}

void inpump(void)
{
	inputinit();
	endpoll();
	if (vwindowed())
		vwait(0);
}

void inidle(void)
{
	if (seq == lastpoll)
		inwait();
	lastpoll = seq;
}

int utf8gb(const char *s, int n, int *len)
{
	static iconv_t cd = (iconv_t)-1;
	unsigned char c = (unsigned char)s[0];
	int k = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
	if (k > n)
		k = n;
	*len = k;
	if (c < 0x80 || k < 2)
		return 0;
	if (cd == (iconv_t)-1) {
		cd = iconv_open("GB2312", "UTF-8");
		if (cd == (iconv_t)-1)
			return 0;
	}
	char in[4], out[8];
	memcpy(in, s, k);
	char *ip = in, *op = out;
	size_t il = k, ol = sizeof out;
	iconv(cd, 0, 0, 0, 0);
	if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0 || op - out != 2)
		return 0;
	unsigned char lead = (unsigned char)out[0], trail = (unsigned char)out[1];
	if (lead < 0xA1 || trail < 0xA1)
		return 0;
	return lead | trail << 8;
}
