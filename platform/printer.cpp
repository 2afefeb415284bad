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
// whose standard input takes the job as it goes.  No sink may hang the
// editor: it is opened and written without blocking, and the job fails when
// the sink has taken no byte for the time-out (WENJU_PRINTER_TIMEOUT
// seconds, 30 by default).  A job that fails part way into a regular file
// cuts the file back to its length before the job, so that a spool holds
// whole jobs only.
#include "platform/printer.h"

#include "platform/why.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { PRNBUF = 64 * 1024, FAILCAP = 200, SAIDCAP = 160, CMDCAP = 1024, ARGCAP = 64 };

static unsigned char prnbuf[PRNBUF];
static int prnlen;		// bytes waiting in prnbuf
static int prnfd = -1;		// the sink, once opened: the file, or the command's standard input
static char prnfail[FAILCAP];	// why this job failed; empty while it has not
static int prnbroken;		// prnfail is only that the pipe broke: the command may say more
static char prnname[256];	// the sink's name, for the message
static long prnwait;		// the time-out, in milliseconds

// A regular file: its length before the job, -1 for any other sink; and
// whether the job created it.
static off_t prnold = -1;
static int prnmade;
static mode_t prnnew = 0666;	// the permissions a spool file is created with

// The print command while it runs: its process, the leader of a process
// group of its own, and the pipe of its standard error, whose first line
// explains a failure.
static pid_t prnpid = -1;
static int prnerrfd = -1;
static char prnsaid[SAIDCAP];
static int prnsaidlen, prnsaiddone;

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

// What the command writes on its standard error is passed on to the
// editor's, and its first line that is not empty is kept.
static void heard(void)
{
	char buf[4096];
	while (prnerrfd >= 0) {
		ssize_t n = read(prnerrfd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			return;
		if (n <= 0) {
			close(prnerrfd);
			prnerrfd = -1;
			return;
		}
		if (write(2, buf, n) < 0) {
			// nowhere to pass it on to; the first line is still kept
		}
		for (ssize_t i = 0; i < n && !prnsaiddone; i++) {
			if (buf[i] == '\n' || buf[i] == '\r')
				prnsaiddone = prnsaidlen > 0;
			else if (prnsaidlen < SAIDCAP - 1)
				prnsaid[prnsaidlen++] = buf[i];
		}
		prnsaid[prnsaidlen] = 0;
	}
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
// rather than a new file under /dev.  A named pipe is waited for until a
// reader has it open, the time-out at most.
static void fileopen(const char *name)
{
	int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
	long long deadline = now() + prnwait;
	int raced = 0;
	for (;;) {
		prnfd = open(name, flags);
		if (prnfd >= 0)
			break;
		int e = errno;
		struct stat st;
		if (e == EINTR)
			continue;
		if (e == ENOENT && strncmp(name, "/dev/", 5) != 0) {
			prnfd = open(name, flags | O_CREAT | O_EXCL, prnnew);
			if (prnfd >= 0) {
				prnmade = 1;
				break;
			}
			// Made meanwhile: open it as it is.  Twice over, the name is
			// a link to nothing, which the open cannot follow and the
			// creation will not: that is a sink that is not there.
			if (errno == EEXIST && !raced++)
				continue;
			e = errno == EEXIST ? ENOENT : errno;
		} else if (e == ENXIO && stat(name, &st) == 0 && S_ISFIFO(st.st_mode)) {
			if (now() >= deadline) {
				fail("timed out");
				return;
			}
			nap(20);
			continue;
		}
		fail("%s", strerror(e));
		return;
	}
	struct stat st;
	if (fstat(prnfd, &st) == 0 && S_ISREG(st.st_mode))
		prnold = st.st_size;
}

static void sinkopen(void)
{
	const char *name = prnsink();
	snprintf(prnname, sizeof prnname, "%s", name);
	if (readwait() < 0)
		return;
	if (name[0] == '|')
		cmdopen(name + 1);
	else
		fileopen(name);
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
		if (n < 0 && errno == EINTR)
			continue;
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

static void flush(void)
{
	if (prnlen == 0 || prnfail[0])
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
		put(prnbuf, prnlen);
		sigaction(SIGPIPE, &old, 0);
	}
done:
	prnlen = 0;
}

void prnprivate(int yes)
{
	prnnew = yes ? 0600 : 0666;
}

void prnbegin(void)
{
	if (prnpid > 0)
		cmdend(1);
	if (prnfd >= 0)
		close(prnfd);
	prnfd = -1;
	prnlen = 0;
	prnfail[0] = 0;
	prnbroken = 0;
	prnname[0] = 0;
	prnold = -1;
	prnmade = 0;
	prnsaid[0] = 0;
	prnsaidlen = prnsaiddone = 0;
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
	flush();
	if (prnpid > 0)
		cmdend(0);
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
			unlink(prnsink());
	}
	setwhy(why, whylen, "%s", "");
	if (!prnfail[0])
		return 0;
	setwhy(why, whylen, "printer not reached: %s: %s", prnname, prnfail);
	prnfail[0] = 0;
	return -1;
}
