// doc.cpp - the document file: loaded once, GB text in text mode or UTF-8,
// and written back the same way on Save.  Nothing here is shown: a failure
// leaves its message (loadwhy, savewhy, docrescue's) for the layer that
// owns the console and the message box to say.
#include "core/core.h"
#include "gb/codes.h"
#include "gb/likely.h"
#include "gb/names.h"
#include "dos/dossave.h"
#include "words/why.h"
#include "wholefile/wholefile.h"
#include "words/words.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

const char *docname;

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

// How the document is on disk.  GB text is read in text mode and written
// with the line ends it came with (gbends below).
// A document that is UTF-8 as a whole, with a character beyond ASCII in
// it, is held as GB text while it is edited and written back in UTF-8 as
// it came: its byte-order mark, its line ends (docform).
enum {
	RAWCAP = 2 * TEXTCAP + 3	// the most bytes of a UTF-8 document that fits the buffer
};
static int docu8;
static utf8form docform;
static int gbcrlf = 1, gbmixed, gbseen;	// a GB text's line ends (gbends)
static unsigned char rawbuf[RAWCAP + 1];	// a UTF-8 document's bytes, as read or to be written

const char *docencoding(void)
{
	return docu8 ? "UTF-8" : 0;
}

const char *docnote(void)
{
	if (docu8 ? !docform.mixed : !gbmixed)
		return 0;
	return (docu8 ? docform.crlf : gbcrlf) ? "mixed line ends: Save writes CR LF" : "mixed line ends: Save writes LF";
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

static int toolong(const char *name)
{
	char msg[600];
	setwhy(msg, sizeof msg, _("%s: longer than %d bytes of text; not opened"), name, TEXTCAP);
	return refuse(msg);
}

// The file's first bytes, read into rawbuf: no more of them than it takes
// to know that the text is longer than TEXTCAP in every encoding it may
// still be in.  As GB text its bytes count without carriage returns, up to
// a Ctrl-Z (after which anything but Ctrl-Z refuses the file); as UTF-8 in
// their GB form, at least: a character beyond ASCII takes two bytes, a
// byte-order mark and a CR none.  No byte adds more than one to either
// count, so reading what is still missing to TEXTCAP + 1 never reads past
// it: an endless file (/dev/zero) is given up after TEXTCAP + 1 bytes, and
// any file after RAWCAP + 1, more than a UTF-8 document that fits can hold,
// or a GB document with a CR to each line end.
struct rawread {
	long n;		// bytes in rawbuf
	int over;	// the text is too long in every encoding still open
	int afterz;	// a byte other than Ctrl-Z came after a Ctrl-Z
	int utf8;	// 1 UTF-8 with a character beyond ASCII, 2 UTF-8 of ASCII alone, 0 not UTF-8
	long bad;	// then the offset of the first byte that is no part of a character
};

static int readraw(dosfile *f, int enc, rawread *r)
{
	long gb = 0, u8 = 0, u8at = 0, got = 0;
	int gbopen = enc != E_UTF8, u8open = enc != E_GB, z = 0, wide = 0;
	r->over = r->afterz = 0;
	r->bad = -1;
	for (;;) {
		long least = TEXTCAP + 1;	// the shortest text of an encoding still open
		if (gbopen && gb < least)
			least = gb;
		if (u8open && u8 < least)
			least = u8;
		if (!gbopen && !u8open)
			break;	// refused either way: what was read says why
		if (least > TEXTCAP || got > RAWCAP) {
			r->over = 1;
			break;
		}
		long want = TEXTCAP + 1 - least;
		if (want > RAWCAP + 1 - got)
			want = RAWCAP + 1 - got;
		long k = rawat(f, got, rawbuf + got, want);
		if (k < 0)
			return -1;
		for (long i = got; i < got + k; i++) {
			unsigned char c = rawbuf[i];
			if (z)
				r->afterz |= c != CTRLZ;
			else if (c == CTRLZ)
				z = 1;
			else
				gb += c != '\r';
		}
		got += k;
		gbopen &= !r->afterz;
		if (u8open) {
			int last = k < want;
			long w = utf8whole(rawbuf + u8at, got - u8at, last, &wide);
			if (w < 0) {
				r->bad = u8at + (-1 - w);
				u8open = 0;
			} else {
				for (long i = u8at; i < u8at + w; i++)
					u8 += rawbuf[i] >= 0xC0 ? 2 : rawbuf[i] < 0x80 && rawbuf[i] != '\r';
				if (u8at == 0 && w >= 3 && memcmp(rawbuf, "\xEF\xBB\xBF", 3) == 0)
					u8 -= 2;
				u8at += w;
			}
		}
		if (k < want)
			break;	// the end of the file
	}
	r->n = got;
	r->utf8 = r->bad >= 0 || enc == E_GB ? 0 : wide ? 1 : 2;
	return 0;
}

// How a GB text's lines end on disk, from the n raw bytes at s (text mode
// drops every CR): a line feed with a CR before it is a CR LF line end.
// The first decides (gbcrlf), as in a UTF-8 document; gbmixed when another
// differs.  A text without a line end is written with CR LF.
static void gbends(const unsigned char *s, long n, int crbefore)
{
	for (const unsigned char *p = s, *end = s + n; (p = (const unsigned char *)memchr(p, '\n', end - p)); p++) {
		int cr = p > s ? p[-1] == '\r' : crbefore;
		if (!gbseen)
			gbcrlf = cr;
		gbmixed |= gbseen && cr != gbcrlf;
		gbseen = 1;
		if (gbmixed)
			return;
	}
}

// The bytes in rawbuf as a GB document, read in text mode: every carriage
// return dropped, the text ended at the first Ctrl-Z.
static int loadgb(const char *name, long n)
{
	char msg[600];
	long t = 0, i = 0;
	for (; i < n && rawbuf[i] != CTRLZ; i++) {
		if (rawbuf[i] == '\r')
			continue;
		if (t == TEXTCAP)
			return toolong(name);
		textstart[t++] = rawbuf[i];
	}
	// The text ends at a Ctrl-Z; what stands after it would be lost on Save.
	for (long j = i; j < n; j++)
		if (rawbuf[j] != CTRLZ) {
			setwhy(msg, sizeof msg, _("%s: text after the end-of-file mark (Ctrl-Z) at byte %lld; not opened, since saving would drop it"),
				name, (long long)i);
			return refuse(msg);
		}
	gbends(rawbuf, i, 0);
	textend = textstart + t;
	docmark();
	return 0;
}

// The n bytes of UTF-8 in rawbuf become the text, each character GB 2312
// lacks with a code of its own; refused when they are more than there are
// codes.
static int loadutf8(const char *name, long n)
{
	char msg[700];
	utf8miss miss;
	textreset(1);
	long k = n > RAWCAP ? (long)U8LONG : utf8togb(rawbuf, n, textstart, TEXTCAP, &docform, &miss);
	if (k == U8LONG)
		return toolong(name);
	if (k == U8FULL) {
		setwhy(msg, sizeof msg, _("%s: holds %ld different characters that GB 2312 lacks, and %ld fit; nothing was changed"),
			name, miss.held, miss.fit);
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
	gbcrlf = 1;
	gbmixed = gbseen = 0;
	textreset(0);
	if (enc < 0) {
		setwhy(msg, sizeof msg, _("WENJU_ENCODING is neither gb nor utf-8: %s"), getenv("WENJU_ENCODING"));
		return refuse(msg);
	}
	dropfile(&docid);
	if (dopenid(&f, name, &docid) < 0) {
		if (errno == ENOENT) {
			docu8 = enc == E_UTF8;
			textreset(docu8);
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
	// The encoding is told from the file's bytes, before text mode drops
	// its carriage returns.
	rawread r;
	int failed = readraw(&f, enc, &r), e = errno;
	dclose(&f);
	if (failed) {
		setwhy(msg, sizeof msg, _("%s: cannot be read: %s"), name, strerror(e));
		return refuse(msg);
	}
	if (enc == E_UTF8 && !r.utf8) {
		setwhy(msg, sizeof msg, _("%s: not UTF-8 from byte %ld on, and WENJU_ENCODING is utf-8; nothing was changed"),
			name, r.bad);
		return refuse(msg);
	}
	// A GB text refused for what follows its Ctrl-Z is told so.
	if (r.over && (enc == E_UTF8 || r.utf8 == 1 || !r.afterz))
		return toolong(name);
	// Bytes that are UTF-8 and GB text alike are what they likelier are.
	if (r.utf8 == 1 && (enc == E_UTF8 || !gblikelier(rawbuf, r.n)))
		return loadutf8(name, r.n);
	if (r.utf8 == 2 && enc == E_UTF8)
		return loadutf8(name, r.n);
	return loadgb(name, r.n);
}

// The bytes that go to disk for the text: GB text in text mode, a UTF-8
// document in UTF-8 as it came.  0, or -1 with why when the text holds a
// code that stands for no character, which UTF-8 cannot hold.
static int docbytes(const unsigned char **p, long *n, int *mode, char *why, int whylen)
{
	long len = textend - textstart, bad = 0;
	*p = textstart;
	*n = len;
	*mode = gbcrlf ? DWRITE : DBIN;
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
	const char *dirs[WSPARES + 1];
	wsparedirs(dirs);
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

// The cells a text takes on the status line, which shows each character
// of a name, one byte or several, in one cell (gb/names.h).
static int cellsof(const char *s)
{
	static unsigned char shown[9000];
	return namegb(s, shown, sizeof shown);
}

// The bytes of s's longest start that takes at most cells cells, ending
// at a character's end.
static int headof(const char *s, int cells)
{
	char part[4700];
	int n = (int)strlen(s);
	if (n >= (int)sizeof part)
		n = (int)sizeof part - 1;
	for (;;) {
		snprintf(part, sizeof part, "%.*s", n, s);
		if (n == 0 || cellsof(part) <= cells)
			return n;
		do
			n--;
		while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80);
	}
}

// The rescue file's part of the line: its name whole, then its folder as
// it is, or with ~ for the home folder, or cut from its start ("...") to
// fit in room cells; the shortest form when none fits.
static void keptin(char *out, int cap, int room)
{
	const char *slash = strrchr(rescuewhere, '/');
	const char *name = slash ? slash + 1 : rescuewhere;
	int dirlen = slash ? (int)(slash - rescuewhere) : 0;
	char dir[4096];
	snprintf(dir, sizeof dir, "%.*s", dirlen ? dirlen : 1, slash ? rescuewhere : ".");
	const char *how = rescueasgb ? " as GB text" : "";
	if (snprintf(out, cap, "; kept%s in %s in %s", how, name, dir) < cap && cellsof(out) <= room)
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
		if (snprintf(out, cap, "; kept%s in %s in %s", how, name, in) < cap && cellsof(out) <= room)
			return;
	}
	// The folder's last parts that fit after "...", when that is shorter.
	char cut[4200];
	snprintf(cut, sizeof cut, "; kept%s in %s in ...", how, name);
	int take = room - cellsof(cut);
	const char *end = in + strlen(in), *tail = end;
	for (const char *p = end; p > in;) {	// back a character at a time while it fits
		do
			p--;
		while (p > in && ((unsigned char)*p & 0xC0) == 0x80);
		if (cellsof(p) > take)
			break;
		tail = p;
	}
	const char *part = strchr(tail, '/');
	if (part && part[1] && tail[0] != '/')
		tail = part;
	if (*tail && cellsof(cut) + cellsof(tail) < cellsof(out))
		snprintf(out, cap, "%s%s", cut, tail);
}

void savestatus(char *line, int cap, int cols)
{
	if (!rescuewhere[0]) {
		snprintf(line, cap, "%.*s", headof(savemsg, cols), savemsg);
		return;
	}
	char kept[4200];
	int headcells = cellsof(rescuehead);
	keptin(kept, sizeof kept, cols - headcells);
	// The rescue file comes whole; the reason is cut when both do not fit.
	int room = cols - cellsof(kept);
	snprintf(line, cap, "%.*s%s", headof(rescuehead, room < 0 ? 0 : room), rescuehead, kept);
}

const char emptynote[] = N_("the text is empty; the file was left as it was");

// A save that fails leaves the old file as it was; the edits then go to a
// rescue file, so that nothing typed is lost.
int savedoc(const char *name)
{
	char why[4700], what[300];
	const char *dirs[WSPARES + 1];
	wsparedirs(dirs);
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
