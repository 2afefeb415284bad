// out.cpp - prnview's output files, through the one writer of whole files.
#include "tools/prnview/out.h"
#include "words/words.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens and closes one output as a stdio stream, either standard output or a named file written
// through the wholefile calls. outopen leaves the stream, the resolved name and the pending write
// in the outfile; the caller writes to f, and outclose then flushes it and commits or abandons the
// write. Each successful outopen needs one outclose.
static int failed(char *why, int whylen, const char *path, const char *what, int err)
{
	snprintf(why, whylen, "%s: %s%s%s", path, _(what), err ? ": " : "", err ? wwhy(err) : "");
	return -1;
}

int outopen(outfile *o, const char *path, int private_, char *why, int whylen)
{
	o->f = 0;
	// A negative dir marks standard output: outclose tests it to skip wend, wabandon and dropfile.
	o->id.dir = -1;
	o->w.how = 0;
	if (strcmp(path, "-") == 0) {
		// A duplicate, so that the fclose in outclose leaves descriptor 1 open.
		int fd = dup(1);
		o->f = fd < 0 ? 0 : fdopen(fd, "wb");
		if (!o->f)
			return failed(why, whylen, _("standard output"), N_("cannot write"), errno);
		snprintf(o->path, sizeof o->path, "%s", _("standard output"));
		return 0;
	}
	snprintf(o->path, sizeof o->path, "%s", path);
	if (findfile(path, &o->id) < 0)	// a folder on the way missing, or a link not followed
		return failed(why, whylen, path, N_("cannot create"), errno);
	unsigned m = o->id.mode;
	int r = -1;
	if (o->id.exists && S_ISDIR(m))
		failed(why, whylen, path, N_("is a folder"), 0);
	else if (o->id.exists && !S_ISREG(m) && !S_ISCHR(m) && !S_ISBLK(m) && !S_ISFIFO(m))
		failed(why, whylen, path, N_("is not a file; left as it is"), 0);
	else if (wbegin(&o->w, &o->id, private_ ? WPRIVATE : 0, 0666, 0) != 0)
		failed(why, whylen, path, errno == EACCES && o->id.exists ? N_("no right to write it; left as it was") :
			o->id.exists ? N_("cannot write") : N_("cannot create"), errno == EACCES && o->id.exists ? 0 : errno);
	else {
		// fclose closes only this duplicate, leaving w.fd open for wend or wabandon.
		int fd = dup(o->w.fd);
		o->f = fd < 0 ? 0 : fdopen(fd, "wb");
		if (o->f)
			return 0;
		failed(why, whylen, path, N_("cannot create"), errno);
		if (fd >= 0)
			close(fd);
		wabandon(&o->w, 0, 0);
	}
	dropfile(&o->id);
	return r;
}

// With ok 0 the result is -1 and why stays untouched, so writepage still reports the PNG writer's
// own message.
int outclose(outfile *o, int ok, char *why, int whylen)
{
	if (!o->f)
		return -1;
	int err = 0;
	// Buffered bytes must be out before wend commits; ferror also catches a write that failed
	// earlier.
	if (fflush(o->f) != 0 || ferror(o->f))
		err = errno ? errno : EIO;
	if (fclose(o->f) != 0 && !err)
		err = errno;
	o->f = 0;
	if (o->id.dir < 0) {
		if (ok && err)
			return failed(why, whylen, o->path, N_("cannot write"), err);
		return ok ? 0 : -1;
	}
	char kept[4096] = "";
	if (ok && !err && wend(&o->w, kept, sizeof kept) != 0)
		err = errno;
	else if (!ok || err) {
		errno = err;
		wabandon(&o->w, kept, sizeof kept);
	}
	dropfile(&o->id);
	if (ok && err && kept[0]) {
		char what[4200];
		snprintf(what, sizeof what, _("cannot write; its old bytes are in %s"), kept);
		return failed(why, whylen, o->path, what, err);
	}
	if (ok && err)
		return failed(why, whylen, o->path, N_("cannot write"), err);
	return ok ? 0 : -1;
}
