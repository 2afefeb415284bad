// input.cpp - the wait between polls (see input.h) and the choice of the
// source of input.
#include "input.h"
#include "endpoll.h"
#include "words/words.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include "dos/console.h"

int insource = SRCSTDIN;
int inclose;
const char *inpaste;
const inwindow *inwin;

static int ready;
static stopproc stopper;

void onstop(stopproc p)
{
	stopper = p;
}

void stop(const char *msg, int status)
{
	if (stopper)
		stopper(msg, status);
	abort();
}

// Counts arrivals; a poll that finds the count where the previous poll
// left it waits.
static unsigned long seq, lastpoll = ~0UL;

int inputstart(void)
{
	if (ready)
		return 0;
	ready = 1;
	const char *s = getenv("WENJU_SCRIPT");
	if (s && *s) {
		if (scriptload(s) < 0)
			return -1;
		insource = SRCSCRIPT;
	}
	return 0;
}

void inputinit(void)
{
	if (inputstart() < 0)
		stop("", 2);	// what is wrong with the script has been said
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
		if (inwin)
			inwin->wait(1);
		endpoll();
		return;
	}
	if (inwin)
		inwin->wait(0);	// a script may drive a window: present, keep it alive
	if (insource == SRCSCRIPT) {
		if (!scriptstep())
			stop(_("end of input script\n"), 2);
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
	if (n != 1)
		stop(_("end of input\n"), 2);
	kbput(c);
}

void inpump(void)
{
	inputinit();
	endpoll();
	if (inwin)
		inwin->wait(0);
}

// From the window, what came during a wait is new to every poll after it:
// the keyboard's poll does not wait again for what the mouse's wait
// brought (a close request, say), nor while clicks that came with earlier
// keys wait for the mouse's poll; the wait after those polls blocks.  A
// script's step or a byte of the standard input is taken by the poll that
// waited, as it always was.
void inidle(void)
{
	unsigned long was = seq;
	int window = insource == SRCWINDOW;
	if (seq == lastpoll && !(window && mousequeued()))
		inwait();
	lastpoll = window ? was : seq;
}
