// gbtext, run as a program: every code both ways, the codes that share
// glyph slots, what it refuses and where, that a refusal leaves nothing,
// and that its memory does not grow with the text.
#include "tests/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

struct result {
	int status;
	std::string out, err;
	long maxrss;	// kilobytes
};

// Who runs gbtext, when not the caller: user, group and its other groups.
struct runner {
	uid_t uid;
	gid_t gid;
	std::vector<gid_t> groups;
};

// Runs gbtext with args in dir; stdin from the file named in, or none.
result run(const tmpdir &d, std::vector<std::string> args, const char *in = nullptr, const runner *as = nullptr)
{
	std::string outf = d.at(".stdout"), errf = d.at(".stderr");
	// Another user runs a copy that they may reach.
	std::string prog = as ? forothers(GBTEXT) : GBTEXT;
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(d.path) < 0)
			_exit(126);
		int i = open(in ? in : "/dev/null", O_RDONLY);
		int o = open(outf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int e = open(errf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(i, 0), dup2(o, 1), dup2(e, 2);
		if (as && (setgroups(as->groups.size(), as->groups.data()) != 0 || setgid(as->gid) != 0 ||
			setuid(as->uid) != 0))
			_exit(126);
		std::vector<char *> av{(char *)GBTEXT};
		for (auto &a : args)
			av.push_back(a.data());
		av.push_back(nullptr);
		execv(prog.c_str(), av.data());
		_exit(127);
	}
	int st;
	struct rusage ru;
	wait4(pid, &st, 0, &ru);
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(outf), slurp(errf), ru.ru_maxrss};
}

std::string iconvstr(const char *to, const char *from, const std::string &s)
{
	iconv_t cd = iconv_open(to, from);
	std::string out(4 * s.size() + 4, 0);
	char *ip = (char *)s.data(), *op = out.data();
	size_t il = s.size(), ol = out.size();
	EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
	iconv_close(cd);
	out.resize(out.size() - ol);
	return out;
}

// iconv's UTF-8 of GB text with the middle dot and the long dash in the
// forms Chinese text uses, GB 18030's, as gbtext writes them.
std::string asgbtext(const std::string &gb)
{
	std::string s = iconvstr("UTF-8", "EUC-CN", gb);
	for (auto [from, to] : {std::pair<std::string, std::string>{"\u30FB", "\u00B7"}, {"\u2015", "\u2014"}})
		for (size_t at; (at = s.find(from)) != std::string::npos;)
			s.replace(at, from.size(), to);
	return s;
}

bool standard(int lead, int trail)
{
	iconv_t cd = iconv_open("UTF-8", "EUC-CN");
	char in[2] = {(char)lead, (char)trail}, out[8];
	char *ip = in, *op = out;
	size_t il = 2, ol = sizeof out;
	bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && il == 0;
	iconv_close(cd);
	return ok;
}

std::string crlf(const std::string &s)
{
	std::string o;
	for (char ch : s)
		o += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
	return o;
}

TEST(Gbtext, EveryCodeBothWays)
{
	// Every GB 2312 character, eight to a line, and the ASCII bytes that
	// text mode keeps, on a line of their own.
	std::string doc, plain;
	int n = 0;
	for (int lead = 0xa1; lead <= 0xfe; lead++)
		for (int trail = 0xa1; trail <= 0xfe; trail++)
			if (standard(lead, trail)) {
				plain += (char)lead;
				plain += (char)trail;
				if (++n % 8 == 0)
					plain += '\n';
			}
	EXPECT_EQ(n, 7445);
	plain += '\n';
	for (int b = 0; b < 0x80; b++)
		if (b != '\r' && b != 0x1a)
			plain += (char)b;
	doc = crlf(plain);
	tmpdir d;
	putfile(d.at("ALL.TXT"), doc);

	result r = run(d, {"--to-utf8", "ALL.TXT", "all.txt"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(d.at("all.txt")), asgbtext(plain));

	r = run(d, {"--from-utf8", "all.txt", "BACK.TXT"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(d.at("BACK.TXT")), doc);
	// iconv's forms of the dot and the dash come in as the same codes.
	putfile(d.at("iconv.txt"), iconvstr("UTF-8", "EUC-CN", plain));
	r = run(d, {"--from-utf8", "iconv.txt", "-"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(r.out == doc) << "iconv's forms of the dot and the dash were not taken";

	// The standard streams, as a pipe would use them.
	r = run(d, {"--to-utf8", "-", "-"}, d.at("ALL.TXT").c_str());
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, slurp(d.at("all.txt")));
}

TEST(Gbtext, SlotCodesAreWhatTheEditorDraws)
{
	// Rows 10 to 15 are drawn as rows 2 to 7, the free codes of row 9 as
	// row 1; each becomes that character and comes back by its own code.
	// A slot whose partner is unassigned too means nothing.
	std::string slots, partners, empty;
	int n = 0, none = 0;
	for (int lead = 0xa9; lead <= 0xaf; lead++)
		for (int trail = 0xa1; trail <= 0xfe; trail++) {
			if (standard(lead, trail))
				continue;
			if (!standard(lead - 8, trail)) {
				empty += std::string{(char)lead, (char)trail};
				none++;
				continue;
			}
			slots += std::string{(char)lead, (char)trail};
			partners += std::string{(char)(lead - 8), (char)trail};
			n++;
		}
	EXPECT_EQ(n, 72 + 94 + 83 + 86 + 48 + 66 + 18);	// rows 2 to 7, and row 9's 18
	tmpdir d;
	putfile(d.at("S.TXT"), slots);
	result r = run(d, {"--to-utf8", "S.TXT", "s.txt"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(d.at("s.txt")), iconvstr("UTF-8", "EUC-CN", partners));
	r = run(d, {"--from-utf8", "s.txt", "-"});
	EXPECT_EQ(r.out, partners);

	putfile(d.at("E.TXT"), empty);
	r = run(d, {"--to-utf8", "E.TXT", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find(" " + std::to_string(none) + " codes refused"), std::string::npos) << r.err;
}

TEST(Gbtext, TextModeRules)
{
	// Carriage returns go wherever they stand, also inside a character;
	// a Ctrl-Z ends the document.
	tmpdir d;
	putfile(d.at("T.TXT"), "a\rb\r\n\xb0\r\xa1\x1a\xb0\xa1tail");
	result r = run(d, {"--to-utf8", "T.TXT", "-"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "ab\n啊");

	// From UTF-8: CR LF and LF both become CR LF; a byte-order mark and a
	// Ctrl-Z that ends the text are dropped.
	putfile(d.at("t.txt"), "\xef\xbb\xbfone\r\ntwo\nthree\x1a");
	r = run(d, {"--from-utf8", "t.txt", "-"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "one\r\ntwo\r\nthree");
}

TEST(Gbtext, RefusesBytesThatMeanNoCharacterByOffset)
{
	struct {
		std::string doc;
		const char *said;
	} cases[] = {
		{"ab\xa2\xa1", "offset 2: bytes A2 A1 mean no character"},	// unassigned in row 2
		{"\xaa\xa1", "offset 0: bytes AA A1"},	// drawn as that same unassigned code
		{"x\xf8\xa1", "offset 1: bytes F8 A1"},	// row 88
		{"\x80\x80", "offset 0: bytes 80 80"},
		{"\xff\xa1", "offset 0: bytes FF A1"},
		{"\xb0\r\n", "offset 0: bytes B0 0A"},	// the line feed is its second byte
		{"\xb0\xa1\xb0", "offset 2: lead byte B0 ends the text"},
		{"\xb0\x1a\xb0\xa1", "offset 0: lead byte B0 ends the text"},
	};
	tmpdir d;
	putfile(d.at("out.txt"), "old");
	for (auto &c : cases) {
		putfile(d.at("BAD.TXT"), c.doc);
		result r = run(d, {"--to-utf8", "BAD.TXT", "out.txt"});
		EXPECT_EQ(r.status, 1) << c.said;
		EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
		EXPECT_EQ(slurp(d.at("out.txt")), "old") << c.said;
		r = run(d, {"--to-utf8", "BAD.TXT", "-"});
		EXPECT_EQ(r.out, "") << c.said;
	}
}

TEST(Gbtext, RefusesWhatGbLacksByLineAndColumn)
{
	struct {
		std::string text;
		const char *said;
	} cases[] = {
		{"ok\n啊😀", "line 2, column 2: U+1F600 😀 is not in GB 2312"},
		{"€", "line 1, column 1: U+20AC"},
		{"ab\xc3(", "line 1, column 3: byte C3 not UTF-8"},
		{"\xc0\x80", "line 1, column 1: byte C0 not UTF-8"},	// overlong
		{"\xed\xa0\x80", "bytes ED A0 80 not UTF-8"},	// a surrogate
		{"\xf4\x80\x80\x80", "line 1, column 1: U+100000"},	// the last plane, from its start
		{"a\xf4\x8f\xbf\xbf", "line 1, column 2: U+10FFFF"},	// to its end
		{"\xf4\x90\x80\x80", "bytes F4 90 80 80 not UTF-8"},	// past it
		{"x\xe5\x95", "line 1, column 2: bytes E5 95 not UTF-8"},	// cut off
		{"a\x1a\nb", "line 1, column 2: a Ctrl-Z"},
		// U+FEFF is a byte-order mark first in the text alone
		{"ab\n\xef\xbb\xbf", "line 2, column 1: U+FEFF"},
		{"\xef\xbb\xbf\xef\xbb\xbfx", "line 1, column 1: U+FEFF"},
		{std::string(65535, 'a') + "\xef\xbb\xbf", "line 1, column 65536: U+FEFF"},	// across two pieces of 64 KiB
	};
	tmpdir d;
	for (auto &c : cases) {
		putfile(d.at("bad.txt"), c.text);
		result r = run(d, {"--from-utf8", "bad.txt", "OUT.TXT"});
		EXPECT_EQ(r.status, 1) << c.said;
		EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
		EXPECT_EQ(slurp(d.at("OUT.TXT")), "<none>") << c.said;
	}

	// --replace writes the geta mark for a character GB 2312 lacks, and
	// still refuses what is not UTF-8.
	putfile(d.at("r.txt"), "a€b😀\n");
	result r = run(d, {"--from-utf8", "--replace", "r.txt", "-"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "a\xa1\xfe" "b\xa1\xfe\r\n");
	EXPECT_NE(r.err.find("2 characters"), std::string::npos) << r.err;
	putfile(d.at("r.txt"), "\xff");
	EXPECT_EQ(run(d, {"--from-utf8", "--replace", "r.txt", "-"}).status, 1);
}

TEST(Gbtext, NamesTwentyRefusalsThenCounts)
{
	tmpdir d;
	std::string doc;
	for (int k = 0; k < 25; k++)
		doc += "\xa2\xa1";
	putfile(d.at("BAD.TXT"), doc);
	result r = run(d, {"--to-utf8", "BAD.TXT", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("offset 38:"), std::string::npos);
	EXPECT_EQ(r.err.find("offset 40:"), std::string::npos);
	EXPECT_NE(r.err.find("and 5 more"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("25 codes refused"), std::string::npos) << r.err;
}

// To the standard output a document comes out whole or not at all; a
// longer text goes straight through, and a refusal past what is held back
// cuts it short with a message that says so.
TEST(Gbtext, StandardOutputHoldsADocumentBackAndStreamsTheRest)
{
	tmpdir d;
	std::string line;
	for (int k = 0; k < 30; k++)
		line += "\xb0\xa1" "ab";
	line += "\r\n";
	std::string good;
	while (good.size() < 600 * 1024)
		good += line;
	putfile(d.at("GOOD.TXT"), good);
	result whole = run(d, {"--to-utf8", "GOOD.TXT", "-"});
	ASSERT_EQ(whole.status, 0) << whole.err;

	putfile(d.at("BAD.TXT"), good + "\xa2\xa1");
	result r = run(d, {"--to-utf8", "BAD.TXT", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_GT(r.out.size(), 256u * 1024);
	EXPECT_LT(r.out.size(), whole.out.size());
	EXPECT_EQ(whole.out.compare(0, r.out.size(), r.out), 0);
	EXPECT_NE(r.err.find("1 code refused, standard output cut short"), std::string::npos) << r.err;

	putfile(d.at("DOC.TXT"), good.substr(0, 40000) + "\xa2\xa1");
	r = run(d, {"--to-utf8", "DOC.TXT", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err.find("1 code refused, nothing written"), std::string::npos) << r.err;
}

// The names in a folder, hidden ones too, one a line.
std::string names(const tmpdir &d)
{
	return outof("ls -A " + std::string(d.path));
}

TEST(Gbtext, UsageAndFiles)
{
	tmpdir d;
	for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
		 {}, {"--to-utf8", "A"}, {"--replace", "--to-utf8", "A", "B"},
		 {"--to-utf8", "--from-utf8", "A", "B"}, {"--bogus", "A", "B"}}) {
		result r = run(d, args);
		EXPECT_EQ(r.status, 2);
		EXPECT_NE(r.err.find("usage: gbtext"), std::string::npos);
	}
	result r = run(d, {"--to-utf8", "MISSING.TXT", "out"});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("cannot open MISSING.TXT"), std::string::npos) << r.err;
	r = run(d, {"--to-utf8", ".", "out"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(slurp(d.at("out")), "<none>");
	// The input as the output, under any of its names, is refused before
	// anything is written: written in place through a second hard link,
	// it would be read as it grows.
	putfile(d.at("D.TXT"), "\xb0\xa1\r\n");
	ASSERT_EQ(link(d.at("D.TXT").c_str(), d.at("HARD.TXT").c_str()), 0);
	ASSERT_EQ(symlink("D.TXT", d.at("SOFT.TXT").c_str()), 0);
	for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
		 {"--to-utf8", "D.TXT", "D.TXT"}, {"--from-utf8", "D.TXT", "./D.TXT"},
		 {"--to-utf8", "D.TXT", "HARD.TXT"}, {"--from-utf8", "HARD.TXT", "SOFT.TXT"},
		 {"--to-utf8", ".stdout", "-"}}) {
		SCOPED_TRACE(args[1] + " " + args[2]);
		r = run(d, args);
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.err.find(": the output " + (args[2] == "-" ? std::string("standard output") : args[2]) +
			" is the input itself; nothing was written"), std::string::npos) << r.err;
		EXPECT_EQ(slurp(d.at("D.TXT")), "\xb0\xa1\r\n");
	}
	EXPECT_EQ(names(d), ".stderr\n.stdout\nD.TXT\nHARD.TXT\nSOFT.TXT\n");
	// A named pipe that nobody reads is refused, not waited on.
	ASSERT_EQ(mkfifo(d.at("PIPE").c_str(), 0600), 0);
	putfile(d.at("E.TXT"), "\xb0\xa1\r\n");
	r = run(d, {"--to-utf8", "E.TXT", "PIPE"});
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}


// A link as OUT is followed to its target, one that leads nowhere to where
// its target would be; the link stays.  In a sticky folder that everyone
// may write (as /tmp) a link that belongs neither to the user nor to the
// folder's owner is not followed: another user may have put it there to
// turn the output onto the user's own file.
TEST(Gbtext, OutputThroughLinks)
{
	tmpdir d;
	putfile(d.at("IN.TXT"), "\xb0\xa1\r\n");
	ASSERT_EQ(mkdir(d.at("keep").c_str(), 0755), 0);
	putfile(d.at("keep/old.txt"), "old");
	ASSERT_EQ(symlink("keep/old.txt", d.at("OLD").c_str()), 0);
	ASSERT_EQ(symlink("keep/new.txt", d.at("NEW").c_str()), 0);
	for (const char *out : {"OLD", "NEW"}) {
		SCOPED_TRACE(out);
		result r = run(d, {"--to-utf8", "IN.TXT", out});
		EXPECT_EQ(r.status, 0) << r.err;
		struct stat st;
		ASSERT_EQ(lstat(d.at(out).c_str(), &st), 0);
		EXPECT_TRUE(S_ISLNK(st.st_mode));
		EXPECT_EQ(slurp(d.at(out)), "啊\n");
	}
	EXPECT_EQ(names(d), ".stderr\n.stdout\nIN.TXT\nNEW\nOLD\nkeep\n");

	if (geteuid() != 0)
		GTEST_SKIP() << "another user's link needs the superuser to set up";
	ASSERT_EQ(mkdir(d.at("shared").c_str(), 01777), 0);
	ASSERT_EQ(chmod(d.at("shared").c_str(), 01777), 0);
	ASSERT_EQ(symlink("../keep/old.txt", d.at("shared/OUT").c_str()), 0);
	ASSERT_EQ(lchown(d.at("shared/OUT").c_str(), 65002, 65002), 0);
	putfile(d.at("keep/old.txt"), "old");
	result r = run(d, {"--to-utf8", "IN.TXT", "shared/OUT"});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("cannot write shared/OUT"), std::string::npos) << r.err;
	EXPECT_EQ(slurp(d.at("keep/old.txt")), "old");
}

// The output is kept as Save keeps a document: the user's own file that
// they may not write is refused, and another member's file in a shared
// group folder stays that member's, with its second name.
TEST(Gbtext, OutputIsProtectedAsSaveProtectsIt)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs the superuser to run gbtext as other users";
	tmpdir d;
	ASSERT_EQ(chmod(d.path, 0755), 0);
	putfile(d.at("IN.TXT"), "\xb0\xa1\r\n");
	ASSERT_EQ(mkdir(d.at("group").c_str(), 0770), 0);
	ASSERT_EQ(chown(d.at("group").c_str(), 0, 65100), 0);
	ASSERT_EQ(chmod(d.at("group").c_str(), 02770), 0);
	const runner member = {65001, 65100, {65100}};

	putfile(d.at("group/MINE"), "kept");
	ASSERT_EQ(chown(d.at("group/MINE").c_str(), 65001, 65100), 0);
	ASSERT_EQ(chmod(d.at("group/MINE").c_str(), 0444), 0);
	result r = run(d, {"--to-utf8", "IN.TXT", "group/MINE"}, nullptr, &member);
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("cannot write group/MINE: Permission denied"), std::string::npos) << r.err;
	EXPECT_EQ(slurp(d.at("group/MINE")), "kept");

	for (bool linked : {false, true}) {
		SCOPED_TRACE(linked ? "with a second name" : "one name");
		std::string theirs = d.at("group/THEIRS"), other = d.at("group/LINK");
		unlink(theirs.c_str());
		unlink(other.c_str());
		putfile(theirs, "old");
		ASSERT_EQ(chown(theirs.c_str(), 65002, 65100), 0);
		ASSERT_EQ(chmod(theirs.c_str(), 0660), 0);
		if (linked) {
			ASSERT_EQ(link(theirs.c_str(), other.c_str()), 0);
		}
		struct stat before, st;
		ASSERT_EQ(stat(theirs.c_str(), &before), 0);
		r = run(d, {"--to-utf8", "IN.TXT", "group/THEIRS"}, nullptr, &member);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(slurp(theirs), "啊\n");
		if (linked) {
			EXPECT_EQ(slurp(other), "啊\n");
		}
		ASSERT_EQ(stat(theirs.c_str(), &st), 0);
		EXPECT_EQ(st.st_ino, before.st_ino);
		EXPECT_EQ(st.st_uid, 65002u);
		EXPECT_EQ(st.st_gid, 65100u);
		EXPECT_EQ(st.st_mode & 07777, 0660u);
	}
}

TEST(Gbtext, AnInterruptedRunLeavesNothing)
{
	// The input is a pipe held open: gbtext has begun its output and waits
	// for more when it is stopped.
	tmpdir d;
	putfile(d.at("OUT.TXT"), "old");
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(p[0], 0);
		close(p[1]);
		if (chdir(d.path) < 0)
			_exit(126);
		execl(GBTEXT, GBTEXT, "--from-utf8", "-", "OUT.TXT", (char *)nullptr);
		_exit(127);
	}
	close(p[0]);
	ASSERT_EQ(write(p[1], "abc\n", 4), 4);
	std::string listing;
	for (int k = 0; k < 500 && listing.find(".OUT.TXT.") == std::string::npos; k++) {
		usleep(10000);
		listing = names(d);
	}
	EXPECT_NE(listing.find(".OUT.TXT."), std::string::npos) << "no output begun: " << listing;
	kill(pid, SIGTERM);
	int st;
	waitpid(pid, &st, 0);
	close(p[1]);
	EXPECT_TRUE(WIFSIGNALED(st));
	EXPECT_EQ(names(d), "OUT.TXT\n");
	EXPECT_EQ(slurp(d.at("OUT.TXT")), "old");
}

// Streams 64 MB of text through a pipe; the largest resident size must be
// what a small text needs.
long rssfor(const tmpdir &d, long long bytes)
{
	int p[2];
	if (pipe(p) < 0)
		return -1;
	std::string fifo = "/dev/fd/" + std::to_string(p[0]);
	signal(SIGPIPE, SIG_IGN);
	pid_t feeder = fork();
	if (feeder == 0) {
		close(p[0]);
		std::string line;
		for (int k = 0; k < 30; k++)
			line += "\xb0\xa1" "ab";
		line += "\r\n";
		for (long long done = 0; done < bytes; done += (long long)line.size())
			if (write(p[1], line.data(), line.size()) < 0)
				_exit(1);
		_exit(0);
	}
	close(p[1]);
	result r = run(d, {"--to-utf8", "-", "out.txt"}, fifo.c_str());
	close(p[0]);
	waitpid(feeder, nullptr, 0);
	EXPECT_EQ(r.status, 0) << r.err;
	return r.maxrss;
}

TEST(Gbtext, MemoryDoesNotGrowWithTheText)
{
	tmpdir d;
	long small = rssfor(d, 10000), large = rssfor(d, 64LL << 20);
	EXPECT_GT(small, 0);
	EXPECT_LT(large - small, 2048) << small << " KB for 10 KB, " << large << " KB for 64 MB";
}

}  // namespace
