// prnview.cpp - print preview: the pages of a printer stream as PNG files,
// as one PDF, or in a window.
#include "tools/prnview/out.h"
#include "tools/prnview/pdf.h"
#include "print/pages.h"
#include "print/paper.h"
#include "words/words.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

static const char usage[] = N_(
	"usage: %1$s [--hp | --epson] [--paper a4 | letter] STREAM OUTPREFIX\n"
	"       %1$s [--hp | --epson] [--paper a4 | letter] --pdf OUT.pdf STREAM\n"
	"       %1$s [--hp | --epson] [--paper a4 | letter] --show STREAM\n"
	"Reads a printer stream as the editor writes it (LPT1.PRN or WENJU_PRINTER;\n"
	"- for standard input) and writes each page as OUTPREFIX-1.png,\n"
	"OUTPREFIX-2.png, ... in black on white: the sheet as the printer puts the\n"
	"page on it, one pixel per printer dot:\n"
	"  HP PCL       150 x 150 dpi, 1275 x 1650 dots on Letter, 1240 x 1754 on A4;\n"
	"               the raster's first dot 0.25 in (A4: 71/300 in) from the left\n"
	"               edge and 0.625 in from the top (dot 38, 94; A4: 36, 94)\n"
	"  Epson ESC/P  120 x 72 dpi, 1020 x 792 dots on Letter, 992 x 842 on A4;\n"
	"               the head's left margin and the top of the form 1/4 in from\n"
	"               the left and top edges (dot 30, 18)\n"
	"Text row r of a page lies on dot rows 24r+8 to 24r+23 below the first\n"
	"dot, from its x (HP) or 108 dots right of it (Epson, nine spaces).\n"
	"The paper is --paper, else WENJU_PAPER (a4 or letter), else the paper of\n"
	"the locale (LC_PAPER: Letter for en_US, A4 for zh_CN).  Ink below the\n"
	"sheet's foot is cut off, as the printer cuts it, and a warning says so.\n"
	"--pdf writes all the pages as one PDF instead, each dot at its true size and\n"
	"place on the sheet (OUT.pdf - is the standard output).  --show opens the\n"
	"pages in a window: Page Up and Page Down turn, + and - zoom, the arrows and\n"
	"the wheel move the page, Escape closes.\n"
	"A stream may hold many jobs, HP and Epson, each starting with its reset;\n"
	"the first job's printer is told by the first bytes unless --hp or --epson\n"
	"is given, and pages are numbered across the jobs.  A byte the preview does\n"
	"not understand ends its job with a warning that names its offset; reading\n"
	"goes on at the next job, and the exit status is 1.  Blank pages after the\n"
	"last page with ink are not written.  A stream of more than 256 MiB or more\n"
	"than 100000 pages is refused, and so is a named pipe that nobody writes to\n"
	"within 5 seconds.\n");

enum { TOPNG, TOPDF, TOSHOW };

struct run {
	int to;
	const char *name;	// the stream, for messages
	const char *prefix;	// PNG pages
	int private_;		// the stream is not readable by others
	int keep;		// pages written: up to the last with ink
	int lastink, pages;	// found by the first pass
	int cut;		// jobs given up, each warned about
	int failed;		// an output could not be written
	pdfout pdf;
};

// ---- reading the stream

// A named pipe that nobody has opened for writing reads as empty at once
// when opened without blocking: wait a while for a writer, then give up.
static int waitwriter(int fd, const char *name, char *why, int whylen)
{
	for (int tries = 0; tries < 50; tries++) {
		struct pollfd pf = {fd, POLLIN, 0};
		int r = poll(&pf, 1, 100);
		if (r > 0 && (pf.revents & (POLLIN | POLLHUP)))
			return 0;	// data, or a writer that has come and gone
		if (r < 0 && errno != EINTR)
			break;
	}
	snprintf(why, whylen, _("%s: a named pipe that nobody writes to (waited 5 seconds)"), name);
	return -1;
}

static int readstream(const char *name, int kind, std::vector<unsigned char> *data, int *private_, char *why,
	int whylen)
{
	int fd = 0;
	if (strcmp(name, "-") == 0) {
		name = _("standard input");
		if (isatty(0)) {
			snprintf(why, whylen, _("%s is a terminal; give a stream (prnview ... - < LPT1.PRN)"), name);
			return -1;
		}
	} else if ((fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK)) < 0) {
		snprintf(why, whylen, "%s: %s", name, strerror(errno));
		return -1;
	}
	struct stat st;
	int statted = fstat(fd, &st) == 0;
	if (!statted || S_ISDIR(st.st_mode)) {
		snprintf(why, whylen, "%s: %s", name, statted ? _("is a folder") : strerror(errno));
		if (fd)
			close(fd);
		return -1;
	}
	*private_ = !(st.st_mode & S_IROTH);
	if (S_ISREG(st.st_mode) && (size_t)st.st_size <= PRNMAXSTREAM)
		data->reserve(st.st_size);	// not twice its size, as growing would make it
	if (fd && S_ISFIFO(st.st_mode) && waitwriter(fd, name, why, whylen) < 0) {
		close(fd);
		return -1;
	}
	if (fd)
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	unsigned char buf[65536];
	for (;;) {
		ssize_t got = read(fd, buf, sizeof buf);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			snprintf(why, whylen, _("%s: cannot read: %s"), name, strerror(errno));
			break;
		}
		if (got == 0) {
			if (fd)
				close(fd);
			return 0;
		}
		if (data->size() + got > PRNMAXSTREAM) {
			snprintf(why, whylen, _("%s: longer than %zu MiB; not read"), name, PRNMAXSTREAM >> 20);
			break;
		}
		data->insert(data->end(), buf, buf + got);
		// A file that is no printer stream at all is not read to its end.
		if (kind == PRNGUESS && data->size() >= 2 && prnkind(data->data(), data->size()) == PRNGUESS) {
			snprintf(why, whylen, _("%s: not an HP or Epson stream; cannot tell the printer from the first "
				"bytes (give --hp or --epson)"), name);
			break;
		}
	}
	if (fd)
		close(fd);
	return -1;
}

// ---- the pages

// Stopped by a signal while it writes: the output being made is removed,
// and one written in place gets its old bytes back.
static void stopped(int sig)
{
	wstopall("prnview");
	signal(sig, SIG_DFL);
	raise(sig);
}

// First pass: how many pages, and which is the last with ink.
static int countpage(const prnpage *page, int number, void *ctx, char *, int)
{
	run *r = (run *)ctx;
	r->pages = number;
	if (!page->bits.empty())
		r->lastink = number;
	return 0;
}

// What a page lost: the end of its job, or ink below the sheet's foot.
static void warnpage(const prnpage *page, int number)
{
	if (!page->ended)
		fprintf(stderr, _("%s: page %d ends without a form feed (its job was cut short)\n"), progname, number);
	long cut = prncut(page);
	if (cut)
		fprintf(stderr, ngettext("%s: page %d: %ld dot row with ink below the foot of the %s sheet is cut "
			"off, as the printer cuts it\n", "%s: page %d: %ld dot rows with ink below the foot of the %s "
			"sheet are cut off, as the printer cuts them\n", cut), progname, number, cut, prnpapername(page->paper));
}

// The page as PREFIX-NUMBER.png, its name on the standard output.
static int writepng(const run *r, const prnpage *page, int number, char *why, int whylen)
{
	char path[4096];
	outfile o;
	if (snprintf(path, sizeof path, "%s-%d.png", r->prefix, number) >= (int)sizeof path) {
		snprintf(why, whylen, _("%s-%d.png: name too long"), r->prefix, number);
		return -1;
	}
	if (outopen(&o, path, r->private_, why, whylen) < 0)
		return -1;
	int ok = prnwritepngto(page, o.f, path, why, whylen) == 0;
	if (outclose(&o, ok, why, whylen) < 0)
		return -1;
	printf("%s\n", path);
	return 0;
}

static int writepage(const prnpage *page, int number, void *ctx, char *why, int whylen)
{
	run *r = (run *)ctx;
	if (number > r->keep)
		return 0;
	warnpage(page, number);
	r->failed = 1;
	if (r->to == TOPDF && pdfpage(&r->pdf, page, why, whylen) < 0)
		return -1;
	if (r->to == TOPNG && writepng(r, page, number, why, whylen) < 0)
		return -1;
	r->failed = 0;
	return 0;
}

// Says why on the standard error; status.
static int fail(const char *why, int status)
{
	fprintf(stderr, _("%s: %s\n"), progname, why);
	return status;
}

static void warnjob(const char *msg, void *ctx)
{
	run *r = (run *)ctx;
	r->cut++;
	fprintf(stderr, _("%s: %s: %s\n"), progname, r->name, msg);
}

// ---- the run

struct opts {
	int kind, paper;	// -1: the paper not given
	const char *pdfname;
};

// The options before the stream: the index of the stream, or -1 with the
// exit status in *status (the usage asked for, or an option that is wrong).
static int options(int argc, char **argv, run *r, opts *o, int *status)
{
	int i = 1;
	*status = 2;
	for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
		if (!strcmp(argv[i], "--hp"))
			o->kind = PRNHP;
		else if (!strcmp(argv[i], "--epson"))
			o->kind = PRNEPSON;
		else if (!strcmp(argv[i], "--show"))
			r->to = TOSHOW;
		else if (!strcmp(argv[i], "--pdf") && i + 1 < argc) {
			r->to = TOPDF;
			o->pdfname = argv[++i];
		} else if (!strcmp(argv[i], "--paper") && i + 1 < argc) {
			i++;
			o->paper = paperword(argv[i]);
			if (o->paper < 0) {
				fprintf(stderr, _("%s: --paper %s: only a4 or letter\n"), progname, argv[i]);
				return -1;
			}
		} else if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
			fprintf(stdout, _(usage), progname);
			*status = 0;
			return -1;
		} else if (!strcmp(argv[i], "--")) {
			i++;
			break;
		} else {
			fprintf(stderr, _("%s: unknown option %s\n"), progname, argv[i]);
			fprintf(stderr, _(usage), progname);
			return -1;
		}
	}
	if (argc - i != (r->to == TOPNG ? 2 : 1)) {
		fprintf(stderr, _(usage), progname);
		return -1;
	}
	return i;
}

// The first pass over the stream, without output, so that a stream of too
// many pages is refused before anything is written, and blank pages after
// the last with ink are known.  0, or -1 when there are too many.
static int countpages(run *r, const std::vector<unsigned char> &data, const opts *o, char *why, int whylen)
{
	int n = prnparse(data.data(), data.size(), o->kind, countpage, r, why, whylen, o->paper);
	if (n < 0 && r->pages >= PRNMAXPAGES) {
		fprintf(stderr, _("%s: %s: more than %d pages; nothing written\n"), progname, r->name, PRNMAXPAGES);
		return -1;
	}
	r->keep = r->lastink ? r->lastink : r->pages > 0;
	return 0;
}

// The second pass: the pages written (into one PDF, between its begin and
// end), and what prnparsejobs gave in *n.  0, or -1 when the output failed.
static int writepages(run *r, const std::vector<unsigned char> &data, const opts *o, int *n, char *why, int whylen)
{
	if (r->to == TOPDF && r->keep && pdfbegin(&r->pdf, o->pdfname, o->paper, r->private_, why, whylen) < 0)
		return fail(why, -1);
	*n = prnparsejobs(data.data(), data.size(), o->kind, writepage, warnjob, r, why, whylen, o->paper);
	// A job given up has been warned about where it was met; anything
	// else that went wrong is told here.
	if (r->failed || (*n < 0 && !r->cut))
		fprintf(stderr, _("%s: %s%s%s\n"), progname, r->failed ? "" : r->name, r->failed ? "" : _(": "), why);
	if (r->to == TOPDF && r->keep && pdfend(&r->pdf, !r->failed, why, whylen) < 0)
		return r->failed ? -1 : fail(why, -1);
	return r->failed ? -1 : 0;
}

// What was left out, or that there was nothing.
static void tellpages(const run *r, int n)
{
	if (r->pages > r->keep)
		fprintf(stderr, ngettext("%s: %s: %d blank page after the last page with ink left out\n",
			"%s: %s: %d blank pages after the last page with ink left out\n", r->pages - r->keep), progname, r->name,
			r->pages - r->keep);
	if (r->pages == 0 && n >= 0)
		fprintf(stderr, _("%s: %s: no pages\n"), progname, r->name);
}

int main(int argc, char **argv)
{
	wordsinit(argc > 0 ? argv[0] : 0);
	run r{};
	r.to = TOPNG;
	opts o = {PRNGUESS, -1, 0};
	int status, i = options(argc, argv, &r, &o, &status);
	if (i < 0)
		return status;
	char why[512];
	if (o.paper < 0 && (o.paper = paperchoose(0, why, sizeof why)) < 0)
		return fail(why, 2);
	if (r.to != TOSHOW)
		for (int sig : {SIGINT, SIGTERM, SIGHUP})
			signal(sig, stopped);
	r.name = strcmp(argv[i], "-") ? argv[i] : _("standard input");
	r.prefix = r.to == TOPNG ? argv[i + 1] : 0;
	std::vector<unsigned char> data;
	if (readstream(argv[i], o.kind, &data, &r.private_, why, sizeof why) < 0)
		return fail(why, 1);
	if (countpages(&r, data, &o, why, sizeof why) < 0)
		return 1;
	int n = 0;
	if (writepages(&r, data, &o, &n, why, sizeof why) < 0)
		return 1;
	tellpages(&r, n);
	if (r.to == TOSHOW && r.keep && showpages(data.data(), data.size(), o.kind, o.paper, r.keep, r.name, why, sizeof why) < 0)
		return fail(why, 1);
	return n < 0;
}
