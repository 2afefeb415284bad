// dialog.cpp - a message box drawn by the desktop's own dialog program
// (GTK's or KDE's, which find the desktop's fonts), for text that SDL's
// box cannot show (winalert).
#include "window.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The full name of the program prog in a folder of PATH, into path; 0 when
// no folder has it as a file that may be run.  Empty entries, which would
// name the current folder (the document's), are passed over.
static int onpath(const char *prog, char *path, int cap)
{
	const char *p = getenv("PATH");
	while (p && *p) {
		const char *e = strchr(p, ':');
		int len = e ? (int)(e - p) : (int)strlen(p);
		if (len > 0 && snprintf(path, cap, "%.*s/%s", len, p, prog) < cap) {
			struct stat st;
			if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0)
				return 1;
		}
		p = e ? e + 1 : 0;
	}
	return 0;
}

// Runs the program argv[0] names, with the arguments as they are (no
// shell sees them), and waits until it ends: its exit status, or -1 when
// it could not be started or was killed.  The signals held or caught here
// stay so; the program starts with none held, and a child's end that is
// ignored (SIGCHLD) is waited for all the same.
static int runwait(char *const argv[])
{
	struct sigaction chld, was;
	int ignored = sigaction(SIGCHLD, 0, &was) == 0 && was.sa_handler == SIG_IGN;
	if (ignored) {
		memset(&chld, 0, sizeof chld);
		chld.sa_handler = SIG_DFL;
		sigaction(SIGCHLD, &chld, 0);
	}
	int status = -1;
	pid_t pid = fork();
	if (pid == 0) {
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, 0);
		execvp(argv[0], argv);
		_exit(127);
	}
	if (pid > 0) {
		int st;
		pid_t r;
		while ((r = waitpid(pid, &st, 0)) < 0 && errno == EINTR)
			;
		if (r == pid && WIFEXITED(st))
			status = WEXITSTATUS(st);
	}
	if (ignored)
		sigaction(SIGCHLD, &was, 0);
	return status;
}

int deskalert(const char *title, const char *text)
{
	char prog[4096], titlearg[300], textarg[2100];
	const char *argv[6] = {prog};
	if (onpath("zenity", prog, sizeof prog)) {
		// Without markup, the text is shown as it is, '<' and '&' too.
		if (snprintf(titlearg, sizeof titlearg, "--title=%s", title) >= (int)sizeof titlearg ||
		    snprintf(textarg, sizeof textarg, "--text=%s", text) >= (int)sizeof textarg)
			return -1;
		argv[1] = "--error";
		argv[2] = "--no-markup";
		argv[3] = titlearg;
		argv[4] = textarg;
	} else if (onpath("kdialog", prog, sizeof prog)) {
		argv[1] = "--title";
		argv[2] = title;
		argv[3] = "--error";
		argv[4] = text;
	} else
		return -1;
	// 1: the box was closed without its button (Escape, the window's close).
	int st = runwait((char *const *)argv);
	return st == 0 || st == 1 ? 0 : -1;
}
