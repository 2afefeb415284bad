// doc.cpp - the document file: loaded once in text mode, written back on Save.
#include "core/core.h"
#include "platform/console.h"
#include "platform/video.h"
#include "platform/why.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char *docname;
short rowcount;

// The text as it was last loaded or saved, so that the editor can tell
// whether ending now would lose anything (the window's close question,
// the title's mark, a rescue when the editor is ended from outside).
static unsigned char markedtext[TEXTCAP];
static long markedlen;

void docmark(void)
{
	markedlen = textend - textstart;
	memcpy(markedtext, textstart, markedlen);
}

int docchanged(void)
{
	long n = textend - textstart;
	return n != markedlen || memcmp(markedtext, textstart, n) != 0;
}

// Each is a failure that ends the editor.
static void complain(const char *text)
{
	cputs(text);
	cputs("\n");
	valert(text);
}

// Where the document was found when it was loaded: Save replaces that file
// and no other.
static fileid docid = {-1, "", 0, 0, 0, 0};

static int refuse(const char *msg)
{
	complain(msg);
	return -1;
}

// Only a missing document starts empty: that is how a new file is started.
// One that is there but cannot be read, or cannot be read whole, is
// refused, since saving the part that was read would destroy the rest.
int loaddoc(const char *name)
{
	static dosfile f;
	char msg[600];
	dropfile(&docid);
	if (dopenid(&f, name, &docid) < 0) {
		if (errno == ENOENT) {
			docmark();
			return 0;
		}
		setwhy(msg, sizeof msg, "%s: cannot be read: %s", name, strerror(errno));
		return refuse(msg);
	}
	if (f.pipe) {
		dclose(&f);
		setwhy(msg, sizeof msg, "%s: cannot be read: it is a named pipe, not a file", name);
		return refuse(msg);
	}
	long n = dread(&f, textstart, TEXTCAP);
	int more = dgetc(&f) != DEOF;
	int afterz = !more && !f.err ? dafterz(&f) : 0;
	long long zat = f.zat;
	int err = f.err;
	dclose(&f);
	if (err) {
		setwhy(msg, sizeof msg, "%s: cannot be read: %s", name, strerror(err));
		return refuse(msg);
	}
	if (more) {
		setwhy(msg, sizeof msg, "%s: longer than %d bytes of text; not opened", name, TEXTCAP);
		return refuse(msg);
	}
	// The text ends at a Ctrl-Z; what stands after it would be lost on Save.
	if (afterz) {
		setwhy(msg, sizeof msg, "%s: text after the end-of-file mark (Ctrl-Z) at byte %lld; not opened, since saving would drop it",
			name, zat);
		return refuse(msg);
	}
	textend = textstart + n;
	docmark();
	return 0;
}

int docprivate(void)
{
	return docid.exists && !(docid.mode & 04);
}

// The folders for what a save cannot put beside the document (the edits of
// a failed save, the old text of one written in place): the user's home
// folder, TMPDIR, /tmp, in that order; 0-terminated, unset ones empty.
static void sparedirs(const char *dirs[4])
{
	dirs[0] = getenv("HOME") ? getenv("HOME") : "";
	dirs[1] = getenv("TMPDIR") ? getenv("TMPDIR") : "";
	dirs[2] = "/tmp";
	dirs[3] = 0;
}

// Where the edits go when a save has failed: NAME.rescue, or NAME.rescueK
// when that is taken, in the first of the spare folders that takes it; a
// long NAME is cut so that the whole fits in a file name.  0 with the
// file's path in where, or -1.
static int rescue(const char *name, char *where, int wherelen)
{
	const char *base = strrchr(name, '/');
	base = base ? base + 1 : name;
	int keep = fitname(base, 255 - (int)strlen(".rescue99"));
	const char *dirs[4];
	sparedirs(dirs);
	long n = textend - textstart;
	for (int i = 0; dirs[i]; i++) {
		if (!*dirs[i])
			continue;
		for (int k = 0; k < 100; k++) {
			char path[4096];
			int len = k ? snprintf(path, sizeof path, "%s/%.*s.rescue%d", dirs[i], keep, base, k)
				    : snprintf(path, sizeof path, "%s/%.*s.rescue", dirs[i], keep, base);
			if (len >= (int)sizeof path)
				break;
			int r = dcreate(path, textstart, n);
			if (r == DEXISTS)
				continue;
			if (r < 0)
				break;
			snprintf(where, wherelen, "%s", path);
			return 0;
		}
	}
	return -1;
}

// The text goes to a rescue file; msg gets head and where it went.
static void rescued(const char *name, const char *head, char *msg, int msglen)
{
	char where[4096];
	if (rescue(name, where, sizeof where) == 0)
		setwhy(msg, msglen, "%s; the edited text was written to %s", head, where);
	else
		setwhy(msg, msglen, "%s; the edited text could not be kept anywhere", head);
}

static char savemsg[8900];	// why the last save failed

const char *savewhy(void)
{
	return savemsg;
}

const char emptynote[] = "the text is empty; the file was left as it was";

// A save that fails leaves the old file as it was; the edits then go to a
// rescue file, so that nothing typed is lost.
int savedoc(const char *name)
{
	char why[4700];
	const char *dirs[4];
	sparedirs(dirs);
	if (dsave(name, &docid, textstart, textend - textstart, dirs, why, sizeof why) == 0) {
		docmark();
		return 0;
	}
	rescued(name, why, savemsg, sizeof savemsg);
	// Said on the console only: a Ctrl+S goes on editing with the message
	// on the status line, and the box is for the failure that ends the run.
	cputs(savemsg);
	cputs("\n");
	return -1;
}

// The editor is being ended from outside (cause says how: a signal, the
// display lost): a text that differs from the one on disk goes to a
// rescue file first, as after a failed save.
void docrescue(const char *cause)
{
	char head[4700], msg[8900];
	if (!docname || !docchanged())
		return;
	setwhy(head, sizeof head, "%s: %s", docname, cause);
	rescued(docname, head, msg, sizeof msg);
	cputs(msg);
	cputs("\n");
}
