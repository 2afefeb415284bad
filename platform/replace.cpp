// replace.cpp - writing every byte, and replacing a file by renaming a new
// one over it.
#include "platform/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A device or other special file: its bytes go to it as it stands.
static int inplace(const char *target, int (*put)(int, void *), void *arg)
{
	int fd = open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
	if (fd < 0)
		return -1;
	if (put(fd, arg) < 0) {
		int e = errno;
		close(fd);
		errno = e;
		return -1;
	}
	close(fd);
	return 0;
}

int replacefile(const char *name, int flags, int (*put)(int fd, void *arg), void *arg)
{
	// Through a symbolic link the target is replaced, not the link.
	char target[PATH_MAX];
	struct stat st;
	int exists = 0;
	if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, target))
		;
	else if (snprintf(target, sizeof target, "%s", name) >= (int)sizeof target) {
		errno = ENAMETOOLONG;
		return -1;
	}
	if (stat(target, &st) == 0)
		exists = 1;
	if (exists && !S_ISREG(st.st_mode) && (flags & RINPLACE))
		return inplace(target, put, arg);

	// The new file is hidden beside the target: .NAME.XXXXXX.
	char tmp[PATH_MAX + 16];
	const char *slash = strrchr(target, '/');
	int dirlen = slash ? (int)(slash - target) + 1 : 0;
	if (snprintf(tmp, sizeof tmp, "%.*s.%s.XXXXXX", dirlen, target, target + dirlen) >= (int)sizeof tmp) {
		errno = ENAMETOOLONG;
		return -1;
	}
	int fd = mkstemp(tmp);
	if (fd < 0)
		return -1;
	int e = 0;
	mode_t mode;
	if (exists) {
		mode = st.st_mode & 07777;
		if (fchown(fd, st.st_uid, st.st_gid) < 0)
			mode &= 0777;	// no set-id bits on a file we could not give away
	} else {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	if (fchmod(fd, mode) < 0 || put(fd, arg) < 0 || fsync(fd) < 0)
		e = errno;
	if (close(fd) < 0 && !e)
		e = errno;
	if (!e && rename(tmp, target) < 0)
		e = errno;
	if (e) {
		unlink(tmp);
		errno = e;
		return -1;
	}
	// Make the rename itself durable.
	char dir[PATH_MAX];
	snprintf(dir, sizeof dir, "%.*s", dirlen ? dirlen : 1, dirlen ? target : ".");
	int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dfd >= 0) {
		fsync(dfd);
		close(dfd);
	}
	return 0;
}
