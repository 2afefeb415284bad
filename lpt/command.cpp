// command.cpp - the print command ("|lp -d office -o raw"): a process
// group of its own whose standard input takes the job as it goes, and
// whose standard error is passed on to the editor's, its first line kept
// to explain a failure.
#include "job.h"

#include "endpoll.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

enum { SAIDCAP = 160, CMDCAP = 1024, ARGCAP = 64, ERRCAP = 64 * 1024, ERRREAD = 64 * 1024 };

// The print command while it runs: its process, the leader of a process
// group of its own, and the pipe of its standard error, whose first line
// explains a failure.
static pid_t lptpid = -1;
static int lpterrfd = -1;
static char lptsaid[SAIDCAP];
static int lptsaidlen, lptsaiddone;
// What it wrote and the editor's standard error has not taken yet: passed
// on as it takes it, never waited for, and dropped beyond ERRCAP.
static char errwait[ERRCAP];
static int errwaitlen;

int cmdrunning(void)
{
	return lptpid > 0;
}

void cmdbegin(void)
{
	lptsaid[0] = 0;
	lptsaidlen = lptsaiddone = 0;
}

// What has waited for the editor's standard error goes out as far as it
// takes it without waiting: a pipe that says it has room takes PIPE_BUF
// bytes whole.
void cmdpasson(void)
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
	for (int got = 0; lpterrfd >= 0 && got < ERRREAD;) {
		ssize_t n = read(lpterrfd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			break;
		if (n <= 0) {
			close(lpterrfd);
			lpterrfd = -1;
			break;
		}
		got += (int)n;
		int k = ERRCAP - errwaitlen < n ? ERRCAP - errwaitlen : (int)n;
		memcpy(errwait + errwaitlen, buf, k);
		errwaitlen += k;
		for (ssize_t i = 0; i < n && !lptsaiddone; i++) {
			if (buf[i] == '\n' || buf[i] == '\r')
				lptsaiddone = lptsaidlen > 0;
			else if (lptsaidlen < SAIDCAP - 1)
				lptsaid[lptsaidlen++] = buf[i];
		}
		lptsaid[lptsaidlen] = 0;
	}
	cmdpasson();
}

// Waits until fd takes bytes or the deadline has passed (0), listening to
// the command meanwhile (when there is one).
int cmdwait(int fd, long long deadline)
{
	for (;;) {
		long long left = deadline - jobnow();
		if (left <= 0)
			return 0;
		struct pollfd p[2];
		int n = 0;
		p[n].fd = fd;
		p[n++].events = POLLOUT;
		if (lpterrfd >= 0) {
			p[n].fd = lpterrfd;
			p[n++].events = POLLIN;
		}
		int r = poll(p, n, left > 1000 ? 1000 : (int)left);
		if (endcaught())
			jobstop();
		heard();
		if (r > 0 && p[0].revents)
			return 1;
	}
}

// The command's process group is asked to end, then made to.  One stopped
// for reading the terminal is let go on, to end.
static void stopcmd(int *st)
{
	kill(-lptpid, SIGTERM);
	kill(-lptpid, SIGCONT);
	for (int i = 0; i < 100; i++) {
		if (waitpid(lptpid, st, WNOHANG) == lptpid)
			return;
		jobnap(10);
	}
	kill(-lptpid, SIGKILL);
	while (waitpid(lptpid, st, 0) < 0 && errno == EINTR)
		;
}

// The job ends for the command: its input is closed, and it is given the
// time-out to finish (none when stop is set).  Its own failure explains the
// job's better than a broken pipe does.
void cmdend(int stop)
{
	if (lptfd >= 0)
		close(lptfd);
	lptfd = -1;
	int st = 0, ended = 0;
	long long deadline = jobnow() + lptwait;
	while (!stop) {
		pid_t r = waitpid(lptpid, &st, WNOHANG);
		if (r == lptpid) {
			ended = 1;
			break;
		}
		if (r < 0 && errno != EINTR) {
			jobfail("%s", strerror(errno));
			break;
		}
		if (jobnow() >= deadline) {
			jobfail("timed out");
			stop = 1;
			break;
		}
		struct pollfd p = {lpterrfd, POLLIN, 0};
		poll(&p, lpterrfd >= 0, 10);
		if (endcaught())
			jobstop();
		heard();
	}
	if (stop)
		stopcmd(&st);
	heard();
	if (lpterrfd >= 0)
		close(lpterrfd);
	lpterrfd = -1;
	lptpid = -1;
	if (!ended || (WIFEXITED(st) && WEXITSTATUS(st) == 0))
		return;
	if (lptbroken)
		lptfail[0] = 0;
	if (WIFSIGNALED(st))
		jobfail("ended by signal %d (%s)", WTERMSIG(st), strsignal(WTERMSIG(st)));
	else if (lptsaid[0])
		jobfail("%s", lptsaid);
	else
		jobfail("exit status %d", WEXITSTATUS(st));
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
static char sh[] = "sh", dashc[] = "-c";

// The command's words at argv, split at blanks, or sh -c and the command
// when it needs a shell or has more words than argv holds; how many.
static int cmdwords(const char *cmd, char **argv)
{
	static char words[CMDCAP];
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
	return n;
}

// The command's input and its standard error: 0, or -1 when the job
// failed.
static int cmdpipes(int in[2], int err[2])
{
	if (pipe2(in, O_CLOEXEC) < 0) {
		jobfail("%s", strerror(errno));
		return -1;
	}
	if (pipe2(err, O_CLOEXEC) < 0) {
		jobfail("%s", strerror(errno));
		close(in[0]);
		close(in[1]);
		return -1;
	}
	return 0;
}

// The command reads from in and writes its errors to err, its output to
// the null device; it starts with every signal at its default and none
// blocked, in a process group of its own.  0, or posix_spawn's error.
static int cmdspawn(char **argv, int in, int err)
{
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, in, 0);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&fa, err, 2);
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
	int r = argv[0] == sh ? posix_spawn(&lptpid, "/bin/sh", &fa, &at, argv, environ)
			      : posix_spawnp(&lptpid, argv[0], &fa, &at, argv, environ);
	posix_spawn_file_actions_destroy(&fa);
	posix_spawnattr_destroy(&at);
	return r;
}

void cmdopen(const char *cmd)
{
	static char *argv[ARGCAP + 1];
	int n = cmdwords(cmd, argv);
	if (n == 0) {
		jobfail("no command after |");
		return;
	}
	argv[n] = 0;
	int in[2], err[2];
	if (cmdpipes(in, err) < 0)
		return;
	int r = cmdspawn(argv, in[0], err[1]);
	close(in[0]);
	close(err[1]);
	if (r != 0) {
		jobfail("%s: %s", argv[0], strerror(r));
		lptpid = -1;
		close(in[1]);
		close(err[0]);
		return;
	}
	lptfd = in[1];
	lpterrfd = err[0];
	fcntl(lptfd, F_SETFL, O_NONBLOCK);
	fcntl(lpterrfd, F_SETFL, O_NONBLOCK);
}
