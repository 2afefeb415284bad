// cups.cpp - the print service: the job goes to a destination as one PDF
// of its pages, made as it comes; no request may wait past the time-out.
#include "job.h"

#include "endpoll.h"
#include "libload/libload.h"

#include <cups/cups.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

static http_t *lpthttp;
static cups_dest_t *lptdest;
static int lptjob;		// the print service's number of the job, 0 before it has one
static volatile long long lptdeadline;	// when the print service's step in hand times out (read by cupstick)
static volatile sig_atomic_t cupstimedout;
static char lptnote[FAILCAP];	// why a job the service took is not being printed

int cupsjobid(void)
{
	return lptjob;
}

const char *cupsnote(void)
{
	return lptnote;
}

void cupsbegin(void)
{
	lptjob = 0;
	lptnote[0] = 0;
}

// libcups and the libraries it pulls in (TLS, DNS-SD, Kerberos) take some
// milliseconds to load, at every start-up, in runs that never print to the
// service, so the program is not linked with it: each call goes through a
// pointer of cx, which cupsload fills when a job first asks the service.
#define CUPSFUNCS(X) \
	X(cupsCancelJob2) \
	X(cupsCreateJob) \
	X(cupsDoRequest) \
	X(cupsEncryption) \
	X(cupsFinishDocument) \
	X(cupsFreeDests) \
	X(cupsGetNamedDest) \
	X(cupsGetOption) \
	X(cupsLastErrorString) \
	X(cupsServer) \
	X(cupsStartDocument) \
	X(cupsWriteRequestData) \
	X(httpAssembleURIf) \
	X(httpClose) \
	X(httpConnect2) \
	X(httpGetFd) \
	X(httpSetTimeout) \
	X(ippAddString) \
	X(ippAddStrings) \
	X(ippDelete) \
	X(ippFindAttribute) \
	X(ippGetCount) \
	X(ippGetInteger) \
	X(ippGetString) \
	X(ippNewRequest) \
	X(ippPort)

static struct {
#define CUPSPTR(f) decltype(&::f) f;
	CUPSFUNCS(CUPSPTR)
#undef CUPSPTR
} cx;

static int cupsload(char *why, int whylen)
{
	static void *lib;
	static const libsym syms[] = {
#define CUPSSYM(f) LIBSYM(cx, "", f)
		CUPSFUNCS(CUPSSYM)
#undef CUPSSYM
	};
	return libload(&lib, "libcups.so.2", syms, sizeof syms / sizeof *syms,
		"cannot load the print service's library: %s", "the print service's library lacks %s", why,
		whylen);
}

// The print service waits for its answers in steps of a quarter second; a
// step past the deadline, or a signal, gives the request up.  Not every
// wait of libcups asks (some wait a minute on their own), so while a
// request is under way a timer also looks four times a second, and past
// the deadline or after a signal cuts the connection under it: the
// request then fails at once.
static http_t *volatile cupsnow;	// the connection of the request under way, 0 between requests

static void cupstick(int)
{
	int e = errno;
	http_t *h = cupsnow;
	// The connection's socket as it is now: libcups may have connected
	// anew for the request.
	int fd = h ? cx.httpGetFd(h) : -1;
	if (fd >= 0 && (endcaught() || jobnow() >= lptdeadline)) {
		if (!endcaught())
			cupstimedout = 1;
		shutdown(fd, SHUT_RDWR);
	}
	errno = e;
}

// A request on h begins, with the time-out from now; or, with h 0, ends.
static void cupsstep(http_t *h)
{
	static struct sigaction old;
	static int ticking;
	lptdeadline = jobnow() + lptwait;
	cupsnow = h;
	if (h && !ticking) {
		struct sigaction sa;
		memset(&sa, 0, sizeof sa);
		sa.sa_handler = cupstick;
		sa.sa_flags = SA_RESTART;
		sigaction(SIGALRM, &sa, &old);
		struct itimerval t = {{0, 250000}, {0, 250000}};
		setitimer(ITIMER_REAL, &t, 0);
		ticking = 1;
	} else if (!h && ticking) {
		struct itimerval t = {{0, 0}, {0, 0}};
		setitimer(ITIMER_REAL, &t, 0);
		sigaction(SIGALRM, &old, 0);
		ticking = 0;
	}
}

static int cupswait(http_t *, void *)
{
	if (endcaught())
		return 0;
	if (jobnow() < lptdeadline)
		return 1;
	cupstimedout = 1;
	return 0;
}

static http_t *cupsconnect(void)
{
	cupsstep(0);
	lptdeadline = jobnow() + lptwait;
	int cancel = 0;
	http_t *h = cx.httpConnect2(cx.cupsServer(), cx.ippPort(), 0, AF_UNSPEC, cx.cupsEncryption(), 1, (int)lptwait, &cancel);
	if (h)
		cx.httpSetTimeout(h, 0.25, cupswait, 0);
	return h;
}

// The service's own words for what it refused last.
static void cupsfail(void)
{
	if (cupstimedout)
		jobfail("timed out");
	else
		jobfail("%s", cx.cupsLastErrorString() && *cx.cupsLastErrorString() ? cx.cupsLastErrorString() : "refused");
}

static int tocups(const unsigned char *data, unsigned len, void *)
{
	cupsstep(lpthttp);
	int ok = cx.cupsWriteRequestData(lpthttp, (const char *)data, len) == HTTP_STATUS_CONTINUE;
	cupsstep(0);
	if (ok)
		return 0;
	cupsfail();
	errno = EIO;
	return -1;
}

// The destination's address at the service, as it gave it, or made in
// made.
static const char *desturi(char *made, int len)
{
	const char *uri = cx.cupsGetOption("printer-uri-supported", lptdest->num_options, lptdest->options);
	if (!uri) {
		cx.httpAssembleURIf(HTTP_URI_CODING_ALL, made, len, "ipp", 0, "localhost", cx.ippPort(), "/printers/%s",
			lptdest->name);
		uri = made;
	}
	return uri;
}

// The destination's default media as the service names it
// ("iso_a4_210x297mm"), in media; 0 when it does not say.
static const char *cupsmedia(char *media, int len)
{
	ipp_t *req = cx.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
	char made[HTTP_MAX_URI];
	const char *uri = desturi(made, sizeof made);
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", 0, uri);
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 0, "media-default");
	cupsstep(lpthttp);
	ipp_t *res = cx.cupsDoRequest(lpthttp, req, "/");
	cupsstep(0);
	ipp_attribute_t *a = res ? cx.ippFindAttribute(res, "media-default", IPP_TAG_ZERO) : 0;
	const char *m = a ? cx.ippGetString(a, 0, 0) : 0;
	snprintf(media, len, "%s", m ? m : "");
	cx.ippDelete(res);
	return media[0] ? media : 0;
}

// The print service's destination name, or its default when name is 0.
// With dflt, a service that cannot be reached or has no default is no
// failure: the caller prints to LPT1.PRN instead (-1, nothing failed).
int cupsopen(const char *name, int dflt)
{
	char why[FAILCAP];
	if (cupsload(why, sizeof why) < 0) {
		if (!dflt)
			jobfail("%s", why);
		return -1;	// without the library, no print service
	}
	cupstimedout = 0;
	errno = 0;
	lpthttp = cupsconnect();
	if (!lpthttp) {
		if (!dflt)
			jobfail("the print service is not reachable: %s", strerror(errno ? errno : ECONNREFUSED));
		return -1;
	}
	char dest[256], *inst = 0;
	if (name) {
		snprintf(lptname, sizeof lptname, "%s", name);
		snprintf(dest, sizeof dest, "%s", name);
		inst = strchr(dest, '/');
		if (inst)
			*inst++ = 0;
	}
	// libcups looks the destination up partly on a connection of its own,
	// which the time-out cannot reach: the service is first asked a
	// question on this one, and only one that answers is asked more.
	ipp_t *probe = cx.ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
	cx.ippAddString(probe, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 0, "printer-name");
	cupsstep(lpthttp);
	cx.ippDelete(cx.cupsDoRequest(lpthttp, probe, "/"));
	lptdest = cupstimedout ? 0 : cx.cupsGetNamedDest(lpthttp, name ? dest : 0, inst);
	cupsstep(0);
	if (!lptdest) {
		// A service that is there but does not answer is no reason to
		// print elsewhere.
		if (dflt && cupstimedout) {
			snprintf(lptname, sizeof lptname, "cups");
			lptto = SCUPS;
			jobfail("timed out");
		} else if (!dflt) {
			if (!name)
				jobfail("the print service has no default destination");
			else
				cupsfail();
		}
		cx.httpClose(lpthttp);
		lpthttp = 0;
		return lptfail[0] ? 0 : -1;
	}
	snprintf(lptname, sizeof lptname, "%s%s%s", lptdest->name, lptdest->instance ? "/" : "",
		lptdest->instance ? lptdest->instance : "");
	lptto = SCUPS;
	// The destination's paper, for the PDF: the user's own default for
	// it, else the service's.
	static char media[128];
	lptmedia = cx.cupsGetOption("media", lptdest->num_options, lptdest->options);
	if (!lptmedia)
		lptmedia = cupsmedia(media, sizeof media);
	cupsstep(lpthttp);
	lptjob = cx.cupsCreateJob(lpthttp, lptdest->name, lpttitlebuf, lptdest->num_options, lptdest->options);
	cupsstep(0);
	if (lptjob == 0) {
		cupsfail();
		return 0;
	}
	cupsstep(lpthttp);
	int started = cx.cupsStartDocument(lpthttp, lptdest->name, lptjob, lpttitlebuf, CUPS_FORMAT_PDF, 1);
	cupsstep(0);
	if (started != HTTP_STATUS_CONTINUE) {
		cupsfail();
		return 0;
	}
	startpdf(tocups);
	return 0;
}

// A job that failed after the service numbered it is cancelled, on a
// connection of its own: the one it came on may be cut mid-request.
static void cupscancel(void)
{
	if (!lptjob)
		return;
	http_t *h = cupsconnect();
	if (h) {
		cupsstep(h);
		cx.cupsCancelJob2(h, lptdest->name, lptjob, 0);
		cupsstep(0);
		cx.httpClose(h);
	}
}

// Whether the destination's printer is stopped (paused, out of paper, off
// line), and why, as the service says it.
static void cupsstate(void)
{
	ipp_t *req = cx.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
	char made[HTTP_MAX_URI];
	const char *uri = desturi(made, sizeof made);
	static const char *const want[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", 0, uri);
	cx.ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, 0, want);
	cupsstep(lpthttp);
	ipp_t *res = cx.cupsDoRequest(lpthttp, req, "/");
	cupsstep(0);
	if (!res)
		return;
	ipp_attribute_t *st = cx.ippFindAttribute(res, "printer-state", IPP_TAG_ENUM);
	if (st && cx.ippGetInteger(st, 0) == IPP_PSTATE_STOPPED) {
		ipp_attribute_t *msg = cx.ippFindAttribute(res, "printer-state-message", IPP_TAG_TEXT);
		ipp_attribute_t *why = cx.ippFindAttribute(res, "printer-state-reasons", IPP_TAG_KEYWORD);
		const char *m = msg ? cx.ippGetString(msg, 0, 0) : 0;
		if (m && *m)
			snprintf(lptnote, sizeof lptnote, "%s", m);
		else {
			int n = 0;
			for (int i = 0; why && i < cx.ippGetCount(why); i++) {
				const char *r = cx.ippGetString(why, i, 0);
				if (r && strcmp(r, "none") != 0)
					n += snprintf(lptnote + n, n < FAILCAP ? FAILCAP - n : 0, "%s%s", n ? ", " : "", r);
				if (n >= FAILCAP)
					break;
			}
			if (!lptnote[0])
				snprintf(lptnote, sizeof lptnote, "stopped");
		}
	}
	cx.ippDelete(res);
}

void cupsdone(int ok)
{
	if (!lpthttp || !lptjob)
		return;
	if (ok) {
		cupsstep(lpthttp);
		int done = cx.cupsFinishDocument(lpthttp, lptdest->name);
		cupsstep(0);
		if (done > IPP_STATUS_OK_CONFLICTING)
			cupsfail();
		else
			cupsstate();
	} else
		cupscancel();
}

void cupsdrop(void)
{
	if (lpthttp)
		cx.httpClose(lpthttp);
	lpthttp = 0;
	if (lptdest)
		cx.cupsFreeDests(1, lptdest);
	lptdest = 0;
}
