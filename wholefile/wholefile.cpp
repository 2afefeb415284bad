// wholefile.cpp - writing every byte, following a name to its file, and
// replacing a file: by renaming a new one over it, or by writing it in
// place behind a copy of its old bytes.
#include "wholefile/wholefile.h"
#include "wholefile/wos.h"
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

// Every call to the kernel goes through wsys (wos.h).  again calls one
// once more while a signal interrupts it, so that a signal the program
// catches never fails a write; close is never called again (the
// descriptor is gone either way), and shut takes its interruption for
// done.
template <typename F, typename... A> static auto again(F f, A... a)
{
	auto r = f(a...);
	while (r < 0 && errno == EINTR)
		r = f(a...);
	return r;
}

static int shut(int fd)
{
	int r = wsys->close(fd);
	return r < 0 && errno == EINTR ? 0 : r;
}

static int openin(int dir, const char *name, int flags, mode_t mode = 0)
{
	return again(wsys->openat, dir, name, flags, mode);
}

// Writes all n bytes to fd: at offset at, or where the file stands when at
// is -1.  Only calls that a signal handler may make.
static int putall(int fd, const char *p, long n, long long at)
{
	long off = 0;
	while (off < n) {
		ssize_t put = at < 0 ? wsys->write(fd, p + off, (size_t)(n - off))
				     : wsys->pwrite(fd, p + off, (size_t)(n - off), at + off);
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
	if (again(wsys->fstat, dir, &d) < 0)
		return 0;
	if (!(d.st_mode & S_ISVTX) || !(d.st_mode & S_IWOTH))
		return 1;
	return link->st_uid == d.st_uid;
}

void dropfile(fileid *id)
{
	if (id->dir >= 0)
		shut(id->dir);
	id->dir = -1;
}

static int lost(fileid *id, int dir, int e)
{
	if (dir >= 0)
		shut(dir);
	id->dir = -1;
	errno = e;
	return -1;
}

// A name being followed: the path left to walk (p, within path) from the
// folder reached so far.
struct walk {
	char path[2 * PATH_MAX];
	const char *p;
	int dir;		// the folder reached
	int links;		// symbolic links followed
};

static int walkstart(walk *w, const char *name, fileid *id)
{
	if (snprintf(w->path, sizeof w->path, "%s", name) >= (int)sizeof w->path)
		return lost(id, -1, ENAMETOOLONG);
	w->dir = openin(AT_FDCWD, w->path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (w->dir < 0)
		return lost(id, -1, errno);
	w->p = w->path;
	w->links = 0;
	return 0;
}

// The link part of w->dir (st) followed: its target takes its place before
// the rest of the path (end), from the root when it starts there.
static int follow(walk *w, fileid *id, const char *part, const char *end, const struct stat *st)
{
	char next[2 * PATH_MAX], target[PATH_MAX];
	if (!mayfollow(w->dir, st)) {
		id->shared = 1;
		return lost(id, w->dir, EACCES);
	}
	if (++w->links > MAXLINKS)
		return lost(id, w->dir, ELOOP);
	ssize_t n = again(wsys->readlinkat, w->dir, part, target, sizeof target - 1);
	if (n < 0)
		return lost(id, w->dir, errno);
	if (n == 0)
		return lost(id, w->dir, ENOENT);
	if (snprintf(next, sizeof next, "%.*s%s", (int)n, target, end ? end : "") >= (int)sizeof next)
		return lost(id, w->dir, ENAMETOOLONG);
	memcpy(w->path, next, strlen(next) + 1);
	w->p = w->path;
	if (target[0] == '/') {
		shut(w->dir);
		w->dir = openin(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
		if (w->dir < 0)
			return lost(id, -1, errno);
	}
	return 0;
}

// The end of the walk: part of w->dir is the file's place, with what is
// there (st; 0 when nothing is yet).
static int arrive(walk *w, fileid *id, const char *part, const struct stat *st)
{
	id->dir = w->dir;
	snprintf(id->last, sizeof id->last, "%s", part);
	if (st)
		noteid(id, st);
	return 0;
}

// The next part of the path: 1 when the walk goes on, 0 when it arrived,
// -1 with errno when the name leads nowhere.
static int walkpart(walk *w, fileid *id)
{
	while (*w->p == '/')
		w->p++;
	// The part up to the next slash; after a last slash, the folder
	// itself.
	const char *end = strchr(w->p, '/');
	size_t len = end ? (size_t)(end - w->p) : strlen(w->p);
	char part[NAMECAP + 1];
	if (len > NAMECAP)
		return lost(id, w->dir, ENAMETOOLONG);
	if (len == 0)
		snprintf(part, sizeof part, ".");
	else
		snprintf(part, sizeof part, "%.*s", (int)len, w->p);
	struct stat st;
	if (again(wsys->fstatat, w->dir, part, &st, AT_SYMLINK_NOFOLLOW) < 0) {
		if (errno != ENOENT || end)
			return lost(id, w->dir, errno);
		return arrive(w, id, part, 0);	// the place where the file would be
	}
	if (S_ISLNK(st.st_mode))
		return follow(w, id, part, end, &st) < 0 ? -1 : 1;
	if (!end || len == 0)
		return arrive(w, id, part, &st);
	int sub = openin(w->dir, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (sub < 0)
		return lost(id, w->dir, errno);
	shut(w->dir);
	w->dir = sub;
	w->p = end;
	return 1;
}

int findfile(const char *name, fileid *id)
{
	id->dir = -1;
	id->last[0] = 0;
	id->exists = 0;
	id->dev = id->ino = 0;
	id->mode = 0;
	id->shared = 0;
	if (!*name)
		return lost(id, -1, ENOENT);
	walk w;
	if (walkstart(&w, name, id) < 0)
		return -1;
	int r;
	while ((r = walkpart(&w, id)) > 0)
		;
	return r;
}


// --- small things every writer needs ----------------------------------------

unsigned wumask(void)
{
	// Read from the kernel's account of the process, so that no other
	// thread ever sees it changed; set and put back where that cannot be.
	int fd = openin(AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC);
	if (fd >= 0) {
		char buf[4096];
		ssize_t n = again(wsys->read, fd, buf, sizeof buf - 1);
		shut(fd);
		if (n > 0) {
			buf[n] = 0;
			const char *u = strstr(buf, "\nUmask:");
			if (u)
				return (unsigned)strtoul(u + 7, 0, 8) & 0777;
		}
	}
	mode_t mask = wsys->umask(0);
	wsys->umask(mask);
	return mask;
}

long wread(int fd, void *buf, long n, int pipe)
{
	for (;;) {
		if (pipe) {
			struct pollfd p = {fd, POLLIN, 0};
			int r = wsys->poll(&p, 1, WPIPEWAIT);
			if (r < 0 && errno == EINTR)
				continue;
			if (r == 0) {
				errno = ETIMEDOUT;
				return -1;
			}
		}
		ssize_t got = wsys->read(fd, buf, (size_t)n);
		if (got < 0 && (errno == EINTR || (errno == EAGAIN && pipe)))
			continue;
		return got;
	}
}

const char *wwhy(int err)
{
	if (err == ENXIO)
		return _("a named pipe that nobody reads");
	if (err == ETIMEDOUT) {
		static char why[200];
		snprintf(why, sizeof why, _("nothing came through the named pipe for %d seconds"), WPIPEWAIT / 1000);
		return why;
	}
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

// n random bytes for a name, so that no two names made in the same second
// are alike and nobody can foresee one: the kernel's (getrandom, else
// /dev/urandom); where neither answers, a count that no two names of the
// process share, with the clock and the process number.
static void randombytes(unsigned char *r, int n)
{
	if (again(wsys->getrandom, r, (size_t)n, GRND_NONBLOCK) == n)
		return;
	int fd = openin(AT_FDCWD, "/dev/urandom", O_RDONLY | O_CLOEXEC);
	ssize_t got = fd < 0 ? -1 : again(wsys->read, fd, r, (size_t)n);
	if (fd >= 0)
		shut(fd);
	if (got == n)
		return;
	static unsigned long count;
	struct timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	unsigned long x = __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED) * 2654435761u ^ (unsigned long)t.tv_nsec ^
			  (unsigned long)getpid() << 24;
	for (int i = 0; i < n; i++, x /= 62)
		r[i] = (unsigned char)(x % 62);
}

// A new file .LAST.XXXXXX in folder dir, made with mode (less what the
// umask or the folder's default access list take from any new file), open
// for reading and writing, its name in tmp; LAST is cut so that the whole
// fits in a file name.  The descriptor, or -1 with errno.  With folder 1,
// a new folder of that kind instead, and 0.
static int makenew(int dir, const char *last, char *tmp, int tmplen, int folder, mode_t mode)
{
	static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	int n = fitname(last, NAMECAP - 8);
	for (int tries = 0; tries < 100; tries++) {
		unsigned char r[6];
		randombytes(r, sizeof r);
		char sfx[7];
		for (int i = 0; i < 6; i++)
			sfx[i] = abc[r[i] % 62];
		sfx[6] = 0;
		snprintf(tmp, tmplen, ".%.*s.%s", n, last, sfx);
		int fd = folder ? again(wsys->mkdirat, dir, tmp, mode)
				: openin(dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

static int maketemp(int dir, const char *last, char *tmp, int tmplen, mode_t mode)
{
	return makenew(dir, last, tmp, tmplen, 0, mode);
}

// Makes the folder's entries durable.  0, also where the folder cannot be
// opened to be synced (the user may not read it) or its file system does
// not sync folders; -1 with errno.
static int syncdir(int dir)
{
	int fd = openin(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	int r = again(wsys->fsync, fd);
	int e = errno;
	shut(fd);
	errno = e;
	return r < 0 && e != EINVAL && e != EROFS ? -1 : 0;
}

// The path of name in the folder dir, for a message.
static void pathof(int dir, const char *name, char *out, int outlen)
{
	char link[64], folder[PATH_MAX];
	snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
	ssize_t n = again(wsys->readlinkat, AT_FDCWD, link, folder, sizeof folder - 1);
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
		ssize_t got = again(wsys->pread, from, buf, sizeof buf, (off_t)off);
		if (got < 0)
			return -1;
		if (got == 0)
			return again(wsys->ftruncate, to, (off_t)off) < 0 ? -1 : off;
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
	wfile *p = live;
	while (p && p != w)
		p = p->next;
	if (!p) {
		w->next = live;
		live = w;
	}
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

// Closes what w holds open, but the folder, which is id's, and removes a
// new file whose bytes went in place.
static void letgo(wfile *w)
{
	delist(w);
	if (w->fd >= 0)
		shut(w->fd);
	if (w->cfd >= 0)
		shut(w->cfd);
	if (w->rfd >= 0)
		shut(w->rfd);
	if (w->sparedir >= 0)
		shut(w->sparedir);
	if (w->spent[0])
		again(wsys->unlinkat, w->dir, w->spent, 0);
	w->fd = w->cfd = w->rfd = w->sparedir = -1;
	w->spent[0] = 0;
	w->how = 0;
}

static int quit(wfile *w, int e, int r)
{
	letgo(w);
	errno = e;
	return r;
}

// Gives the new file the old one's access list (from, a descriptor of any
// kind) and its other extended attributes; a file to be its owner's only
// gets the plain list of its mode instead.  The list is set even when it
// is plain: the new file may have taken its folder's default entries, and
// the old one never had them.  0, or -1 when one of them cannot be carried
// over.
static int copyattrs(int from, int to, mode_t mode, int private_)
{
	char at[64];
	snprintf(at, sizeof at, "/proc/self/fd/%d", from);
	acl_t acl = private_ ? acl_from_mode(mode) : wsys->aclget(at, ACL_TYPE_ACCESS);
	if (!acl && errno != ENOTSUP && errno != ENOSYS)
		return -1;
	if (acl) {
		int plain = acl_equiv_mode(acl, 0) == 0;
		int r = again(wsys->aclset, to, acl);
		int e = errno;
		acl_free(acl);
		// Where the file system keeps no lists, the new file took none.
		if (r < 0 && !(plain && (e == ENOTSUP || e == ENOSYS)))
			return -1;
	}
	char names[8192], value[65536];
	ssize_t n = again(wsys->listxattr, at, names, sizeof names);
	if (n < 0)
		return errno == ENOTSUP || errno == ENOSYS ? 0 : -1;
	for (const char *p = names; p < names + n; p += strlen(p) + 1) {
		if (strncmp(p, "system.posix_acl_", 17) == 0)
			continue;
		ssize_t v = again(wsys->getxattr, at, p, value, sizeof value);
		if (v < 0 || again(wsys->fsetxattr, to, p, value, (size_t)v, 0) < 0)
			return -1;
	}
	return 0;
}

void wsparedirs(const char *dirs[WSPARES + 1])
{
	dirs[0] = getenv("HOME") ? getenv("HOME") : "";
	dirs[1] = getenv("TMPDIR") ? getenv("TMPDIR") : "";
	dirs[2] = "/tmp";
	dirs[3] = 0;
}

// In place: the old bytes go first to a copy, beside the file or in a
// spare folder, which is made durable with its name; only then is the file
// written over.
static int overbegin(wfile *w)
{
	const char *usual[WSPARES + 1];	// where none are given
	wsparedirs(usual);
	const char *const *spare = w->spare ? w->spare : usual;
	w->fd = openin(w->dir, w->last, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (w->fd < 0)
		return quit(w, errno, -1);
	struct stat st;
	if (again(wsys->fstat, w->fd, &st) < 0)
		return quit(w, errno, -1);
	if (!samefile(w->id, &st))
		return quit(w, EEXIST, RCHANGED);
	w->cdir = w->dir;
	w->cfd = maketemp(w->dir, w->last, w->tmp, sizeof w->tmp, 0600);
	for (int i = 0; w->cfd < 0 && spare[i]; i++) {
		if (!*spare[i] || (w->sparedir = openin(AT_FDCWD, spare[i], O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0)
			continue;
		w->cfd = maketemp(w->sparedir, w->last, w->tmp, sizeof w->tmp, 0600);
		if (w->cfd >= 0)
			w->cdir = w->sparedir;
		else {
			shut(w->sparedir);
			w->sparedir = -1;
		}
	}
	if (w->cfd < 0)
		return quit(w, errno, -1);
	// From here a signal takes the copy away (wstopall).
	w->how = WCOPY;
	enlist(w);
	if (copyover(w->fd, w->cfd) < 0 || again(wsys->fsync, w->cfd) < 0 || syncdir(w->cdir) < 0 ||
		(w->rfd = again(wsys->dup, w->fd)) < 0) {
		int e = errno;
		again(wsys->unlinkat, w->cdir, w->tmp, 0);
		return quit(w, e, -1);
	}
	pathof(w->cdir, w->tmp, w->keptat, sizeof w->keptat);
	w->how = WOVER;
	return 0;
}

// A device or other special file: its bytes go to it as it stands.  A
// named pipe that nobody reads would hold the open for ever; opened
// without waiting it is refused (ENXIO).
static int specialbegin(wfile *w)
{
	w->fd = openin(w->dir, w->last, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
	if (w->fd < 0)
		return quit(w, errno, -1);
	int fl = again(wsys->getfl, w->fd);
	if (fl < 0 || again(wsys->setfl, w->fd, fl & ~O_NONBLOCK) < 0)
		return quit(w, errno, -1);
	w->how = WSPECIAL;
	return 0;
}

// A file that is not there yet is made beside its place as any new file
// is made there: with newmode, less what the umask or the folder's default
// access list take from it.
static int newbegin(wfile *w, int flags, unsigned newmode)
{
	w->cdir = w->dir;
	w->fd = maketemp(w->dir, w->last, w->tmp, sizeof w->tmp, newmode & (flags & WPRIVATE ? 0700 : 0777));
	if (w->fd < 0)
		return -1;
	w->how = WNEW;
	enlist(w);
	return 0;
}

// A file that is there: the new one, its owner's only until then, takes
// the old one's owner, group, mode, access list and attributes, or the old
// one is written in place.
static int replacebegin(wfile *w, int flags, const struct stat *st)
{
	w->cdir = w->dir;
	w->fd = maketemp(w->dir, w->last, w->tmp, sizeof w->tmp, 0600);
	if (w->fd < 0)	// the folder may take no new file, but the file itself may be written
		return errno == EACCES ? overbegin(w) : -1;
	mode_t mode = st->st_mode & (flags & WPRIVATE ? 0700 : 07777);
	int old = openin(w->dir, w->last, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	int carried = old >= 0 && again(wsys->fchown, w->fd, st->st_uid, st->st_gid) == 0 &&
		      again(wsys->fchmod, w->fd, mode) == 0 && copyattrs(old, w->fd, mode, flags & WPRIVATE) == 0;
	if (old >= 0)
		shut(old);
	if (!carried) {
		again(wsys->unlinkat, w->dir, w->tmp, 0);
		shut(w->fd);
		w->fd = -1;
		return overbegin(w);
	}
	w->how = WNEW;
	enlist(w);
	return 0;
}

int wbegin(wfile *w, fileid *id, int flags, unsigned newmode, const char *const *spare)
{
	w->fd = w->cfd = w->rfd = w->sparedir = w->cdir = -1;
	w->how = 0;
	w->tmp[0] = w->keptat[0] = w->spent[0] = 0;
	w->id = id;
	w->spare = spare;
	w->next = 0;
	w->dir = id->dir;
	snprintf(w->last, sizeof w->last, "%s", id->last);
	if (id->dir < 0) {
		errno = ENOENT;
		return -1;
	}
	struct stat st;
	w->exists = again(wsys->fstatat, id->dir, id->last, &st, AT_SYMLINK_NOFOLLOW) == 0;
	if (!w->exists)
		return errno == ENOENT ? newbegin(w, flags, newmode) : -1;
	if (!samefile(id, &st)) {
		errno = EEXIST;
		return RCHANGED;
	}
	if (S_ISDIR(st.st_mode)) {
		errno = EISDIR;
		return -1;
	}
	if (!S_ISREG(st.st_mode))
		return specialbegin(w);
	if (again(wsys->faccessat, id->dir, id->last, W_OK, AT_EACCESS) < 0)
		return -1;
	if (st.st_nlink > 1)
		return overbegin(w);
	return replacebegin(w, flags, &st);
}

// Renames a new file to a name that must still be free.
static int renamenew(int dir, const char *from, const char *to)
{
	if (again(wsys->renameat2, dir, from, dir, to, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return -1;
	return again(wsys->renameat, dir, from, dir, to);	// a file system that cannot be asked to
}

// The old bytes back from the copy; 0 when the file is as it was.
static int putback(wfile *w)
{
	return copyover(w->cfd, w->rfd) < 0 || again(wsys->fsync, w->rfd) < 0 ? -1 : 0;
}

// The old file cannot be renamed over (EBUSY: a file is mounted on it, as
// a bind mount puts one): the new bytes, made durable beside it (made, as
// fstat saw them), go over it in place instead, behind a copy of its old
// ones, as for a file with other hard links.  Results as wend's.
static int overlate(wfile *w, const struct stat *made, char *kept, int keptlen)
{
	snprintf(w->spent, sizeof w->spent, "%s", w->tmp);
	struct stat st;
	int nfd = openin(w->dir, w->spent, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	int e = nfd < 0 || again(wsys->fstat, nfd, &st) < 0 ? errno : 0;
	if (!e && (st.st_dev != made->st_dev || st.st_ino != made->st_ino))
		e = EEXIST;
	int r = e ? quit(w, e, -1) : overbegin(w);
	if (r == 0 && (copyover(nfd, w->fd) < 0 || again(wsys->fsync, w->fd) < 0)) {
		wabandon(w, kept, keptlen);
		r = -1;
	} else if (r == 0) {
		again(wsys->unlinkat, w->cdir, w->tmp, 0);
		quit(w, 0, 0);
	}
	e = errno;
	if (nfd >= 0)
		shut(nfd);
	errno = e;
	return r;
}

int wend(wfile *w, char *kept, int keptlen)
{
	if (kept && keptlen > 0)
		kept[0] = 0;
	int e = 0;
	if (w->how == WSPECIAL) {
		int r = shut(w->fd);
		e = errno;
		w->fd = -1;
		return quit(w, e, r < 0 ? -1 : 0);
	}
	if (w->how == WOVER) {
		off_t end = again(wsys->lseek, w->fd, (off_t)0, SEEK_CUR);
		if (end < 0 || again(wsys->ftruncate, w->fd, end) < 0 || again(wsys->fsync, w->fd) < 0) {
			wabandon(w, kept, keptlen);
			return -1;
		}
		again(wsys->unlinkat, w->cdir, w->tmp, 0);
		return quit(w, 0, 0);
	}
	if (w->how != WNEW) {
		errno = EBADF;
		return -1;
	}
	struct stat now, there;
	if (again(wsys->fsync, w->fd) < 0 || again(wsys->fstat, w->fd, &now) < 0)
		e = errno;
	if (shut(w->fd) < 0 && !e)
		e = errno;
	w->fd = -1;
	int r = -1;
	if (!e && w->exists) {
		// The name must still lead to the file that was found.
		if (again(wsys->fstatat, w->dir, w->last, &there, AT_SYMLINK_NOFOLLOW) < 0)
			e = errno == ENOENT ? EEXIST : errno, r = e == EEXIST ? RCHANGED : -1;
		else if (!samefile(w->id, &there))
			e = EEXIST, r = RCHANGED;
		else if (again(wsys->renameat, w->dir, w->tmp, w->dir, w->last) < 0) {
			if (errno == EBUSY)
				return overlate(w, &now, kept, keptlen);
			e = errno;
		}
	} else if (!e && renamenew(w->dir, w->tmp, w->last) < 0) {
		e = errno;
		if (e == EEXIST)
			r = RCHANGED;
	}
	if (e) {
		again(wsys->unlinkat, w->dir, w->tmp, 0);
		return quit(w, e, r);
	}
	// The file is in place: a folder that cannot be synced cannot undo that.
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
		again(wsys->unlinkat, w->dir, w->tmp, 0);
	if (w->how == WOVER) {
		if (putback(w) == 0)
			again(wsys->unlinkat, w->cdir, w->tmp, 0);
		else if (kept)
			snprintf(kept, keptlen, "%s", w->keptat);
	}
	letgo(w);
	errno = e;
}

static void say(const char *s)
{
	if (wsys->write(2, s, strlen(s)) < 0)
		return;
}

void wstopall(const char *who)
{
	int e = errno;
	for (wfile *w = live; w; w = w->next) {
		if (w->spent[0])
			wsys->unlinkat(w->dir, w->spent, 0);
		if (w->how == WNEW)
			wsys->unlinkat(w->dir, w->tmp, 0);
		if (w->how == WCOPY)
			wsys->unlinkat(w->cdir, w->tmp, 0);
		if (w->how != WOVER)
			continue;
		// Another thread may be writing through w->fd: from now on its
		// writes go nowhere, and one already under way is written over
		// again.
		int nul = openin(AT_FDCWD, "/dev/null", O_WRONLY | O_CLOEXEC);
		if (nul >= 0) {
			again(wsys->dup2, nul, w->fd);
			shut(nul);
		}
		int ok = 0;
		struct stat a, b;
		for (int i = 0; i < 3 && !ok; i++)
			ok = putback(w) == 0 && again(wsys->fstat, w->cfd, &a) == 0 && again(wsys->fstat, w->rfd, &b) == 0 &&
			     a.st_size == b.st_size;
		if (ok) {
			wsys->unlinkat(w->cdir, w->tmp, 0);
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
// 0, 1 when the name is taken, -1 with errno.  A folder that cannot be
// synced keeps the file all the same: it is written and on disk, and
// removing it could leave the text nowhere.
static int keepin(int dir, const char *name, int (*put)(int, void *), void *arg)
{
	int fd = openin(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return errno == EEXIST ? 1 : -1;
	int bad = put(fd, arg) < 0 || again(wsys->fsync, fd) < 0;
	int e = errno;
	if (shut(fd) < 0 && !bad)
		bad = 1, e = errno;
	if (bad) {
		again(wsys->unlinkat, dir, name, 0);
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
		int dir = openin(AT_FDCWD, dirs[i], O_PATH | O_DIRECTORY | O_CLOEXEC);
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
			while ((made = makenew(dir, "rescue", folder, sizeof folder, 1, 0700)) < 0 && errno == EEXIST)
				;
			int sub = made < 0 ? -1 : openin(dir, folder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			snprintf(name, sizeof name, "%.*s.rescue", keep, base);
			r = sub < 0 ? -1 : keepin(sub, name, put, arg);
			if (r == 0)
				snprintf(inner, sizeof inner, "%s/", folder);
			else if (sub >= 0)
				again(wsys->unlinkat, dir, folder, AT_REMOVEDIR);
			if (sub >= 0)
				shut(sub);
		}
		if (r == 0) {
			snprintf(where, wherelen, "%s%s%s%s", dirs[i], dirs[i][strlen(dirs[i]) - 1] == '/' ? "" : "/", inner, name);
			shut(dir);
			return 0;
		}
		e = errno;
		shut(dir);
	}
	errno = e;
	return -1;
}
