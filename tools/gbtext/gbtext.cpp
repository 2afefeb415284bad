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

int main(int argc, char **argv)
{
	int dir = -1, replace = 0, i;
	wordsinit(argc > 0 ? argv[0] : 0);
	for (i = 1; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
		if (strcmp(argv[i], "--") == 0) {
			i++;
			break;
		} else if (strcmp(argv[i], "--to-utf8") == 0 && dir < 0) {
			dir = GB_TOUTF8;
		} else if (strcmp(argv[i], "--from-utf8") == 0 && dir < 0) {
			dir = GB_FROMUTF8;
		} else if (strcmp(argv[i], "--replace") == 0) {
			replace = 1;
		} else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
			usage(stdout);
			return 0;
		} else {
			fprintf(stderr, _("%s: unknown or repeated option %s\n"), progname, argv[i]);
			usage(stderr);
			return 2;
		}
	}
	if (dir < 0 || argc - i != 2 || (replace && dir != GB_FROMUTF8)) {
		usage(stderr);
		return 2;
	}
	const char *in = argv[i], *out = argv[i + 1];
	int fromstdin = strcmp(in, "-") == 0, tostdout = strcmp(out, "-") == 0;
	inname = fromstdin ? _("standard input") : in;

	static gbconv c;
	gbinit(&c, dir, replace, complain, nullptr);
	c.tell = NAMED;
	// A named pipe is not waited on for a writer, nor for ever for bytes.
	int ifd = fromstdin ? 0 : open(in, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	struct stat ist;
	if (ifd < 0 || fstat(ifd, &ist) < 0) {
		fprintf(stderr, _("%s: cannot open %s: %s\n"), progname, in, strerror(errno));
		return 1;
	}
	int ipipe = !fromstdin && S_ISFIFO(ist.st_mode);

	// Where the text goes while it is converted: as the writer of whole
	// files puts it, or straight to what cannot be renamed over.  OUT is
	// followed as findfile follows it: through a link to its target, one
	// that leads nowhere to where its target would be, but not through a
	// link in a shared folder that someone else put there.
	fileid id;
	id.dir = -1;
	int streamed = tostdout, ofd = -1;
	if (!tostdout) {
		if (findfile(out, &id) < 0) {
			fprintf(stderr, _("%s: cannot write %s: %s\n"), progname, out, strerror(errno));
			return 1;
		}
		streamed = id.exists && !S_ISREG(id.mode);
	}
	// The input's own file as the output, under any name (a link, another
	// hard link, the standard output sent to it) would be read as it is
	// written: refused before anything is.
	struct stat ost;
	int same = tostdout ? fstat(1, &ost) == 0 && ost.st_dev == ist.st_dev && ost.st_ino == ist.st_ino
		: id.exists && id.dev == (unsigned long long)ist.st_dev && id.ino == (unsigned long long)ist.st_ino;
	if (same && S_ISREG(ist.st_mode)) {
		fprintf(stderr, _("%s: %s: the output %s is the input itself; nothing was written\n"), progname, inname,
		    tostdout ? _("standard output") : out);
		return 1;
	}
	if (!streamed) {
		static const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
		for (int sig : sigs)
			signal(sig, interrupted);
		if (wbegin(&w, &id, 0, 0666, 0) != 0) {
			fprintf(stderr, _("%s: cannot write %s: %s\n"), progname, out, wwhy(errno));
			return 1;
		}
		ofd = w.fd;
	}

	static unsigned char ibuf[PIECE], obuf[2 * PIECE + 8];
	const char *failed = nullptr;
	int err = 0;
	for (;;) {
		long got = wread(ifd, ibuf, sizeof ibuf, ipipe);
		if (got < 0) {
			failed = N_("cannot read");
			err = errno;
			break;
		}
		if (got == 0)
			break;
		size_t k = gbfeed(&c, ibuf, (size_t)got, obuf);
		// Once something is refused the output is not kept: it is not
		// written on, but the rest is read for what else is wrong.
		if (!c.refused && k &&
			(streamed ? tostream(obuf, k, tostdout, &id) : writeall(ofd, obuf, k)) < 0) {
			failed = N_("cannot write");
			err = errno;
			break;
		}
	}
	gbfinish(&c);
	if (!fromstdin)
		close(ifd);

	if (!failed && !c.refused) {
		if (streamed) {
			if ((sink < 0 && opensink(tostdout, &id) < 0) ||
				(held && writeall(sink, hold, held) < 0)) {
				failed = N_("cannot write");
				err = errno;
			}
		}
	}
	int cut = streamed && sink >= 0 && held == 0;	// some of it went out
	char kept[4096] = "";
	if (ofd >= 0 || (sink >= 0 && !tostdout)) {
		if (failed || c.refused)
			wabandon(&w, kept, sizeof kept);
		else if (wend(&w, kept, sizeof kept) != 0) {
			failed = N_("cannot write");
			err = errno;
		}
	}

	if (failed || c.refused) {
		if (failed)
			fprintf(stderr, _("%s: %s %s: %s\n"), progname, _(failed),
			    strcmp(failed, "cannot read") == 0 ? inname : tostdout ? _("standard output") : out, wwhy(err));
		if (kept[0])
			fprintf(stderr, _("%s: %s: its old text could not be put back; it is in %s\n"), progname, out, kept);
		if (c.refused > NAMED)
			fprintf(stderr, _("%s: %s: and %lld more\n"), progname, inname, c.refused - NAMED);
		const char *what = dir == GB_TOUTF8 ? c.refused > 1 ? _("codes") : _("code")
			: c.refused > 1 ? _("characters") : _("character");
		if (c.refused && cut)
			fprintf(stderr, _("%s: %s: %lld %s refused, %s cut short before the first\n"), progname,
			    inname, c.refused, what, tostdout ? _("standard output") : out);
		else if (c.refused && tostdout)
			fprintf(stderr, _("%s: %s: %lld %s refused, nothing written\n"), progname, inname,
			    c.refused, what);
		else if (c.refused)
			fprintf(stderr, _("%s: %s: %lld %s refused, %s not written\n"), progname, inname,
			    c.refused, what, out);
		return 1;
	}
	if (c.replaced)
		fprintf(stderr, _("%s: %s: %lld %s that GB 2312 lacks written as A1 FE\n"), progname,
		    inname, c.replaced, c.replaced > 1 ? _("characters") : _("character"));
	// The message names TEXTCAP, the longest text the editor opens (gb.h).
	static_assert(TEXTCAP == 45055, "the message below says the editor's limit");
	if (dir == GB_FROMUTF8 && c.textbytes > TEXTCAP)
		fprintf(stderr, _("%s: %s: %lld bytes of text, more than the 45,055 the editor opens\n"), progname,
		    tostdout ? _("standard output") : out, c.textbytes);
	return 0;
}
