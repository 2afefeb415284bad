// doc.cpp - the document file: loaded once, GB text in text mode or UTF-8,
// and written back the same way on Save.  Nothing here is shown: a failure
// leaves its message (loadwhy, savewhy, docrescue's) for the layer that
// owns the console and the message box to say.
#include "core/core.h"
#include "gb/codes.h"
#include "dos/dossave.h"
#include "dos/why.h"
#include "wholefile/wholefile.h"
#include "words/words.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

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

// Where the document was found when it was loaded: Save replaces that file
// and no other.
static fileid docid = {-1, "", 0, 0, 0, 0, 0};

// Why the last load was refused: a failure that ends the editor.
static char loadmsg[800];

const char *loadwhy(void)
{
	return loadmsg;
}

static int refuse(const char *msg)
{
	snprintf(loadmsg, sizeof loadmsg, "%s", msg);
	return -1;
}

// How the document is on disk.  GB text is read and written in text mode.
// A document that is UTF-8 as a whole, with a character beyond ASCII in
// it, is held as GB text while it is edited and written back in UTF-8 as
// it came: its byte-order mark, its line ends (docform).
enum {
	RAWCAP = 2 * TEXTCAP + 3	// the most bytes of a UTF-8 document that fits the buffer
};
static int docu8;
static utf8form docform;
static unsigned char rawbuf[RAWCAP + 1];	// a UTF-8 document's bytes, as read or to be written

const char *docencoding(void)
{
	return docu8 ? "UTF-8" : 0;
}

const char *docnote(void)
{
	if (!docu8 || !docform.mixed)
		return 0;
	return docform.crlf ? "mixed line ends: Save writes CR LF" : "mixed line ends: Save writes LF";
}

// WENJU_ENCODING: whether documents are taken by their bytes (E_ANY), as
// GB text always, or as UTF-8 always; -1 for anything else.
enum { E_ANY, E_GB, E_UTF8 };

static int encoding(void)
{
	const char *e = getenv("WENJU_ENCODING");
	if (!e || !*e)
		return E_ANY;
	if (!strcasecmp(e, "gb"))
		return E_GB;
	if (!strcasecmp(e, "utf-8") || !strcasecmp(e, "utf8"))
		return E_UTF8;
	return -1;
}

// Fills buf with the file's bytes from off on, untranslated: the count,
// fewer than n only at the end of the file, or -1 with errno.
static long rawat(dosfile *f, long off, unsigned char *buf, long n)
{
	long got = 0;
	while (got < n) {
		long k = dpread(f, off + got, buf + got, n - got);
		if (k < 0)
			return -1;
		if (k == 0)
			break;
		got += k;
	}
	return got;
}

// What the whole file is: 1 UTF-8 with a character beyond ASCII, 2 UTF-8
// of ASCII alone, 0 not UTF-8 (*bad the offset of the first byte that is
// no part of a character), -1 unreadable (errno).  Its first bytes are
// left in rawbuf, *n of them: RAWCAP + 1 when the file holds more.
static int rawkind(dosfile *f, long *n, long *bad)
{
	long k = rawat(f, 0, rawbuf, RAWCAP + 1), off = 0;
	int wide = 0;
	if (k < 0)
		return -1;
	*n = k;
	for (;;) {
		int last = k <= RAWCAP;
		long w = utf8whole(rawbuf, k, last, &wide);
		if (w < 0) {
			*bad = off + (-1 - w);
			return 0;
		}
		if (last)
			return wide ? 1 : 2;
		off += w;
		if ((k = rawat(f, off, rawbuf, RAWCAP + 1)) < 0)
			return -1;
	}
}

static int toolong(const char *name)
{
	char msg[600];
	setwhy(msg, sizeof msg, _("%s: longer than %d bytes of text; not opened"), name, TEXTCAP);
	return refuse(msg);
}

// The n bytes of UTF-8 in rawbuf become the text, or are refused with the
// first character that GB 2312 lacks.
static int loadutf8(const char *name, long n)
{
	char msg[700], shown[8] = "", more[80] = "";
	utf8miss miss;
	long k = n > RAWCAP ? (long)U8LONG : utf8togb(rawbuf, n, textstart, TEXTCAP, &docform, &miss);
	if (k == U8LONG)
		return toolong(name);
	if (k == U8MISS) {
		// The character itself unless it is invisible or turns the
		// message around: controls, format characters, marks of its own.
		unsigned u = miss.u;
		int hidden = u < 0xA0 || (u >= 0x200B && u <= 0x200F) || (u >= 0x2028 && u <= 0x202E) ||
			(u >= 0x2060 && u <= 0x206F) || (u >= 0xFE00 && u <= 0xFE0F) ||
			u == 0xFEFF || (u >= 0xFFF0 && u <= 0xFFFF) || u >= 0xE0000;
		if (!hidden)
			shown[utf8put(u, shown)] = ' ';
		if (miss.more)
			snprintf(more, sizeof more, _(" (and %ld more like it)"), miss.more);
		setwhy(msg, sizeof msg, _("%s: line %ld, column %ld holds %s(U+%04X), which GB 2312 lacks%s; nothing was changed"),
			name, miss.line, miss.col, shown, u, more);
		return refuse(msg);
	}
	if (k == U8CLASH) {
		// Both of a pair that GB 2312 writes alike: the save could give
		// back only one of them.
		char twin[8];
		twin[utf8put(twinof(miss.u), twin)] = 0;
		shown[utf8put(miss.u, shown)] = 0;
		setwhy(msg, sizeof msg, _("%s: line %ld, column %ld holds %s (U+%04X) after %s (U+%04X), which GB 2312 writes alike; nothing was changed"),
			name, miss.line, miss.col, shown, miss.u, twin, twinof(miss.u));
		return refuse(msg);
	}
	if (k < 0) {
		setwhy(msg, sizeof msg, _("%s: cannot be read as UTF-8"), name);
		return refuse(msg);
	}
	textend = textstart + k;
	docu8 = 1;
	docmark();
	return 0;
}

// Only a missing document starts empty: that is how a new file is started.
// One that is there but cannot be read, or cannot be read whole, is
// refused, since saving the part that was read would destroy the rest.
int loaddoc(const char *name)
{
	static dosfile f;
	char msg[600];
	int enc = encoding();
	docu8 = 0;
	memset(&docform, 0, sizeof docform);
	if (enc < 0) {
		setwhy(msg, sizeof msg, _("WENJU_ENCODING is neither gb nor utf-8: %s"), getenv("WENJU_ENCODING"));
		return refuse(msg);
	}
	dropfile(&docid);
	if (dopenid(&f, name, &docid) < 0) {
		if (errno == ENOENT) {
			docu8 = enc == E_UTF8;
			docmark();
			return 0;
		}
		setwhy(msg, sizeof msg, _("%s: cannot be read: %s"), name, strerror(errno));
		return refuse(msg);
	}
	if (f.pipe) {
		dclose(&f);
		setwhy(msg, sizeof msg, _("%s: cannot be read: it is a named pipe, not a file"), name);
		return refuse(msg);
	}
	// UTF-8 is told from the whole file's bytes, before text mode drops
	// its carriage returns; what is not UTF-8 is read as ever.
	if (enc != E_GB) {
		long n = 0, bad = 0;
		int kind = rawkind(&f, &n, &bad), e = errno;
		int asutf8 = kind == 1 || (kind == 2 && enc == E_UTF8);
		if (kind < 0 || asutf8 || enc == E_UTF8) {
			dclose(&f);
			if (kind < 0) {
				setwhy(msg, sizeof msg, _("%s: cannot be read: %s"), name, strerror(e));
				return refuse(msg);
			}
			if (asutf8)
				return loadutf8(name, n);
			setwhy(msg, sizeof msg, _("%s: not UTF-8 from byte %ld on, and WENJU_ENCODING is utf-8; nothing was changed"),
				name, bad);
			return refuse(msg);
		}
	}
	long n = dread(&f, textstart, TEXTCAP);
	int more = dgetc(&f) != DEOF;
	int afterz = !more && !f.err ? dafterz(&f) : 0;
	long long zat = f.zat;
	int err = f.err;
	dclose(&f);
	if (err) {
		setwhy(msg, sizeof msg, _("%s: cannot be read: %s"), name, strerror(err));
		return refuse(msg);
	}
	if (more)
		return toolong(name);
	// The text ends at a Ctrl-Z; what stands after it would be lost on Save.
	if (afterz) {
		setwhy(msg, sizeof msg, _("%s: text after the end-of-file mark (Ctrl-Z) at byte %lld; not opened, since saving would drop it"),
			name, zat);
		return refuse(msg);
	}
	textend = textstart + n;
	docmark();
	return 0;
}

// The bytes that go to disk for the text: GB text in text mode, a UTF-8
// document in UTF-8 as it came.  0, or -1 with why when the text holds a
// code that stands for no character, which UTF-8 cannot hold.
static int docbytes(const unsigned char **p, long *n, int *mode, char *why, int whylen)
{
	long len = textend - textstart, bad = 0;
	*p = textstart;
	*n = len;
	*mode = DWRITE;
	if (!docu8)
		return 0;
	long k = gbtoutf8(textstart, len, &docform, rawbuf, &bad);
	if (k < 0) {
		long line = 1, col = 1;
		for (const unsigned char *q = textstart; q < textstart + bad; q += *q & 0x80 ? 2 : 1, col++)
			if (*q == '\n') {
				line++;
				col = 0;
			}
		setwhy(why, whylen, _("line %ld, column %ld holds the code %02X %02X, which stands for no character, and UTF-8 cannot hold it"),
			line, col, textstart[bad], bad + 1 < len ? textstart[bad + 1] : 0);
		return -1;
	}
	*p = rawbuf;
	*n = k;
	*mode = DBIN;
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

// The document's rescue file, once one was written (its path, and the
// file found there then): a later rescue replaces that very file, so that
// the document has one rescue file however often its saves fail.
static char rescuepath[4096];
static fileid rescueid = {-1, "", 0, 0, 0, 0, 0};

// Where the edits go when a save has failed: the document's rescue file
// when it has one and it can be replaced; else NAME.rescue, or
// NAME.rescueK when that is taken, or NAME.rescue in a new folder of the
// user's own when all are, in the first of the spare folders that takes
// it.  0 with the file's path in where, or -1; *asgb set when a UTF-8
// document's text had to go as GB text.
static int rescue(const char *name, char *where, int wherelen, int *asgb)
{
	const char *base = strrchr(name, '/');
	base = base ? base + 1 : name;
	const char *dirs[4];
	sparedirs(dirs);
	// In the document's own encoding; as GB text when UTF-8 cannot hold it.
	const unsigned char *bytes;
	long n;
	int mode;
	char why[300];
	if (docbytes(&bytes, &n, &mode, why, sizeof why) < 0) {
		bytes = textstart;
		n = textend - textstart;
		mode = DWRITE;
	}
	*asgb = docu8 && mode == DWRITE;
	if (rescuepath[0] && dsaveas(rescuepath, &rescueid, bytes, n, mode, dirs, why, sizeof why) == 0) {
		snprintf(where, wherelen, "%s", rescuepath);
		return 0;
	}
	if (drescue(dirs, base, bytes, n, mode, where, wherelen) < 0)
		return -1;
	dropfile(&rescueid);
	rescuepath[0] = 0;
	if (findfile(where, &rescueid) == 0 && rescueid.exists)
		snprintf(rescuepath, sizeof rescuepath, "%s", where);
	return 0;
}

// What the last rescue was for and where it went ("" when nowhere).
static char rescuehead[4700], rescuewhere[4096];
static int rescueasgb;

// The text goes to a rescue file; msg gets head and where it went.
static void rescued(const char *name, const char *head, char *msg, int msglen)
{
	char where[4096];
	int asgb = 0;
	snprintf(rescuehead, sizeof rescuehead, "%s", head);
	rescuewhere[0] = 0;
	if (rescue(name, where, sizeof where, &asgb) == 0) {
		setwhy(msg, msglen, _("%s; the edited text was written to %s%s"), head, where,
			asgb ? _(" as GB text") : "");
		snprintf(rescuewhere, sizeof rescuewhere, "%s", where);
		rescueasgb = asgb;
	} else
		setwhy(msg, msglen, _("%s; the edited text could not be kept anywhere"), head);
}

static char savemsg[8900];	// why the last save failed

const char *savewhy(void)
{
	return savemsg;
}

// The rescue file's part of the line: its name whole, then its folder as
// it is, or with ~ for the home folder, or cut from its start ("...") to
// fit in room; the shortest form when none fits.
static void keptin(char *out, int cap, int room)
{
	const char *slash = strrchr(rescuewhere, '/');
	const char *name = slash ? slash + 1 : rescuewhere;
	int dirlen = slash ? (int)(slash - rescuewhere) : 0;
	char dir[4096];
	snprintf(dir, sizeof dir, "%.*s", dirlen ? dirlen : 1, slash ? rescuewhere : ".");
	const char *how = rescueasgb ? " as GB text" : "";
	if (snprintf(out, cap, "; kept%s in %s in %s", how, name, dir) <= room)
		return;
	const char *home = getenv("HOME");
	size_t hl = home ? strlen(home) : 0;
	while (hl > 1 && home[hl - 1] == '/')
		hl--;
	const char *in = dir;
	char tilde[4096];
	if (hl > 1 && strncmp(dir, home, hl) == 0 && (dir[hl] == 0 || dir[hl] == '/')) {
		snprintf(tilde, sizeof tilde, "~%s", dir + hl);
		in = tilde;
		if (snprintf(out, cap, "; kept%s in %s in %s", how, name, in) <= room)
			return;
	}
	// The folder's last parts that fit after "...".
	int fixed = snprintf(out, cap, "; kept%s in %s in ...", how, name);
	int len = (int)strlen(in), take = room - fixed;
	if (take > len)
		take = len;
	if (take < 1)
		take = 1;
	const char *tail = in + len - take;
	const char *part = strchr(tail, '/');
	if (part && part[1] && tail[0] != '/')
		tail = part;
	snprintf(out, cap, "; kept%s in %s in ...%s", how, name, tail);
}

void savestatus(char *line, int cols)
{
	if (!rescuewhere[0]) {
		snprintf(line, cols + 1, "%s", savemsg);
		return;
	}
	char kept[4200];
	int headlen = (int)strlen(rescuehead);
	keptin(kept, sizeof kept, cols - headlen);
	int keptlen = (int)strlen(kept);
	// The rescue file comes whole; the reason is cut when both do not fit.
	int head = cols - keptlen;
	if (head > headlen)
		head = headlen;
	if (head < 0)
		head = 0;
	snprintf(line, cols + 1, "%.*s%s", head, rescuehead, kept);
}

const char emptynote[] = N_("the text is empty; the file was left as it was");

// A save that fails leaves the old file as it was; the edits then go to a
// rescue file, so that nothing typed is lost.
int savedoc(const char *name)
{
	char why[4700], what[300];
	const char *dirs[4];
	sparedirs(dirs);
	const unsigned char *bytes;
	long n;
	int mode;
	if (docbytes(&bytes, &n, &mode, what, sizeof what) < 0)
		setwhy(why, sizeof why, _("cannot save %s in UTF-8: %s"), name, what);
	else if (dsaveas(name, &docid, bytes, n, mode, dirs, why, sizeof why) == 0) {
		docmark();
		return 0;
	}
	rescued(name, why, savemsg, sizeof savemsg);
	return -1;
}

// The editor is being ended from outside (cause says how: a signal, the
// display lost): a text that differs from the one on disk goes to a
// rescue file first, as after a failed save.
const char *docrescue(const char *cause)
{
	char head[4700];
	static char msg[8900];
	if (!docname || !docchanged())
		return 0;
	setwhy(head, sizeof head, "%s: %s", docname, cause);
	rescued(docname, head, msg, sizeof msg);
	return msg;
}
