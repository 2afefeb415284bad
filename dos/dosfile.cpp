// dosfile.cpp - DOS text-mode and binary files over POSIX descriptors.
#include "dos/dosfile.h"
#include "dos/dossave.h"

#include "wholefile/wholefile.h"
#include "words/why.h"
#include "words/words.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Sets up f for the descriptor fd (-1: not open, errno left as it is).  A
// file read from is waited for only when it is a named pipe.
static int dstart(dosfile *f, int fd, int mode)
{
	f->fd = fd;
	f->mode = mode;
	f->eof = 0;
	f->err = 0;
	f->pos = f->len = 0;
	f->pipe = 0;
	f->raw = 0;
	if (fd < 0)
		return -1;
	struct stat st;
	if (mode != DWRITE && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
		f->pipe = 1;
	else if (mode != DWRITE)
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return 0;
}

int dopen(dosfile *f, const char *name, int mode)
{
	// Without O_NONBLOCK a named pipe that nobody writes to would hold the
	// open for ever.
	int flags = mode == DWRITE ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY | O_NONBLOCK | O_NOCTTY;
	// A binary file is the font, read 32 bytes at a time for every glyph
	// drawn: the access time need not be kept for each of those reads.  Only
	// the file's owner may ask that; anyone else opens it plainly.
	int fd = -1;
	if (mode == DBIN)
		fd = open(name, flags | O_CLOEXEC | O_NOATIME);
	if (fd < 0)
		fd = open(name, flags | O_CLOEXEC, 0666);
	return dstart(f, fd, mode);
}

int dopenid(dosfile *f, const char *name, fileid *id)
{
	dstart(f, -1, DTEXT);
	if (findfile(name, id) < 0)
		return -1;
	if (!id->exists) {
		// A pipe behind a name of /proc (/dev/stdin, /proc/self/fd/N)
		// leads nowhere a path can follow, but the kernel opens it: it is
		// there, and is told as the pipe it is.
		int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		struct stat st;
		if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
			return dstart(f, fd, DTEXT);
		if (fd >= 0)
			close(fd);
		errno = ENOENT;
		return -1;
	}
	int fd = openat(id->dir, id->last, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
	struct stat st;
	if (fd >= 0 && fstat(fd, &st) == 0) {
		id->dev = st.st_dev;	// what was opened, should the name have moved meanwhile
		id->ino = st.st_ino;
		id->mode = st.st_mode;
	}
	return dstart(f, fd, DTEXT);
}

// Refills the buffer; in text mode carriage returns are squeezed out and a
// Ctrl-Z cuts the data and ends the file.  Returns 0 at the end.
static int fill(dosfile *f)
{
	while (!f->eof) {
		if (f->pipe) {
			struct pollfd p = {f->fd, POLLIN, 0};
			int r = poll(&p, 1, WPIPEWAIT);
			if (r < 0 && errno == EINTR)
				continue;
			if (r == 0) {
				f->err = ETIMEDOUT;
				f->eof = 1;
				break;
			}
		}
		ssize_t got = read(f->fd, f->buf, sizeof f->buf);
		if (got < 0 && (errno == EINTR || (errno == EAGAIN && f->pipe)))
			continue;
		if (got <= 0) {
			if (got < 0)
				f->err = errno;
			f->eof = 1;
			break;
		}
		int n = (int)got;
		if (f->mode == DTEXT) {
			unsigned char *z = (unsigned char *)memchr(f->buf, 0x1A, n);
			if (z) {
				n = (int)(z - f->buf);
				f->eof = 1;
			}
			unsigned char *w = (unsigned char *)memchr(f->buf, '\r', n);
			if (w) {
				for (unsigned char *r = w; r < f->buf + n; r++)
					if (*r != '\r')
						*w++ = *r;
				n = (int)(w - f->buf);
			}
		}
		f->raw += got;
		f->pos = 0;
		f->len = n;
		if (n > 0)
			return 1;
	}
	f->pos = f->len = 0;
	return 0;
}

int dgetc(dosfile *f)
{
	if (f->pos >= f->len && !fill(f))
		return DEOF;
	return f->buf[f->pos++];
}

long dread(dosfile *f, void *buf, long n)
{
	unsigned char *out = (unsigned char *)buf;
	long done = 0;
	while (done < n) {
		if (f->pos >= f->len && !fill(f))
			break;
		long k = f->len - f->pos;
		if (k > n - done)
			k = n - done;
		memcpy(out + done, f->buf + f->pos, k);
		f->pos += (int)k;
		done += k;
	}
	return done;
}

int dgetline(dosfile *f, char *buf, int n)
{
	int k = 0;
	while (k < n - 1) {
		int c = dgetc(f);
		if (c == DEOF)
			break;
		buf[k++] = (char)c;
		if (c == '\n')
			break;
	}
	if (n > 0)
		buf[k] = 0;
	return k;
}

static int flushout(dosfile *f)
{
	int r = writeall(f->fd, f->buf, f->len);
	if (r < 0 && !f->err)
		f->err = errno;
	f->len = 0;
	return r;
}

long dwrite(dosfile *f, const void *buf, long n)
{
	const unsigned char *in = (const unsigned char *)buf, *end = in + n;
	while (in < end) {
		if (f->len >= DBUFSIZE - 1 && flushout(f) < 0)
			return -1;
		// The bytes up to the next line feed, as many as leave room in
		// the buffer for its CR LF.
		long room = DBUFSIZE - 1 - f->len, k = end - in < room ? end - in : room;
		const unsigned char *lf = (const unsigned char *)memchr(in, '\n', k);
		long run = lf ? lf - in : k;
		memcpy(f->buf + f->len, in, run);
		f->len += (int)run;
		in += run;
		if (lf) {
			f->buf[f->len++] = '\r';
			f->buf[f->len++] = '\n';
			in++;
		}
	}
	return f->err ? -1 : n;
}

int dclose(dosfile *f)
{
	if (f->fd < 0)
		return 0;
	if (f->mode == DWRITE)
		flushout(f);
	if (close(f->fd) < 0 && !f->err && f->mode == DWRITE)
		f->err = errno;
	f->fd = -1;
	return f->mode == DWRITE && f->err ? -1 : 0;
}

long dlength(dosfile *f)
{
	struct stat st;
	if (fstat(f->fd, &st) < 0)
		return 0;
	return (long)st.st_size;
}

// A bare name is looked for in the current folder, a relative path below
// it, an absolute one where it says.
void dfolder(const char *name, char *buf, int n)
{
	const char *slash = strrchr(name, '/');
	int len = slash ? (int)(slash - name) : 0;
	char cwd[4096];
	if (name[0] == '/')
		snprintf(buf, n, "%.*s", len ? len : 1, name);
	else if (!getcwd(cwd, sizeof cwd))
		snprintf(buf, n, _("the current folder"));
	else if (len)
		snprintf(buf, n, "%s/%.*s", cwd, len, name);
	else
		snprintf(buf, n, "%s", cwd);
}

int dprogdir(char *buf, int n)
{
	ssize_t len = readlink("/proc/self/exe", buf, n - 1);
	if (len <= 0)
		return -1;
	buf[len] = 0;
	char *slash = strrchr(buf, '/');
	if (!slash)
		return -1;
	slash[1] = 0;
	return 0;
}

long dpread(dosfile *f, long off, void *buf, long n)
{
	long done = 0;
	if (off < 0)
		return -1;
	while (done < n) {
		ssize_t got = pread(f->fd, (char *)buf + done, n - done, off + done);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return done ? done : -1;
		if (got == 0)
			break;
		done += got;
	}
	return done;
}

struct textbytes {
	const unsigned char *buf;
	long n;
	int mode;	// DWRITE, or DBIN: the bytes as they are
};

// Writes all the bytes in text mode (or as they are) to an open
// descriptor; put for replacefile.
static int puttext(int fd, void *arg)
{
	const textbytes *t = (const textbytes *)arg;
	if (t->mode == DBIN)
		return writeall(fd, t->buf, t->n);
	dosfile f;
	dstart(&f, fd, DWRITE);
	if (dwrite(&f, t->buf, t->n) < 0 || flushout(&f) < 0) {
		errno = f.err;
		return -1;
	}
	return 0;
}

int dsave(const char *name, fileid *id, const unsigned char *buf, long n, const char *const *spare,
	char *why, int whylen)
{
	return dsaveas(name, id, buf, n, DWRITE, spare, why, whylen);
}

int dsaveas(const char *name, fileid *id, const unsigned char *buf, long n, int mode,
	const char *const *spare, char *why, int whylen)
{
	textbytes t = {buf, n, mode};
	fileid found;
	fileid *at = id ? id : &found;
	char kept[4096] = "";
	int r = -1;
	// A document whose folder was not there when it was opened is looked
	// for anew; it was a new document, and another file there is not it.
	if (!id || id->dir < 0) {
		r = findfile(name, at);
		if (id)
			id->exists = 0;
	}
	if (at->dir >= 0)
		r = replaceat(at, 0, spare, puttext, &t, kept, sizeof kept);
	int e = errno;
	if (!id)
		dropfile(&found);
	if (r == 0)
		return 0;
	if (r == RCHANGED)
		setwhy(why, whylen, _("cannot save %s: another file has taken its name since it was opened"), name);
	else if (kept[0])
		setwhy(why, whylen, _("cannot save %s: %s; its old text is in %s"), name, wwhy(e), kept);
	else
		setwhy(why, whylen, _("cannot save %s: %s"), name, wwhy(e));
	return -1;
}

int drescue(const char *const *dirs, const char *base, const unsigned char *buf, long n, int mode,
	char *where, int wherelen)
{
	textbytes t = {buf, n, mode};
	return wrescue(dirs, base, puttext, &t, where, wherelen);
}
