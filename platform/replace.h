// replace.h - files of the desktop written whole: a write that ends only
// when every byte is out, and a file replaced so that the old one stays
// whole until the new one is on disk.
#pragma once

// Writes all n bytes to fd, going on after interruptions and short writes.
// 0, or -1 with errno (ENOSPC when the file takes no more bytes).
int writeall(int fd, const void *buf, long n);

enum {
	RINPLACE = 1	// an existing device or other special file is written in place
};

// Replaces the file name with what put writes to the descriptor it is given
// (put returns 0, or -1 with errno).  The bytes go to a new file beside the
// target first, which is made durable and then renamed over it: the target
// is never seen half written, and nothing of a failed attempt is left
// behind.  Through a symbolic link the link's target is replaced; an
// existing file keeps its permissions and, where that can be given, its
// owner.  0 on success; -1 with errno, and the old file as it was.
int replacefile(const char *name, int flags, int (*put)(int fd, void *arg), void *arg);
