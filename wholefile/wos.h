// wos.h - the system calls under the file writer, one table of them: every
// call wholefile.cpp makes to the kernel goes through wsys, so that a test
// can put a table of its own in its place and make any call fail, or note
// the order they come in.  Each entry is called as the system call of its
// name is, and answers as it does.
#pragma once

#include <acl/libacl.h>
#include <poll.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>

struct wos {
	int (*openat)(int dir, const char *name, int flags, mode_t mode);	// open is openat(AT_FDCWD, ...)
	int (*close)(int fd);
	ssize_t (*read)(int fd, void *buf, size_t n);
	ssize_t (*pread)(int fd, void *buf, size_t n, off_t at);
	ssize_t (*write)(int fd, const void *buf, size_t n);
	ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t at);
	int (*poll)(struct pollfd *fds, nfds_t n, int ms);
	int (*fsync)(int fd);
	int (*ftruncate)(int fd, off_t len);
	off_t (*lseek)(int fd, off_t off, int whence);
	int (*fstat)(int fd, struct stat *st);
	int (*fstatat)(int dir, const char *name, struct stat *st, int flags);
	int (*faccessat)(int dir, const char *name, int how, int flags);
	ssize_t (*readlinkat)(int dir, const char *name, char *buf, size_t n);
	int (*mkdirat)(int dir, const char *name, mode_t mode);
	int (*unlinkat)(int dir, const char *name, int flags);
	int (*renameat)(int from, const char *a, int to, const char *b);
	int (*renameat2)(int from, const char *a, int to, const char *b, unsigned flags);
	int (*fchown)(int fd, uid_t uid, gid_t gid);
	int (*fchmod)(int fd, mode_t mode);
	int (*dup)(int fd);
	int (*dup2)(int fd, int to);
	int (*setfl)(int fd, int flags);	// fcntl(fd, F_SETFL, flags)
	int (*getfl)(int fd);			// fcntl(fd, F_GETFL)
	mode_t (*umask)(mode_t mask);
	ssize_t (*getrandom)(void *buf, size_t n, unsigned flags);
	acl_t (*aclget)(const char *path, acl_type_t type);		// acl_get_file
	int (*aclset)(int fd, acl_t acl);				// acl_set_fd
	ssize_t (*listxattr)(const char *path, char *names, size_t n);
	ssize_t (*getxattr)(const char *path, const char *name, void *value, size_t n);
	int (*fsetxattr)(int fd, const char *name, const void *value, size_t n, int flags);
};

extern const wos wreal;		// the kernel's own calls
extern const wos *wsys;		// the table in use: &wreal unless a test says otherwise
