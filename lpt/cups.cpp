// cups.cpp - the print service: the job goes to a destination as one PDF
// of its pages, made as it comes; no request may wait past the time-out,
// and once the service holds the job, what it says of the printer is told.
#include "job.h"

#include "endpoll.h"
#include "libload/libload.h"

#include <cups/cups.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

static http_t *lpthttp;
static cups_dest_t *lptdest;
static int lptjob;		// the print service's number of the job, 0 before it has one
static volatile long long lptdeadline;	// when the print service's step in hand times out (read by cupstick)
static volatile sig_atomic_t cupstimedout;
static char lptnote[FAILCAP];	// what the service says of the printer once it holds the job, or ""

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
	X(cupsDoRequest) \
	X(cupsEncodeOptions2) \
	X(cupsEncryption) \
	X(cupsFinishDocument) \
	X(cupsFreeDests) \
	X(cupsGetNamedDest) \
	X(cupsGetOption) \
	X(cupsLastError) \
	X(cupsLastErrorString) \
	X(cupsServer) \
	X(cupsStartDocument) \
	X(cupsUser) \
	X(cupsWriteRequestData) \
	X(httpAssembleURIf) \
	X(httpClose) \
	X(httpConnect2) \
	X(httpGetFd) \
	X(httpSetTimeout) \
	X(ippAddInteger) \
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

// ---- steps on a thread of their own
//
// Connecting resolves the service's name, and the lookup of a destination
// (cupsGetNamedDest) asks the service, the user's lpoptions and DNS-SD on
// connections of libcups's own, which no timer of ours reaches and which
// wait as long as libcups likes.  So they run on a thread of their own
// (signals held off it: they stay the main thread's), and the job waits
// for the thread no longer than the time-out, or until a signal.  A thread
// given up goes on in its own time and drops what it made when it ends.
enum { ALOOKUP, ACANCEL };

struct aside {
	int what;
	char name[256], inst[256];	// the destination ("" for the default), its instance
	int job;			// the job to cancel
	long wait;			// the connection's own time-out, in milliseconds
	http_t *http;			// what the step gives back: its connection,
	cups_dest_t *found;		// the destination,
	ipp_status_t status;		// or what the service said instead,
	char why[FAILCAP];
	int err;			// or why the service could not be reached
	int cancel;			// httpConnect2 gives up
	int done[2];			// a byte comes when the step has ended
	pthread_mutex_t mu;
	int gaveup, ended;
};

static void asidedrop(aside *a)
{
	if (a->found)
		cx.cupsFreeDests(1, a->found);
	if (a->http)
		cx.httpClose(a->http);
	pthread_mutex_destroy(&a->mu);
	free(a);
}

static void *asiderun(void *arg)
{
	aside *a = (aside *)arg;
	errno = 0;
	a->http = cx.httpConnect2(cx.cupsServer(), cx.ippPort(), 0, AF_UNSPEC, cx.cupsEncryption(), 1, (int)a->wait,
		&a->cancel);
	if (!a->http)
		a->err = errno ? errno : ECONNREFUSED;
	else if (a->what == ALOOKUP) {
		a->found = cx.cupsGetNamedDest(a->http, a->name[0] ? a->name : 0, a->inst[0] ? a->inst : 0);
		if (!a->found) {
			a->status = cx.cupsLastError();
			const char *s = cx.cupsLastErrorString();
			snprintf(a->why, sizeof a->why, "%s", s ? s : "");
		}
	} else
		cx.cupsCancelJob2(a->http, a->name, a->job, 0);
	// Once ended, a is the waiting side's, which may drop it at once: only
	// the descriptor is used after.
	int done = a->done[1];
	pthread_mutex_lock(&a->mu);
	int gone = a->gaveup;
	a->ended = 1;
	pthread_mutex_unlock(&a->mu);
	if (gone)
		asidedrop(a);
	else if (write(done, "", 1) < 0) {
		// the waiting side finds the step ended all the same
	}
	close(done);
	return 0;
}

// The step begun on its thread; 0 when no thread could be made (errno).
static aside *asidestart(int what, const char *name, const char *inst, int job)
{
	aside *a = (aside *)calloc(1, sizeof *a);
	if (!a)
		return 0;
	a->what = what;
	snprintf(a->name, sizeof a->name, "%s", name ? name : "");
	snprintf(a->inst, sizeof a->inst, "%s", inst ? inst : "");
	a->job = job;
	a->wait = lptwait;
	pthread_mutex_init(&a->mu, 0);
	if (pipe2(a->done, O_CLOEXEC) < 0) {
		int e = errno;
		asidedrop(a);
		errno = e;
		return 0;
	}
	sigset_t all, was;
	sigfillset(&all);
	pthread_sigmask(SIG_BLOCK, &all, &was);
	pthread_attr_t at;
	pthread_attr_init(&at);
	pthread_attr_setdetachstate(&at, PTHREAD_CREATE_DETACHED);
	pthread_t t;
	int e = pthread_create(&t, &at, asiderun, a);
	pthread_attr_destroy(&at);
	pthread_sigmask(SIG_SETMASK, &was, 0);
	if (e != 0) {
		close(a->done[0]);
		close(a->done[1]);
		asidedrop(a);
		errno = e;
		return 0;
	}
	return a;
}

// Waits for the step until the deadline, or until a signal has come (when
// stopping, a signal has already come: then it waits until the deadline).
// 0 when it ended, a still the caller's; -1 when it was given up, a the
// thread's from now on.
static int asidewait(aside *a, long long deadline, int stopping)
{
	for (;;) {
		long long left = deadline - jobnow();
		if (left <= 0 || (!stopping && endcaught()))
			break;
		struct pollfd p = {a->done[0], POLLIN, 0};
		int ms = left > 250 ? 250 : (int)left;
		if ((stopping ? poll(&p, 1, ms) : endwait(&p, 1, ms)) > 0)
			break;
	}
	pthread_mutex_lock(&a->mu);
	int ended = a->ended;
	if (!ended) {
		a->gaveup = 1;
		a->cancel = 1;
	}
	pthread_mutex_unlock(&a->mu);
	close(a->done[0]);
	return ended ? 0 : -1;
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

// The job made at the destination, as cupsCreateJob would make it but for
// the lookup of the destination that cupsCreateJob does again, on
// connections of its own: the request goes on the job's connection alone.
// 0 with lptjob set, or -1.
static int cupscreate(void)
{
	char uri[HTTP_MAX_URI], resource[1024];
	cx.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", 0, "localhost", cx.ippPort(), "/printers/%s",
		lptdest->name);
	snprintf(resource, sizeof resource, "/printers/%s", lptdest->name);
	ipp_t *req = cx.ippNewRequest(IPP_OP_CREATE_JOB);
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", 0, uri);
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", 0, cx.cupsUser());
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", 0, lpttitlebuf);
	for (ipp_tag_t g : {IPP_TAG_OPERATION, IPP_TAG_JOB, IPP_TAG_SUBSCRIPTION})
		cx.cupsEncodeOptions2(req, lptdest->num_options, lptdest->options, g);
	cupsstep(lpthttp);
	ipp_t *res = cx.cupsDoRequest(lpthttp, req, resource);
	cupsstep(0);
	ipp_attribute_t *id = res ? cx.ippFindAttribute(res, "job-id", IPP_TAG_INTEGER) : 0;
	lptjob = id && !cupstimedout && cx.cupsLastError() <= IPP_STATUS_OK_CONFLICTING ? cx.ippGetInteger(id, 0) : 0;
	cx.ippDelete(res);
	return lptjob > 0 ? 0 : -1;
}

// The destination's paper as the service names it (below, beside the
// other questions asked of it).
static const char *cupsmedia(char *media, int len);

// The print service's destination name, or its default when name is 0.
// With dflt, a service that is not there or has no default is no failure:
// the caller prints to LPT1.PRN instead (-1, nothing failed).  One that is
// there but does not answer is no reason to print elsewhere.
int cupsopen(const char *name, int dflt)
{
	char why[FAILCAP];
	if (cupsload(why, sizeof why) < 0) {
		if (!dflt)
			jobfail("%s", why);
		return -1;	// without the library, no print service
	}
	cupstimedout = 0;
	char dest[256], *inst = 0;
	snprintf(dest, sizeof dest, "%s", name ? name : "");
	if (name) {
		snprintf(lptname, sizeof lptname, "%s", name);
		inst = strchr(dest, '/');
		if (inst)
			*inst++ = 0;
	}
	aside *a = asidestart(ALOOKUP, dest, inst, 0);
	if (!a) {
		jobfail("%s", strerror(errno));
		return 0;
	}
	if (asidewait(a, jobnow() + lptwait, 0) < 0) {
		if (endcaught())
			jobstop();
		if (!name)
			snprintf(lptname, sizeof lptname, "cups");
		lptto = SCUPS;
		jobfail("timed out");
		return 0;
	}
	if (!a->http) {
		if (!dflt)
			jobfail("the print service is not reachable: %s", strerror(a->err));
		asidedrop(a);
		return -1;
	}
	lpthttp = a->http;
	lptdest = a->found;
	a->http = 0;
	a->found = 0;
	if (!lptdest) {
		// No default, or no such destination: the service's own words,
		// but for a default the service says it has none of.
		int none = !name && (a->status == IPP_STATUS_OK || a->status == IPP_STATUS_ERROR_NOT_FOUND);
		if (dflt && none) {
			asidedrop(a);
			cupsdrop();
			return -1;
		}
		if (!name)
			snprintf(lptname, sizeof lptname, "cups");
		lptto = SCUPS;
		if (none)
			jobfail("the print service has no default destination");
		else
			jobfail("%s", a->why[0] ? a->why : "refused");
		asidedrop(a);
		cupsdrop();
		return 0;
	}
	asidedrop(a);
	cx.httpSetTimeout(lpthttp, 0.25, cupswait, 0);
	snprintf(lptname, sizeof lptname, "%s%s%s", lptdest->name, lptdest->instance ? "/" : "",
		lptdest->instance ? lptdest->instance : "");
	lptto = SCUPS;
	// The destination's paper, for the PDF: the user's own default for
	// it, else the service's.
	static char media[128];
	lptmedia = cx.cupsGetOption("media", lptdest->num_options, lptdest->options);
	if (!lptmedia)
		lptmedia = cupsmedia(media, sizeof media);
	if (cupscreate() < 0) {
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
// connection of its own: the one it came on may be cut mid-request.  When
// a signal stops the job, the service has a quarter of a second for it.
static void cupscancel(void)
{
	if (!lptjob)
		return;
	aside *a = asidestart(ACANCEL, lptdest->name, 0, lptjob);
	int stopping = endcaught();
	if (a && asidewait(a, jobnow() + (stopping ? 250 : lptwait), stopping) == 0)
		asidedrop(a);
}

// ---- what the service says of the printer once it holds the job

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

// One question on the job's connection, bounded by the time-out: the
// answer, or 0.
static ipp_t *cupsask(ipp_op_t op, const char *const *want, int nwant)
{
	ipp_t *req = cx.ippNewRequest(op);
	char made[HTTP_MAX_URI];
	const char *uri = desturi(made, sizeof made);
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", 0, uri);
	if (op == IPP_OP_GET_JOB_ATTRIBUTES)
		cx.ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", lptjob);
	cx.ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nwant, 0, want);
	cupsstep(lpthttp);
	ipp_t *res = cx.cupsDoRequest(lpthttp, req, "/");
	cupsstep(0);
	return res;
}

static const char *textof(ipp_t *res, const char *name)
{
	ipp_attribute_t *a = cx.ippFindAttribute(res, name, IPP_TAG_ZERO);
	const char *s = a ? cx.ippGetString(a, 0, 0) : 0;
	return s ? s : "";
}

// The destination's default media as the service names it
// ("iso_a4_210x297mm"), in media; 0 when it does not say.
static const char *cupsmedia(char *media, int len)
{
	static const char *const want[] = {"media-default"};
	ipp_t *res = cupsask(IPP_OP_GET_PRINTER_ATTRIBUTES, want, 1);
	snprintf(media, len, "%s", res ? textof(res, "media-default") : "");
	cx.ippDelete(res);
	return media[0] ? media : 0;
}

// Whether the printer's reasons hold one that begins with what.
static int hasreason(ipp_t *res, const char *what)
{
	ipp_attribute_t *a = cx.ippFindAttribute(res, "printer-state-reasons", IPP_TAG_KEYWORD);
	for (int i = 0; a && i < cx.ippGetCount(a); i++) {
		const char *r = cx.ippGetString(a, i, 0);
		if (r && strncmp(r, what, strlen(what)) == 0)
			return 1;
	}
	return 0;
}

// What the service says of the printer after what: ": " and its message,
// else its reasons as keywords without their severity (media-empty-error
// is media-empty); 0 when it says neither.
static int noteof(ipp_t *res, const char *what)
{
	int n = snprintf(lptnote, sizeof lptnote, "%s", what);
	const char *m = textof(res, "printer-state-message");
	if (*m) {
		snprintf(lptnote + n, sizeof lptnote - n, ": %s", m);
		return 1;
	}
	ipp_attribute_t *a = cx.ippFindAttribute(res, "printer-state-reasons", IPP_TAG_KEYWORD);
	int k = 0;
	for (int i = 0; a && i < cx.ippGetCount(a) && n < (int)sizeof lptnote; i++) {
		const char *r = cx.ippGetString(a, i, 0);
		if (!r || !strcmp(r, "none"))
			continue;
		int len = (int)strlen(r);
		for (const char *end : {"-error", "-warning", "-report"}) {
			int e = (int)strlen(end);
			if (len > e && !strcmp(r + len - e, end))
				len -= e;
		}
		n += snprintf(lptnote + n, sizeof lptnote - n, "%s%.*s", k++ ? ", " : ": ", len, r);
	}
	return k > 0;
}

enum { WATCHMS = 3000, LOOKMS = 250 };

// Whether the service says nothing of the printer: no message, no reason
// but "none".
static int quiet(ipp_t *res)
{
	if (*textof(res, "printer-state-message"))
		return 0;
	ipp_attribute_t *a = cx.ippFindAttribute(res, "printer-state-reasons", IPP_TAG_KEYWORD);
	for (int i = 0; a && i < cx.ippGetCount(a); i++) {
		const char *r = cx.ippGetString(a, i, 0);
		if (r && strcmp(r, "none") != 0)
			return 0;
	}
	return 1;
}

// Once the service holds the job, the printer is watched until the job is
// done, WATCHMS at most (and no longer than the time-out): a printer
// stopped, off line or being connected to is told at once; a job not done
// by then, with what the service says of the printer.  A printer of which
// the service says nothing as it takes the job is not watched: nothing is
// amiss, and the editor goes on at once.  A service that stops answering
// meanwhile tells nothing more: the job is sent all the same.
static void cupswatch(void)
{
	static const char *const pwant[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
	static const char *const jwant[] = {"job-state"};
	long long end = jobnow() + (lptwait < (long)WATCHMS ? lptwait : (long)WATCHMS);
	while (!endcaught()) {
		ipp_t *p = cupsask(IPP_OP_GET_PRINTER_ATTRIBUTES, pwant, 3);
		ipp_t *j = p ? cupsask(IPP_OP_GET_JOB_ATTRIBUTES, jwant, 1) : 0;
		if (!p || !j) {
			cx.ippDelete(p);
			return;
		}
		ipp_attribute_t *st = cx.ippFindAttribute(p, "printer-state", IPP_TAG_ENUM);
		ipp_attribute_t *js = cx.ippFindAttribute(j, "job-state", IPP_TAG_ENUM);
		int pstate = st ? cx.ippGetInteger(st, 0) : 0, jstate = js ? cx.ippGetInteger(js, 0) : 0;
		int last = jobnow() + LOOKMS >= end, done = jstate >= IPP_JSTATE_CANCELED;
		if (pstate == IPP_PSTATE_STOPPED)
			noteof(p, "the printer is stopped");
		else if (hasreason(p, "offline"))
			noteof(p, "the printer is off line");
		else if (hasreason(p, "connecting-to-device"))
			noteof(p, "the printer is not reachable");
		else if (last && !done && !noteof(p, "the printer"))
			lptnote[0] = 0;
		int calm = quiet(p);
		cx.ippDelete(p);
		cx.ippDelete(j);
		if (lptnote[0] || done || last || calm)
			return;
		struct pollfd none;
		endwait(&none, 0, LOOKMS);
	}
}

void cupsdone(int ok)
{
	if (!lpthttp || !lptjob)
		return;
	if (ok) {
		cupsstep(lpthttp);
		int done = cx.cupsFinishDocument(lpthttp, lptdest->name);
		cupsstep(0);
		// A time-out leaves libcups's last status as it was.
		if (cupstimedout || done > IPP_STATUS_OK_CONFLICTING)
			cupsfail();
		else
			cupswatch();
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
