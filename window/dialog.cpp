// dialog.cpp - a message box drawn by the desktop's own dialog program
// (GTK's or KDE's, which find the desktop's fonts), for text that SDL's
// box cannot show (winalert); and what every box needs first: a display
// that answers, and text that is UTF-8 throughout.
#include "window.h"

#include "gb/codes.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Whether the X display that DISPLAY names lets a client in.
static int xanswers(void)
{
	const char *d = getenv("DISPLAY");
	if (!d || !*d)
		return 0;
	void *x = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
	if (!x)
		return 0;
	typedef struct _XDisplay Display;
	Display *(*xopen)(const char *) = (Display *(*)(const char *))dlsym(x, "XOpenDisplay");
	int (*xclose)(Display *) = (int (*)(Display *))dlsym(x, "XCloseDisplay");
	Display *dpy = xopen && xclose ? xopen(d) : 0;
	if (dpy)
		xclose(dpy);
	dlclose(x);
	return dpy != 0;
}

// Whether the Wayland compositor that WAYLAND_DISPLAY names (a socket in
// XDG_RUNTIME_DIR, or a full path) takes a connection.
static int waylandanswers(void)
{
	const char *w = getenv("WAYLAND_DISPLAY"), *run = getenv("XDG_RUNTIME_DIR");
	if (!w || !*w)
		return 0;
	struct sockaddr_un a;
	memset(&a, 0, sizeof a);
	a.sun_family = AF_UNIX;
	int n = w[0] == '/' ? snprintf(a.sun_path, sizeof a.sun_path, "%s", w)
		: run && *run ? snprintf(a.sun_path, sizeof a.sun_path, "%s/%s", run, w) : -1;
	if (n < 0 || n >= (int)sizeof a.sun_path)
		return 0;
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return 0;
	int ok = connect(fd, (struct sockaddr *)&a, sizeof a) == 0;
	close(fd);
	return ok;
}

int deskdisplay(void)
{
	return xanswers() || waylandanswers();
}

// The cheapest reading of run, n bytes beyond ASCII, as UTF-8 characters,
// GB 2312 pairs and (where neither fits) single bytes escaped: the fewest
// escapes, then the fewest changes between UTF-8 and GB.  kind[i] is what
// the piece that starts at byte i is (0 UTF-8, 1 GB, 2 escaped), len[i]
// its length; a piece starts at 0 and each next one where the last ends.
enum { RUNMAX = 2048 };
static void runparts(const unsigned char *run, int n, signed char *kind, signed char *len)
{
	enum { ESC = 4 * RUNMAX };
	static int cost[RUNMAX + 1][3];
	static signed char fromkind[RUNMAX + 1][3], fromlen[RUNMAX + 1][3];
	for (int i = 0; i <= n; i++)
		for (int k = 0; k < 3; k++)
			cost[i][k] = -1;
	for (int k = 0; k < 3; k++)
		cost[0][k] = 0;
	for (int i = 0; i < n; i++) {
		if (cost[i][0] < 0 && cost[i][1] < 0 && cost[i][2] < 0)
			continue;	// inside a piece
		unsigned u;
		int ulen = utf8get(run + i, n - i, &u);
		int glen = i + 1 < n && run[i] >= 0xa1 && run[i + 1] >= 0xa1 && gbtouni(run[i], run[i + 1]) ? 2 : 0;
		struct {
			int len, kind, extra;
		} steps[] = {{ulen > 0 ? ulen : 0, 0, 0}, {glen, 1, 0}, {1, 2, ESC}};
		for (const auto &st : steps) {
			if (st.len <= 0)
				continue;
			for (int k = 0; k < 3; k++) {
				if (cost[i][k] < 0)
					continue;
				int c = cost[i][k] + st.extra + (i > 0 && k != st.kind);
				int *to = &cost[i + st.len][st.kind];
				if (*to < 0 || c < *to) {
					*to = c;
					fromkind[i + st.len][st.kind] = (signed char)k;
					fromlen[i + st.len][st.kind] = (signed char)st.len;
				}
			}
		}
	}
	int k = 0;
	for (int j = 1; j < 3; j++)
		if (cost[n][j] >= 0 && (cost[n][k] < 0 || cost[n][j] < cost[n][k]))
			k = j;
	for (int i = n; i > 0;) {
		int l = fromlen[i][k], was = fromkind[i][k];
		kind[i - l] = (signed char)k;
		len[i - l] = (signed char)l;
		i -= l;
		k = was;
	}
}

void desktext(const char *text, char *out, int cap)
{
	static signed char kind[RUNMAX], len[RUNMAX];
	const unsigned char *s = (const unsigned char *)text;
	int o = 0;
	while (*s && o < cap - 1) {
		if (*s < 0x80) {
			out[o++] = (char)*s++;
			continue;
		}
		int n = 0;
		while (s[n] >= 0x80 && n < RUNMAX)
			n++;
		runparts(s, n, kind, len);
		for (int i = 0; i < n; i += len[i]) {
			char piece[8];
			int pl;
			if (kind[i] == 0) {
				pl = len[i];
				memcpy(piece, s + i, pl);
			} else if (kind[i] == 1)
				pl = utf8put(gbtouni(s[i], s[i + 1]), piece);
			else
				pl = snprintf(piece, sizeof piece, "\\x%02X", s[i]);
			if (o + pl > cap - 1) {
				out[o] = 0;
				return;
			}
			memcpy(out + o, piece, pl);
			o += pl;
		}
		s += n;
	}
	out[o] = 0;
}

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
// ignored (SIGCHLD) is waited for all the same.  What the program says
// (a toolkit's warnings) goes nowhere: the editor's standard error holds
// the message itself, once.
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
		int nul = open("/dev/null", O_RDWR);
		if (nul >= 0) {
			dup2(nul, 1);
			dup2(nul, 2);
			if (nul > 2)
				close(nul);
		}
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

// Whether the desktop is KDE's: XDG_CURRENT_DESKTOP is a list of names
// with colons between them.
static int kde(void)
{
	const char *d = getenv("XDG_CURRENT_DESKTOP");
	while (d && *d) {
		const char *e = strchr(d, ':');
		int len = e ? (int)(e - d) : (int)strlen(d);
		if (len == 3 && strncasecmp(d, "KDE", 3) == 0)
			return 1;
		d = e ? e + 1 : 0;
	}
	return 0;
}

// text as Qt's rich text that shows it literally: kdialog has no mode of
// plain text, and takes a text that looks like markup as markup.  Every
// character that markup or kdialog's own escapes (\n) would take is
// written as a character reference; the line ends and runs of blanks stay.
// 0 when it does not fit in cap.
static int richtext(const char *text, char *out, int cap)
{
	int o = snprintf(out, cap, "<qt><p style=\"white-space:pre-wrap\">");
	for (const char *p = text; *p; p++) {
		char ref[8];
		const char *put = ref;
		if (strchr("<>&\"'\\", *p))
			snprintf(ref, sizeof ref, "&#%d;", *p);
		else if (*p == '\n')
			put = "<br>";
		else {
			ref[0] = *p;
			ref[1] = 0;
		}
		int n = (int)strlen(put);
		if (o + n >= cap)
			return 0;
		memcpy(out + o, put, n);
		o += n;
	}
	static const char end[] = "</p></qt>";
	if (o + (int)sizeof end > cap)
		return 0;
	memcpy(out + o, end, sizeof end);
	return 1;
}

// One dialog program's box: 0 once shown and dismissed, -1 when it is not
// on PATH or failed.
static int dialog(const char *name, const char *title, const char *text)
{
	char prog[4096], titlearg[300], textarg[8200];
	const char *argv[6] = {prog};
	if (!onpath(name, prog, sizeof prog))
		return -1;
	if (strcmp(name, "zenity") == 0) {
		// Without markup, the text is shown as it is, '<' and '&' too.
		if (snprintf(titlearg, sizeof titlearg, "--title=%s", title) >= (int)sizeof titlearg ||
		    snprintf(textarg, sizeof textarg, "--text=%s", text) >= (int)sizeof textarg)
			return -1;
		argv[1] = "--error";
		argv[2] = "--no-markup";
		argv[3] = titlearg;
		argv[4] = textarg;
	} else {
		if (!richtext(text, textarg, sizeof textarg))
			return -1;
		argv[1] = "--title";
		argv[2] = title;
		argv[3] = "--error";
		argv[4] = textarg;
	}
	// 1: the box was closed without its button (Escape, the window's close).
	int st = runwait((char *const *)argv);
	return st == 0 || st == 1 ? 0 : -1;
}

// KDE's own program first on KDE's desktop, GTK's first on every other;
// the other one when the first is not there or fails.
int deskalert(const char *title, const char *text)
{
	static const char *const gtkfirst[] = {"zenity", "kdialog"}, *const kdefirst[] = {"kdialog", "zenity"};
	const char *const *order = kde() ? kdefirst : gtkfirst;
	for (int i = 0; i < 2; i++)
		if (dialog(order[i], title, text) == 0)
			return 0;
	return -1;
}
