// port.cpp - the first parallel port, as a buffered byte sink.
//
// The editor hands over one byte a call, some 30,000 calls a text row, so a
// byte only goes into a fixed buffer; the buffer goes out in large writes as
// it fills and when the job ends.  The sink is opened at the first write, so
// a job that is begun but sends nothing touches nothing.  Once the sink has
// failed, the rest of the job is dropped and the failure is kept for lptend,
// which is the one place that can tell the user.
//
// The sink is a file, a device, or a print command ("|lp -d office -o raw")
// whose standard input takes the job as it goes; or a PDF of the job's
// pages, made page by page as the editor ends each (lptbreak), for the print
// service or for a PDF file.  No sink may hang the editor: it is opened and
// written without blocking, and the job fails when the sink has taken no
// byte for the time-out (WENJU_PRINTER_TIMEOUT seconds, 30 by default).  A
// job that fails part way into a regular file cuts the file back to its
// length before the job, so that a spool holds whole jobs only.  A signal
// that ends the editor is looked for wherever the job waits, and ends the
// job there as a failure does.
#include "lpt/lpt.h"
#include "job.h"

#include "words/why.h"
#include "endpoll.h"
#include "print/paper.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

int lptto;

static unsigned char lptbuf[LPTBUF];
static int lptlen;		// bytes waiting in lptbuf
int lptfd = -1;
char lptfail[FAILCAP];
int lptbroken;
char lptname[4096];
char lpttitlebuf[256] = "document";
long lptwait;
mode_t lptnew = 0666;

// A PDF sink: the page in hand as printer bytes, and the document being
// made (its bytes go to the print service's connection or to the PDF file).
static unsigned char *pagebuf;
static size_t pagelen, pagecap;
static pdfdoc lptpdf;
static int pdfopened;
static int lptpages;		// pages in the PDF of the last job
const char *lptmedia;		// the print service's default media for the job, or 0
static int lptsheet;		// the job's paper, once known; -1 before

const char *lptsink(void)
{
	const char *name = getenv("WENJU_PRINTER");
	return name && *name ? name : "LPT1.PRN";
}

long long jobnow(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void jobnap(long ms)
{
	struct timespec t = {ms / 1000, ms % 1000 * 1000000L};
	nanosleep(&t, 0);
}

void jobfail(const char *fmt, ...)
{
	if (lptfail[0])
		return;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(lptfail, sizeof lptfail, fmt, ap);
	va_end(ap);
}

// Seconds, with a fraction if need be, from a tenth of a second to a day.
static int readwait(void)
{
	const char *s = getenv("WENJU_PRINTER_TIMEOUT");
	lptwait = 30000;
	if (!s || !*s)
		return 0;
	char *e;
	double v = strtod(s, &e);
	if (*e || !(v >= 0.1 && v <= 86400)) {
		jobfail("WENJU_PRINTER_TIMEOUT is not a number of seconds from 0.1 to 86400: %s", s);
		return -1;
	}
	lptwait = (long)(v * 1000 + 0.5);
	return 0;
}

// The paper the job's pages stand on: the print service's default media,
// WENJU_PAPER, the locale's.
static int jobpaper(void)
{
	char why[FAILCAP];
	if (lptsheet < 0 && (lptsheet = paperchoose(lptmedia, why, sizeof why)) < 0)
		jobfail("%s", why);
	return lptsheet;
}

int startpdf(pdfwritefn to)
{
	char why[FAILCAP];
	if (jobpaper() < 0)
		return -1;
	// A page longer than the sheet goes on onto the next sheet: the PDF
	// loses no row of it.
	if (pdfopen(&lptpdf, lptsheet, PDFGOON, to, 0, "editor", why, sizeof why) < 0) {
		jobfail("%s", why);
		return -1;
	}
	pdfopened = 1;
	return 0;
}

static int ispdfname(const char *name)
{
	size_t n = strlen(name);
	return n > 4 && strcasecmp(name + n - 4, ".pdf") == 0;
}

static void sinkopen(void)
{
	const char *set = getenv("WENJU_PRINTER");
	const char *name = lptsink();
	snprintf(lptname, sizeof lptname, "%s", name);
	if (readwait() < 0)
		return;
	if (!set || !*set) {
		if (cupsopen(0, 1) == 0)
			return;
		snprintf(lptname, sizeof lptname, "%s", name);
	}
	if (!strcmp(name, "cups") || !strncmp(name, "cups:", 5)) {
		lptto = SCUPS;
		cupsopen(name[4] ? name + 5 : 0, 0);
	} else if (name[0] == '|') {
		lptto = SCMD;
		cmdopen(name + 1);
	} else if (ispdfname(name))
		pdffileopen();
	else {
		lptto = SFILE;
		fileopen(name);
	}
}

// Writes until the sink has taken everything, waiting for it while it takes
// bytes within the time-out.
static void put(const unsigned char *p, int len)
{
	long long deadline = jobnow() + lptwait;
	int ready = 0;	// the sink said it would take bytes
	while (len > 0) {
		ssize_t n = write(lptfd, p, len);
		if (n > 0) {
			p += n;
			len -= (int)n;
			deadline = jobnow() + lptwait;
			ready = 0;
			continue;
		}
		if (n < 0 && errno == EINTR) {
			if (endcaught())
				jobstop();
			continue;
		}
		if (n < 0 && errno == EAGAIN) {
			if (ready)
				jobnap(5);	// a device that says it is ready and is not
			ready = cmdwait(lptfd, deadline);
			if (ready)
				continue;
			jobfail("timed out");
			if (cmdrunning())
				cmdend(1);
			return;
		}
		int e = n < 0 ? errno : EIO;
		jobfail("%s", strerror(e));
		lptbroken = e == EPIPE;
		if (cmdrunning())
			cmdend(0);
		return;
	}
}

// A PDF sink keeps the page in hand as printer bytes until it ends.
static void keep(const unsigned char *p, size_t n)
{
	if (pagelen + n > pagecap) {
		size_t cap = pagecap ? pagecap : (size_t)LPTBUF;
		while (cap < pagelen + n)
			cap *= 2;
		unsigned char *b = (unsigned char *)realloc(pagebuf, cap);
		if (!b) {
			jobfail("%s", strerror(ENOMEM));
			return;
		}
		pagebuf = b;
		pagecap = cap;
	}
	memcpy(pagebuf + pagelen, p, n);
	pagelen += n;
}

static void flush(void)
{
	if (endcaught())
		jobstop();
	if (lptlen == 0 || lptfail[0])
		goto done;
	if (lptto == SNONE)
		sinkopen();
	if (lptfail[0])
		goto done;
	if (lptto == SPDF || lptto == SCUPS)
		keep(lptbuf, lptlen);
	else if (lptfd >= 0) {
		// A pipe whose reader has gone would raise SIGPIPE and end the
		// editor with the document unsaved; the write's EPIPE is enough.
		struct sigaction ign, old;
		memset(&ign, 0, sizeof ign);
		ign.sa_handler = SIG_IGN;
		sigaction(SIGPIPE, &ign, &old);
		put(lptbuf, lptlen);
		sigaction(SIGPIPE, &old, 0);
	}
done:
	lptlen = 0;
}

// The page in hand goes into the PDF.
static void feedpage(void)
{
	if (pagelen && !lptfail[0] && pdfopened) {
		char why[FAILCAP];
		if (pdffeed(&lptpdf, pagebuf, pagelen, why, sizeof why) < 0)
			jobfail("%s", why);
	}
	pagelen = 0;
}

void lptbreak(void)
{
	flush();
	if (lptto == SPDF || lptto == SCUPS)
		feedpage();
}

void lptprivate(int yes)
{
	lptnew = yes ? 0600 : 0666;
}

void lpttitle(const char *name)
{
	snprintf(lpttitlebuf, sizeof lpttitlebuf, "%s", name && *name ? name : "document");
}

// Everything the job holds is given up or put in place; stop ends a print
// command at once rather than letting it finish.
static void finish(int stop)
{
	flush();
	if (lptto == SPDF || lptto == SCUPS) {
		feedpage();
		if (pdfopened) {
			char why[FAILCAP];
			lptpages = pdfclose(&lptpdf, !lptfail[0], why, sizeof why);
			pdfopened = 0;
			if (lptpages < 0)
				jobfail("%s", why);
		}
		if (lptto == SCUPS)
			cupsdone(!lptfail[0]);
		if (lptto == SPDF && pdftmp >= 0 && !lptfail[0])
			pdffileput(1);
	}
	if (cmdrunning())
		cmdend(stop);
	fileclose();
	pdffileput(0);
	cupsdrop();
	free(pagebuf);
	pagebuf = 0;
	pagelen = pagecap = 0;
	cmdpasson();
}

// A signal has come: the job ends as a failed one, at once, and then the
// editor as the signal asks.
void jobstop(void)
{
	static int stopping;
	if (stopping++)
		return;
	jobfail("interrupted");
	lptlen = 0;
	finish(1);
	endpoll();
}

void lptbegin(void)
{
	if (cmdrunning())
		cmdend(1);
	if (lptfd >= 0)
		close(lptfd);
	lptfd = -1;
	lptto = SNONE;
	lptlen = 0;
	lptfail[0] = 0;
	lptbroken = 0;
	lptname[0] = 0;
	lptmedia = 0;
	lptsheet = -1;
	filebegin();
	cmdbegin();
	cupsbegin();
	lptpages = -1;
}

int lptfit(int epson, int rows, char *msg, int msglen)
{
	setwhy(msg, msglen, "%s", "");
	if (lptto == SNONE && !lptfail[0])
		sinkopen();
	if (lptfail[0] || jobpaper() < 0)
		return 0;
	int fit = prnfit(epson ? PRNEPSON : PRNHP, lptsheet);
	if (rows <= fit)
		return 0;
	const char *paper = prnpapername(lptsheet);
	if (lptto == SPDF || lptto == SCUPS)
		setwhy(msg, msglen, "%d rows a page do not fit a%s %s sheet: %d do; each page goes on over %d sheets",
			rows, lptsheet == PRNA4 ? "n" : "", paper, fit, (rows + fit - 1) / fit);
	else
		setwhy(msg, msglen, "%d rows a page do not fit a%s %s sheet: %d do; the printer may cut the rest",
			rows, lptsheet == PRNA4 ? "n" : "", paper, fit);
	return 1;
}

void lptputc(int c)
{
	if (lptlen == LPTBUF)
		flush();
	lptbuf[lptlen++] = (unsigned char)c;
}

void lptwrite(const void *bytes, int n)
{
	const unsigned char *b = (const unsigned char *)bytes;
	while (n > 0) {
		if (lptlen == LPTBUF)
			flush();
		int k = LPTBUF - lptlen < n ? LPTBUF - lptlen : n;
		memcpy(lptbuf + lptlen, b, k);
		lptlen += k;
		b += k;
		n -= k;
	}
}

int lptend(char *why, int whylen)
{
	finish(0);
	setwhy(why, whylen, "%s", "");
	if (!lptfail[0])
		return 0;
	setwhy(why, whylen, "printer not reached: %s: %s", lptname[0] ? lptname : lptsink(), lptfail);
	lptfail[0] = 0;
	return -1;
}

void lptreport(int pages, char *msg, int msglen)
{
	if (lptpages >= 0)
		pages = lptpages;	// the pages the PDF holds
	const char *to = lptname[0] ? lptname : lptsink();
	const char *unit = pages == 1 ? "page" : "pages";
	// The service holds the job: whether it is printed is the printer's
	// affair, and only what the service says of the printer is known.
	if (lptto == SCUPS)
		setwhy(msg, msglen, "sent %d %s to %s (job %d)%s%s", pages, unit, to, cupsjobid(),
			cupsnote()[0] ? "; " : "", cupsnote());
	else
		setwhy(msg, msglen, "printed %d %s to %s", pages, unit, to);
}
