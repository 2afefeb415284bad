// wholefile.h - files written whole, the one way every program here writes
// them: a write that ends only when every byte is out, a name followed to
// its file as the kernel would, and a file replaced so that the old one
// stays whole until the new one is on disk, with its permissions, owner,
// group, hard links, access list and other extended attributes.
#pragma once

// Writes all n bytes to fd, going on after interruptions and short writes.
// 0, or -1 with errno (ENOSPC when the file takes no more bytes).
int writeall(int fd, const void *buf, long n);

// The length of the longest start of name, at most room bytes, that does
// not end inside a UTF-8 character: how much of a name fits in a longer one.
int fitname(const char *name, int room);

// The process's umask, read without changing it.
unsigned wumask(void);

enum { WPIPEWAIT = 10000 };	// milliseconds a named pipe read from may bring no byte

// Reads up to n bytes from fd as read does; from a named pipe (pipe 1) it
// waits WPIPEWAIT at most for a byte, then gives -1 with ETIMEDOUT.
long wread(int fd, void *buf, long n, int pipe);

// Why a file could not be read or written, in the words every program
// uses: a named pipe nobody reads (ENXIO), one that brought nothing in
// WPIPEWAIT (ETIMEDOUT from wread), else strerror.
const char *wwhy(int err);

// Where a name leads and what was there when it was followed.
struct fileid {
	int dir;		// the folder that holds the file (a descriptor), -1 when none
	char last[256];		// the file's own name in that folder
	int exists;		// a file was there (not a link: links are followed)
	unsigned long long dev, ino;
	unsigned mode;		// its type and permission bits
	int shared;		// refused: another user's link in a shared sticky folder
};

// Follows name one part at a time, symbolic links as the kernel does, but
// a link in a world-writable sticky folder (like /tmp) only when it belongs
// to the user or to the folder's owner (EACCES otherwise, and id->shared).  A dangling link
// leads to the place its target would be.  0 with id filled (exists 0 when
// nothing is at the last name), or -1 with errno and id->dir -1.
int findfile(const char *name, fileid *id);
void dropfile(fileid *id);	// closes id->dir

enum {
	WPRIVATE = 2,	// the file may be read and written by its owner only
	RCHANGED = -2	// the name now leads to another file than the one found
};

// A file being written: what wbegin opens, wend finishes, wabandon drops.
struct wfile {
	int fd;			// where the new bytes go, -1 when none
	int how;		// how they get there (wholefile.cpp)
	int dir;		// the folder of the file, id->dir
	char last[256];		// its name there
	char tmp[256];		// the new file beside it, or the copy of the old bytes
	int cdir, sparedir;	// the folder of tmp; a spare folder opened for it, or -1
	int cfd;		// the copy of the old bytes, open; -1 when none
	int rfd;		// the file once more, to put its old bytes back through
	int exists;
	char keptat[4096];	// where the copy is, for a message
	char spent[256];	// a new file whose bytes go in place after all, removed at the end
	const char *const *spare;	// wbegin's spare folders
	fileid *id;
	wfile *next;		// the other writes going on
};

// Opens the file that id found for writing it whole, its descriptor in
// w->fd.  A file the user may not write is not replaced (EACCES).  Where
// the file was, it must still be (or be gone: then it is made anew);
// another file there gives RCHANGED.  A new file is made as any new file
// of its folder is: with newmode (0666 usually; WPRIVATE keeps only the
// owner's part), less what the umask or the folder's default access list
// take from it.
//
// The bytes go to a new file beside the old one first, only its owner's
// until it takes the old one's permissions, owner, group, access list
// (exactly that: never its folder's default entries) and extended
// attributes; at wend it is made durable and renamed over the old one,
// and then the folder is made durable: the file is never seen half
// written, and nothing of a failed attempt is left behind.  Where the new
// file could not carry all that, where the old file has other hard links,
// where its folder takes no new file, or where the old file cannot be
// renamed over (EBUSY: a file is mounted on it), the file is written in
// place instead: its old bytes are first copied to a new file beside it
// (or, when its folder takes none, in the first of the spare folders that
// does; spare is a 0-terminated list, or 0 for wsparedirs's) and
// made durable, then the file is written over.  A device or a named pipe
// is written as it stands, never renamed over.
//
// 0, or -1 with errno, or RCHANGED, with the old file as it was.
int wbegin(wfile *w, fileid *id, int flags, unsigned newmode, const char *const *spare);

enum { WSPARES = 3 };
// The spare folders, for what cannot go beside a file (an old file's copy
// here, a failed save's edits in the editor): the user's home folder,
// TMPDIR, /tmp, in that order; dirs ends with a 0, unset ones are empty.
void wsparedirs(const char *dirs[WSPARES + 1]);

// Finishes what was written to w->fd: made durable and put in place (cut
// to the length written, when in place), the copy removed.  0 with id
// naming the new file; -1 with errno and the old file as it was, or, when
// its old bytes could not go back, their copy named in kept.
int wend(wfile *w, char *kept, int keptlen);

// Gives the write up: the new file removed, or the old bytes put back; when
// they cannot be, the copy stays and kept names it.  errno is kept.
void wabandon(wfile *w, char *kept, int keptlen);

// For a handler of a signal that ends the program: every write going on is
// given up as wabandon does, without waiting for threads that may still be
// writing, and where old bytes could not go back, where they are is said on
// standard error, each line begun with who.  Safe in a signal handler.
void wstopall(const char *who);

// Replaces the file that id found with what put writes to the descriptor
// it is given (put returns 0, or -1 with errno): wbegin, put, then wend or
// wabandon.  Results as theirs.
int replaceat(fileid *id, int flags, const char *const *spare, int (*put)(int fd, void *arg),
	void *arg, char *kept, int keptlen);

// The same for a name: findfile, then replaceat.
int replacefile(const char *name, int flags, int (*put)(int fd, void *arg), void *arg);

// Keeps what put writes in a new file of the user's own (0600) in the
// first of dirs (0-terminated; empty ones passed over) that takes it:
// BASE.rescue, BASE.rescue1 ... BASE.rescue99, or, when all those are
// taken, BASE.rescue in a new folder of the user's own there whose name
// nobody can take in advance.  Nothing is ever opened that someone else
// made.  0 with the file's path in where, or -1 with errno.
int wrescue(const char *const *dirs, const char *base, int (*put)(int fd, void *arg), void *arg,
	char *where, int wherelen);
