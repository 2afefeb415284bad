// doc.cpp - the document file: loaded once in text mode, written back on Save.
#include "core/ed.h"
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

int savedoc(const char *name)
{
	char why[512];
	if (dsave(name, textstart, textend - textstart, why, sizeof why) == 0)
		return 0;
	complain(why);
	return -1;
}
