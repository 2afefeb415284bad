// doc.cpp - the document file: loaded once in text mode, written back on Save.
#include "core/core.h"
#include "platform/console.h"
#include "platform/why.h"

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

static void complain(const char *text)
{
	cputs(text);
	cputs("\n");
}

// A file that cannot be opened gives an empty document: that is how a new
// file is started.  A file that cannot be read whole is refused, since
// saving the part that was read would destroy the rest.
int loaddoc(const char *name)
{
	static dosfile f;
	char msg[512];
	if (dopen(&f, name, DTEXT) < 0) {
		docmark();
		return 0;
	}
	long n = dread(&f, textstart, TEXTCAP);
	int more = dgetc(&f) != DEOF;
	int err = f.err;
	dclose(&f);
	if (err) {
		setwhy(msg, sizeof msg, "%s: cannot be read: %s", name, strerror(err));
		complain(msg);
		return -1;
	}
	if (more) {
		setwhy(msg, sizeof msg, "%s: longer than %d bytes of text; not opened", name, TEXTCAP);
		complain(msg);
		return -1;
	}
	textend = textstart + n;
	docmark();
	return 0;
}

// Where the edits go when a save has failed: NAME.rescue, or NAME.rescueK
// when that is taken, in the user's home folder, in TMPDIR or in /tmp,
// whichever takes it first.  0 with the file's path in where, or -1.
static int rescue(const char *name, char *where, int wherelen)
{
	const char *base = strrchr(name, '/');
	base = base ? base + 1 : name;
	const char *dirs[3] = {getenv("HOME"), getenv("TMPDIR"), "/tmp"};
	long n = textend - textstart;
	for (const char *dir : dirs) {
		if (!dir || !*dir)
			continue;
		for (int k = 0; k < 100; k++) {
			char path[4096];
			int len = k ? snprintf(path, sizeof path, "%s/%s.rescue%d", dir, base, k)
				    : snprintf(path, sizeof path, "%s/%s.rescue", dir, base);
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

static char savemsg[4700];	// why the last save failed

const char *savewhy(void)
{
	return savemsg;
}

// A save that fails leaves the old file as it was; the edits then go to a
// rescue file, so that nothing typed is lost.
int savedoc(const char *name)
{
	char why[512], where[4096];
	if (dsave(name, textstart, textend - textstart, why, sizeof why) == 0) {
		docmark();
		return 0;
	}
	if (rescue(name, where, sizeof where) == 0)
		setwhy(savemsg, sizeof savemsg, "%s; the edited text was written to %s", why, where);
	else
		setwhy(savemsg, sizeof savemsg, "%s; the edited text could not be kept anywhere", why);
	complain(savemsg);
	return -1;
}
