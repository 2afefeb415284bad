// endpoll.h - the waits of the platform layer and the end of the program
// from outside (ending.h).  Inside the platform layer only: the keyboard's,
// the window's and the printer port's waits.
#pragma once

// poll(p, n, ms), but a signal that comes before the wait begins ends it
// as well as one that comes during it (0 is returned at once when one has
// come): a wait for ever misses none.
struct pollfd;
int endwait(struct pollfd *p, int n, int ms);

// The waits call endpoll, which ends the program now if a signal has come;
// endnow runs the procedure for another cause and returns, for the caller
// to end the program.
void endpoll(void);
void endnow(const char *cause);
// Whether a signal has come that endpoll will act on: a wait that must
// give up its work first (the printer's) asks, cleans up, then endpolls.
int endcaught(void);
