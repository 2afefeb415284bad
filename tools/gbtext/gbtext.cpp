// gbtext: turns an editor document into UTF-8 and back.
//
//   gbtext --to-utf8 IN OUT
//   gbtext --from-utf8 [--replace] IN OUT
//
// "-" is the standard input or output.  The text is converted as it is
// read, in pieces of a fixed size, into a temporary file that becomes OUT
// only when the whole input was good; the standard output and other files
// that cannot be replaced (a device, a pipe) get the temporary file's
// bytes once it is whole.  So nothing partial is ever left behind.
#include "tools/gbtext/gbconv.h"
#include "platform/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { PIECE = 65536, NAMED = 20 };

static const char *inname;	// as the messages name it
static long long named;
static int tmpdir = -1;		// the folder of the output while it is written
static char tmp[256];		// its name there, or ""

// Interrupted, the program takes its unfinished output with it.
static void interrupted(int sig)
{
	if (tmp[0])
		unlinkat(tmpdir, tmp, 0);
	signal(sig, SIG_DFL);
	raise(sig);
}

static void complain(gbconv *, const char *msg)
{
	if (named++ < NAMED)
		fprintf(stderr, "gbtext: %s: %s\n", inname, msg);
}

static void usage(FILE *f)
{
	fputs("usage: gbtext --to-utf8 IN OUT\n"
	      "       gbtext --from-utf8 [--replace] IN OUT\n"
	      "Turns an editor document (GB 2312, CR LF line ends) into UTF-8, or\n"
	      "UTF-8 text into an editor document; - is the standard input or output.\n"
	      "  --replace  write a character that GB 2312 lacks as the geta mark\n"
	      "             (A1 FE) instead of refusing the text\n",
	    f);
}

// A file in TMPDIR (or /tmp) that vanishes when it is closed.
static int spoolfile(void)
{
	const char *dir = getenv("TMPDIR");
	char path[PATH_MAX];
	if (!dir || !*dir)
		dir = "/tmp";
	snprintf(path, sizeof path, "%s/gbtext.XXXXXX", dir);
	int fd = mkstemp(path);
	if (fd >= 0)
		unlink(path);
	return fd;
}

// Copies the whole spool file to fd.
static int copyout(int spool, int fd)
{
	static unsigned char buf[PIECE];
	if (lseek(spool, 0, SEEK_SET) < 0)
		return -1;
	for (;;) {
		ssize_t got = read(spool, buf, sizeof buf);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return -1;
		if (got == 0)
			return 0;
		if (writeall(fd, buf, (size_t)got) < 0)
			return -1;
	}
}

int main(int argc, char **argv)
{
	int dir = -1, replace = 0, i;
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
			fprintf(stderr, "gbtext: unknown or repeated option %s\n", argv[i]);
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
	inname = fromstdin ? "standard input" : in;

	static gbconv c;
	if (gbinit(&c, dir, replace, complain, nullptr) < 0) {
		fprintf(stderr, "gbtext: iconv cannot convert GB 2312 here: %s\n", strerror(errno));
		return 1;
	}
	int ifd = fromstdin ? 0 : open(in, O_RDONLY | O_CLOEXEC);
	if (ifd < 0) {
		fprintf(stderr, "gbtext: cannot open %s: %s\n", in, strerror(errno));
		return 1;
	}

	// Where the text goes while it is converted: beside the file that OUT
	// leads to, to be renamed over it, or a spool for what cannot be
	// renamed over.  OUT is followed as findfile follows it: through a
	// link to its target, one that leads nowhere to where its target would
	// be, but not through a link in a shared folder that someone else put
	// there.
	fileid id;
	id.dir = -1;
	int streamed = tostdout, ofd;
	if (!tostdout) {
		if (findfile(out, &id) < 0) {
			fprintf(stderr, "gbtext: cannot write %s: %s\n", out, strerror(errno));
			return 1;
		}
		streamed = id.exists && !S_ISREG(id.mode);
	}
	if (streamed) {
		ofd = spoolfile();
		if (ofd < 0) {
			fprintf(stderr, "gbtext: cannot make a temporary file: %s\n", strerror(errno));
			return 1;
		}
	} else {
		char name[sizeof tmp];
		static const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
		for (int sig : sigs)
			signal(sig, interrupted);
		ofd = maketemp(id.dir, id.last, name, sizeof name);
		tmpdir = id.dir;
		if (ofd >= 0)
			memcpy(tmp, name, sizeof tmp);
		if (ofd < 0) {
			fprintf(stderr, "gbtext: cannot write %s: %s\n", out, strerror(errno));
			return 1;
		}
	}

	static unsigned char ibuf[PIECE], obuf[2 * PIECE + 8];
	const char *failed = nullptr;
	int err = 0;
	for (;;) {
		ssize_t got = read(ifd, ibuf, sizeof ibuf);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			failed = "cannot read";
			err = errno;
			break;
		}
		if (got == 0)
			break;
		size_t k = gbfeed(&c, ibuf, (size_t)got, obuf);
		// Once something is refused the output is not kept: it is not
		// written on, but the rest is read for what else is wrong.
		if (!c.refused && writeall(ofd, obuf, k) < 0) {
			failed = "cannot write";
			err = errno;
			break;
		}
	}
	gbfinish(&c);
	if (!fromstdin)
		close(ifd);

	if (!failed && !c.refused) {
		if (streamed) {
			// A named pipe that nobody reads is refused (ENXIO) rather
			// than waited on for ever; what opens is written as usual.
			int fd = tostdout ? 1 : openat(id.dir, id.last, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
			int fl = fd > 1 ? fcntl(fd, F_GETFL) : 0;
			if (fd < 0 || fl < 0 || (fd > 1 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) ||
				copyout(ofd, fd) < 0) {
				failed = "cannot write";
				err = errno;
			}
			if (fd > 1)
				close(fd);
		} else {
			mode_t mode;
			if (id.exists) {
				mode = id.mode & 0777;
			} else {
				mode_t mask = umask(0);
				umask(mask);
				mode = 0666 & ~mask;
			}
			if (fchmod(ofd, mode) < 0 || fsync(ofd) < 0) {
				failed = "cannot write";
				err = errno;
			}
		}
	}
	if (close(ofd) < 0 && !failed && !c.refused) {
		failed = "cannot write";
		err = errno;
	}
	if (!failed && !c.refused && !streamed) {
		if (renameat(id.dir, tmp, id.dir, id.last) < 0) {
			failed = "cannot write";
			err = errno;
		} else {
			tmp[0] = 0;
		}
	}

	if (failed || c.refused) {
		if (tmp[0])
			unlinkat(id.dir, tmp, 0);
		if (failed)
			fprintf(stderr, "gbtext: %s %s: %s\n", failed,
			    strcmp(failed, "cannot read") == 0 ? inname : out, strerror(err));
		if (named > NAMED)
			fprintf(stderr, "gbtext: %s: and %lld more\n", inname, named - NAMED);
		if (c.refused)
			fprintf(stderr, "gbtext: %s: %lld %s refused, %s not written\n", inname,
			    c.refused, dir == GB_TOUTF8 ? c.refused > 1 ? "codes" : "code"
			    : c.refused > 1 ? "characters" : "character",
			    tostdout ? "nothing" : out);
		return 1;
	}
	if (c.replaced)
		fprintf(stderr, "gbtext: %s: %lld %s that GB 2312 lacks written as A1 FE\n",
		    inname, c.replaced, c.replaced > 1 ? "characters" : "character");
	if (dir == GB_FROMUTF8 && c.textbytes > GB_DOCCAP)
		fprintf(stderr, "gbtext: %s: %lld bytes of text, more than the 45,055 the editor opens\n",
		    tostdout ? "standard output" : out, c.textbytes);
	return 0;
}
