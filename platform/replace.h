// replace.h - files of the desktop written whole: a write that ends only
// when every byte is out, a name followed to its file as the kernel would,
// and a file replaced so that the old one stays whole until the new one is
// on disk.
#pragma once

// Writes all n bytes to fd, going on after interruptions and short writes.
// 0, or -1 with errno (ENOSPC when the file takes no more bytes).
int writeall(int fd, const void *buf, long n);

// The length of the longest start of name, at most room bytes, that does
// not end inside a UTF-8 character: how much of a name fits in a longer one.
int fitname(const char *name, int room);

// Where a name leads and what was there when it was followed.
struct fileid {
	int dir;		// the folder that holds the file (a descriptor), -1 when none
	char last[256];		// the file's own name in that folder
	int exists;		// a file was there (not a link: links are followed)
	unsigned long long dev, ino;
	unsigned mode;		// its type and permission bits
};

// Follows name one part at a time, symbolic links as the kernel does, but
// a link in a world-writable sticky folder (like /tmp) only when it belongs
// to the user or to the folder's owner (EACCES otherwise).  A dangling link
// leads to the place its target would be.  0 with id filled (exists 0 when
// nothing is at the last name), or -1 with errno and id->dir -1.
int findfile(const char *name, fileid *id);
void dropfile(fileid *id);	// closes id->dir

// A new file .LAST.XXXXXX in folder dir that only its owner may use, open
// for reading and writing, its name in tmp; LAST is cut so that the whole
// fits in a file name.  The descriptor, or -1 with errno.
int maketemp(int dir, const char *last, char *tmp, int tmplen);

enum {
	RINPLACE = 1,	// an existing device or other special file is written in place
	RCHANGED = -2	// the name now leads to another file than the one found
};

// Replaces the file that id found with what put writes to the descriptor
// it is given (put returns 0, or -1 with errno).  A file the user may not
// write is not replaced (EACCES).  Where the file was, it must still be (or
// be gone: then it is made anew); another file there gives RCHANGED.
//
// The bytes go to a new file beside the old one first, which is made
// durable and then renamed over it: the file is never seen half written,
// and nothing of a failed attempt is left behind.  The new file keeps the
// old one's permissions, owner and group.  Where it could not carry the
// owner or the group, where the old file has other hard links, or where
// its folder takes no new file, the file is written in place instead: its
// old bytes are first copied to a new file beside it (or, when its folder
// takes none, in the first of the spare folders that does; spare is a
// 0-terminated list, or 0) and made durable, then the file is written
// over and made durable, and the copy removed.  Should that fail half way
// and the old bytes not go back, the copy stays and kept names it.
//
// 0 on success, with id naming the new file; -1 with errno, or RCHANGED,
// and the old file as it was.
int replaceat(fileid *id, int flags, const char *const *spare, int (*put)(int fd, void *arg),
	void *arg, char *kept, int keptlen);

// The same for a name: findfile, then replaceat.
int replacefile(const char *name, int flags, int (*put)(int fd, void *arg), void *arg);
