// dosfile.cpp - DOS text-mode and binary files over POSIX descriptors.
#include "platform/dosfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Moves bytes between files and a buffer inside dosfile, translating DOS text on the way, and
// saves whole documents. The mode set in dopen steers the rest: fill feeds the buffered readers,
// while dwrite and flushout empty the same buffer the other way, so one dosfile serves a reader or
// a writer. A write error stays in err until dclose reports it. dsave and drescue send their data
// through the same write path on descriptors they open themselves.
int dopen(dosfile *f, const char *name, int mode)
{
	int flags = mode == DWRITE ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
	f->mode = mode;
	f->eof = 0;
	f->err = 0;
	f->pos = f->len = 0;
	// A binary file is the font, read 32 bytes at a time for every glyph
	// drawn: the access time need not be kept for each of those reads.  Only
	// the file's owner may ask that; anyone else opens it plainly.
	f->fd = -1;
	if (mode == DBIN)
		f->fd = open(name, flags | O_CLOEXEC | O_NOATIME);
	if (f->fd < 0)
		f->fd = open(name, flags | O_CLOEXEC, 0666);
	return f->fd < 0 ? -1 : 0;
}

// Refills the buffer; in text mode carriage returns are squeezed out and a
// Ctrl-Z cuts the data and ends the file.  Returns 0 at the end.
static int fill(dosfile *f)
{
	// A block of nothing but carriage returns leaves n at 0 without eof, so the loop reads on;
	// returning 0 there would pass for the end of the file.
	while (!f->eof) {
		ssize_t got = read(f->fd, f->buf, sizeof f->buf);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0) {
			// A read error ends the data just as the end of the file does; only err tells them
			// apart, since dclose reports errors for DWRITE alone.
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
				// Every carriage return goes, not only those before a newline: "a\r\nb" shrinks
				// from 4 bytes to 3.
				for (unsigned char *r = w; r < f->buf + n; r++)
					if (*r != '\r')
						*w++ = *r;
				n = (int)(w - f->buf);
			}
		}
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

// The newline is kept, and a line longer than n - 1 bytes continues in the next call.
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
	int off = 0;
	while (off < f->len) {
		ssize_t put = write(f->fd, f->buf + off, f->len - off);
		if (put < 0 && errno == EINTR)
			continue;
		// A write that takes nothing counts as a full disk, or this loop could spin for good. The
		// buffered bytes are dropped, and the first error is kept.
		if (put <= 0) {
			if (!f->err)
				f->err = put < 0 ? errno : ENOSPC;
			f->len = 0;
			return -1;
		}
		off += (int)put;
	}
	f->len = 0;
	return 0;
}

// The result counts the caller's bytes, not the added carriage returns: "a\n" gives 2 though 3
// bytes go out.
long dwrite(dosfile *f, const void *buf, long n)
{
	const unsigned char *in = (const unsigned char *)buf;
	for (long i = 0; i < n; i++) {
		// A newline needs two places, so the buffer is flushed once fewer than two are free.
		if (f->len >= DBUFSIZE - 1 && flushout(f) < 0)
			return -1;
		if (in[i] == '\n')
			f->buf[f->len++] = '\r';
		f->buf[f->len++] = in[i];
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

// Neither the buffer nor the descriptor's offset moves, so buffered reading is undisturbed. An
// error after some bytes returns the short count.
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

static void reason(char *why, int whylen, const char *what, const char *name, int e)
{
	snprintf(why, whylen, "%s %s: %s", what, name, strerror(e));
}

// Writes all n bytes in text mode to an open descriptor.
static int writeall(int fd, const unsigned char *buf, long n)
{
	// Borrows the caller's descriptor and never closes it; pos and eof stay unset because the
	// write path does not read them.
	dosfile f;
	f.fd = fd;
	f.mode = DWRITE;
	f.err = 0;
	f.len = 0;
	if (dwrite(&f, buf, n) < 0 || flushout(&f) < 0) {
		errno = f.err;
		return -1;
	}
	return 0;
}

int dsave(const char *name, const unsigned char *buf, long n, char *why, int whylen)
{
	// Through a symbolic link the target is replaced, not the link.
	char target[PATH_MAX];
	struct stat st;
	int exists = 0;
	if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, target))
		;
	else if (snprintf(target, sizeof target, "%s", name) >= (int)sizeof target) {
		reason(why, whylen, "cannot save", name, ENAMETOOLONG);
		return -1;
	}
	if (stat(target, &st) == 0)
		exists = 1;

	// A device or other special file is written in place.
	if (exists && !S_ISREG(st.st_mode)) {
		int fd = open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
		if (fd < 0 || writeall(fd, buf, n) < 0) {
			reason(why, whylen, "cannot save", name, errno);
			if (fd >= 0)
				close(fd);
			return -1;
		}
		close(fd);
		return 0;
	}

	// The temporary file sits beside the target, as rename cannot cross file systems: "/d/a.txt"
	// gives "/d/.a.txt.XXXXXX".
	char tmp[PATH_MAX + 16];
	const char *slash = strrchr(target, '/');
	int dirlen = slash ? (int)(slash - target) + 1 : 0;
	if (snprintf(tmp, sizeof tmp, "%.*s.%s.XXXXXX", dirlen, target, target + dirlen) >= (int)sizeof tmp) {
		reason(why, whylen, "cannot save", name, ENAMETOOLONG);
		return -1;
	}
	int fd = mkstemp(tmp);
	if (fd < 0) {
		reason(why, whylen, "cannot save", name, errno);
		return -1;
	}
	int e = 0;
	mode_t mode;
	if (exists) {
		mode = st.st_mode & 07777;
		if (fchown(fd, st.st_uid, st.st_gid) < 0)
			mode &= 0777;	// no set-id bits on a file we could not give away
	} else {
		// The mask can be read only by setting it, so it is put back at once; 022 gives mode 0644.
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	// The mode follows fchown, which may clear set-id bits. The data is synced before the rename,
	// so the name does not reach disk ahead of its contents.
	if (fchmod(fd, mode) < 0 || writeall(fd, buf, n) < 0 || fsync(fd) < 0)
		e = errno;
	if (close(fd) < 0 && !e)
		e = errno;
	if (!e && rename(tmp, target) < 0)
		e = errno;
	if (e) {
		unlink(tmp);
		reason(why, whylen, "cannot save", name, e);
		return -1;
	}
	// Make the rename itself durable.
	char dir[PATH_MAX];
	snprintf(dir, sizeof dir, "%.*s", dirlen ? dirlen : 1, dirlen ? target : ".");
	int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	// A failure here is ignored: the new file is already in place.
	if (dfd >= 0) {
		fsync(dfd);
		close(dfd);
	}
	return 0;
}

int drescue(const char *name, const unsigned char *buf, long n, char *where, int wherelen)
{
	const char *base = strrchr(name, '/');
	base = base ? base + 1 : name;
	const char *dirs[3] = {getenv("HOME"), getenv("TMPDIR"), "/tmp"};
	for (const char *dir : dirs) {
		if (!dir || !*dir)
			continue;
		// Tries name.rescue, then .rescue1 to .rescue99, passing over names already taken; any
		// other failure moves on to the next folder.
		for (int k = 0; k < 100; k++) {
			char path[PATH_MAX];
			int len = k ? snprintf(path, sizeof path, "%s/%s.rescue%d", dir, base, k)
				    : snprintf(path, sizeof path, "%s/%s.rescue", dir, base);
			if (len >= (int)sizeof path)
				break;
			int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
			if (fd < 0 && errno == EEXIST)
				continue;
			if (fd < 0)
				break;
			int bad = writeall(fd, buf, n) < 0 || fsync(fd) < 0;
			if (close(fd) < 0)
				bad = 1;
			if (bad) {
				unlink(path);
				break;
			}
			snprintf(where, wherelen, "%s", path);
			return 0;
		}
	}
	return -1;
}
