// The document file: load rules, size limit, save rule, the usage text.
#include "core/core.h"
#include "gb/codes.h"
#include "gb/likely.h"
#include "tests/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Doc : testing::Test {
	tmpdir tmp;
	std::string dir, name;
	void SetUp() override
	{
		ASSERT_TRUE(tmp.path[0]);
		dir = tmp.path;
		name = dir + "/DOC.TXT";
		setenv("WENJU_VIDEO", "none", 1);	// a failure is shown in no message box
		textinit();
	}
	void put(const std::string &bytes) { putfile(name, bytes); }
	std::string text() { return std::string((char *)textstart, textend - textstart); }
};

// GB text keeps its line ends: CR LF, or LF alone; where they are mixed
// the first decides, and the status line is to say so.
TEST_F(Doc, LoadAndSaveRoundTrip)
{
	struct { std::string disk, text, saved; const char *note; } cases[] = {
		{"one\r\ntwo\r\n", "one\ntwo\n", "one\r\ntwo\r\n", nullptr},
		{"one\ntwo", "one\ntwo", "one\ntwo", nullptr},
		{"one\ntwo\n\xB0\xA1\n", "one\ntwo\n\xB0\xA1\n", "one\ntwo\n\xB0\xA1\n", nullptr},
		{"one", "one", "one", nullptr},
		{"a\rb\r\n", "ab\n", "ab\r\n", nullptr},
		{"a\rb\n", "ab\n", "ab\n", nullptr},	// a CR not before a line feed is dropped, as ever
		{"a\r\r\nb\r\n", "a\nb\n", "a\r\nb\r\n", nullptr},
		{"one\r\ntwo\nz\n", "one\ntwo\nz\n", "one\r\ntwo\r\nz\r\n", "mixed line ends: Save writes CR LF"},
		{"one\ntwo\r\n", "one\ntwo\n", "one\ntwo\n", "mixed line ends: Save writes LF"},
		{"keep\x1A\x1A", "keep", "keep", nullptr},	// trailing Ctrl-Z bytes, as DOS editors wrote them
		{"\xB0\xA1\xD6\xD0\r\n", "\xB0\xA1\xD6\xD0\n", "\xB0\xA1\xD6\xD0\r\n", nullptr},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.disk);
		put(c.disk);
		textinit();
		ASSERT_EQ(loaddoc(name.c_str()), 0);
		EXPECT_EQ(text(), c.text);
		EXPECT_STREQ(docnote(), c.note);
		ASSERT_EQ(savedoc(name.c_str()), 0);
		EXPECT_EQ(slurp(name), c.saved);
	}
}

TEST_F(Doc, ChangedMeansDifferentFromTheTextLastLoadedOrSaved)
{
	put("ab\r\n");
	ASSERT_EQ(loaddoc(name.c_str()), 0);
	EXPECT_FALSE(docchanged());
	textpos p = {1, 0, textstart};
	ASSERT_EQ(insertbytes(&p, (const unsigned char *)"x", 1), 0);
	EXPECT_TRUE(docchanged());
	p.ptr = textstart;
	deletechar(&p);	// back to the loaded text: nothing to lose
	EXPECT_FALSE(docchanged());
	deletechar(&p);	// as long as the loaded text, but not the same
	ASSERT_EQ(insertbytes(&p, (const unsigned char *)"c", 1), 0);
	EXPECT_TRUE(docchanged());
	ASSERT_EQ(savedoc(name.c_str()), 0);
	EXPECT_FALSE(docchanged());

	// a new document is unchanged until something is typed
	textinit();
	ASSERT_EQ(loaddoc((dir + "/NEW.TXT").c_str()), 0);
	EXPECT_FALSE(docchanged());
}

TEST_F(Doc, MissingFileIsAnEmptyDocument)
{
	EXPECT_EQ(loaddoc((dir + "/NEW.TXT").c_str()), 0);
	EXPECT_EQ(textend, textstart);
	EXPECT_EQ(slurp(dir + "/NEW.TXT"), "<none>");
}

TEST_F(Doc, SizeLimitCountsAfterCarriageReturnsGoAway)
{
	// exactly full after the CRs are dropped: loaded
	put(std::string(TEXTCAP - 1, 'x') + "\r\n");
	EXPECT_EQ(loaddoc(name.c_str()), 0);
	EXPECT_EQ(textend - textstart, TEXTCAP);
	// one byte more: refused, the file untouched
	put(std::string(TEXTCAP, 'x') + "\r\n");
	textinit();
	EXPECT_EQ(loaddoc(name.c_str()), -1);
	std::string err = loadwhy();
	EXPECT_NE(err.find(name), std::string::npos) << err;
	EXPECT_NE(err.find("45055"), std::string::npos) << err;
	EXPECT_EQ(slurp(name).size(), (size_t)TEXTCAP + 2);
}

// The text ends at the first Ctrl-Z; a document with anything but more
// Ctrl-Z bytes after it is refused, since Save would drop the rest.
TEST_F(Doc, TextAfterCtrlZIsRefused)
{
	std::string full(TEXTCAP, 'x');
	struct { std::string disk; long at; } cases[] = {
		{"text\x1A", -1},
		{"text\r\n\x1A\x1A\x1A", -1},
		{"text\x1Amore", 4},
		{"te\r\nxt\x1A\x1A\r\n", 6},				// counted on disk, CRs too
		{std::string(DBUFSIZE - 1, 'y') + "\x1A" + std::string(3 * DBUFSIZE, '\x1A') + "z", DBUFSIZE - 1},
		{full + "\x1A" + std::string(400000, 'r'), TEXTCAP},	// a full text and 400 KB after it
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.disk.substr(0, 20));
		put(c.disk);
		textinit();
		int r = loaddoc(name.c_str());
		std::string err = r < 0 ? std::string(loadwhy()) + "\n" : "";
		if (c.at < 0) {
			EXPECT_EQ(r, 0) << err;
			EXPECT_EQ(text(), c.disk.substr(0, c.disk.find('\x1A')).erase(4, c.disk.find('\r') == 4 ? 1 : 0));
			continue;
		}
		EXPECT_EQ(r, -1);
		EXPECT_EQ(err, name + ": text after the end-of-file mark (Ctrl-Z) at byte " + std::to_string(c.at) +
			"; not opened, since saving would drop it\n");
		EXPECT_EQ(slurp(name), c.disk);
	}
}

// Bytes this process has read from files so far, as the kernel counts
// them, less the ones that asking takes.
long long bytesread()
{
	static long long asked;	// what the last question itself read
	char buf[1024];
	int fd = open("/proc/self/io", O_RDONLY);
	ssize_t n = fd < 0 ? -1 : read(fd, buf, sizeof buf - 1);
	if (fd >= 0)
		close(fd);
	if (n <= 0)
		return -1;
	buf[n] = 0;
	const char *r = strstr(buf, "rchar: ");
	long long got = r ? atoll(r + 7) - asked : -1;
	asked += n;
	return got;
}

// A document that never ends or is huge is refused as too long once its
// text has passed the cap in every encoding that it may be in, whatever
// WENJU_ENCODING says: no more is read than that, one byte past the cap
// for bytes that count in both, and never more than the longest UTF-8
// document that fits (CR LF line ends and a byte-order mark).  A pipe,
// under a name of /proc too, is refused before anything is read.
TEST_F(Doc, EndlessAndHugeInputsAreRefusedUnread)
{
	if (bytesread() < 0)
		GTEST_SKIP() << "no /proc/self/io here";
	std::string sparse = dir + "/SPARSE.TXT";
	int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(fd, 0);
	bool big = ftruncate(fd, 20LL << 30) == 0;	// 20 GB of nothing on disk
	close(fd);
	std::string han;
	for (int i = 0; i < TEXTCAP; i++)
		han += "中";
	putfile(dir + "/HAN.TXT", han);
	putfile(dir + "/CR.TXT", std::string(4 * TEXTCAP, '\r'));
	putfile(dir + "/Z.TXT", "a\x1A" + std::string(4 * TEXTCAP, '\x1A'));
	const long rawcap = 2 * TEXTCAP + 3;
	struct { std::string file; long most; } cases[] = {
		{"/dev/zero", TEXTCAP + 1},
		{big ? sparse : "/dev/zero", TEXTCAP + 1},
		{dir + "/HAN.TXT", 3 * (TEXTCAP / 2 + 1)},	// the hanzi that pass the cap in GB form
		{dir + "/CR.TXT", rawcap + 1},		// no text in GB, nor in UTF-8 before a line feed
		{dir + "/Z.TXT", rawcap + 1},
	};
	for (auto &c : cases)
		for (const char *env : {"", "gb", "utf-8"}) {
			SCOPED_TRACE(c.file + " " + env);
			setenv("WENJU_ENCODING", env, 1);
			textinit();
			EXPECT_EQ(loaddoc(c.file.c_str()), -1);	// the messages' catalogue looked up once
			long long before = bytesread();
			EXPECT_EQ(loaddoc(c.file.c_str()), -1);
			long long n = bytesread() - before;
			unsetenv("WENJU_ENCODING");
			EXPECT_EQ(std::string(loadwhy()), c.file + ": longer than 45055 bytes of text; not opened");
			EXPECT_LE(n, c.most);
			EXPECT_GT(n, TEXTCAP);
		}
	EXPECT_EQ(slurp(dir + "/Z.TXT").size(), 4 * TEXTCAP + 2u);

	// The longest that fit: line ends alone, as CR LF, and with a byte-order mark.
	std::string lines;
	for (int i = 0; i < TEXTCAP; i++)
		lines += "\r\n";
	for (const std::string &disk : {lines, "\xEF\xBB\xBF" + lines}) {
		put(disk);
		textinit();
		ASSERT_EQ(loaddoc(name.c_str()), 0);
		EXPECT_EQ(text(), std::string(TEXTCAP, '\n'));
		EXPECT_EQ(docencoding() != nullptr, disk[0] != '\r');
	}

	int p[2];
	ASSERT_EQ(pipe(p), 0);
	ASSERT_EQ(write(p[1], "ab", 2), 2);
	for (std::string pipename : {"/proc/self/fd/" + std::to_string(p[0]), dir + "/FIFO"}) {
		SCOPED_TRACE(pipename);
		if (pipename.find("FIFO") != std::string::npos) {
			ASSERT_EQ(mkfifo(pipename.c_str(), 0600), 0);
		}
		textinit();
		EXPECT_EQ(loaddoc(pipename.c_str()), -1);
		EXPECT_EQ(std::string(loadwhy()), pipename + ": cannot be read: it is a named pipe, not a file");
	}
	char left[4];
	EXPECT_EQ(read(p[0], left, sizeof left), 2);	// nothing was taken from the pipe
	close(p[0]);
	close(p[1]);
}

// Only a missing document starts empty; one that is there and cannot be
// read is refused, and Save can never replace it with nothing.
TEST_F(Doc, ExistingDocumentThatCannotBeReadIsRefused)
{
	std::string loop = dir + "/LOOP", sub = dir + "/SUB", fifo = dir + "/FIFO", notdir = dir + "/DOC.TXT/X";
	put("old");
	ASSERT_EQ(symlink("LOOP", loop.c_str()), 0);
	ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	struct { std::string path, why; } cases[] = {
		{loop, "Too many levels of symbolic links"},
		{sub, "Is a directory"},
		{notdir, "Not a directory"},
		{fifo, "it is a named pipe, not a file"},	// with no writer: refused at once
	};
	for (auto &c : cases) {
		textinit();
		EXPECT_EQ(loaddoc(c.path.c_str()), -1);
		EXPECT_EQ(std::string(loadwhy()), c.path + ": cannot be read: " + c.why);
	}
	EXPECT_EQ(slurp(name), "old");
}

// Links lead where the kernel would take them, and Save writes the file
// that was opened: the target of a dangling link is created, a link moved
// while the editor runs does not move the save, and a file put in the
// document's place is not replaced.
TEST_F(Doc, SaveWritesTheFileThatWasOpened)
{
	std::string link = dir + "/LINK", a = dir + "/A", b = dir + "/B";
	std::string home = dir + "/home";
	mkdir(home.c_str(), 0700);
	std::string oldhome = getenv("HOME") ? getenv("HOME") : "";
	setenv("HOME", home.c_str(), 1);
	auto type = [](const char *t) {
		textpos p = {1, 0, textstart};
		insertbytes(&p, (const unsigned char *)t, (unsigned short)strlen(t));
	};
	struct stat st;

	// a dangling link: its target is made, the link stays
	ASSERT_EQ(symlink("A", link.c_str()), 0);
	ASSERT_EQ(loaddoc(link.c_str()), 0);
	type("new\n");
	ASSERT_EQ(savedoc(link.c_str()), 0);
	EXPECT_EQ(slurp(a), "new\r\n");
	ASSERT_EQ(lstat(link.c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));

	// the link moved to another file after the load
	textinit();
	putfile(b, "bee");
	ASSERT_EQ(loaddoc(link.c_str()), 0);
	ASSERT_EQ(unlink(link.c_str()), 0);
	ASSERT_EQ(symlink("B", link.c_str()), 0);
	type("more ");
	ASSERT_EQ(savedoc(link.c_str()), 0);
	EXPECT_EQ(slurp(a), "more new\r\n");
	EXPECT_EQ(slurp(b), "bee");

	// another file renamed into the document's place
	textinit();
	ASSERT_EQ(loaddoc(a.c_str()), 0);
	ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);
	type("lost? ");
	EXPECT_EQ(savedoc(a.c_str()), -1);
	std::string err = std::string(savewhy()) + "\n";
	EXPECT_EQ(slurp(a), "bee");
	EXPECT_NE(err.find("cannot save " + a + ": another file has taken its name since it was opened"),
		std::string::npos) << err;
	EXPECT_EQ(slurp(home + "/A.rescue"), "lost? more new\r\n") << err;
	setenv("HOME", oldhome.c_str(), 1);
}

// A document with other hard links is written in place: every name shows
// the new text, and nothing is left beside it.
TEST_F(Doc, SaveKeepsHardLinks)
{
	std::string other = dir + "/OTHER";
	put("old\r\n");
	ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
	struct stat before, after;
	ASSERT_EQ(stat(name.c_str(), &before), 0);
	ASSERT_EQ(loaddoc(name.c_str()), 0);
	textpos p = {1, 0, textstart};
	ASSERT_EQ(insertbytes(&p, (const unsigned char *)"a longer text, ", 15), 0);
	ASSERT_EQ(savedoc(name.c_str()), 0);
	ASSERT_EQ(stat(name.c_str(), &after), 0);
	EXPECT_EQ(after.st_ino, before.st_ino);
	EXPECT_EQ(after.st_nlink, 2u);
	EXPECT_EQ(slurp(other), "a longer text, old\r\n");
	// and shorter again: the rest of the old bytes is cut off
	textinit();
	putfile(name, "a\r\nb\r\n");
	ASSERT_EQ(loaddoc(name.c_str()), 0);
	textend = textstart + 1;
	ASSERT_EQ(savedoc(name.c_str()), 0);
	EXPECT_EQ(slurp(other), "a");
	EXPECT_EQ(system(("test $(ls -A " + dir + " | wc -l) = 2").c_str()), 0) << "something was left beside it";
}

// Names of up to 255 bytes can be saved, and rescued when the save fails:
// the temporary and rescue names are cut to fit.
TEST_F(Doc, LongestNamesAreSavedAndRescued)
{
	std::string home = dir + "/home";
	mkdir(home.c_str(), 0700);
	std::string oldhome = getenv("HOME") ? getenv("HOME") : "";
	setenv("HOME", home.c_str(), 1);
	for (size_t len : {247u, 249u, 255u}) {
		SCOPED_TRACE(len);
		// a name of two-byte characters, so that a cut could split one
		std::string base;
		while (base.size() + 2 <= len)
			base += "\xc3\xa9";
		base += std::string(len - base.size(), 'x');
		std::string doc = dir + "/" + base;
		putfile(doc, "old");
		textinit();
		ASSERT_EQ(loaddoc(doc.c_str()), 0);
		textpos p = {1, 0, textstart};
		ASSERT_EQ(insertbytes(&p, (const unsigned char *)"n", 1), 0);
		ASSERT_EQ(savedoc(doc.c_str()), 0);
		EXPECT_EQ(slurp(doc), "nold");
		unlink(doc.c_str());

		// in a folder that is not there, the save fails and the edits are rescued
		std::string gone = dir + "/gone/" + base;
		textinit();
		ASSERT_EQ(loaddoc(gone.c_str()), 0);
		p = {1, 0, textstart};
		ASSERT_EQ(insertbytes(&p, (const unsigned char *)"edits", 5), 0);
		EXPECT_EQ(savedoc(gone.c_str()), -1);
		std::string err = std::string(savewhy()) + "\n";
		size_t at = err.find("written to ");
		ASSERT_NE(at, std::string::npos) << err;
		std::string rescued = err.substr(at + 11, err.size() - at - 12);
		EXPECT_EQ(slurp(rescued), "edits");
		std::string rname = rescued.substr(home.size() + 1);
		EXPECT_LE(rname.size(), 255u);
		EXPECT_EQ(rname.compare(rname.size() - 7, 7, ".rescue"), 0) << rname;
		EXPECT_NE((unsigned char)rname[rname.size() - 8] & 0xC0, 0xC0) << "a character was cut in two";
		unlink(rescued.c_str());
	}
	setenv("HOME", oldhome.c_str(), 1);
}

// A UTF-8 document is held as GB text and saved unchanged to the same
// bytes; what is not UTF-8 as a whole, or is ASCII alone, is read in text
// mode as ever.
TEST_F(Doc, Utf8DocumentsComeBackAsTheyWere)
{
	struct { std::string disk, text; bool utf8; std::string saved; } cases[] = {
		{"中文\nab\n", "\xD6\xD0\xCE\xC4\nab\n", true, ""},
		{"中文\r\nab", "\xD6\xD0\xCE\xC4\nab", true, ""},
		{"\xEF\xBB\xBFhi\r\n", "hi\n", true, ""},		// a byte-order mark alone makes it UTF-8
		{"\xEF\xBB\xBF", "", true, ""},			// and nothing else: an empty UTF-8 document
		{std::string("a\rb\r\r\nc\x1A\0d\xC3\xA9\r\n", 14), std::string("a\rb\r\nc\x1A\0d\xA8\xA6\n", 12), true, ""},	// CRs not before a line end, Ctrl-Z and NUL are characters
		{"・１Ωжア―\n", "\xA1\xA4\xA3\xB1\xA6\xB8\xA7\xD8\xA5\xA2\xA1\xAA\n", true, ""},	// row 1 and the symbols, kana, full-width, Greek, Cyrillic
		{"他说——好·名\n", "\xCB\xFB\xCB\xB5\xA1\xAA\xA1\xAA\xBA\xC3\xA1\xA4\xC3\xFB\n", true, ""},	// the other dash and dot: the same codes, saved as they came
		// Characters GB 2312 lacks take codes of their own, in the order
		// they come, one a character however often it comes.
		{"們€中們\n¥😀", "\xF8\xA1\xF8\xA2\xD6\xD0\xF8\xA1\n\xF8\xA3\xF8\xA4", true, ""},
		{"a\n・·—―\n", "a\n\xA1\xA4\xF8\xA1\xA1\xAA\xF8\xA2\n", true, ""},	// both of a pair: the second is one of them
		{"x\xE2\x80\xAEy\xEF\xBB\xBF\xC2\x85", "x\xF8\xA1y\xF8\xA2\xF8\xA3", true, ""},	// invisible ones too
		{"中\r\n文\nz\r\n", "\xD6\xD0\n\xCE\xC4\nz\n", true, "中\r\n文\r\nz\r\n"},	// mixed: the first line end decides
		{"中\n文\r\r\nz\r", "\xD6\xD0\n\xCE\xC4\nz\r", true, "中\n文\nz\r"},	// after an LF, CRs before a line feed are a line end
		{"ab\n", "ab\n", false, "ab\n"},
		{"\xD6\xD0\xCE\xC4\r\n", "\xD6\xD0\xCE\xC4\n", false, "\xD6\xD0\xCE\xC4\r\n"},
		{"中文\xFF\n", "\xE4\xB8\xAD\xE6\x96\x87\xFF\n", false, "中文\xFF\n"},
		{"中\xE6\x96", "\xE4\xB8\xAD\xE6\x96", false, ""},	// cut in a character
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.disk);
		put(c.disk);
		textinit();
		ASSERT_EQ(loaddoc(name.c_str()), 0);
		EXPECT_EQ(text(), c.text);
		EXPECT_EQ(docencoding() != nullptr, c.utf8);
		EXPECT_FALSE(docchanged());
		ASSERT_EQ(savedoc(name.c_str()), 0);
		EXPECT_EQ(slurp(name), c.saved.empty() ? c.disk : c.saved);
	}
	// What is typed into a document of a byte-order mark alone is saved
	// after it, with LF line ends.
	put("\xEF\xBB\xBF");
	textinit();
	ASSERT_EQ(loaddoc(name.c_str()), 0);
	textpos p = {1, 0, textstart};
	ASSERT_EQ(insertbytes(&p, (const unsigned char *)"\xD4\xC2\n", 3), 0);
	ASSERT_EQ(savedoc(name.c_str()), 0);
	EXPECT_EQ(slurp(name), "\xEF\xBB\xBF月\n");
}

// The tables behind it: every character GB 2312 has comes back from its
// code, and the codes that stand for characters of other rows are saved
// as those characters.
TEST_F(Doc, EveryGbCharacterComesBackFromUtf8)
{
	int n = 0;
	for (int lead = 0xA1; lead <= 0xFE; lead++)
		for (int trail = 0xA1; trail <= 0xFE; trail++) {
			unsigned u = gbtouni((unsigned char)lead, (unsigned char)trail);
			unsigned gb = unitogb(u);
			if (!u)
				continue;
			n += gb == (unsigned)(lead << 8 | trail);
			ASSERT_NE(gb, 0u) << std::hex << lead << trail;
			ASSERT_EQ(gbtouni((unsigned char)(gb >> 8), (unsigned char)gb), u) << std::hex << lead << trail;
		}
	EXPECT_EQ(n, 7445);
	// The dot and the dash go out in GB 18030's forms and come in in
	// both; a UTF-8 text that holds neither goes out with GB 18030's.
	EXPECT_EQ(gbtouni(0xA1, 0xA4), 0x00B7u);
	EXPECT_EQ(gbtouni(0xA1, 0xAA), 0x2014u);
	for (unsigned u : {0x00B7u, 0x30FBu})
		EXPECT_EQ(unitogb(u), 0xA1A4u);
	for (unsigned u : {0x2014u, 0x2015u})
		EXPECT_EQ(unitogb(u), 0xA1AAu);
	utf8form form = {};
	unsigned char out[16];
	long bad = -1;
	textreset(1);
	ASSERT_EQ(gbtoutf8((const unsigned char *)"\xA1\xA4\xA1\xAA", 4, &form, out, &bad), 5);
	EXPECT_EQ(std::string((char *)out, 5), "·—");
}

// Characters new to a UTF-8 document: the form of the dot it held keeps
// its code and the other takes one of its own, so that each is saved as
// typed; a GB document takes both forms as the one code, and has no codes
// of its own.
TEST_F(Doc, CharactersNewToADocument)
{
	struct { const char *disk, *typed; std::string text, saved; } cases[] = {
		{"a・\n", "・·們", "a\xA1\xA4\n\xA1\xA4\xF8\xA1\xF8\xA2", "a・\n・·們"},
		{"a\xE2\x82\xAC\n", "·・€", "a\xF8\xA1\n\xA1\xA4\xF8\xA2\xF8\xA1", "a€\n·・€"},
		{"\xB0\xA1\n", "·・€—", "\xB0\xA1\n\xA1\xA4\xA1\xA4\xA1\xAA", "\xB0\xA1\n\xA1\xA4\xA1\xA4\xA1\xAA"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.disk);
		put(c.disk);
		textinit();
		ASSERT_EQ(loaddoc(name.c_str()), 0);
		textpos p = {1, 0, textend};
		for (const char *s = c.typed; *s;) {
			unsigned u;
			s += utf8get((const unsigned char *)s, (long)strlen(s), &u);
			unsigned gb = textcode(u);
			if (!gb)
				continue;
			unsigned char b[2] = {(unsigned char)(gb >> 8), (unsigned char)gb};
			p.ptr = textend;
			ASSERT_EQ(insertbytes(&p, b, 2), 0);
		}
		EXPECT_EQ(text(), c.text);
		ASSERT_EQ(savedoc(name.c_str()), 0);
		EXPECT_EQ(slurp(name), c.saved);
	}
}

// GBK pairs of a GB document stand for their characters, to be drawn from
// the desktop's fonts; every other pair, and every code the picker can
// make, is the font file's.
TEST_F(Doc, GbkPairsOfAGbDocument)
{
	textreset(0);
	EXPECT_EQ(textdesk(0x82, 0x83), 0x5011u);	// 們
	EXPECT_EQ(textdesk(0xD5, 0x66), 0x8AAAu);	// 說
	EXPECT_EQ(textchar(0x82, 0x83), 0x5011u);
	for (int lead = 0xA1; lead <= 0xFF; lead++)
		for (int trail = 0xA1; trail <= 0xFE; trail++)
			ASSERT_EQ(textdesk((unsigned char)lead, (unsigned char)trail), 0u) << std::hex << lead << trail;
	for (int trail : {0x30, 0x7F, 0xFF})
		EXPECT_EQ(textdesk(0x82, (unsigned char)trail), 0u) << trail;
	EXPECT_EQ(textdesk(0x80, 0x83), 0u);
	int n = 0;
	for (int lead = 0x81; lead <= 0xFE; lead++)
		for (int trail = 0x40; trail <= 0xFE; trail++)
			n += textdesk((unsigned char)lead, (unsigned char)trail) != 0;
	EXPECT_GT(n, 14000);
}

// Refused documents leave the file as it was and the screen unchanged.
TEST_F(Doc, Utf8DocumentsRefused)
{
	std::string hanzi, many;
	for (int i = 0; i < TEXTCAP / 2; i++)
		hanzi += "中";
	char u8[5];
	for (unsigned u = 0x20000; u < 0x20000 + OWNCODES + 1; u++)
		many += std::string(u8, utf8put(u, u8));
	struct { std::string disk, env, said; } cases[] = {
		{many, "", "holds 659 different characters that GB 2312 lacks, and 658 fit; nothing was changed"},
		{hanzi + "ab", "", "longer than 45055 bytes of text; not opened"},		// one byte past the buffer in GB
		{hanzi + hanzi + hanzi, "", "longer than 45055 bytes of text; not opened"},	// longer than any that fits
		{"ab\xFF", "utf-8", "not UTF-8 from byte 2 on, and WENJU_ENCODING is utf-8; nothing was changed"},
		{"ab", "latin1", ""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.disk.substr(0, 20));
		put(c.disk);
		textinit();
		setenv("WENJU_ENCODING", c.env.c_str(), 1);
		EXPECT_EQ(loaddoc(name.c_str()), -1);
		std::string err = std::string(loadwhy()) + "\n";
		unsetenv("WENJU_ENCODING");
		if (c.said.empty())
			EXPECT_EQ(err, "WENJU_ENCODING is neither gb nor utf-8: " + c.env + "\n");
		else
			EXPECT_EQ(err, name + ": " + c.said + "\n");
		EXPECT_EQ(slurp(name), c.disk);
	}
	// the longest that fits, and the most characters beyond GB 2312
	put(hanzi.substr(3) + "ab\n");
	textinit();
	ASSERT_EQ(loaddoc(name.c_str()), 0);
	EXPECT_EQ(textend - textstart, TEXTCAP);
	put(many.substr(4));
	textinit();
	ASSERT_EQ(loaddoc(name.c_str()), 0);
	EXPECT_EQ(textowns(), OWNCODES);
	EXPECT_EQ(textcode(0x20000), 0u) << "a character new to it, past the last code";
	EXPECT_EQ(textcode(0x20001), 0xF8A1u) << "the first character's own code, as it was given";
	EXPECT_EQ(textchar(0xFE, 0xFE), 0x20000u + OWNCODES);
	ASSERT_EQ(savedoc(name.c_str()), 0);
	EXPECT_EQ(slurp(name), many.substr(4));
}

// WENJU_ENCODING=gb reads every document in text mode; utf-8 takes ASCII
// and a new document as UTF-8 too.
TEST_F(Doc, EncodingChosenBySetting)
{
	struct { const char *env; std::string disk; bool utf8; std::string saved; } cases[] = {
		{"gb", "中\r\n", false, "\xE4\xB8\xAD\r\n"},
		{"utf-8", "ab\n", true, "ab\n"},
		{"UTF8", "ab\r\ncd", true, "ab\r\ncd"},
		{"utf-8", "", true, "x\n"},	// a new document: LF
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.env + (" " + c.disk));
		unlink(name.c_str());
		if (!c.disk.empty())
			put(c.disk);
		textinit();
		setenv("WENJU_ENCODING", c.env, 1);
		ASSERT_EQ(loaddoc(name.c_str()), 0);
		unsetenv("WENJU_ENCODING");
		EXPECT_EQ(docencoding() != nullptr, c.utf8);
		if (c.disk.empty()) {
			textpos p = {1, 0, textstart};
			ASSERT_EQ(insertbytes(&p, (const unsigned char *)"x\n", 2), 0);
		}
		ASSERT_EQ(savedoc(name.c_str()), 0);
		EXPECT_EQ(slurp(name), c.saved);
	}
}

// GB texts are not UTF-8: thousands of random ones, of a line or more,
// open byte for byte as GB text.
TEST_F(Doc, RandomGbTextIsNeverTakenForUtf8)
{
	srand(26);
	for (int t = 0; t < 5000; t++) {
		std::string gb;
		int n = 16 + rand() % 400;
		for (int i = 0; i < n; i++) {
			int r = rand() % 100;
			if (r < 15)
				gb += (char)(32 + rand() % 95);
			else if (r < 20)
				gb += "\r\n";
			else {
				unsigned char lead, trail;
				do {
					lead = (unsigned char)(0xA1 + rand() % 87);
					trail = (unsigned char)(0xA1 + rand() % 94);
				} while (!gbtouni(lead, trail) || lead < 0xB0);
				gb += (char)lead;
				gb += (char)trail;
			}
		}
		put(gb);
		textinit();
		ASSERT_EQ(loaddoc(name.c_str()), 0);
		ASSERT_EQ(docencoding(), nullptr) << t;
		std::string plain = gb;
		plain.erase(std::remove(plain.begin(), plain.end(), '\r'), plain.end());
		ASSERT_EQ(text(), plain);
	}
}

// Bytes that read both as GB text and as UTF-8 open as the likelier: every
// GB 2312 character alone is GB text, and so are thousands of random texts
// of 2 to 20 hanzi, those whose every hanzi is a UTF-8 letter too among
// them; UTF-8 Chinese of 1 to 20 characters is UTF-8, those that are GB
// text too among them.
TEST_F(Doc, TextsThatReadBothWaysOpenAsTheLikelier)
{
	auto isutf8 = [](const std::string &t) {
		unsigned u;
		for (size_t i = 0, k; i < t.size(); i += k)
			if ((int)(k = utf8get((const unsigned char *)t.data() + i, t.size() - i, &u)) <= 0)
				return false;
		return true;
	};
	auto opensas = [&](const std::string &disk, bool utf8) {
		put(disk);
		textinit();
		if (loaddoc(name.c_str()) != 0)
			return ::testing::AssertionFailure() << "refused: " << loadwhy();
		if ((docencoding() != nullptr) != utf8)
			return ::testing::AssertionFailure() << "not opened as " << (utf8 ? "UTF-8" : "GB");
		return ::testing::AssertionSuccess();
	};
	// Most texts are told by the decision alone, every tenth by opening it.
	auto gbtext = [&](const std::string &t, int i) {
		if (i % 10 == 0)
			return opensas(t, false);
		if (isutf8(t) && !gblikelier((const unsigned char *)t.data(), t.size()))
			return ::testing::AssertionFailure() << "taken for UTF-8";
		return ::testing::AssertionSuccess();
	};
	std::string gb1 = "\xC9\xBD\xCB\xAE", gb2 = "\xCE\xAA\xCA\xB2\xC3\xB4";	// 山水, 为什么
	ASSERT_TRUE(isutf8(gb1) && isutf8(gb2));
	struct { std::string disk; bool utf8; } everyday[] = {
		{gb1, false}, {gb2 + "\r\n", false}, {"\xD0\xA1", false},	// 小, the Cyrillic С in UTF-8
		{"山水", true}, {"我们的家\n", true}, {"caf\xC3\xA9\n", true}, {"25\xC2\xB0" "C", true},	// é, °
		{"\xEF\xBB\xBF\xC9\xBD", true},	// a byte-order mark makes it UTF-8 (ɽ, which GB 2312 lacks)
	};
	for (auto &c : everyday) {
		SCOPED_TRACE(c.disk);
		EXPECT_TRUE(opensas(c.disk, c.utf8));
		ASSERT_EQ(savedoc(name.c_str()), 0);
		EXPECT_EQ(slurp(name), c.disk);
	}

	std::vector<unsigned> hanzi, letters;	// codes; those whose two bytes are UTF-8 as well
	for (int lead = 0xA1; lead <= 0xFE; lead++)
		for (int trail = 0xA1; trail <= 0xFE; trail++) {
			if (!gbtouni((unsigned char)lead, (unsigned char)trail))
				continue;
			std::string one = {(char)lead, (char)trail};
			const char *end[] = {"", "\n", "\r\n"};
			ASSERT_TRUE(opensas(one + end[trail % 3], false)) << std::hex << lead << trail;
			if (lead < 0xB0)
				continue;
			hanzi.push_back(lead << 8 | trail);
			if (isutf8(one))
				letters.push_back(lead << 8 | trail);
		}
	ASSERT_EQ(hanzi.size(), 6763u);
	srand(34);
	for (int t = 0; t < 30000; t++) {
		const std::vector<unsigned> &from = t % 3 ? hanzi : letters;
		std::string gb;
		for (int i = 2 + rand() % 19; i > 0; i--) {
			unsigned c = from[rand() % from.size()];
			gb += (char)(c >> 8);
			gb += (char)c;
		}
		ASSERT_TRUE(t % 3 || isutf8(gb));
		ASSERT_TRUE(gbtext(gb, t)) << t;
	}

	// UTF-8 Chinese: any hanzi, or those whose every byte is one of a GB
	// code, so that an even number of them is GB text too.
	std::vector<std::string> all, gbbytes;
	for (unsigned c : hanzi) {
		char u8[4];
		std::string one(u8, utf8put(gbtouni((unsigned char)(c >> 8), (unsigned char)c), u8));
		all.push_back(one);
		if ((unsigned char)one[1] >= 0xA1 && (unsigned char)one[2] >= 0xA1)
			gbbytes.push_back(one);
	}
	for (int t = 0; t < 20000; t++) {
		const std::vector<std::string> &from = t % 2 ? all : gbbytes;
		std::string u8;
		for (int i = 1 + rand() % 20; i > 0; i--)
			u8 += from[rand() % from.size()];
		if (t % 10 == 0)
			ASSERT_TRUE(opensas(u8, true)) << t;
		else
			ASSERT_FALSE(gblikelier((const unsigned char *)u8.data(), u8.size())) << t;
	}

	// The ideographs that GB 2312 lacks, which are read as UTF-8 all the
	// same: those of the main block and of its first extension.
	for (int t = 0; t < 20000; t++) {
		std::string u8;
		for (int i = 2 * (1 + rand() % 10); i > 0; i--) {
			char b[4];
			unsigned u = t % 2 ? 0x4E00 + rand() % 0x5200 : 0x3400 + rand() % 0x19C0;
			u8.append(b, utf8put(u, b));
		}
		ASSERT_FALSE(gblikelier((const unsigned char *)u8.data(), u8.size())) << t;
	}
}

// A UTF-8 document's rescue file is UTF-8; a text UTF-8 cannot hold (a
// picked code that stands for no character) is not saved, and is rescued
// as GB text.
TEST_F(Doc, Utf8DocumentRescued)
{
	std::string home = dir + "/home";
	mkdir(home.c_str(), 0700);
	std::string oldhome = getenv("HOME") ? getenv("HOME") : "";
	setenv("HOME", home.c_str(), 1);
	struct { std::string disk, typed, why, rescued; bool there; } cases[] = {
		{"中文\n", "ab", "cannot save ", "ab中文\n", false},
		{"中\r\n文\r\n", "\xF8\xA1", "line 1, column 1 holds the code F8 A1, which stands for no character", "\xF8\xA1\xD6\xD0\r\n\xCE\xC4\r\n", true},
		{"中\r\n文\r\n", "a\n\xD6\xD0" "b\xF8\xA1", "line 2, column 3 holds the code F8 A1,", "a\r\n\xD6\xD0" "b\xF8\xA1\xD6\xD0\r\n\xCE\xC4\r\n", true},	// columns count characters
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.typed);
		std::string doc = c.there ? name : dir + "/gone/DOC.TXT";
		if (c.there)
			put(c.disk);
		textinit();
		ASSERT_EQ(loaddoc(doc.c_str()), 0);
		if (!c.there) {	// as if loaded from there
			mkdir((dir + "/gone").c_str(), 0700);
			putfile(doc, c.disk);
			textinit();
			ASSERT_EQ(loaddoc(doc.c_str()), 0);
			unlink(doc.c_str());
			rmdir((dir + "/gone").c_str());
		}
		textpos p = {1, 0, textstart};
		ASSERT_EQ(insertbytes(&p, (const unsigned char *)c.typed.data(), c.typed.size()), 0);
		EXPECT_EQ(savedoc(doc.c_str()), -1);
		std::string err = std::string(savewhy()) + "\n";
		EXPECT_NE(err.find(c.why), std::string::npos) << err;
		size_t at = err.find("written to ");
		ASSERT_NE(at, std::string::npos) << err;
		std::string rescued = err.substr(at + 11, err.find_first_of(" \n", at + 11) - at - 11);
		EXPECT_EQ(slurp(rescued), c.rescued);
		EXPECT_EQ(err.find(" as GB text") != std::string::npos, c.there) << err;
		if (c.there) {
			EXPECT_EQ(slurp(name), c.disk);
		}
		unlink(rescued.c_str());
	}
	setenv("HOME", oldhome.c_str(), 1);
}

// Runs the editor with the given arguments in dir; returns the exit status.
int runeditor(const std::string &dir, const char *const *argv, std::string *out, std::string *err)
{
	std::string o = dir + "/.out", e = dir + "/.err";
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) < 0 || !freopen(o.c_str(), "w", stdout) || !freopen(e.c_str(), "w", stderr))
			_exit(99);
		execv(EDITOR_BIN, (char *const *)argv);
		_exit(98);
	}
	int st;
	waitpid(pid, &st, 0);
	*out = slurp(o);
	*err = slurp(e);
	unlink(o.c_str());
	unlink(e.c_str());
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(Doc, UsageTextWithoutArgument)
{
	const char *argv[] = {"/some/where/EDITOR.EXE", nullptr};
	std::string out, err;
	EXPECT_EQ(runeditor(dir, argv, &out, &err), 0);
	EXPECT_EQ(out, "");
	EXPECT_EQ(err, "Chinese Word Processor -- Mobai\r\n\n"
		       "Usage: /some/where/EDITOR.EXE file\r\n\n"
		       "file size is limited to 45056 bytes\r\n");
	EXPECT_EQ(system(("test -z \"$(ls -A " + dir + ")\"").c_str()), 0);	// no file touched
}

// An empty name is refused with the usage, and no file is made anywhere.
TEST_F(Doc, EmptyNameIsRefusedWithTheUsage)
{
	const char *argv[] = {"editor", "", nullptr};
	std::string out, err;
	EXPECT_EQ(runeditor(dir, argv, &out, &err), 1);
	EXPECT_NE(err.find("Usage: editor file\r\n"), std::string::npos) << err;
	EXPECT_NE(err.find("the file name is empty"), std::string::npos) << err;
	EXPECT_EQ(system(("test -z \"$(ls -A " + dir + ")\"").c_str()), 0);	// no file touched

	// The launcher's failures are told the editor's way.
	const char *alert[] = {"editor", "--alert", "wenju-open: no HOME", nullptr};
	EXPECT_EQ(runeditor(dir, alert, &out, &err), 1);
	EXPECT_EQ(err, "wenju-open: no HOME\n");
	EXPECT_EQ(system(("test -z \"$(ls -A " + dir + ")\"").c_str()), 0);
}

TEST_F(Doc, TooLongDocumentIsRefusedBeforeTheScreen)
{
	put(std::string(TEXTCAP + 1, 'x'));
	const char *argv[] = {"editor", "DOC.TXT", nullptr};
	std::string out, err;
	setenv("WENJU_VIDEO", "none", 1);
	EXPECT_EQ(runeditor(dir, argv, &out, &err), 1);
	EXPECT_NE(err.find("DOC.TXT"), std::string::npos) << err;
	EXPECT_EQ(err.find("BGI"), std::string::npos) << err;
	EXPECT_EQ(slurp(name).size(), (size_t)TEXTCAP + 1);
}

}	// namespace
