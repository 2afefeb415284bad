// replace.cpp - writing every byte, following a name to its file, and
// replacing a file: by renaming a new one over it, or by writing it in
// place behind a copy of its old bytes.
#include "platform/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { MAXLINKS = 40, NAMECAP = 255 };

int writeall(int fd, const void *buf, long n)
{
	const char *p = (const char *)buf;
	long off = 0;
	while (off < n) {
		ssize_t put = write(fd, p + off, (size_t)(n - off));
		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0) {
			if (put == 0)
				errno = ENOSPC;
			return -1;
		}
		off += put;
	}
	return 0;
}

int fitname(const char *name, int room)
{
	int n = (int)strlen(name);
	if (n <= room)
		return n;
	n = room < 0 ? 0 : room;
	while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80)
		n--;
	return n;
}

// --- following a name ----------------------------------------------------

static void noteid(fileid *id, const struct stat *st)
{
	id->exists = 1;
	id->dev = st->st_dev;
	id->ino = st->st_ino;
	id->mode = st->st_mode;
}

// Anyone may put a link into a world-writable sticky folder, and make it
// name another user's file: such a link is only followed when it is the
// user's own or the folder owner's.
static int mayfollow(int dir, const struct stat *link)
{
	struct stat d;
	if (link->st_uid == geteuid())
		return 1;
	if (fstat(dir, &d) < 0)
		return 0;
	if (!(d.st_mode & S_ISVTX) || !(d.st_mode & S_IWOTH))
		return 1;
	return link->st_uid == d.st_uid;
}

void dropfile(fileid *id)
{
	if (id->dir >= 0)
		close(id->dir);
	id->dir = -1;
}

static int lost(fileid *id, int dir, int e)
{
	if (dir >= 0)
		close(dir);
	id->dir = -1;
	errno = e;
	return -1;
}

int findfile(const char *name, fileid *id)
{
	char path[2 * PATH_MAX], next[2 * PATH_MAX], target[PATH_MAX];
	id->dir = -1;
	id->last[0] = 0;
	id->exists = 0;
	id->dev = id->ino = 0;
	id->mode = 0;
	if (!*name)
		return lost(id, -1, ENOENT);
	if (snprintf(path, sizeof path, "%s", name) >= (int)sizeof path)
		return lost(id, -1, ENAMETOOLONG);
	int dir = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0)
		return lost(id, -1, errno);
	int links = 0;
	const char *p = path;
	for (;;) {
		while (*p == '/')
			p++;
		// The part up to the next slash; after a last slash, the folder
		// itself.
		const char *end = strchr(p, '/');
		size_t len = end ? (size_t)(end - p) : strlen(p);
		char part[NAMECAP + 1];
		if (len > NAMECAP)
			return lost(id, dir, ENAMETOOLONG);
		if (len == 0)
			snprintf(part, sizeof part, ".");
		else
			snprintf(part, sizeof part, "%.*s", (int)len, p);
		struct stat st;
		if (fstatat(dir, part, &st, AT_SYMLINK_NOFOLLOW) < 0) {
			if (errno != ENOENT || end)
				return lost(id, dir, errno);
			// Nothing there yet: the place where the file would be.
			id->dir = dir;
			snprintf(id->last, sizeof id->last, "%s", part);
			return 0;
		}
		if (S_ISLNK(st.st_mode)) {
			if (!mayfollow(dir, &st))
				return lost(id, dir, EACCES);
			if (++links > MAXLINKS)
				return lost(id, dir, ELOOP);
			ssize_t n = readlinkat(dir, part, target, sizeof target - 1);
			if (n < 0)
				return lost(id, dir, errno);
			if (n == 0)
				return lost(id, dir, ENOENT);
			if (snprintf(next, sizeof next, "%.*s%s", (int)n, target, end ? end : "") >= (int)sizeof next)
				return lost(id, dir, ENAMETOOLONG);
			memcpy(path, next, strlen(next) + 1);
			p = path;
			if (target[0] == '/') {
				close(dir);
				dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
				if (dir < 0)
					return lost(id, -1, errno);
			}
			continue;
		}
		if (!end || len == 0) {
			id->dir = dir;
			snprintf(id->last, sizeof id->last, "%s", part);
			noteid(id, &st);
			return 0;
		}
		int sub = openat(dir, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (sub < 0)
			return lost(id, dir, errno);
		close(dir);
		dir = sub;
		p = end;
	}
}

// --- replacing ------------------------------------------------------------

static int samefile(const fileid *id, const struct stat *st)
{
	return id->exists && id->dev == (unsigned long long)st->st_dev && id->ino == (unsigned long long)st->st_ino;
}

int maketemp(int dir, const char *last, char *tmp, int tmplen)
{
	static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	int n = fitname(last, NAMECAP - 8);
	for (int tries = 0; tries < 100; tries++) {
		unsigned char r[6];
		if (getrandom(r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r) {
			unsigned long x = (unsigned long)time(0) * 2654435761u ^ (unsigned long)getpid() * 40503u ^ (unsigned long)tries * 97u;
			for (int i = 0; i < 6; i++, x /= 62)
				r[i] = (unsigned char)(x % 62);
		}
		char sfx[7];
		for (int i = 0; i < 6; i++)
			sfx[i] = abc[r[i] % 62];
		sfx[6] = 0;
		snprintf(tmp, tmplen, ".%.*s.%s", n, last, sfx);
		int fd = openat(dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

// Makes the folder's entries durable, where the folder can be opened.
static void syncdir(int dir)
{
	int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0) {
		fsync(fd);
		close(fd);
	}
}

// The path of name in the folder dir, for a message.
static void pathof(int dir, const char *name, char *out, int outlen)
{
	char link[64], folder[PATH_MAX];
	snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
	ssize_t n = readlink(link, folder, sizeof folder - 1);
	if (n <= 0)
		snprintf(out, outlen, "%s", name);
	else
		snprintf(out, outlen, "%.*s%s%s", (int)n, folder, folder[n - 1] == '/' ? "" : "/", name);
}

// Copies what from holds, from its start, to the place of to.  The bytes
// copied, or -1 with errno.
static long copybytes(int from, int to)
{
	char buf[16384];
	long off = 0;
	for (;;) {
		ssize_t got = pread(from, buf, sizeof buf, off);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return -1;
		if (got == 0)
			return off;
		if (writeall(to, buf, got) < 0)
			return -1;
		off += got;
	}
}

// A device or other special file: its bytes go to it as it stands.
static int special(int dir, const char *last, int (*put)(int, void *), void *arg)
{
	// A named pipe that nobody reads would hold the open for ever; opened
	// without waiting it is refused (ENXIO), and what did open is then
	// written as usual.
	int fd = openat(dir, last, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return -1;
	int fl = fcntl(fd, F_GETFL);
	if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0 || put(fd, arg) < 0) {
		int e = errno;
		close(fd);
		errno = e;
		return -1;
	}
	close(fd);
	return 0;
}

// Writes the file in place.  Its old bytes go first to a copy, beside it or
// in a spare folder, which is made durable; only then is the file written
// over, cut to its new length and made durable, and the copy removed.  A
// crash at any point leaves the file whole, old or new, or the copy.
static int overwrite(fileid *id, const char *const *spare, int (*put)(int, void *), void *arg,
	char *kept, int keptlen)
{
	int fd = openat(id->dir, id->last, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) < 0 || !samefile(id, &st)) {
		close(fd);
		errno = EEXIST;
		return RCHANGED;
	}
	char copy[NAMECAP + 1];
	int cdir = id->dir, sparedir = -1;
	int cfd = maketemp(id->dir, id->last, copy, sizeof copy);
	for (int i = 0; cfd < 0 && spare && spare[i]; i++) {
		if (!*spare[i] || (sparedir = open(spare[i], O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0)
			continue;
		cfd = maketemp(sparedir, id->last, copy, sizeof copy);
		if (cfd >= 0)
			cdir = sparedir;
		else {
			close(sparedir);
			sparedir = -1;
		}
	}
	if (cfd < 0) {
		int e = errno;
		close(fd);
		errno = e;
		return -1;
	}
	int e = 0;
	if (copybytes(fd, cfd) < 0 || fsync(cfd) < 0)
		e = errno;
	else
		syncdir(cdir);
	if (!e) {
		off_t end = -1;
		if (put(fd, arg) < 0 || (end = lseek(fd, 0, SEEK_CUR)) < 0 || ftruncate(fd, end) < 0 || fsync(fd) < 0) {
			e = errno;
			// The old bytes go back; where they cannot, the copy stays.
			long n = -1;
			if (lseek(fd, 0, SEEK_SET) < 0 || (n = copybytes(cfd, fd)) < 0 || ftruncate(fd, n) < 0 ||
				fsync(fd) < 0) {
				if (kept)
					pathof(cdir, copy, kept, keptlen);
				close(cfd);
				close(fd);
				if (sparedir >= 0)
					close(sparedir);
				errno = e;
				return -1;
			}
		}
	}
	close(fd);
	unlinkat(cdir, copy, 0);
	close(cfd);
	if (sparedir >= 0)
		close(sparedir);
	errno = e;
	return e ? -1 : 0;
}

// Renames a new file to a name that must still be free.
static int renamenew(int dir, const char *from, const char *to)
{
	if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return -1;
	return renameat(dir, from, dir, to);	// a file system that cannot be asked to
}

int replaceat(fileid *id, int flags, const char *const *spare, int (*put)(int fd, void *arg),
	void *arg, char *kept, int keptlen)
{
	if (kept && keptlen > 0)
		kept[0] = 0;
	if (id->dir < 0) {
		errno = ENOENT;
		return -1;
	}
	struct stat st;
	int exists = fstatat(id->dir, id->last, &st, AT_SYMLINK_NOFOLLOW) == 0;
	if (!exists && errno != ENOENT)
		return -1;
	if (exists && !samefile(id, &st)) {
		errno = EEXIST;
		return RCHANGED;
	}
	if (exists && !S_ISREG(st.st_mode) && (flags & RINPLACE))
		return special(id->dir, id->last, put, arg);
	if (exists && faccessat(id->dir, id->last, W_OK, AT_EACCESS) < 0)
		return -1;
	if (exists && S_ISREG(st.st_mode) && st.st_nlink > 1)
		return overwrite(id, spare, put, arg, kept, keptlen);

	char tmp[NAMECAP + 1];
	int fd = maketemp(id->dir, id->last, tmp, sizeof tmp);
	if (fd < 0) {
		// The folder takes no new file, but the file itself may be written.
		if (exists && errno == EACCES && S_ISREG(st.st_mode))
			return overwrite(id, spare, put, arg, kept, keptlen);
		return -1;
	}
	mode_t mode;
	if (exists) {
		if (fchown(fd, st.st_uid, st.st_gid) < 0 && S_ISREG(st.st_mode)) {
			// The new file cannot be the old one's owner's or group's.
			unlinkat(id->dir, tmp, 0);
			close(fd);
			return overwrite(id, spare, put, arg, kept, keptlen);
		}
		mode = st.st_mode & 07777;
	} else {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	int e = 0;
	struct stat now;
	if (fchmod(fd, mode) < 0 || put(fd, arg) < 0 || fsync(fd) < 0 || fstat(fd, &now) < 0)
		e = errno;
	if (close(fd) < 0 && !e)
		e = errno;
	if (!e && (exists ? renameat(id->dir, tmp, id->dir, id->last) : renamenew(id->dir, tmp, id->last)) < 0)
		e = errno;
	if (e) {
		unlinkat(id->dir, tmp, 0);
		errno = e;
		return !exists && e == EEXIST ? RCHANGED : -1;
	}
	syncdir(id->dir);
	noteid(id, &now);
	return 0;
}

int replacefile(const char *name, int flags, int (*put)(int fd, void *arg), void *arg)
{
	fileid id;
	if (findfile(name, &id) < 0)
		return -1;
	int r = replaceat(&id, flags, 0, put, arg, 0, 0);
	int e = errno;
	dropfile(&id);
	errno = e;
	return r < 0 ? -1 : 0;
}
