// gbtext: turns an editor document into UTF-8 and back.
//
//   gbtext --to-utf8 IN OUT
//   gbtext --from-utf8 [--replace] IN OUT
//
// "-" is the standard input or output.  The text is converted as it is
// read, in pieces of a fixed size, and written as every program here
// writes a file (wholefile.h): it becomes OUT only when the whole input was
// good, so that no partial file is ever left behind, and OUT keeps what
// Save keeps.  The standard output and other files that cannot be replaced
// (a device, a pipe) are written straight through, once the output is longer
// than HOLD: up to that, which holds any document the editor opens, it is
// kept back until the whole input was good, so that a refused document
// puts nothing out; past it, a refusal cuts the output short and says so.
#include "tools/gbtext/gbconv.h"
#include "wholefile/wholefile.h"
#include "words/words.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { PIECE = 65536, NAMED = 20, HOLD = 256 * 1024 };

static const char *inname;	// as the messages name it
static wfile w;			// OUT while it is written

// Interrupted, the program takes its unfinished output with it, or puts
// back the old text of a file it was writing in place.
static void interrupted(int sig)
{
	wstopall(progname);
	signal(sig, SIG_DFL);
	raise(sig);
}

static void complain(gbconv *, const char *msg)
{
	fprintf(stderr, _("%s: %s: %s\n"), progname, inname, msg);
}

static void usage(FILE *f)
{
	fprintf(f, _("usage: %1$s --to-utf8 IN OUT\n"
	      "       %1$s --from-utf8 [--replace] IN OUT\n"
	      "Turns an editor document (GB 2312, CR LF line ends) into UTF-8, or\n"
	      "UTF-8 text into an editor document; - is the standard input or output.\n"
	      "  --replace  write a character that GB 2312 lacks as the geta mark\n"
	      "             (A1 FE) instead of refusing the text\n"),
	    progname);
}

// A stream to write straight through: the standard output or OUT opened
// in place, and what is held back for it until the output is longer than
// HOLD or whole.
static int sink = -1;
static unsigned char hold[HOLD];
static size_t held;

static int opensink(int tostdout, fileid *id)
{
	if (tostdout) {
		sink = 1;
		return 0;
	}
	// A named pipe that nobody reads is refused (ENXIO) rather than
	// waited on for ever; what opens is written as usual.
	if (wbegin(&w, id, 0, 0666, 0) != 0)
		return -1;
	sink = w.fd;
	return 0;
}

// n bytes for the stream: held while they fit, else the stream opened and
// what was held written first.
static int tostream(const unsigned char *p, size_t n, int tostdout, fileid *id)
{
	if (sink < 0 && held + n <= sizeof hold) {
		memcpy(hold + held, p, n);
		held += n;
		return 0;
	}
	if (sink < 0 && opensink(tostdout, id) < 0)
		return -1;
	if (held && writeall(sink, hold, held) < 0)
		return -1;
	held = 0;
	return writeall(sink, p, n);
}

// ---- the run

// One conversion, from its options to its end.
struct job {
	int dir, replace;		// GB_TOUTF8 or GB_FROMUTF8; --replace
	const char *in, *out;
	int fromstdin, tostdout;
	int ifd, ipipe;			// the input, and whether it is a named pipe
	struct stat ist;
	fileid id;			// OUT as findfile found it
	int streamed, ofd;		// written straight through; else w.fd
	const char *failed;		// what went wrong ("cannot read", ...), and why
	int err;
	char kept[4096];		// where an old text that could not go back is
	int cut;			// some of a refused output went out
};

static gbconv c;

// The output as the messages name it.
static const char *outname(const job *j)
{
	return j->tostdout ? _("standard output") : j->out;
}

// The options: the index of IN, or -1 with the exit status in *status (the
// usage asked for, or options that are wrong).
static int options(int argc, char **argv, job *j, int *status)
{
	int i;
	*status = 2;
	for (i = 1; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
		if (strcmp(argv[i], "--") == 0) {
			i++;
			break;
		} else if (strcmp(argv[i], "--to-utf8") == 0 && j->dir < 0) {
			j->dir = GB_TOUTF8;
		} else if (strcmp(argv[i], "--from-utf8") == 0 && j->dir < 0) {
			j->dir = GB_FROMUTF8;
		} else if (strcmp(argv[i], "--replace") == 0) {
			j->replace = 1;
		} else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
			usage(stdout);
			*status = 0;
			return -1;
		} else {
			fprintf(stderr, _("%s: unknown or repeated option %s\n"), progname, argv[i]);
			usage(stderr);
			return -1;
		}
	}
	if (j->dir < 0 || argc - i != 2 || (j->replace && j->dir != GB_FROMUTF8)) {
		usage(stderr);
		return -1;
	}
	return i;
}

// IN opened: 0, or 1 with the failure told.  A named pipe is not waited on
// for a writer, nor for ever for bytes.
static int openinput(job *j)
{
	j->ifd = j->fromstdin ? 0 : open(j->in, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (j->ifd < 0 || fstat(j->ifd, &j->ist) < 0) {
		fprintf(stderr, _("%s: cannot open %s: %s\n"), progname, j->in, strerror(errno));
		return 1;
	}
	j->ipipe = !j->fromstdin && S_ISFIFO(j->ist.st_mode);
	return 0;
}

// Where the text goes while it is converted: as the writer of whole files
// puts it, or straight to what cannot be renamed over.  OUT is followed as
// findfile follows it: through a link to its target, one that leads
// nowhere to where its target would be, but not through a link in a
// shared folder that someone else put there.  0, or 1 with the failure
// told.
static int openoutput(job *j)
{
	j->id.dir = -1;
	j->streamed = j->tostdout;
	j->ofd = -1;
	if (!j->tostdout) {
		if (findfile(j->out, &j->id) < 0) {
			fprintf(stderr, _("%s: cannot write %s: %s\n"), progname, j->out, strerror(errno));
			return 1;
		}
		j->streamed = j->id.exists && !S_ISREG(j->id.mode);
	}
	// The input's own file as the output, under any name (a link, another
	// hard link, the standard output sent to it) would be read as it is
	// written: refused before anything is.
	struct stat ost;
	int same = j->tostdout ? fstat(1, &ost) == 0 && ost.st_dev == j->ist.st_dev && ost.st_ino == j->ist.st_ino
		: j->id.exists && j->id.dev == (unsigned long long)j->ist.st_dev &&
		  j->id.ino == (unsigned long long)j->ist.st_ino;
	if (same && S_ISREG(j->ist.st_mode)) {
		fprintf(stderr, _("%s: %s: the output %s is the input itself; nothing was written\n"), progname, inname,
		    outname(j));
		return 1;
	}
	if (j->streamed)
		return 0;
	static const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
	for (int sig : sigs)
		signal(sig, interrupted);
	if (wbegin(&w, &j->id, 0, 0666, 0) != 0) {
		fprintf(stderr, _("%s: cannot write %s: %s\n"), progname, j->out, wwhy(errno));
		return 1;
	}
	j->ofd = w.fd;
	return 0;
}

// The whole input converted, piece by piece, into the output; what failed
// noted in j.
static void convert(job *j)
{
	static unsigned char ibuf[PIECE], obuf[2 * PIECE + 8];
	for (;;) {
		long got = wread(j->ifd, ibuf, sizeof ibuf, j->ipipe);
		if (got < 0) {
			j->failed = N_("cannot read");
			j->err = errno;
			break;
		}
		if (got == 0)
			break;
		size_t k = gbfeed(&c, ibuf, (size_t)got, obuf);
		// Once something is refused the output is not kept: it is not
		// written on, but the rest is read for what else is wrong.
		if (!c.refused && k &&
			(j->streamed ? tostream(obuf, k, j->tostdout, &j->id) : writeall(j->ofd, obuf, k)) < 0) {
			j->failed = N_("cannot write");
			j->err = errno;
			break;
		}
	}
	gbfinish(&c);
	if (!j->fromstdin)
		close(j->ifd);
}

// The output finished: what was held back for a stream written, and OUT
// put in place, or given up when anything went wrong.
static void putout(job *j)
{
	if (!j->failed && !c.refused && j->streamed &&
		((sink < 0 && opensink(j->tostdout, &j->id) < 0) || (held && writeall(sink, hold, held) < 0))) {
		j->failed = N_("cannot write");
		j->err = errno;
	}
	j->cut = j->streamed && sink >= 0 && held == 0;	// some of it went out
	j->kept[0] = 0;
	if (j->ofd >= 0 || (sink >= 0 && !j->tostdout)) {
		if (j->failed || c.refused)
			wabandon(&w, j->kept, sizeof j->kept);
		else if (wend(&w, j->kept, sizeof j->kept) != 0) {
			j->failed = N_("cannot write");
			j->err = errno;
		}
	}
}

// What went wrong, and how much was refused; the exit status 1.
static int failure(const job *j)
{
	if (j->failed)
		fprintf(stderr, _("%s: %s %s: %s\n"), progname, _(j->failed),
		    strcmp(j->failed, "cannot read") == 0 ? inname : outname(j), wwhy(j->err));
	if (j->kept[0])
		fprintf(stderr, _("%s: %s: its old text could not be put back; it is in %s\n"), progname, j->out, j->kept);
	if (c.refused > NAMED)
		fprintf(stderr, _("%s: %s: and %lld more\n"), progname, inname, c.refused - NAMED);
	const char *what = j->dir == GB_TOUTF8 ? c.refused > 1 ? _("codes") : _("code")
		: c.refused > 1 ? _("characters") : _("character");
	if (c.refused && j->cut)
		fprintf(stderr, _("%s: %s: %lld %s refused, %s cut short before the first\n"), progname,
		    inname, c.refused, what, outname(j));
	else if (c.refused && j->tostdout)
		fprintf(stderr, _("%s: %s: %lld %s refused, nothing written\n"), progname, inname,
		    c.refused, what);
	else if (c.refused)
		fprintf(stderr, _("%s: %s: %lld %s refused, %s not written\n"), progname, inname,
		    c.refused, what, j->out);
	return 1;
}

// The notes of a conversion that went through.
static void notes(const job *j)
{
	if (c.replaced)
		fprintf(stderr, _("%s: %s: %lld %s that GB 2312 lacks written as A1 FE\n"), progname,
		    inname, c.replaced, c.replaced > 1 ? _("characters") : _("character"));
	// The message names TEXTCAP, the longest text the editor opens (gb.h).
	static_assert(TEXTCAP == 45055, "the message below says the editor's limit");
	if (j->dir == GB_FROMUTF8 && c.textbytes > TEXTCAP)
		fprintf(stderr, _("%s: %s: %lld bytes of text, more than the 45,055 the editor opens\n"), progname,
		    outname(j), c.textbytes);
}

int main(int argc, char **argv)
{
	wordsinit(argc > 0 ? argv[0] : 0);
	static job j;
	j.dir = -1;
	int status, i = options(argc, argv, &j, &status);
	if (i < 0)
		return status;
	j.in = argv[i];
	j.out = argv[i + 1];
	j.fromstdin = strcmp(j.in, "-") == 0;
	j.tostdout = strcmp(j.out, "-") == 0;
	inname = j.fromstdin ? _("standard input") : j.in;
	gbinit(&c, j.dir, j.replace, complain, nullptr);
	c.tell = NAMED;
	if (openinput(&j) || openoutput(&j))
		return 1;
	convert(&j);
	putout(&j);
	if (j.failed || c.refused)
		return failure(&j);
	notes(&j);
	return 0;
}
