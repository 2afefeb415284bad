// wos.cpp - the kernel's own calls, as the file writer's table of them.
#include "wholefile/wos.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

// The calls that take their last argument only sometimes.
static int openfile(int dir, const char *name, int flags, mode_t mode)
{
	return openat(dir, name, flags, mode);
}

static int setfl(int fd, int flags)
{
	return fcntl(fd, F_SETFL, flags);
}

static int getfl(int fd)
{
	return fcntl(fd, F_GETFL);
}

const wos wreal = {
	openfile, close, read, pread, write, pwrite, poll, fsync, ftruncate, lseek,
	fstat, fstatat, faccessat, readlinkat, mkdirat, unlinkat, renameat, renameat2,
	fchown, fchmod, dup, dup2, setfl, getfl, umask, getrandom,
	acl_get_file, acl_set_fd, listxattr, getxattr, fsetxattr,
};

const wos *wsys = &wreal;
