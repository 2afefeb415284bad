// sinks.cpp - the files the port writes: a spool file that grows job by
// job, a device written as it stands, and a PDF file replaced whole by each
// job.
#include "job.h"

#include "endpoll.h"
#include "wholefile/wholefile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// A regular file: its length before the job, -1 for any other sink; and
// whether the job created it.
static off_t lptold = -1;
static int lptmade;
static int lptdir = -1;		// the folder of a spool file, where the job found it
static char lptlast[256];	// the spool's own name in that folder

// Why a name was not followed, for a file or a PDF file alike.
static const char sharedlink[] = "another user's link in a shared folder; not followed";

// The PDF file as the writer of whole files writes it, put in place once
// the job is whole.
int pdftmp = -1;
static fileid pdfid = {-1, "", 0, 0, 0, 0, 0};
static wfile pdfw;

void filebegin(void)
{
	lptold = -1;
	lptmade = 0;
}

// A private document's job (lptnew 0600) goes into no file that others
// may read: the user's own file is made the user's alone first (all its
// hard links with it: they are one file), another user's is refused,
// since its owner reads it.  Devices and pipes keep nothing.  0, or -1
// with the job failed.
static int keptprivate(const struct stat *st, int fd, int dir, const char *last)
{
	if (lptnew != 0600 || !S_ISREG(st->st_mode) || (st->st_uid == geteuid() && !(st->st_mode & 077)))
		return 0;
	if (st->st_uid != geteuid()) {
		jobfail("another user's file; a private document's job is not put in it");
		return -1;
	}
	if ((fd >= 0 ? fchmod(fd, st->st_mode & 0700) : fchmodat(dir, last, st->st_mode & 0700, 0)) < 0) {
		jobfail("readable by others and cannot be made private: %s; a private document's job is not put in it",
			strerror(errno));
		return -1;
	}
	return 0;
}

// A spool file grows job by job and is created when it is not there yet;
// a device is written as it stands, and a missing device node is an error
// rather than a new file under /dev.  The name is followed as Save follows
// a document's: another user's link in a shared sticky folder is not, and
// a link to nothing makes no file.  A
// named pipe is waited for until a reader has it open, the time-out at most.
void fileopen(const char *name)
{
	int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
	long long deadline = jobnow() + lptwait;
	fileid id;
	if (findfile(name, &id) < 0) {
		jobfail("%s", errno == EACCES ? sharedlink : strerror(errno));
		return;
	}
	// A link to nothing makes no spool where it points: no file is there
	// to print to.
	struct stat ln;
	if (!id.exists && lstat(name, &ln) == 0 && S_ISLNK(ln.st_mode)) {
		dropfile(&id);
		jobfail("%s", strerror(ENOENT));
		return;
	}
	lptdir = id.dir;
	snprintf(lptlast, sizeof lptlast, "%s", id.last);
	int raced = 0;
	for (;;) {
		lptfd = openat(lptdir, lptlast, flags);
		if (lptfd >= 0)
			break;
		int e = errno;
		struct stat st;
		if (e == EINTR)
			continue;
		if (e == ENOENT && strncmp(name, "/dev/", 5) != 0) {
			lptfd = openat(lptdir, lptlast, flags | O_CREAT | O_EXCL, lptnew);
			if (lptfd >= 0) {
				lptmade = 1;
				break;
			}
			// Made meanwhile: open it as it is, once.
			if (errno == EEXIST && !raced++)
				continue;
			e = errno == EEXIST ? ENOENT : errno;
		} else if (e == ENXIO && fstatat(lptdir, lptlast, &st, 0) == 0 && S_ISFIFO(st.st_mode)) {
			if (endcaught())
				jobstop();
			if (jobnow() >= deadline) {
				jobfail("timed out");
				return;
			}
			jobnap(20);
			continue;
		} else if (e == ELOOP)
			e = EEXIST;	// a link put there since it was followed
		jobfail("%s", strerror(e));
		return;
	}
	struct stat st;
	int unread = fstat(lptfd, &st) < 0;
	if (unread)
		jobfail("%s", strerror(errno));
	if (unread || keptprivate(&st, lptfd, -1, 0) < 0) {	// (which says why)
		close(lptfd);
		lptfd = -1;
		return;
	}
	if (S_ISREG(st.st_mode))
		lptold = st.st_size;
}

// A regular file that did not take the whole job is put back as it was, so
// that the next job does not follow half of this one; one the job made is
// removed.
void fileclose(void)
{
	if (lptfd >= 0) {
		if (lptfail[0] && lptold >= 0 && ftruncate(lptfd, lptold) < 0) {
			// the file stays as the failure left it
		}
		if (close(lptfd) < 0)
			jobfail("%s", strerror(errno));
		lptfd = -1;
		if (lptfail[0] && lptmade)
			unlinkat(lptdir, lptlast, 0);
	}
	if (lptdir >= 0)
		close(lptdir);
	lptdir = -1;
}

static int totmp(const unsigned char *data, unsigned len, void *)
{
	if (writeall(pdftmp, data, len) == 0)
		return 0;
	jobfail("%s", strerror(errno));
	return -1;
}

// A PDF file, replaced whole as Save replaces a document: written as the
// job goes, and put in its place at the end of the job.
void pdffileopen(void)
{
	if (findfile(lptname, &pdfid) < 0) {
		jobfail("%s", pdfid.shared ? sharedlink : strerror(errno));
		return;
	}
	if (pdfid.exists && !S_ISREG(pdfid.mode)) {
		jobfail("not a regular file; left as it is");
		return;
	}
	struct stat st;
	int unread = pdfid.exists && fstatat(pdfid.dir, pdfid.last, &st, AT_SYMLINK_NOFOLLOW) < 0;
	if (unread)
		jobfail("%s", strerror(errno));
	if (unread || (pdfid.exists && keptprivate(&st, -1, pdfid.dir, pdfid.last) < 0)) {	// (which says why)
		dropfile(&pdfid);
		return;
	}
	if (wbegin(&pdfw, &pdfid, lptnew == 0600 ? WPRIVATE : 0, 0666, 0) != 0) {
		jobfail("%s", errno == EACCES ? "no right to write it; left as it was" : wwhy(errno));
		return;
	}
	pdftmp = pdfw.fd;
	lptto = SPDF;
	startpdf(totmp);
}

// The PDF file in its place, or the old one kept when the job failed.
void pdffileput(int ok)
{
	char kept[4096] = "";
	if (pdfw.how && ok && wend(&pdfw, kept, sizeof kept) != 0)
		jobfail("%s%s%s", wwhy(errno), kept[0] ? "; its old bytes are in " : "", kept);
	else if (pdfw.how)
		wabandon(&pdfw, kept, sizeof kept);
	pdftmp = -1;
	dropfile(&pdfid);
}
