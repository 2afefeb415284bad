// faults_test.cpp - the editor under faults of its surroundings: a save
// refused by the file system or cut short by a kill, a font or a document
// that changes under it, a printer that cannot be written, a signal that
// ends it.  Afterwards the document on disk is the old one or the new one,
// whole, the edits are kept, and the user is told what failed.
//
// The editor runs from an event script.  Where a test must act while the
// editor runs, the script prints first to a named pipe as the printer: the
// job is larger than a pipe holds, so the editor stays in the print until
// the test has acted and drains the pipe.
#include "tests/commands/run.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

namespace {

const int NOBODY = 65534;

struct faultrun {
	int status = -1;	// exit status, 128 + signal when killed
	std::string err;
};

// Runs prefix... EDITOR_BIN DOC.TXT in ed.dir with the script.  With a
// fifo, action runs once the editor has opened it as its printer, before
// the pipe is drained.
faultrun runwith(Editor &ed, const std::string &script, const std::vector<std::string> &prefix,
	const std::vector<std::string> &env = {}, const std::string &fifo = "",
	const std::function<void()> &action = nullptr)
{
	faultrun r;
	pid_t pid = ed.start(script, env, prefix, fifo);
	if (!fifo.empty()) {
		// Blocks until the editor opens its printer; an alarm ends the
		// wait if it never does.
		struct sigaction sa = {};
		sa.sa_handler = [](int) {};
		sigaction(SIGALRM, &sa, nullptr);
		alarm(30);
		int fd = open(fifo.c_str(), O_RDONLY);
		alarm(0);
		if (fd < 0)
			ADD_FAILURE() << "the editor never opened its printer";
		else {
			if (action)
				action();
			char buf[65536];
			while (read(fd, buf, sizeof buf) > 0)
				;
			close(fd);
		}
	}
	r.status = ed.finish(pid);
	r.err = ed.errors();
	return r;
}

// A document of many lines: printed, it fills a pipe several times over.
std::string longdoc(const char *tag)
{
	std::string s;
	for (int i = 0; i < 300; i++)
		s += std::string(tag) + " line " + std::to_string(i) + " \xb0\xa1\xb0\xa2\r\n";
	return s;
}

// The document as the editor writes it: every line feed as CR LF.
std::string ondisk(const std::string &buffer)
{
	std::string s;
	for (char c : buffer) {
		if (c == '\n')
			s += '\r';
		s += c;
	}
	return s;
}

const std::string OLD = "the old text\r\nsecond line\r\n";
const std::string TYPED = "new words ";
const std::string NEW = ondisk(TYPED + "the old text\nsecond line\n");

std::string typeandsave()
{
	return text(TYPED) + menu(M_SAVE);
}

// No temporary file of a save is left beside the document.
void nolitter(const std::string &dir)
{
	std::string cmd = "ls -A '" + dir + "' | grep -q '^\\.DOC\\.TXT\\.'";
	EXPECT_NE(system(cmd.c_str()), 0) << "a temporary file was left in " << dir;
}

// Types and saves as nobody in a directory where nobody may read the
// files but write nothing (root is let write anywhere).
faultrun saveasnobody(Editor &ed)
{
	if (chmod(ed.dir.c_str(), 0555) != 0)
		ADD_FAILURE() << "chmod " << ed.dir;
	faultrun r = runwith(ed, typeandsave(),
		{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
	chmod(ed.dir.c_str(), 0755);
	return r;
}

bool cannotchangeuser(const faultrun &r)
{
	return getuid() != 0 && r.err.find("setpriv") != std::string::npos;
}

TEST(SaveFault, DirectoryWithoutWriteRights)
{
	if (!have("setpriv"))
		GTEST_SKIP() << "setpriv is not installed: cannot run the editor without rights";
	Editor ed;
	ed.doc(OLD);
	faultrun r = saveasnobody(ed);
	if (cannotchangeuser(r))
		GTEST_SKIP() << "cannot change user here: " << r.err;
	EXPECT_EQ(slurp(ed.docpath), OLD) << "the document on disk changed";
	EXPECT_NE(r.status, 0) << "a failed save ended as a success";
	EXPECT_NE(r.err.find("DOC.TXT"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
	EXPECT_EQ(slurp(ed.dir + "/home/DOC.TXT.rescue"), NEW) << "the edits were lost";
	EXPECT_NE(r.err.find("home/DOC.TXT.rescue"), std::string::npos) << r.err;
	nolitter(ed.dir);
	(void)NOBODY;
}

// A rescue file of an earlier failure is kept: the new one is numbered.
TEST(SaveFault, RescueBesideAnEarlierRescue)
{
	if (!have("setpriv"))
		GTEST_SKIP() << "setpriv is not installed: cannot run the editor without rights";
	Editor ed;
	ed.doc(OLD);
	ASSERT_EQ(mkdir((ed.dir + "/home").c_str(), 0777), 0);
	putfile(ed.dir + "/home/DOC.TXT.rescue", "earlier edits\r\n");
	faultrun r = saveasnobody(ed);
	if (cannotchangeuser(r))
		GTEST_SKIP() << "cannot change user here: " << r.err;
	EXPECT_EQ(slurp(ed.docpath), OLD) << "the document on disk changed";
	EXPECT_NE(r.status, 0);
	EXPECT_EQ(slurp(ed.dir + "/home/DOC.TXT.rescue"), "earlier edits\r\n") << "the earlier rescue was lost";
	EXPECT_EQ(slurp(ed.dir + "/home/DOC.TXT.rescue1"), NEW) << "the edits were lost";
	EXPECT_NE(r.err.find("home/DOC.TXT.rescue1"), std::string::npos) << r.err;
}

TEST(SaveFault, FullFileSystem)
{
	if (!have("unshare") || system("unshare -m true 2>/dev/null") != 0)
		GTEST_SKIP() << "no private mount namespace here (unshare -m): cannot mount a small file system";
	Editor ed;
	std::string mnt = ed.dir + "/full";
	ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
	putfile(ed.dir + "/old", OLD);
	putfile(ed.dir + "/WENJU.INI", ed.dir + "/font.bin\n");
	// Inside its own mount namespace a shell mounts a 64 KB file system,
	// puts the document there, fills the rest, runs the editor there and
	// copies out what it left, before the mount goes away with it.
	std::string sh =
		"mount -t tmpfs -o size=64k tmpfs '" + mnt + "' || exit 120\n"
		"cd '" + mnt + "' && cp ../old DOC.TXT && cp ../WENJU.INI . || exit 120\n"
		"cat /dev/zero > filler 2>/dev/null\n"
		"'" EDITOR_BIN "' DOC.TXT; st=$?\n"
		"cp DOC.TXT ../after; ls -A > ../listing\n"
		"exit $st\n";
	putfile(ed.dir + "/run.sh", sh);
	std::string script = text(std::string(2000, 'x')) + menu(M_SAVE);
	faultrun r = runwith(ed, script, {"unshare", "-m", "sh", ed.dir + "/run.sh", "--"});
	// The prefix runs the shell, which runs the editor itself.
	if (r.status == 120)
		GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
	EXPECT_EQ(slurp(ed.dir + "/after"), OLD) << "the document on disk changed";
	EXPECT_NE(r.status, 0) << "a failed save ended as a success";
	EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
	EXPECT_EQ(slurp(ed.dir + "/home/DOC.TXT.rescue"), ondisk(std::string(2000, 'x') + "the old text\nsecond line\n"))
		<< "the edits were lost";
	EXPECT_EQ(slurp(ed.dir + "/listing").find(".DOC.TXT."), std::string::npos)
		<< "a temporary file was left: " << slurp(ed.dir + "/listing");
}

// strace stops the editor with SIGKILL at the nth call of a system call.
// A first run lists the save's calls; then the editor is killed at each of
// them in turn.  A document with one name is saved by renaming a new file
// over it; one with a second hard link is written in place, behind a copy
// of its old text beside it.
TEST(SaveFault, KilledAtEachStageOfTheSave)
{
	if (!cantrace())
		GTEST_SKIP() << "strace cannot trace here";
	const char *calls[] = {"openat", "write", "fchmod", "fchown", "fsync", "close", "rename", "renameat",
		"renameat2", "unlink", "unlinkat", "pread64", "ftruncate"};
	std::string trace = "trace=";
	for (const char *c : calls)
		trace += std::string(c) + ",";
	trace.pop_back();

	// The text is larger than the file layer's buffer, so that the new
	// file is written in several pieces.
	std::string typed(20000, 'n');
	std::string script = text(typed) + menu(M_SAVE);
	std::string want = ondisk(typed + "the old text\nsecond line\n");

	// The leak checker of a sanitizer build cannot work under a tracer.
	std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
	for (bool inplace : {false, true}) {
		SCOPED_TRACE(inplace ? "written in place" : "renamed over");
		Editor ed;
		std::string other = ed.dir + "/OTHER.TXT";
		// A fresh document (and its second name), with nothing of an
		// earlier run left beside it.
		auto fresh = [&] {
			EXPECT_EQ(system(("rm -f '" + ed.dir + "'/.DOC.TXT.* '" + other + "'").c_str()), 0);
			unlink(ed.docpath.c_str());
			ed.doc(OLD);
			if (inplace) {
				EXPECT_EQ(link(ed.docpath.c_str(), other.c_str()), 0);
			}
		};
		fresh();
		faultrun dry = runwith(ed, script, {"strace", "-f", "-qq", "-e", trace, "-o", ed.dir + "/trace"}, env);
		ASSERT_EQ(dry.status, 0) << dry.err;
		ASSERT_EQ(slurp(ed.docpath), want);
		if (inplace) {
			ASSERT_EQ(slurp(other), want) << "the second name lost the document";
		}
		// The save begins where the temporary file is made; the calls of each
		// kind before it are counted so that only the save's are hit.
		std::istringstream lines(slurp(ed.dir + "/trace"));
		std::string line;
		std::map<std::string, int> before, total;
		bool insave = false;
		while (std::getline(lines, line)) {
			size_t sp = line.find(' ');
			// strace pads the process id: one or more spaces follow it
			size_t from = sp == std::string::npos ? 0 : line.find_first_not_of(' ', sp);
			std::string rest = from == std::string::npos ? line : line.substr(from);
			size_t paren = rest.find('(');
			if (paren == std::string::npos)
				continue;
			std::string name = rest.substr(0, paren);
			if (name == "openat" && rest.find(".DOC.TXT.") != std::string::npos)
				insave = true;
			total[name]++;
			if (!insave)
				before[name]++;
		}
		ASSERT_TRUE(insave) << "no temporary file in the trace:\n" << slurp(ed.dir + "/trace").substr(0, 3000);

		int runs = 0, killed = 0;
		std::string points;
		for (auto &[name, n] : total)
			for (int k = before[name] + 1; k <= n; k++) {
				fresh();
				std::string inject = "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(k);
				faultrun r = runwith(ed, script, {"strace", "-f", "-qq", "-o", "/dev/null", "-e", trace, "-e", inject}, env);
				std::string after = slurp(ed.docpath);
				// Written in place, the document may be caught half
				// written: then its old text is in the copy beside it.
				std::string copy;
				if (inplace && after != OLD && after != want)
					copy = outof("cat '" + ed.dir + "'/.DOC.TXT.* 2>/dev/null");
				EXPECT_TRUE(after == OLD || after == want || copy == OLD)
					<< "killed at " << name << " #" << k << ": the document holds "
					<< after.size() << " bytes, neither the old " << OLD.size()
					<< " nor the new " << want.size() << ", and no copy beside it holds the old";
				if (inplace) {
					EXPECT_EQ(slurp(other), after) << "killed at " << name << " #" << k << ": the names part";
				}
				EXPECT_TRUE(r.status == 128 + SIGKILL || r.status == 0)
					<< "killed at " << name << " #" << k << ": status " << r.status << " " << r.err;
				runs++;
				killed += r.status == 128 + SIGKILL;
				points += " " + name + "#" + std::to_string(k) + (r.status ? "" : "(ran through)");
			}
		// At least the writes, the fsync and the rename of the save were hit.
		EXPECT_GT(killed, 3);
		std::cout << "[          ] " << (inplace ? "in place" : "renamed") << ", the save was killed at" << points << "\n";
	}
}

// Users of the rights tests: two users and a group that the second is in.
const int ALICE = 64001, BOB = 64002, STAFF = 64010;

// The prefix that runs the editor as uid (0: root, as the suite runs)
// with gid, and the further groups.
std::vector<std::string> as(int uid, int gid, const std::string &groups = "")
{
	if (uid == 0)
		return {};
	return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
		groups.empty() ? "--clear-groups" : "--groups=" + groups, "--"};
}

bool canswitchusers()
{
	return have("setpriv") && geteuid() == 0;
}

struct fileinfo {
	unsigned mode = 0;
	int uid = -1, gid = -1;
	unsigned long ino = 0;
	bool link = false;
};

fileinfo infoof(const std::string &path)
{
	struct stat st;
	fileinfo f;
	if (lstat(path.c_str(), &st) == 0)
		f = {(unsigned)st.st_mode & 07777, (int)st.st_uid, (int)st.st_gid, (unsigned long)st.st_ino,
			S_ISLNK(st.st_mode)};
	return f;
}

// Whether the user may write a document decides whether Save replaces it,
// whatever the folder allows; a document that cannot be read is not
// opened; and a saved document keeps its owner, group and permissions,
// written in place where a new file could not carry them.
TEST(SaveRights, ProtectionsOwnersAndGroupsHold)
{
	if (!canswitchusers())
		GTEST_SKIP() << "needs root and setpriv to run the editor as other users";
	struct {
		const char *what;
		int runner, rgid;
		const char *groups;
		int docuid, docgid;
		unsigned docmode;
		int diruid, dirgid;
		unsigned dirmode;
		int status;		// 0 saved; 1 refused
		const char *says;
		bool rescued;
	} cases[] = {
		{"a document its user may not read", ALICE, ALICE, "", ALICE, ALICE, 0200, 0, 0, 0777,
			1, "DOC.TXT: cannot be read: Permission denied", false},
		{"the user's own read-only document", ALICE, ALICE, "", ALICE, ALICE, 0444, ALICE, ALICE, 0755,
			1, "cannot save DOC.TXT: Permission denied", true},
		{"another user's document in a folder anyone may write", ALICE, ALICE, "", BOB, BOB, 0644, 0, 0, 0777,
			1, "cannot save DOC.TXT: Permission denied", true},
		{"a group's document saved by a member", BOB, BOB, "64010", ALICE, STAFF, 0660, ALICE, STAFF, 0770,
			0, "", false},
		{"a document whose folder takes no new file", ALICE, ALICE, "", ALICE, ALICE, 0640, 0, 0, 0755,
			0, "", false},
		{"root and a read-only document of a user", 0, 0, "", ALICE, STAFF, 0444, 0, 0, 0755, 0, "", false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		ed.doc(OLD);
		ASSERT_EQ(chown(ed.docpath.c_str(), c.docuid, c.docgid), 0);
		ASSERT_EQ(chmod(ed.docpath.c_str(), c.docmode), 0);
		ASSERT_EQ(chown(ed.dir.c_str(), c.diruid, c.dirgid), 0);
		ASSERT_EQ(chmod(ed.dir.c_str(), c.dirmode), 0);
		fileinfo was = infoof(ed.docpath);
		faultrun r = runwith(ed, shot("home/shown.png") + typeandsave(), as(c.runner, c.rgid, c.groups));
		fileinfo now = infoof(ed.docpath);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(slurp(ed.docpath), c.status ? OLD : NEW);
		EXPECT_EQ(now.uid, was.uid) << "the document changed hands";
		EXPECT_EQ(now.gid, was.gid) << "the document changed group";
		EXPECT_EQ(now.mode, was.mode) << "the document's permissions changed";
		if (*c.says) {
			EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
		}
		EXPECT_EQ(slurp(ed.dir + "/home/DOC.TXT.rescue"), c.rescued ? NEW : "<none>") << r.err;
		if (c.status && !c.rescued) {
			EXPECT_NE(access((ed.dir + "/home/shown.png").c_str(), F_OK), 0) << "the screen was shown";
		}
		nolitter(ed.dir);
		EXPECT_EQ(system(("test -z \"$(ls -A '" + ed.dir + "/home' | grep -v '^shown.png$\\|^DOC.TXT.rescue$')\"").c_str()), 0)
			<< "something was left in the home folder";
		chown(ed.dir.c_str(), 0, 0);
		chmod(ed.dir.c_str(), 0755);
	}
}

// A link in a world-writable sticky folder is followed only when it is the
// user's or the folder owner's, as protected links are: another user's
// link there, naming the user's own file, must not make Save replace it.
TEST(SaveRights, LinkInAStickyFolderIsFollowedOnlyWhenTrusted)
{
	if (!canswitchusers())
		GTEST_SKIP() << "needs root and setpriv to run the editor as other users";
	struct {
		const char *what;
		int runner, linkowner;
		bool followed;
	} cases[] = {
		{"another user's link, opened by the user", ALICE, BOB, false},
		{"another user's link, opened by root", 0, BOB, false},
		{"the user's own link", ALICE, ALICE, true},
		{"the folder owner's link", ALICE, 0, true},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		// The editor's folder is the sticky one, owned by root, and the
		// document named there is a link to the user's own file.
		std::string mine = ed.dir + "/mine", victim = mine + "/LETTER.TXT";
		ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
		putfile(victim, OLD);
		ASSERT_EQ(chown(mine.c_str(), c.runner, c.runner), 0);
		ASSERT_EQ(chown(victim.c_str(), c.runner, c.runner), 0);
		ASSERT_EQ(symlink(victim.c_str(), ed.docpath.c_str()), 0);
		ASSERT_EQ(lchown(ed.docpath.c_str(), c.linkowner, c.linkowner), 0);
		ASSERT_EQ(chmod(ed.dir.c_str(), 01777), 0);
		faultrun r = runwith(ed, typeandsave(), as(c.runner, c.runner));
		chmod(ed.dir.c_str(), 0755);
		EXPECT_EQ(r.status, c.followed ? 0 : 1) << r.err;
		EXPECT_EQ(slurp(victim), c.followed ? NEW : OLD);
		EXPECT_TRUE(infoof(ed.docpath).link && infoof(ed.docpath).uid == c.linkowner)
			<< "the link was replaced";
		if (!c.followed) {
			EXPECT_NE(r.err.find("DOC.TXT: cannot be read: Permission denied"), std::string::npos) << r.err;
		}
	}
}

// A named pipe that nobody writes to, as the document, the font, WENJU.INI
// or the script, ends the start with a message instead of holding it for
// ever.  All four are started at once and waited for together.
TEST(InputFault, NamedPipeWithoutWriterDoesNotHang)
{
	struct {
		const char *what, *pipe;
		std::vector<std::string> env;
		int status;
		std::string says;
	} cases[] = {
		{"the document", "DOC.TXT", {}, 1, "DOC.TXT: cannot be read: it is a named pipe, not a file\n"},
		{"the font", "font.bin", {}, 1, "WENJU.INI or font.bin not found\r\nfont.bin in "},
		{"WENJU.INI", "WENJU.INI", {}, 1, "WENJU.INI not found\r\n"},
		{"the script", "steps", {"WENJU_SCRIPT=steps"}, 2,
			"WENJU_SCRIPT: cannot read steps: nothing came through the named pipe for 10 seconds\n"},
	};
	std::vector<std::unique_ptr<Editor>> eds;
	std::vector<pid_t> pids;
	time_t began = time(0);
	for (auto &c : cases) {
		eds.push_back(std::make_unique<Editor>());
		Editor &ed = *eds.back();
		std::string fifo = ed.dir + "/" + c.pipe;
		unlink(fifo.c_str());
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		pids.push_back(ed.start(typeandsave(), c.env));
	}
	for (size_t i = 0; i < pids.size(); i++) {
		SCOPED_TRACE(cases[i].what);
		EXPECT_EQ(eds[i]->finish(pids[i]), cases[i].status);
		std::string err = eds[i]->errors();
		EXPECT_EQ(err.substr(0, cases[i].says.size()), cases[i].says) << err;
	}
	EXPECT_LT(time(0) - began, 30) << "the editors took too long to give up";
}

// The font file cut short or removed while the editor runs: glyphs drawn
// afterwards come out blank, nothing crashes, the document is saved.
TEST(FontFault, TruncatedOrRemovedWhileRunning)
{
	struct {
		const char *what;
		long size;	// -1: removed
		bool blankafter;
	} cases[] = {{"emptied", 0, true}, {"cut inside a glyph", 100, true}, {"removed", -1, false}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		std::string doc = longdoc("font");
		ed.doc(doc);
		std::string fifo = ed.dir + "/printer";
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		// Print (the pipe holds the editor while the font changes), page
		// the picker, pick a glyph at the start, show, save.
		std::string script = menu(M_HPJET) + key(13) + menu(M_HOME) + menu(M_CNEXT) + slot(3) +
			key(13) + shot("after.png") + menu(M_SAVE);
		std::string fontpath = ed.dir + "/font.bin";
		faultrun r = runwith(ed, script, {}, {}, fifo, [&] {
			if (c.size < 0)
				unlink(fontpath.c_str());
			else
				truncate(fontpath.c_str(), c.size);
		});
		EXPECT_EQ(r.status, 0) << r.err;
		std::string saved = slurp(ed.docpath);
		EXPECT_EQ(saved, gbof(32 + 3) + "\r\n" + doc) << "the document was not saved whole";
		pngshot s;
		ASSERT_TRUE(loadshot(ed.dir + "/after.png", &s)) << r.err;
		bool pickerblank = blank(s, 0, 44, 639, 59);
		EXPECT_EQ(pickerblank, c.blankafter) << "the picker row after the font was " << c.what;
	}
}

TEST(PrinterFault, SinkCannotBeWritten)
{
	struct {
		const char *what, *sink, *reason;
	} cases[] = {
		{"a full device", "/dev/full", "No space left on device"},
		{"a directory", ".", "Is a directory"},
		{"a folder that is not there", "nofolder/print.prn", "No such file or directory"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		ed.doc(OLD);
		std::string script = menu(M_HPJET) + key(13) + shot("sign.png") + menu(M_HOME) + text("ok ") + menu(M_SAVE);
		faultrun r = runwith(ed, script, {}, {std::string("WENJU_PRINTER=") + c.sink});
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(slurp(ed.docpath), ondisk("ok the old text\nsecond line\n"));
		pngshot s;
		ASSERT_TRUE(loadshot(ed.dir + "/sign.png", &s)) << r.err;
		std::string sign = std::string("printer not reached: ") + c.sink + ": " + c.reason;
		EXPECT_TRUE(statusis(s, sign.c_str())) << "the status line does not say \"" << sign << "\"";
	}
}

// The document is deleted while the editor runs; Save writes it anew.
TEST(SaveFault, DocumentVanishesBeforeSave)
{
	Editor ed;
	std::string doc = longdoc("gone");
	ed.doc(doc);
	std::string fifo = ed.dir + "/printer";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	std::string script = menu(M_HPJET) + key(13) + menu(M_HOME) + text(TYPED) + menu(M_SAVE);
	faultrun r = runwith(ed, script, {}, {}, fifo, [&] { unlink(ed.docpath.c_str()); });
	EXPECT_EQ(r.status, 0) << r.err;
	std::string saved;
	ASSERT_TRUE(readfile(ed.docpath, &saved)) << "the document was not written anew";
	EXPECT_EQ(saved, TYPED + doc);
}

// The editor with its keys from a pipe instead of a script: it waits for
// them in a read of its standard input, as it waits for a user.
pid_t startkeyed(Editor &ed, int *keys, const std::vector<std::string> &prefix = {})
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe: " << strerror(errno);
		return -1;
	}
	ed.input = p[0];
	pid_t pid = ed.start("", {"WENJU_SCRIPT="}, prefix);
	ed.input = -1;
	close(p[0]);
	*keys = p[1];
	return pid;
}

// The process of the editor: pid itself, or under a tracer its child.
pid_t editorof(pid_t pid)
{
	std::string kids = slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
	return kids.empty() ? pid : (pid_t)atol(kids.c_str());
}

// Waits, ten seconds at most, until the editor has read every key sent and
// waits for the next one in a read of its standard input.  It must sleep
// in that read: under a tracer, a read stopped on its way out (the last
// key taken, not yet handled) shows the same call.
bool waitsforkey(pid_t pid, int keys)
{
	for (int i = 0; i < 10000; i++) {
		int left = -1;
		std::string proc = "/proc/" + std::to_string(editorof(pid));
		std::string call = slurp(proc + "/syscall");
		std::string stat = slurp(proc + "/stat");
		size_t name = stat.rfind(')');
		bool asleep = name != std::string::npos && stat.compare(name, 4, ") S ") == 0;
		if (ioctl(keys, FIONREAD, &left) == 0 && left == 0 && asleep && call.compare(0, 6, "0 0x0 ") == 0)
			return true;
		usleep(1000);
	}
	return false;
}

// A hang-up, a request to end and an interrupt end the editor as before,
// by the signal; a text that differs from the file is first written to the
// rescue file, and stderr says where.  A text that is as it was leaves no
// rescue file, and an earlier one is kept.
TEST(EndedFromOutside, SignalsKeepAChangedText)
{
	struct {
		const char *what;
		int sig;
		std::string keys;
		const char *rescue;	// the name it goes to; null: none is written
		bool earlier;		// an earlier rescue file is there
	} cases[] = {
		{"SIGHUP", SIGHUP, TYPED, "DOC.TXT.rescue", false},
		{"SIGTERM", SIGTERM, TYPED, "DOC.TXT.rescue", false},
		{"SIGINT", SIGINT, TYPED, "DOC.TXT.rescue", false},
		{"an earlier rescue", SIGTERM, TYPED, "DOC.TXT.rescue1", true},
		{"nothing typed", SIGTERM, "", nullptr, false},
		{"typed and taken back", SIGHUP, "xy\b\b", nullptr, false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		Editor ed;
		ed.doc(OLD);
		std::string home = ed.dir + "/home";
		mkdir(home.c_str(), 0777);
		if (c.earlier)
			putfile(home + "/DOC.TXT.rescue", "earlier");
		int keys;
		pid_t pid = startkeyed(ed, &keys);
		ASSERT_EQ(write(keys, c.keys.data(), c.keys.size()), (ssize_t)c.keys.size());
		EXPECT_TRUE(waitsforkey(pid, keys)) << "the editor does not wait for a key";
		kill(pid, c.sig);
		int status = ed.finish(pid);
		close(keys);
		std::string err = ed.errors();
		EXPECT_EQ(status, 128 + c.sig) << err;
		EXPECT_EQ(slurp(ed.docpath), OLD);
		if (c.rescue) {
			EXPECT_EQ(slurp(home + "/" + c.rescue), NEW);
			EXPECT_EQ(err, std::string("DOC.TXT: ended by ") + (c.earlier ? "SIGTERM" : c.what) +
				"; the edited text was written to " + home + "/" + c.rescue + "\n");
		} else {
			EXPECT_EQ(system(("test -z \"$(ls -A '" + home + "')\"").c_str()), 0) << "a rescue file was written";
			EXPECT_EQ(err, "");
		}
		if (c.earlier) {
			EXPECT_EQ(slurp(home + "/DOC.TXT.rescue"), "earlier");
		}
	}
}

// The signals a process has ignored and caught, from /proc: bit n - 1
// stands for signal n.
unsigned long long procsigs(pid_t pid, const char *which)
{
	std::string st = slurp("/proc/" + std::to_string(pid) + "/status");
	size_t at = st.find(std::string("\n") + which + ":\t");
	return at == std::string::npos ? 0 : strtoull(st.c_str() + at + strlen(which) + 3, nullptr, 16);
}

// A signal that was ignored when the editor started, as a hang-up under
// nohup, stays ignored: the editor goes on taking keys, and the signals it
// was not told to ignore still end it.
TEST(EndedFromOutside, ASignalIgnoredAtStartStaysIgnored)
{
	Editor ed;
	ed.doc(OLD);
	std::string home = ed.dir + "/home";
	int keys;
	pid_t pid = startkeyed(ed, &keys, {"sh", "-c", "trap '' HUP; exec \"$@\"", "sh"});
	ASSERT_EQ(write(keys, TYPED.data(), TYPED.size()), (ssize_t)TYPED.size());
	ASSERT_TRUE(waitsforkey(pid, keys)) << "the editor does not wait for a key";
	const unsigned long long hup = 1ull << (SIGHUP - 1), term = 1ull << (SIGTERM - 1);
	EXPECT_EQ(procsigs(pid, "SigIgn") & hup, hup) << "the hang-up is no longer ignored";
	EXPECT_EQ(procsigs(pid, "SigCgt") & (hup | term), term);
	kill(pid, SIGHUP);
	// A key after the hang-up is taken as any other.  Should the hang-up
	// have ended the editor, the write fails instead of ending the test.
	struct sigaction ign = {}, old;
	ign.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ign, &old);
	EXPECT_EQ(write(keys, "z", 1), 1);
	sigaction(SIGPIPE, &old, nullptr);
	EXPECT_TRUE(waitsforkey(pid, keys)) << "the hang-up ended the editor";
	kill(pid, SIGTERM);
	int status = ed.finish(pid);
	close(keys);
	std::string err = ed.errors();
	EXPECT_EQ(status, 128 + SIGTERM) << err;
	EXPECT_EQ(slurp(home + "/DOC.TXT.rescue"), ondisk(TYPED + "zthe old text\nsecond line\n"));
	EXPECT_EQ(err, "DOC.TXT: ended by SIGTERM; the edited text was written to " + home + "/DOC.TXT.rescue\n");
	EXPECT_EQ(slurp(ed.docpath), OLD);
}

// A second signal while the rescue is being written does not stop it
// halfway: each write of the rescue is held back by the tracer, and a
// hang-up follows the request to end once the file is there.
TEST(EndedFromOutside, ASecondSignalDoesNotCutTheRescue)
{
	if (!cantrace())
		GTEST_SKIP() << "strace cannot trace here";
	Editor ed;
	ed.doc(OLD);
	std::string home = ed.dir + "/home";
	std::string typed(20000, 'n');	// written in several pieces
	int keys;
	pid_t pid = startkeyed(ed, &keys, {"strace", "-qq", "-o", "/dev/null", "-e", "trace=write",
		"-e", "inject=write:delay_enter=300000"});
	ASSERT_EQ(write(keys, typed.data(), typed.size()), (ssize_t)typed.size());
	ASSERT_TRUE(waitsforkey(pid, keys)) << "the editor does not wait for a key";
	pid_t editor = editorof(pid);
	kill(editor, SIGTERM);
	std::string rescue = home + "/DOC.TXT.rescue";
	struct stat st;
	for (int i = 0; i < 5000 && stat(rescue.c_str(), &st) != 0; i++)
		usleep(1000);
	ASSERT_EQ(stat(rescue.c_str(), &st), 0) << "no rescue file";
	kill(editor, SIGHUP);
	int status = ed.finish(pid);
	close(keys);
	EXPECT_TRUE(status == 128 + SIGHUP || status == 128 + SIGTERM) << status;
	EXPECT_EQ(slurp(rescue), ondisk(typed + "the old text\nsecond line\n")) << "the rescue was cut";
	EXPECT_EQ(slurp(home + "/DOC.TXT.rescue1"), "<none>") << "a second rescue was written";
	EXPECT_EQ(slurp(ed.docpath), OLD);
}

}	// namespace
