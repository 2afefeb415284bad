// wholefile.cpp - writing every byte, following a name to its file, and
// replacing a file: by renaming a new one over it, or by writing it in
// place behind a copy of its old bytes.
#include "wholefile/wholefile.h"
#include "words/words.h"

#include <acl/libacl.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

enum { MAXLINKS = 40, NAMECAP = 255 };

// Writes all n bytes to fd: at offset at, or where the file stands when at
// is -1.  Only calls that a signal handler may make.
static int putall(int fd, const char *p, long n, long long at)
{
	long off = 0;
	while (off < n) {
		ssize_t put = at < 0 ? write(fd, p + off, (size_t)(n - off)) : pwrite(fd, p + off, (size_t)(n - off), at + off);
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

int writeall(int fd, const void *buf, long n)
{
	return putall(fd, (const char *)buf, n, -1);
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
	id->shared = 0;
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
			if (!mayfollow(dir, &st)) {
				id->shared = 1;
				return lost(id, dir, EACCES);
			}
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


// --- small things every writer needs ----------------------------------------

unsigned wumask(void)
{
	// Read from the kernel's account of the process, so that no other
	// thread ever sees it changed; set and put back where that cannot be.
	int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
	if (fd >= 0) {
		char buf[4096];
		ssize_t n = read(fd, buf, sizeof buf - 1);
		close(fd);
		if (n > 0) {
			buf[n] = 0;
			const char *u = strstr(buf, "\nUmask:");
			if (u)
				return (unsigned)strtoul(u + 7, 0, 8) & 0777;
		}
	}
	mode_t mask = umask(0);
	umask(mask);
	return mask;
}

long wread(int fd, void *buf, long n, int pipe)
{
	for (;;) {
		if (pipe) {
			struct pollfd p = {fd, POLLIN, 0};
			int r = poll(&p, 1, WPIPEWAIT);
			if (r < 0 && errno == EINTR)
				continue;
			if (r == 0) {
				errno = ETIMEDOUT;
				return -1;
			}
		}
		ssize_t got = read(fd, buf, (size_t)n);
		if (got < 0 && (errno == EINTR || (errno == EAGAIN && pipe)))
			continue;
		return got;
	}
}

const char *wwhy(int err)
{
	if (err == ENXIO)
		return _("a named pipe that nobody reads");
	if (err == ETIMEDOUT)
		return _("nothing came through the named pipe for 10 seconds");
	return strerror(err);
}

// --- replacing ------------------------------------------------------------

// wfile.how: renamed over, in place, as it stands; WCOPY while the old
// bytes are being copied, before anything is written over them
enum { WNEW = 1, WOVER, WSPECIAL, WCOPY };

static int samefile(const fileid *id, const struct stat *st)
{
	return id->exists && id->dev == (unsigned long long)st->st_dev && id->ino == (unsigned long long)st->st_ino;
}

// A new file .LAST.XXXXXX in folder dir that only its owner may use, open
// for reading and writing, its name in tmp; LAST is cut so that the whole
// fits in a file name.  The descriptor, or -1 with errno.  With folder 1,
// a new folder of that kind instead, and 0.
static int makenew(int dir, const char *last, char *tmp, int tmplen, int folder)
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
		int fd = folder ? mkdirat(dir, tmp, 0700)
				: openat(dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

static int maketemp(int dir, const char *last, char *tmp, int tmplen)
{
	return makenew(dir, last, tmp, tmplen, 0);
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

// Copies what from holds to to, both from their starts, and cuts to there.
// The bytes copied, or -1 with errno.  Only calls that a signal handler
// may make.
static long copyover(int from, int to)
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
			return ftruncate(to, off) < 0 ? -1 : off;
		if (putall(to, buf, got, off) < 0)
			return -1;
		off += got;
	}
}

// The writes going on, for wstopall; changed with signals held off.
static wfile *volatile live;

static void enlist(wfile *w)
{
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	w->next = live;
	live = w;
	sigprocmask(SIG_SETMASK, &old, 0);
}

static void delist(wfile *w)
{
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	for (wfile *volatile *p = &live; *p; p = &(*p)->next)
		if (*p == w) {
			*p = w->next;
			break;
		}
	sigprocmask(SIG_SETMASK, &old, 0);
}

// Closes what w holds open, but the folder, which is id's.
static void letgo(wfile *w)
{
	delist(w);
	if (w->fd >= 0)
		close(w->fd);
	if (w->cfd >= 0)
		close(w->cfd);
	if (w->rfd >= 0)
		close(w->rfd);
	if (w->sparedir >= 0)
		close(w->sparedir);
	w->fd = w->cfd = w->rfd = w->sparedir = -1;
	w->how = 0;
}

static int quit(wfile *w, int e, int r)
{
	letgo(w);
	errno = e;
	return r;
}

// Gives the new file the old one's access list (unless it is to be the
// owner's only) and other extended attributes (from, a descriptor of any
// kind).  0, or -1 when one of them cannot be carried over.
static int copyattrs(int from, int to, int private_)
{
	char at[64];
	snprintf(at, sizeof at, "/proc/self/fd/%d", from);
	acl_t acl = private_ ? 0 : acl_get_file(at, ACL_TYPE_ACCESS);
	if (private_)
		errno = ENOTSUP;
	if (!acl && errno != ENOTSUP && errno != ENOSYS)
		return -1;
	if (acl) {
		int plain = acl_equiv_mode(acl, 0) == 0;
		int r = plain ? 0 : acl_set_fd(to, acl);
		acl_free(acl);
		if (r < 0)
			return -1;
	}
	char names[8192], value[65536];
	ssize_t n = listxattr(at, names, sizeof names);
	if (n < 0)
		return errno == ENOTSUP || errno == ENOSYS ? 0 : -1;
	for (const char *p = names; p < names + n; p += strlen(p) + 1) {
		if (strncmp(p, "system.posix_acl_", 17) == 0)
			continue;
		ssize_t v = getxattr(at, p, value, sizeof value);
		if (v < 0 || fsetxattr(to, p, value, (size_t)v, 0) < 0)
			return -1;
	}
	return 0;
}

// In place: the old bytes go first to a copy, beside the file or in a
// spare folder, which is made durable; only then is the file written over.
static int overbegin(wfile *w, const char *const *spare)
{
	// Where none are given: the user's home, the temporary folders.
	const char *home = getenv("HOME"), *tmpdir = getenv("TMPDIR");
	const char *usual[] = {home ? home : "", tmpdir ? tmpdir : "", "/tmp", 0};
	if (!spare)
		spare = usual;
	w->fd = openat(w->dir, w->last, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (w->fd < 0)
		return quit(w, errno, -1);
	struct stat st;
	if (fstat(w->fd, &st) < 0 || !samefile(w->id, &st))
		return quit(w, EEXIST, RCHANGED);
	w->cdir = w->dir;
	w->cfd = maketemp(w->dir, w->last, w->tmp, sizeof w->tmp);
	for (int i = 0; w->cfd < 0 && spare && spare[i]; i++) {
		if (!*spare[i] || (w->sparedir = open(spare[i], O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0)
			continue;
		w->cfd = maketemp(w->sparedir, w->last, w->tmp, sizeof w->tmp);
		if (w->cfd >= 0)
			w->cdir = w->sparedir;
		else {
			close(w->sparedir);
			w->sparedir = -1;
		}
	}
	if (w->cfd < 0)
		return quit(w, errno, -1);
	// From here a signal takes the copy away (wstopall).
	w->how = WCOPY;
	enlist(w);
	if (copyover(w->fd, w->cfd) < 0 || fsync(w->cfd) < 0 || (w->rfd = dup(w->fd)) < 0) {
		int e = errno;
		unlinkat(w->cdir, w->tmp, 0);
		return quit(w, e, -1);
	}
	syncdir(w->cdir);
	pathof(w->cdir, w->tmp, w->keptat, sizeof w->keptat);
	w->how = WOVER;
	return 0;
}

// A device or other special file: its bytes go to it as it stands.  A
// named pipe that nobody reads would hold the open for ever; opened
// without waiting it is refused (ENXIO).
static int specialbegin(wfile *w)
{
	w->fd = openat(w->dir, w->last, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
	if (w->fd < 0)
		return quit(w, errno, -1);
	int fl = fcntl(w->fd, F_GETFL);
	if (fl < 0 || fcntl(w->fd, F_SETFL, fl & ~O_NONBLOCK) < 0)
		return quit(w, errno, -1);
	w->how = WSPECIAL;
	return 0;
}

int wbegin(wfile *w, fileid *id, int flags, unsigned newmode, const char *const *spare)
{
	w->fd = w->cfd = w->rfd = w->sparedir = w->cdir = -1;
	w->how = 0;
	w->tmp[0] = w->keptat[0] = 0;
	w->id = id;
	w->next = 0;
	w->dir = id->dir;
	snprintf(w->last, sizeof w->last, "%s", id->last);
	if (id->dir < 0) {
		errno = ENOENT;
		return -1;
	}
	struct stat st;
	w->exists = fstatat(id->dir, id->last, &st, AT_SYMLINK_NOFOLLOW) == 0;
	if (!w->exists && errno != ENOENT)
		return -1;
	if (w->exists && !samefile(id, &st)) {
		errno = EEXIST;
		return RCHANGED;
	}
	if (w->exists && S_ISDIR(st.st_mode)) {
		errno = EISDIR;
		return -1;
	}
	if (w->exists && !S_ISREG(st.st_mode))
		return specialbegin(w);
	if (w->exists && faccessat(id->dir, id->last, W_OK, AT_EACCESS) < 0)
		return -1;
	if (w->exists && S_ISREG(st.st_mode) && st.st_nlink > 1)
		return overbegin(w, spare);

	w->cdir = w->dir;
	w->fd = maketemp(w->dir, w->last, w->tmp, sizeof w->tmp);
	if (w->fd < 0) {
		// The folder takes no new file, but the file itself may be written.
		if (w->exists && errno == EACCES && S_ISREG(st.st_mode))
			return overbegin(w, spare);
		return -1;
	}
	mode_t mode = w->exists ? st.st_mode & 07777 : newmode & 0777 & ~wumask();
	if (flags & WPRIVATE)
		mode &= 0700;
	if (w->exists && S_ISREG(st.st_mode)) {
		// The new file must be the old one's in all but its bytes, or the
		// old one is written in place.
		int old = openat(w->dir, w->last, O_PATH | O_NOFOLLOW | O_CLOEXEC);
		int carried = old >= 0 && fchown(w->fd, st.st_uid, st.st_gid) == 0 && fchmod(w->fd, mode) == 0 &&
			      copyattrs(old, w->fd, flags & WPRIVATE) == 0;
		if (old >= 0)
			close(old);
		if (!carried) {
			unlinkat(w->dir, w->tmp, 0);
			close(w->fd);
			return overbegin(w, spare);
		}
	} else if (fchmod(w->fd, mode) < 0) {
		int e = errno;
		unlinkat(w->dir, w->tmp, 0);
		return quit(w, e, -1);
	}
	w->how = WNEW;
	enlist(w);
	return 0;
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

// The old bytes back from the copy; 0 when the file is as it was.
static int putback(wfile *w)
{
	return copyover(w->cfd, w->rfd) < 0 || fsync(w->rfd) < 0 ? -1 : 0;
}

int wend(wfile *w, char *kept, int keptlen)
{
	if (kept && keptlen > 0)
		kept[0] = 0;
	int e = 0;
	if (w->how == WSPECIAL) {
		int r = close(w->fd);
		e = errno;
		w->fd = -1;
		return quit(w, e, r < 0 ? -1 : 0);
	}
	if (w->how == WOVER) {
		off_t end = lseek(w->fd, 0, SEEK_CUR);
		if (end < 0 || ftruncate(w->fd, end) < 0 || fsync(w->fd) < 0) {
			wabandon(w, kept, keptlen);
			return -1;
		}
		unlinkat(w->cdir, w->tmp, 0);
		return quit(w, 0, 0);
	}
	if (w->how != WNEW) {
		errno = EBADF;
		return -1;
	}
	struct stat now, there;
	if (fsync(w->fd) < 0 || fstat(w->fd, &now) < 0)
		e = errno;
	if (close(w->fd) < 0 && !e)
		e = errno;
	w->fd = -1;
	int r = -1;
	if (!e && w->exists) {
		// The name must still lead to the file that was found.
		if (fstatat(w->dir, w->last, &there, AT_SYMLINK_NOFOLLOW) < 0 || !samefile(w->id, &there))
			e = EEXIST, r = RCHANGED;
		else if (renameat(w->dir, w->tmp, w->dir, w->last) < 0)
			e = errno;
	} else if (!e && renamenew(w->dir, w->tmp, w->last) < 0) {
		e = errno;
		if (e == EEXIST)
			r = RCHANGED;
	}
	if (e) {
		unlinkat(w->dir, w->tmp, 0);
		return quit(w, e, r);
	}
	syncdir(w->dir);
	noteid(w->id, &now);
	return quit(w, 0, 0);
}

void wabandon(wfile *w, char *kept, int keptlen)
{
	int e = errno;
	if (kept && keptlen > 0)
		kept[0] = 0;
	if (w->how == WNEW)
		unlinkat(w->dir, w->tmp, 0);
	if (w->how == WOVER) {
		if (putback(w) == 0)
			unlinkat(w->cdir, w->tmp, 0);
		else if (kept)
			snprintf(kept, keptlen, "%s", w->keptat);
	}
	letgo(w);
	errno = e;
}

static void say(const char *s)
{
	if (write(2, s, strlen(s)) < 0)
		return;
}

void wstopall(const char *who)
{
	int e = errno;
	for (wfile *w = live; w; w = w->next) {
		if (w->how == WNEW)
			unlinkat(w->dir, w->tmp, 0);
		if (w->how == WCOPY)
			unlinkat(w->cdir, w->tmp, 0);
		if (w->how != WOVER)
			continue;
		// Another thread may be writing through w->fd: from now on its
		// writes go nowhere, and one already under way is written over
		// again.
		int nul = open("/dev/null", O_WRONLY | O_CLOEXEC);
		if (nul >= 0) {
			dup2(nul, w->fd);
			close(nul);
		}
		int ok = 0;
		struct stat a, b;
		for (int i = 0; i < 3 && !ok; i++)
			ok = putback(w) == 0 && fstat(w->cfd, &a) == 0 && fstat(w->rfd, &b) == 0 && a.st_size == b.st_size;
		if (ok) {
			unlinkat(w->cdir, w->tmp, 0);
			continue;
		}
		say(who);
		say(": stopped half way through a file; its old text is in ");
		say(w->keptat);
		say("\n");
	}
	errno = e;
}

int replaceat(fileid *id, int flags, const char *const *spare, int (*put)(int fd, void *arg),
	void *arg, char *kept, int keptlen)
{
	if (kept && keptlen > 0)
		kept[0] = 0;
	wfile w;
	int r = wbegin(&w, id, flags, 0666, spare);
	if (r < 0)
		return r;
	if (put(w.fd, arg) < 0) {
		wabandon(&w, kept, keptlen);
		return -1;
	}
	return wend(&w, kept, keptlen);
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

// --- keeping what could not be saved ------------------------------------------

// Writes what put gives to a new file name in dir, made by no one else;
// 0, 1 when the name is taken, -1 with errno.
static int keepin(int dir, const char *name, int (*put)(int, void *), void *arg)
{
	int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return errno == EEXIST ? 1 : -1;
	int bad = put(fd, arg) < 0 || fsync(fd) < 0;
	int e = errno;
	if (close(fd) < 0 && !bad)
		bad = 1, e = errno;
	if (bad) {
		unlinkat(dir, name, 0);
		errno = e;
		return -1;
	}
	syncdir(dir);
	return 0;
}

int wrescue(const char *const *dirs, const char *base, int (*put)(int fd, void *arg), void *arg,
	char *where, int wherelen)
{
	int keep = fitname(base, NAMECAP - (int)strlen(".rescue99"));
	int e = ENOENT;
	for (int i = 0; dirs[i]; i++) {
		if (!*dirs[i])
			continue;
		int dir = open(dirs[i], O_PATH | O_DIRECTORY | O_CLOEXEC);
		if (dir < 0) {
			e = errno;
			continue;
		}
		char name[NAMECAP + 1], inner[NAMECAP + 2] = "";
		int r = 1;
		for (int k = 0; k < 100 && r == 1; k++) {
			if (k)
				snprintf(name, sizeof name, "%.*s.rescue%d", keep, base, k);
			else
				snprintf(name, sizeof name, "%.*s.rescue", keep, base);
			r = keepin(dir, name, put, arg);
		}
		if (r == 1) {
			// Every one of those names taken: a folder of the user's own,
			// made under a name chosen at random until one is free.
			char folder[NAMECAP + 1];
			int made;
			while ((made = makenew(dir, "rescue", folder, sizeof folder, 1)) < 0 && errno == EEXIST)
				;
			int sub = made < 0 ? -1 : openat(dir, folder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			snprintf(name, sizeof name, "%.*s.rescue", keep, base);
			r = sub < 0 ? -1 : keepin(sub, name, put, arg);
			if (r == 0)
				snprintf(inner, sizeof inner, "%s/", folder);
			else if (sub >= 0)
				unlinkat(dir, folder, AT_REMOVEDIR);
			if (sub >= 0)
				close(sub);
		}
		if (r == 0) {
			snprintf(where, wherelen, "%s%s%s%s", dirs[i], dirs[i][strlen(dirs[i]) - 1] == '/' ? "" : "/", inner, name);
			close(dir);
			return 0;
		}
		e = errno;
		close(dir);
	}
	errno = e;
	return -1;
}
