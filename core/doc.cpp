// doc.cpp - the document file: loaded once in text mode, written back on Save.
#include "core/core.h"
#include "platform/console.h"

#include <stdio.h>
#include <string.h>

const char *docname;
short rowcount;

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
	if (dopen(&f, name, DTEXT) < 0)
		return 0;
	long n = dread(&f, textstart, TEXTCAP);
	int more = dgetc(&f) != DEOF;
	int err = f.err;
	dclose(&f);
	if (err) {
		snprintf(msg, sizeof msg, "%s: cannot be read: %s", name, strerror(err));
		complain(msg);
		return -1;
	}
	if (more) {
		snprintf(msg, sizeof msg, "%s: longer than %d bytes of text; not opened", name, TEXTCAP);
		complain(msg);
		return -1;
	}
	textend = textstart + n;
	return 0;
}

// A save that fails leaves the old file as it was; the edits then go to a
// rescue file, so that nothing typed is lost.
int savedoc(const char *name)
{
	char why[512], where[512], msg[1100];
	long n = textend - textstart;
	if (dsave(name, textstart, n, why, sizeof why) == 0)
		return 0;
	if (drescue(name, textstart, n, where, sizeof where) == 0)
		snprintf(msg, sizeof msg, "%s; the edited text was written to %s", why, where);
	else
		snprintf(msg, sizeof msg, "%s; the edited text could not be kept anywhere", why);
	complain(msg);
	return -1;
}
