// printer.cpp - the first parallel port, as a buffered byte sink.
//
// The editor hands over one byte a call, some 30,000 calls a text row, so a
// byte only goes into a fixed buffer; the buffer goes out in large writes as
// it fills and when the job ends.  The sink is opened at the first write, so
// a job that is begun but sends nothing touches nothing.  Once the sink has
// failed, the rest of the job is dropped and the failure is kept for prnend,
// which is the one place that can tell the user.
#include "platform/printer.h"

#include "platform/replace.h"
#include "platform/why.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { PRNBUF = 64 * 1024 };

static unsigned char prnbuf[PRNBUF];
static int prnlen;		// bytes waiting in prnbuf
static int prnfd = -1;		// the sink, once opened
static int prnerr;		// errno of the first failure of this job, 0 if none
static char prnname[256];	// the sink's name, for the message

const char *prnsink(void)
{
	const char *name = getenv("WENJU_PRINTER");
	return name && *name ? name : "LPT1.PRN";
}

// Nothing is ever truncated: a spool file grows job by job and is created
// when it is not there yet, and a device is written as it stands.  A
// missing device node is an error rather than a new file under /dev.
static void sinkopen(void)
{
	const char *name = prnsink();
	snprintf(prnname, sizeof prnname, "%s", name);
	int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
	if (strncmp(name, "/dev/", 5) != 0)
		flags |= O_CREAT;
	prnfd = open(name, flags, 0666);
	if (prnfd < 0)
		prnerr = errno;
}

static void flush(void)
{
	if (prnlen == 0 || prnerr)
		goto done;
	if (prnfd < 0)
		sinkopen();
	if (prnfd >= 0) {
		// A pipe whose reader has gone would raise SIGPIPE and end the
		// editor with the document unsaved; the write's EPIPE is enough.
		struct sigaction ign, old;
		memset(&ign, 0, sizeof ign);
		ign.sa_handler = SIG_IGN;
		sigaction(SIGPIPE, &ign, &old);
		if (writeall(prnfd, prnbuf, prnlen) < 0)
			prnerr = errno;
		sigaction(SIGPIPE, &old, 0);
	}
done:
	prnlen = 0;
}

void prnbegin(void)
{
	if (prnfd >= 0)
		close(prnfd);
	prnfd = -1;
	prnlen = 0;
	prnerr = 0;
	prnname[0] = 0;
}

void prnputc(int c)
{
	if (prnlen == PRNBUF)
		flush();
	prnbuf[prnlen++] = (unsigned char)c;
}

int prnend(char *why, int whylen)
{
	flush();
	if (prnfd >= 0) {
		if (close(prnfd) < 0 && !prnerr)
			prnerr = errno;
		prnfd = -1;
	}
	setwhy(why, whylen, "%s", "");
	if (!prnerr)
		return 0;
	setwhy(why, whylen, "printer not reached: %s: %s", prnname, strerror(prnerr));
	prnerr = 0;
	return -1;
}
