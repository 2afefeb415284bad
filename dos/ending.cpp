// ending.cpp - the signals that end the editor from outside, held until
// the editor has kept its text.
#include "dos/ending.h"
#include "words/words.h"

#include "endpoll.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static endproc atend;
static volatile sig_atomic_t caught;	// the first signal that came, 0 if none
static const int sigs[] = {SIGHUP, SIGTERM, SIGINT};

static void catcher(int sig)
{
	if (!caught)
		caught = sig;
}

static void sigset3(sigset_t *set)
{
	sigemptyset(set);
	for (int s : sigs)
		sigaddset(set, s);
}

void onend(endproc p)
{
	atend = p;
	struct sigaction sa;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = catcher;
	sigset3(&sa.sa_mask);
	// No SA_RESTART: a read of the standard input that waits for a key is
	// interrupted, so that the signal is seen at once.
	for (int s : sigs) {
		struct sigaction old;
		if (sigaction(s, 0, &old) == 0 && old.sa_handler == SIG_IGN)
			continue;
		sigaction(s, &sa, 0);
	}
}

void endnow(const char *cause)
{
	static int ran;	// the procedure has run: it runs once
	sigset_t set;
	sigset3(&set);
	sigprocmask(SIG_BLOCK, &set, 0);
	if (ran)
		return;
	ran = 1;
	if (atend)
		atend(cause);
}

int endcaught(void)
{
	return caught != 0;
}

void endpoll(void)
{
	int sig = caught;
	if (!sig)
		return;
	char cause[40];
	snprintf(cause, sizeof cause, _("ended by %s"),
		sig == SIGHUP ? "SIGHUP" : sig == SIGTERM ? "SIGTERM" : "SIGINT");
	endnow(cause);
	// The signal's own end, as if it had never been caught: the signals
	// are still held, so the one raised waits until they are let go.
	for (int s : sigs)
		signal(s, SIG_DFL);
	raise(sig);
	sigset_t set;
	sigset3(&set);
	sigprocmask(SIG_UNBLOCK, &set, 0);
	_exit(128 + sig);	// not reached
}

int endwait(struct pollfd *p, int n, int ms)
{
	sigset_t three, was;
	sigset3(&three);
	sigprocmask(SIG_BLOCK, &three, &was);
	int r = 0;
	if (!caught) {
		struct timespec t = {ms / 1000, ms % 1000 * 1000000L};
		r = ppoll(p, n, ms < 0 ? 0 : &t, &was);
	}
	sigprocmask(SIG_SETMASK, &was, 0);
	return r;
}
