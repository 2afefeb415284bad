// out.cpp - prnview's output files: temporary name and rename for regular
// files, in place for devices.
#include "tools/prnview/out.h"

#include "platform/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failed(char *why, int whylen, const char *path, const char *what, int err)
{
	snprintf(why, whylen, "%s: %s%s%s", path, what, err ? ": " : "", err ? strerror(err) : "");
	return -1;
}

// Gives up the folder of o, as when nothing was opened.
static int dropout(outfile *o, int r)
{
	if (o->dir >= 0)
		close(o->dir);
	o->dir = -1;
	return r;
}

// A device or a named pipe: opened as it is.  A pipe without a reader is
// refused at once rather than waited on.  A regular file is cut to nothing
// first.
static int inplace(outfile *o, int trunc, char *why, int whylen)
{
	int fd = openat(o->dir, o->last, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (trunc ? O_TRUNC : 0));
	if (fd < 0)
		return dropout(o, failed(why, whylen, o->path, errno == ENXIO ? "cannot write (nothing reads it)" :
			"cannot write", errno == ENXIO ? 0 : errno));
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	o->f = fdopen(fd, "wb");
	if (!o->f) {
		close(fd);
		return dropout(o, failed(why, whylen, o->path, "cannot write", errno));
	}
	o->tmp[0] = 0;
	return 0;
}

int outopen(outfile *o, const char *path, int private_, char *why, int whylen)
{
	o->f = 0;
	o->dir = -1;
	o->tmp[0] = 0;
	if (strcmp(path, "-") == 0) {
		int fd = dup(1);
		o->f = fd < 0 ? 0 : fdopen(fd, "wb");
		if (!o->f)
			return failed(why, whylen, "standard output", "cannot write", errno);
		snprintf(o->path, sizeof o->path, "standard output");
		return 0;
	}
	snprintf(o->path, sizeof o->path, "%s", path);
	fileid id;
	if (findfile(path, &id) < 0)	// a folder on the way missing, or a link not followed
		return failed(why, whylen, path, "cannot create", errno);
	o->dir = id.dir;
	snprintf(o->last, sizeof o->last, "%s", id.last);
	struct stat st;
	mode_t mode;
	int old = id.exists;
	if (old) {
		if (fstatat(o->dir, o->last, &st, 0) != 0)
			return dropout(o, failed(why, whylen, path, "cannot write", errno));
		if (S_ISDIR(st.st_mode))
			return dropout(o, failed(why, whylen, path, "is a folder", 0));
		if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))
			return inplace(o, 0, why, whylen);
		if (!S_ISREG(st.st_mode))
			return dropout(o, failed(why, whylen, path, "is not a file; left as it is", 0));
		if (faccessat(o->dir, o->last, W_OK, AT_EACCESS) != 0)
			return dropout(o, failed(why, whylen, path, "no right to write it; left as it was", 0));
		mode = st.st_mode & 07777;
	} else {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	if (private_)
		mode &= 0700;
	int fd = maketemp(o->dir, o->last, o->tmp, sizeof o->tmp);
	if (fd < 0) {
		int e = errno;
		o->tmp[0] = 0;
		// A file the user may write in a folder they may not: written
		// over in place, the only way it can be.
		if (old && (e == EACCES || e == EPERM))
			return inplace(o, 1, why, whylen);
		return dropout(o, failed(why, whylen, path, "cannot create", e));
	}
	if (fchmod(fd, mode) != 0 || (old && fchown(fd, st.st_uid, st.st_gid) != 0 && geteuid() == 0)) {
		int e = errno;
		close(fd);
		unlinkat(o->dir, o->tmp, 0);
		o->tmp[0] = 0;
		return dropout(o, failed(why, whylen, path, "cannot create", e));
	}
	o->f = fdopen(fd, "wb");
	if (!o->f) {
		int e = errno;
		close(fd);
		unlinkat(o->dir, o->tmp, 0);
		o->tmp[0] = 0;
		return dropout(o, failed(why, whylen, path, "cannot create", e));
	}
	return 0;
}

int outclose(outfile *o, int ok, char *why, int whylen)
{
	if (!o->f)
		return -1;
	int err = 0;
	if (fflush(o->f) != 0 || ferror(o->f))
		err = errno ? errno : EIO;
	if (!err && o->tmp[0] && fsync(fileno(o->f)) != 0)
		err = errno;
	if (fclose(o->f) != 0 && !err)
		err = errno;
	o->f = 0;
	if (ok && !err && o->tmp[0] && renameat(o->dir, o->tmp, o->dir, o->last) != 0)
		err = errno;
	if (o->tmp[0] && (!ok || err))
		unlinkat(o->dir, o->tmp, 0);
	o->tmp[0] = 0;
	dropout(o, 0);
	if (ok && err)
		return failed(why, whylen, o->path, "cannot write", err);
	return ok ? 0 : -1;
}
