// printer.cpp - the first parallel port, as a buffered byte sink.
//
// The editor hands over one byte a call, some 30,000 calls a text row, so a
// byte only goes into a fixed buffer; the buffer goes out in large writes as
// it fills and when the job ends.  The sink is opened at the first write, so
// a job that is begun but sends nothing touches nothing.  Once the sink has
// failed, the rest of the job is dropped and the failure is kept for prnend,
// which is the one place that can tell the user.
//
// The sink is a file, a device, or a print command ("|lp -d office -o raw")
// whose standard input takes the job as it goes; or a PDF of the job's
// pages, made page by page as the editor ends each (prnbreak), for the print
// service or for a PDF file.  No sink may hang the editor: it is opened and
// written without blocking, and the job fails when the sink has taken no
// byte for the time-out (WENJU_PRINTER_TIMEOUT seconds, 30 by default).  A
// job that fails part way into a regular file cuts the file back to its
// length before the job, so that a spool holds whole jobs only.  A signal
// that ends the editor is looked for wherever the job waits, and ends the
// job there as a failure does.
#include "lpt/lpt.h"

#include "endpoll.h"
#include "wholefile/wholefile.h"
#include "dos/why.h"
#include "tools/prnpdf/prnpdf.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { PRNBUF = 64 * 1024, FAILCAP = 400, SAIDCAP = 160, CMDCAP = 1024, ARGCAP = 64, ERRCAP = 64 * 1024,
	ERRREAD = 64 * 1024 };

// What the job goes to, once its sink is open.
enum { SNONE, SFILE, SCMD, SPDF, SCUPS };
static int prnto;

static unsigned char prnbuf[PRNBUF];
static int prnlen;		// bytes waiting in prnbuf
static int prnfd = -1;		// the sink, once opened: the file, or the command's standard input
static char prnfail[FAILCAP];	// why this job failed; empty while it has not
static int prnbroken;		// prnfail is only that the pipe broke: the command may say more
static char prnname[4096];	// the sink's name, for the message
static char prntitlebuf[256] = "document";	// the job's title at the print service
static long prnwait;		// the time-out, in milliseconds

// A regular file: its length before the job, -1 for any other sink; and
// whether the job created it.
static off_t prnold = -1;
static int prnmade;
static int prndir = -1;		// the folder of a spool file, where the job found it
static char prnlast[256];	// the spool's own name in that folder
static mode_t prnnew = 0666;	// the permissions a spool file is created with

// The print command while it runs: its process, the leader of a process
// group of its own, and the pipe of its standard error, whose first line
// explains a failure.
static pid_t prnpid = -1;
static int prnerrfd = -1;
static char prnsaid[SAIDCAP];
static int prnsaidlen, prnsaiddone;
// What it wrote and the editor's standard error has not taken yet: passed
// on as it takes it, never waited for, and dropped beyond ERRCAP.
static char errwait[ERRCAP];
static int errwaitlen;

// A PDF sink: the page in hand as printer bytes, the document being made,
// and where its bytes go (the print service's connection, or the PDF file
// as the writer of whole files writes it, put in place once the job is
// whole).
static unsigned char *pagebuf;
static size_t pagelen, pagecap;
static pdfdoc prnpdf;
static int pdfopened;
static int prnpages;		// pages in the PDF of the last job
static int pdftmp = -1;		// the PDF file's descriptor while it is written
static fileid pdfid = {-1, "", 0, 0, 0, 0, 0};
static wfile pdfw;
static http_t *prnhttp;
static cups_dest_t *prndest;
static int prnjob;		// the print service's number of the job, 0 before it has one
static volatile long long prndeadline;	// when the print service's step in hand times out (read by cupstick)
static volatile sig_atomic_t cupstimedout;
static char prnnote[FAILCAP];	// why a job the service took is not being printed

static void stopjob(void);

const char *prnsink(void)
{
	const char *name = getenv("WENJU_PRINTER");
	return name && *name ? name : "LPT1.PRN";
}

static long long now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void nap(long ms)
{
	struct timespec t = {ms / 1000, ms % 1000 * 1000000L};
	nanosleep(&t, 0);
}

// Only the first failure of a job counts.
static void fail(const char *fmt, ...)
{
	if (prnfail[0])
		return;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(prnfail, sizeof prnfail, fmt, ap);
	va_end(ap);
}

// Seconds, with a fraction if need be, from a tenth of a second to a day.
static int readwait(void)
{
	const char *s = getenv("WENJU_PRINTER_TIMEOUT");
	prnwait = 30000;
	if (!s || !*s)
		return 0;
	char *e;
	double v = strtod(s, &e);
	if (*e || !(v >= 0.1 && v <= 86400)) {
		fail("WENJU_PRINTER_TIMEOUT is not a number of seconds from 0.1 to 86400: %s", s);
		return -1;
	}
	prnwait = (long)(v * 1000 + 0.5);
	return 0;
}

// What has waited for the editor's standard error goes out as far as it
// takes it without waiting: a pipe that says it has room takes PIPE_BUF
// bytes whole.
static void passon(void)
{
	while (errwaitlen > 0) {
		struct pollfd p = {2, POLLOUT, 0};
		if (poll(&p, 1, 0) <= 0)
			return;
		if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
			errwaitlen = 0;	// nowhere to pass it on to
			return;
		}
		int n = errwaitlen < PIPE_BUF ? errwaitlen : PIPE_BUF;
		ssize_t w = write(2, errwait, n);
		if (w < 0 && (errno == EINTR || errno == EAGAIN))
			return;
		if (w <= 0) {
			errwaitlen = 0;
			return;
		}
		memmove(errwait, errwait + w, errwaitlen - w);
		errwaitlen -= (int)w;
	}
}

// What the command writes on its standard error is passed on to the
// editor's, and its first line that is not empty is kept.  One call reads
// what is there now, ERRREAD bytes at most, so that a command that writes
// without end cannot hold the job past its deadline.
static void heard(void)
{
	char buf[4096];
	for (int got = 0; prnerrfd >= 0 && got < ERRREAD;) {
		ssize_t n = read(prnerrfd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			break;
		if (n <= 0) {
			close(prnerrfd);
			prnerrfd = -1;
			break;
		}
		got += (int)n;
		int k = ERRCAP - errwaitlen < n ? ERRCAP - errwaitlen : (int)n;
		memcpy(errwait + errwaitlen, buf, k);
		errwaitlen += k;
		for (ssize_t i = 0; i < n && !prnsaiddone; i++) {
			if (buf[i] == '\n' || buf[i] == '\r')
				prnsaiddone = prnsaidlen > 0;
			else if (prnsaidlen < SAIDCAP - 1)
				prnsaid[prnsaidlen++] = buf[i];
		}
		prnsaid[prnsaidlen] = 0;
	}
	passon();
}

// Waits until fd takes bytes or the deadline has passed (0), listening to
// the command meanwhile.
static int waitfor(int fd, long long deadline)
{
	for (;;) {
		long long left = deadline - now();
		if (left <= 0)
			return 0;
		struct pollfd p[2];
		int n = 0;
		p[n].fd = fd;
		p[n++].events = POLLOUT;
		if (prnerrfd >= 0) {
			p[n].fd = prnerrfd;
			p[n++].events = POLLIN;
		}
		int r = poll(p, n, left > 1000 ? 1000 : (int)left);
		if (endcaught())
			stopjob();
		heard();
		if (r > 0 && p[0].revents)
			return 1;
	}
}

// The command's process group is asked to end, then made to.  One stopped
// for reading the terminal is let go on, to end.
static void stopcmd(int *st)
{
	kill(-prnpid, SIGTERM);
	kill(-prnpid, SIGCONT);
	for (int i = 0; i < 100; i++) {
		if (waitpid(prnpid, st, WNOHANG) == prnpid)
			return;
		nap(10);
	}
	kill(-prnpid, SIGKILL);
	while (waitpid(prnpid, st, 0) < 0 && errno == EINTR)
		;
}

// The job ends for the command: its input is closed, and it is given the
// time-out to finish (none when stop is set).  Its own failure explains the
// job's better than a broken pipe does.
static void cmdend(int stop)
{
	if (prnfd >= 0)
		close(prnfd);
	prnfd = -1;
	int st = 0, ended = 0;
	long long deadline = now() + prnwait;
	while (!stop) {
		pid_t r = waitpid(prnpid, &st, WNOHANG);
		if (r == prnpid) {
			ended = 1;
			break;
		}
		if (r < 0 && errno != EINTR) {
			fail("%s", strerror(errno));
			break;
		}
		if (now() >= deadline) {
			fail("timed out");
			stop = 1;
			break;
		}
		struct pollfd p = {prnerrfd, POLLIN, 0};
		poll(&p, prnerrfd >= 0, 10);
		if (endcaught())
			stopjob();
		heard();
	}
	if (stop)
		stopcmd(&st);
	heard();
	if (prnerrfd >= 0)
		close(prnerrfd);
	prnerrfd = -1;
	prnpid = -1;
	if (!ended || (WIFEXITED(st) && WEXITSTATUS(st) == 0))
		return;
	if (prnbroken)
		prnfail[0] = 0;
	if (WIFSIGNALED(st))
		fail("ended by signal %d (%s)", WTERMSIG(st), strsignal(WTERMSIG(st)));
	else if (prnsaid[0])
		fail("%s", prnsaid);
	else
		fail("exit status %d", WEXITSTATUS(st));
}

// Shell syntax: quotes, escapes, expansions, redirections, lists, globs, a
// comment or a home folder at the start of a word, an assignment before
// the command.
static int needshell(const char *s)
{
	int wordstart = 1, first = 1;
	for (; *s; s++) {
		if (*s == ' ' || *s == '\t') {
			first &= wordstart;
			wordstart = 1;
			continue;
		}
		if (strchr("|&;<>()$`\\\"'*?[\n", *s))
			return 1;
		if (wordstart && strchr("#~!{}", *s))
			return 1;
		if (first && *s == '=')
			return 1;
		wordstart = 0;
	}
	return 0;
}

// A command without shell syntax is split at blanks and run itself; any
// other goes to /bin/sh.  Its output is thrown away (a filter's output is
// no message), and it gets the signals' default actions, whatever the
// editor does with them.
static void cmdopen(const char *cmd)
{
	static char words[CMDCAP];
	static char *argv[ARGCAP + 1];
	static char sh[] = "sh", dashc[] = "-c";
	int n = 0, shell = needshell(cmd) || strlen(cmd) >= sizeof words;
	if (!shell) {
		strcpy(words, cmd);
		for (char *p = strtok(words, " \t"); p; p = strtok(0, " \t")) {
			if (n == ARGCAP) {
				shell = 1;
				break;
			}
			argv[n++] = p;
		}
	}
	if (shell) {
		argv[0] = sh;
		argv[1] = dashc;
		argv[2] = (char *)cmd;
		n = 3;
	}
	if (n == 0) {
		fail("no command after |");
		return;
	}
	argv[n] = 0;

	int in[2], err[2];
	if (pipe2(in, O_CLOEXEC) < 0) {
		fail("%s", strerror(errno));
		return;
	}
	if (pipe2(err, O_CLOEXEC) < 0) {
		fail("%s", strerror(errno));
		close(in[0]);
		close(in[1]);
		return;
	}
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, in[0], 0);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&fa, err[1], 2);
	posix_spawnattr_t at;
	posix_spawnattr_init(&at);
	sigset_t def, none;
	sigemptyset(&def);
	int sigs[] = {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGALRM,
		SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2, SIGXFSZ};
	for (int s : sigs)
		sigaddset(&def, s);
	sigemptyset(&none);
	posix_spawnattr_setsigdefault(&at, &def);
	posix_spawnattr_setsigmask(&at, &none);
	posix_spawnattr_setpgroup(&at, 0);
	posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
	int r = argv[0] == sh ? posix_spawn(&prnpid, "/bin/sh", &fa, &at, argv, environ)
			      : posix_spawnp(&prnpid, argv[0], &fa, &at, argv, environ);
	posix_spawn_file_actions_destroy(&fa);
	posix_spawnattr_destroy(&at);
	close(in[0]);
	close(err[1]);
	if (r != 0) {
		fail("%s: %s", argv[0], strerror(r));
		prnpid = -1;
		close(in[1]);
		close(err[0]);
		return;
	}
	prnfd = in[1];
	prnerrfd = err[0];
	fcntl(prnfd, F_SETFL, O_NONBLOCK);
	fcntl(prnerrfd, F_SETFL, O_NONBLOCK);
}

// A spool file grows job by job and is created when it is not there yet;
// a device is written as it stands, and a missing device node is an error
// rather than a new file under /dev.  The name is followed as Save follows
// a document's: another user's link in a shared sticky folder is not, and
// a link to nothing makes no file.  A
// named pipe is waited for until a reader has it open, the time-out at most.
static void fileopen(const char *name)
{
	int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
	long long deadline = now() + prnwait;
	fileid id;
	if (findfile(name, &id) < 0) {
		fail("%s", errno == EACCES ? "another user's link in a shared folder; not followed" : strerror(errno));
		return;
	}
	// A link to nothing makes no spool where it points: no file is there
	// to print to.
	struct stat ln;
	if (!id.exists && lstat(name, &ln) == 0 && S_ISLNK(ln.st_mode)) {
		dropfile(&id);
		fail("%s", strerror(ENOENT));
		return;
	}
	prndir = id.dir;
	snprintf(prnlast, sizeof prnlast, "%s", id.last);
	int raced = 0;
	for (;;) {
		prnfd = openat(prndir, prnlast, flags);
		if (prnfd >= 0)
			break;
		int e = errno;
		struct stat st;
		if (e == EINTR)
			continue;
		if (e == ENOENT && strncmp(name, "/dev/", 5) != 0) {
			prnfd = openat(prndir, prnlast, flags | O_CREAT | O_EXCL, prnnew);
			if (prnfd >= 0) {
				prnmade = 1;
				break;
			}
			// Made meanwhile: open it as it is, once.
			if (errno == EEXIST && !raced++)
				continue;
			e = errno == EEXIST ? ENOENT : errno;
		} else if (e == ENXIO && fstatat(prndir, prnlast, &st, 0) == 0 && S_ISFIFO(st.st_mode)) {
			if (endcaught())
				stopjob();
			if (now() >= deadline) {
				fail("timed out");
				return;
			}
			nap(20);
			continue;
		} else if (e == ELOOP)
			e = EEXIST;	// a link put there since it was followed
		fail("%s", strerror(e));
		return;
	}
	struct stat st;
	if (fstat(prnfd, &st) == 0 && S_ISREG(st.st_mode))
		prnold = st.st_size;
}

// ---- the print service and PDF files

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
	if (lib)
		return 0;
	void *h = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
	if (!h) {
		setwhy(why, whylen, "cannot load the print service's library: %s", dlerror());
		return -1;
	}
#define CUPSSYM(f) \
	if (!(cx.f = (decltype(cx.f))dlsym(h, #f))) { \
		setwhy(why, whylen, "the print service's library lacks " #f); \
		dlclose(h); \
		return -1; \
	}
	CUPSFUNCS(CUPSSYM)
#undef CUPSSYM
	lib = h;
	return 0;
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
	if (fd >= 0 && (endcaught() || now() >= prndeadline)) {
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
	prndeadline = now() + prnwait;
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
	if (now() < prndeadline)
		return 1;
	cupstimedout = 1;
	return 0;
}

static http_t *cupsconnect(void)
{
	cupsstep(0);
	prndeadline = now() + prnwait;
	int cancel = 0;
	http_t *h = cx.httpConnect2(cx.cupsServer(), cx.ippPort(), 0, AF_UNSPEC, cx.cupsEncryption(), 1, (int)prnwait, &cancel);
	if (h)
		cx.httpSetTimeout(h, 0.25, cupswait, 0);
	return h;
}

// The service's own words for what it refused last.
static void cupsfail(void)
{
	if (cupstimedout)
		fail("timed out");
	else
		fail("%s", cx.cupsLastErrorString() && *cx.cupsLastErrorString() ? cx.cupsLastErrorString() : "refused");
}

static int tocups(const unsigned char *data, unsigned len, void *)
{
	cupsstep(prnhttp);
	int ok = cx.cupsWriteRequestData(prnhttp, (const char *)data, len) == HTTP_STATUS_CONTINUE;
	cupsstep(0);
	if (ok)
		return 0;
	cupsfail();
	errno = EIO;
	return -1;
}

static int totmp(const unsigned char *data, unsigned len, void *)
{
	if (writeall(pdftmp, data, len) == 0)
		return 0;
	fail("%s", strerror(errno));
	return -1;
}

static int startpdf(pdfwritefn to)
{
	char why[FAILCAP];
	if (pdfopen(&prnpdf, PDFSHEET, to, 0, "editor", why, sizeof why) < 0) {
		fail("%s", why);
		return -1;
	}
	pdfopened = 1;
	return 0;
}

// The print service's destination name, or its default when name is 0.
// With dflt, a service that cannot be reached or has no default is no
// failure: the caller prints to LPT1.PRN instead (-1, nothing failed).
static int cupsopen(const char *name, int dflt)
{
	char why[FAILCAP];
	if (cupsload(why, sizeof why) < 0) {
		if (!dflt)
			fail("%s", why);
		return -1;	// without the library, no print service
	}
	cupstimedout = 0;
	errno = 0;
	prnhttp = cupsconnect();
	if (!prnhttp) {
		if (!dflt)
			fail("the print service is not reachable: %s", strerror(errno ? errno : ECONNREFUSED));
		return -1;
	}
	char dest[256], *inst = 0;
	if (name) {
		snprintf(prnname, sizeof prnname, "%s", name);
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
	cupsstep(prnhttp);
	cx.ippDelete(cx.cupsDoRequest(prnhttp, probe, "/"));
	prndest = cupstimedout ? 0 : cx.cupsGetNamedDest(prnhttp, name ? dest : 0, inst);
	cupsstep(0);
	if (!prndest) {
		// A service that is there but does not answer is no reason to
		// print elsewhere.
		if (dflt && cupstimedout) {
			snprintf(prnname, sizeof prnname, "cups");
			prnto = SCUPS;
			fail("timed out");
		} else if (!dflt) {
			if (!name)
				fail("the print service has no default destination");
			else
				cupsfail();
		}
		cx.httpClose(prnhttp);
		prnhttp = 0;
		return prnfail[0] ? 0 : -1;
	}
	snprintf(prnname, sizeof prnname, "%s%s%s", prndest->name, prndest->instance ? "/" : "",
		prndest->instance ? prndest->instance : "");
	prnto = SCUPS;
	cupsstep(prnhttp);
	prnjob = cx.cupsCreateJob(prnhttp, prndest->name, prntitlebuf, prndest->num_options, prndest->options);
	cupsstep(0);
	if (prnjob == 0) {
		cupsfail();
		return 0;
	}
	cupsstep(prnhttp);
	int started = cx.cupsStartDocument(prnhttp, prndest->name, prnjob, prntitlebuf, CUPS_FORMAT_PDF, 1);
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
	if (!prnjob)
		return;
	http_t *h = cupsconnect();
	if (h) {
		cupsstep(h);
		cx.cupsCancelJob2(h, prndest->name, prnjob, 0);
		cupsstep(0);
		cx.httpClose(h);
	}
}

// Whether the destination's printer is stopped (paused, out of paper, off
// line), and why, as the service says it.
static void cupsstate(void)
{
	ipp_t *req = cx.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
	const char *uri = cx.cupsGetOption("printer-uri-supported", prndest->num_options, prndest->options);
	char made[HTTP_MAX_URI];
	if (!uri) {
		cx.httpAssembleURIf(HTTP_URI_CODING_ALL, made, sizeof made, "ipp", 0, "localhost", cx.ippPort(),
			"/printers/%s", prndest->name);
		uri = made;
	}
	static const char *const want[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
	cx.ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", 0, uri);
	cx.ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, 0, want);
	cupsstep(prnhttp);
	ipp_t *res = cx.cupsDoRequest(prnhttp, req, "/");
	cupsstep(0);
	if (!res)
		return;
	ipp_attribute_t *st = cx.ippFindAttribute(res, "printer-state", IPP_TAG_ENUM);
	if (st && cx.ippGetInteger(st, 0) == IPP_PSTATE_STOPPED) {
		ipp_attribute_t *msg = cx.ippFindAttribute(res, "printer-state-message", IPP_TAG_TEXT);
		ipp_attribute_t *why = cx.ippFindAttribute(res, "printer-state-reasons", IPP_TAG_KEYWORD);
		const char *m = msg ? cx.ippGetString(msg, 0, 0) : 0;
		if (m && *m)
			snprintf(prnnote, sizeof prnnote, "%s", m);
		else {
			int n = 0;
			for (int i = 0; why && i < cx.ippGetCount(why); i++) {
				const char *r = cx.ippGetString(why, i, 0);
				if (r && strcmp(r, "none") != 0)
					n += snprintf(prnnote + n, n < FAILCAP ? FAILCAP - n : 0, "%s%s", n ? ", " : "", r);
				if (n >= FAILCAP)
					break;
			}
			if (!prnnote[0])
				snprintf(prnnote, sizeof prnnote, "stopped");
		}
	}
	cx.ippDelete(res);
}

// A PDF file, replaced whole as Save replaces a document: written as the
// job goes, and put in its place at the end of the job.
static void pdffileopen(void)
{
	if (findfile(prnname, &pdfid) < 0) {
		fail("%s", pdfid.shared ? "another user's link in a shared folder; not followed" : strerror(errno));
		return;
	}
	if (pdfid.exists && !S_ISREG(pdfid.mode)) {
		fail("not a regular file; left as it is");
		return;
	}
	if (wbegin(&pdfw, &pdfid, prnnew == 0600 ? WPRIVATE : 0, 0666, 0) != 0) {
		fail("%s", errno == EACCES ? "no right to write it; left as it was" : wwhy(errno));
		return;
	}
	pdftmp = pdfw.fd;
	prnto = SPDF;
	startpdf(totmp);
}

// The PDF file in its place, or the old one kept when the job failed.
static void pdffileput(int ok)
{
	char kept[4096] = "";
	if (pdfw.how && ok && wend(&pdfw, kept, sizeof kept) != 0)
		fail("%s%s%s", wwhy(errno), kept[0] ? "; its old bytes are in " : "", kept);
	else if (pdfw.how)
		wabandon(&pdfw, kept, sizeof kept);
	pdftmp = -1;
	dropfile(&pdfid);
}

static int ispdfname(const char *name)
{
	size_t n = strlen(name);
	return n > 4 && strcasecmp(name + n - 4, ".pdf") == 0;
}

static void sinkopen(void)
{
	const char *set = getenv("WENJU_PRINTER");
	const char *name = prnsink();
	snprintf(prnname, sizeof prnname, "%s", name);
	if (readwait() < 0)
		return;
	if (!set || !*set) {
		if (cupsopen(0, 1) == 0)
			return;
		snprintf(prnname, sizeof prnname, "%s", name);
	}
	if (!strcmp(name, "cups") || !strncmp(name, "cups:", 5)) {
		prnto = SCUPS;
		cupsopen(name[4] ? name + 5 : 0, 0);
	} else if (name[0] == '|') {
		prnto = SCMD;
		cmdopen(name + 1);
	} else if (ispdfname(name))
		pdffileopen();
	else {
		prnto = SFILE;
		fileopen(name);
	}
}

// Writes until the sink has taken everything, waiting for it while it takes
// bytes within the time-out.
static void put(const unsigned char *p, int len)
{
	long long deadline = now() + prnwait;
	int ready = 0;	// the sink said it would take bytes
	while (len > 0) {
		ssize_t n = write(prnfd, p, len);
		if (n > 0) {
			p += n;
			len -= (int)n;
			deadline = now() + prnwait;
			ready = 0;
			continue;
		}
		if (n < 0 && errno == EINTR) {
			if (endcaught())
				stopjob();
			continue;
		}
		if (n < 0 && errno == EAGAIN) {
			if (ready)
				nap(5);	// a device that says it is ready and is not
			ready = waitfor(prnfd, deadline);
			if (ready)
				continue;
			fail("timed out");
			if (prnpid > 0)
				cmdend(1);
			return;
		}
		int e = n < 0 ? errno : EIO;
		fail("%s", strerror(e));
		prnbroken = e == EPIPE;
		if (prnpid > 0)
			cmdend(0);
		return;
	}
}

// A PDF sink keeps the page in hand as printer bytes until it ends.
static void keep(const unsigned char *p, size_t n)
{
	if (pagelen + n > pagecap) {
		size_t cap = pagecap ? pagecap : (size_t)PRNBUF;
		while (cap < pagelen + n)
			cap *= 2;
		unsigned char *b = (unsigned char *)realloc(pagebuf, cap);
		if (!b) {
			fail("%s", strerror(ENOMEM));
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
		stopjob();
	if (prnlen == 0 || prnfail[0])
		goto done;
	if (prnto == SNONE)
		sinkopen();
	if (prnfail[0])
		goto done;
	if (prnto == SPDF || prnto == SCUPS)
		keep(prnbuf, prnlen);
	else if (prnfd >= 0) {
		// A pipe whose reader has gone would raise SIGPIPE and end the
		// editor with the document unsaved; the write's EPIPE is enough.
		struct sigaction ign, old;
		memset(&ign, 0, sizeof ign);
		ign.sa_handler = SIG_IGN;
		sigaction(SIGPIPE, &ign, &old);
		put(prnbuf, prnlen);
		sigaction(SIGPIPE, &old, 0);
	}
done:
	prnlen = 0;
}

// The page in hand goes into the PDF.
static void feedpage(void)
{
	if (pagelen && !prnfail[0] && pdfopened) {
		char why[FAILCAP];
		if (pdffeed(&prnpdf, pagebuf, pagelen, why, sizeof why) < 0)
			fail("%s", why);
	}
	pagelen = 0;
}

void prnbreak(void)
{
	flush();
	if (prnto == SPDF || prnto == SCUPS)
		feedpage();
}

void prnprivate(int yes)
{
	prnnew = yes ? 0600 : 0666;
}

void prntitle(const char *name)
{
	snprintf(prntitlebuf, sizeof prntitlebuf, "%s", name && *name ? name : "document");
}

// Everything the job holds is given up or put in place; stop ends a print
// command at once rather than letting it finish.
static void finish(int stop)
{
	flush();
	if (prnto == SPDF || prnto == SCUPS) {
		feedpage();
		if (pdfopened) {
			char why[FAILCAP];
			prnpages = pdfclose(&prnpdf, !prnfail[0], why, sizeof why);
			pdfopened = 0;
			if (prnpages < 0)
				fail("%s", why);
		}
		if (prnto == SCUPS && prnhttp && prnjob) {
			if (!prnfail[0]) {
				cupsstep(prnhttp);
				int done = cx.cupsFinishDocument(prnhttp, prndest->name);
				cupsstep(0);
				if (done > IPP_STATUS_OK_CONFLICTING)
					cupsfail();
				else
					cupsstate();
			} else
				cupscancel();
		}
		if (prnto == SPDF && pdftmp >= 0 && !prnfail[0])
			pdffileput(1);
	}
	if (prnpid > 0)
		cmdend(stop);
	if (prnfd >= 0) {
		// A regular file that did not take the whole job is put back as
		// it was, so that the next job does not follow half of this one.
		if (prnfail[0] && prnold >= 0 && ftruncate(prnfd, prnold) < 0) {
			// the file stays as the failure left it
		}
		if (close(prnfd) < 0)
			fail("%s", strerror(errno));
		prnfd = -1;
		if (prnfail[0] && prnmade)
			unlinkat(prndir, prnlast, 0);
	}
	if (prndir >= 0)
		close(prndir);
	prndir = -1;
	pdffileput(0);
	if (prnhttp)
		cx.httpClose(prnhttp);
	prnhttp = 0;
	if (prndest)
		cx.cupsFreeDests(1, prndest);
	prndest = 0;
	free(pagebuf);
	pagebuf = 0;
	pagelen = pagecap = 0;
	passon();
}

// A signal has come: the job ends as a failed one, at once, and then the
// editor as the signal asks.
static void stopjob(void)
{
	static int stopping;
	if (stopping++)
		return;
	fail("interrupted");
	prnlen = 0;
	finish(1);
	endpoll();
}

void prnbegin(void)
{
	if (prnpid > 0)
		cmdend(1);
	if (prnfd >= 0)
		close(prnfd);
	prnfd = -1;
	prnto = SNONE;
	prnlen = 0;
	prnfail[0] = 0;
	prnbroken = 0;
	prnname[0] = 0;
	prnold = -1;
	prnmade = 0;
	prnsaid[0] = 0;
	prnsaidlen = prnsaiddone = 0;
	prnjob = 0;
	prnpages = -1;
	prnnote[0] = 0;
}

void prnputc(int c)
{
	if (prnlen == PRNBUF)
		flush();
	prnbuf[prnlen++] = (unsigned char)c;
}

void prnwrite(const void *bytes, int n)
{
	const unsigned char *b = (const unsigned char *)bytes;
	while (n > 0) {
		if (prnlen == PRNBUF)
			flush();
		int k = PRNBUF - prnlen < n ? PRNBUF - prnlen : n;
		memcpy(prnbuf + prnlen, b, k);
		prnlen += k;
		b += k;
		n -= k;
	}
}

int prnend(char *why, int whylen)
{
	finish(0);
	setwhy(why, whylen, "%s", "");
	if (!prnfail[0])
		return 0;
	setwhy(why, whylen, "printer not reached: %s: %s", prnname[0] ? prnname : prnsink(), prnfail);
	prnfail[0] = 0;
	return -1;
}

void prnreport(int pages, char *msg, int msglen)
{
	if (prnpages >= 0)
		pages = prnpages;	// the pages the PDF holds
	const char *to = prnname[0] ? prnname : prnsink();
	const char *unit = pages == 1 ? "page" : "pages";
	if (prnto == SCUPS && prnnote[0])
		setwhy(msg, msglen, "queued to %s (job %d); the printer is stopped: %s", to, prnjob, prnnote);
	else if (prnto == SCUPS)
		setwhy(msg, msglen, "printed %d %s to %s (job %d)", pages, unit, to, prnjob);
	else
		setwhy(msg, msglen, "printed %d %s to %s", pages, unit, to);
}
