// common.cpp - working directory and file helpers for the harnesses.
#include "tests/fuzz/common.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char dir[512];

static int removeone(const char *path, const struct stat *, int, struct FTW *)
{
	remove(path);
	return 0;
}

static void removedir(void)
{
	if (chdir("/") == 0)
		nftw(dir, removeone, 16, FTW_DEPTH | FTW_PHYS);
}

const char *fuzzdir(void)
{
	if (dir[0])
		return dir;
	// A folder in memory unless TMPDIR says otherwise: the harnesses
	// write, truncate and remove files on every input, which a disk's
	// file system makes cost more than the code under test.
	const char *base = getenv("TMPDIR");
	if (!base || !*base)
		base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
	snprintf(dir, sizeof dir, "%s/wenjufuzz.XXXXXX", base);
	if (!mkdtemp(dir) || chdir(dir) < 0) {
		perror("fuzz: working directory");
		abort();
	}
	atexit(removedir);
	return dir;
}

long getfile(const char *name, void *buf, long cap)
{
	int fd = open(name, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	long got = 0;
	while (got < cap) {
		ssize_t k = read(fd, (char *)buf + got, cap - got);
		if (k <= 0)
			break;
		got += k;
	}
	close(fd);
	return got;
}

void fuzzfail(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	fputs("fuzz: ", stderr);
	vfprintf(stderr, fmt, ap);
	fputc('\n', stderr);
	va_end(ap);
	abort();
}
