// printjob_test.cpp - the printer's sinks through the built editor: a print
// command, a named pipe that nobody reads, a full file system, the one
// default spool that both printers write to, a spool name planted by
// another user, signals and a flood of messages while a job waits.
// Whatever the printer does, the editor goes on and the document is kept.
#include "tests/commands/run.h"

#include <sys/stat.h>

#include <chrono>

namespace {

const std::string hpinit = "\033E\033&l0O\033*t150R\033*r0A";
const std::string epsoninit = std::string("\0333\030\r");

const std::string DOC = "first line\n\xb0\xa1\xb0\xa2 second line\n";
const std::string HP = menu(M_HPJET) + key(13);
const std::string EPSON = menu(M_EPSON) + key(13);

// One print job of DOC as the editor sends it to a plain file.
std::string printed(const std::string &steps)
{
	Editor ed;
	ed.doc(DOC);
	edrun r = ed.run(steps + menu(M_QUIT));
	EXPECT_EQ(r.status, 0) << r.err;
	return r.printer;
}

// With WENJU_PRINTER empty, both printers append to LPT1.PRN in the
// current folder, each job starting with its own set-up.
TEST(PrinterSinks, OneSpoolForBothPrinters)
{
	std::string hp = printed(HP), epson = printed(EPSON);
	ASSERT_EQ(0u, hp.find(hpinit));
	ASSERT_EQ(0u, epson.find(epsoninit));
	Editor ed;
	ed.doc(DOC);
	edrun r = ed.run(HP + EPSON + HP + menu(M_QUIT), {"WENJU_PRINTER="});
	EXPECT_EQ(r.status, 0) << r.err;
	std::string spool = slurp(ed.dir + "/LPT1.PRN");
	EXPECT_TRUE(spool == hp + epson + hp) << "LPT1.PRN holds " << spool.size() << " bytes, not "
		<< hp.size() << " + " << epson.size() << " + " << hp.size();
}

TEST(PrinterSinks, PrintCommand)
{
	std::string hp = printed(HP);
	Editor ed;
	ed.doc(DOC);
	edrun r = ed.run(HP + menu(M_QUIT), {"WENJU_PRINTER=|cat > piped.prn"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(slurp(ed.dir + "/piped.prn") == hp);

	// The command's own words on the status line, and the editor goes on.
	putfile(ed.dir + "/nopaper", "#!/bin/sh\ncat >/dev/null\necho office: out of paper >&2\nexit 1\n");
	chmod((ed.dir + "/nopaper").c_str(), 0755);
	std::string cmd = "|./nopaper";
	r = ed.run(text("kept ") + HP + shot("sign.png") + menu(M_SAVE), {"WENJU_PRINTER=" + cmd});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.doc, "kept first line\n\xb0\xa1\xb0\xa2 second line\n");	// LF, as it came
	ASSERT_EQ(r.shots.size(), 1u);
	std::string sign = "printer not reached: " + cmd + ": office: out of paper";
	EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"";
	EXPECT_NE(r.err.find("office: out of paper"), std::string::npos) << r.err;
}

TEST(PrinterSinks, NamedPipeWithoutReader)
{
	Editor ed;
	ed.doc(DOC);
	std::string fifo = ed.dir + "/pipe";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	auto t0 = std::chrono::steady_clock::now();
	edrun r = ed.run(text("kept ") + HP + shot("sign.png") + menu(M_SAVE),
		{"WENJU_PRINTER=" + fifo, "WENJU_PRINTER_TIMEOUT=1"});
	double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_LT(took, 20) << "the time-out was not the setting's second but the default's 30";
	EXPECT_EQ(r.doc, "kept first line\n\xb0\xa1\xb0\xa2 second line\n");	// LF, as it came
	ASSERT_EQ(r.shots.size(), 1u);
	std::string sign = "printer not reached: " + fifo + ": timed out";
	EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"";
}

// A spool file that a job creates is no more readable than the document
// printed; one that is there already keeps its permissions, but for a
// private document's job, which makes the user's own spool private.
TEST(PrinterSinks, NewSpoolIsAsPrivateAsTheDocument)
{
	mode_t mask = umask(022);
	struct {
		unsigned doc;
		int spool;	// the spool's permissions before the job; -1 when there is none
		unsigned after;
	} cases[] = {{0640, -1, 0600}, {0600, -1, 0600}, {0644, -1, 0644}, {0644, 0666, 0666}, {0600, 0644, 0600}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.doc);
		Editor ed;
		ed.doc(DOC);
		chmod(ed.docpath.c_str(), c.doc);
		std::string spool = ed.dir + "/spool.prn";
		if (c.spool >= 0) {
			putfile(spool, "");
			chmod(spool.c_str(), c.spool);
		}
		edrun r = ed.run(HP + menu(M_QUIT), {"WENJU_PRINTER=" + spool});
		EXPECT_EQ(r.status, 0) << r.err;
		struct stat st;
		ASSERT_EQ(stat(spool.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, c.after);
		EXPECT_GT(st.st_size, 0);
	}
	umask(mask);
}

// A private document's job goes into no file that others may read:
// another user's spool or PDF in a shared folder is refused and left as
// it was; the user's own PDF with a second hard link (written in place) is
// made private, and a new one is private.
TEST(PrinterSinks, PrivateJobGoesIntoNoFileOthersRead)
{
	struct {
		const char *what, *name;
		int owner;		// -1: no file there; 0: the user's own
		bool link;		// a second hard link
		const char *refusal;	// null: printed, and the file is 0600
	} cases[] = {
		{"another user's spool", "shared/LPT1.PRN", 65001, false, "another user's file"},
		{"another user's PDF", "shared/report.pdf", 65001, false, "another user's file"},
		{"the user's PDF with a second name", "report.pdf", 0, true, nullptr},
		{"the user's spool", "LPT1.PRN", 0, false, nullptr},
		{"a new PDF", "new.pdf", -1, false, nullptr},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.owner > 0 && geteuid() != 0) {
			printf("(skipped without root: %s)\n", c.what);
			continue;
		}
		Editor ed;
		ed.doc(DOC);
		ASSERT_EQ(chmod(ed.docpath.c_str(), 0600), 0);
		std::string shared = ed.dir + "/shared", path = ed.dir + "/" + c.name;
		ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
		ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
		if (c.owner >= 0) {
			putfile(path, "the old bytes");
			ASSERT_EQ(chmod(path.c_str(), c.owner ? 0666 : 0644), 0);
			if (c.owner) {
				ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
			}
		}
		if (c.link) {
			ASSERT_EQ(link(path.c_str(), (ed.dir + "/second").c_str()), 0);
		}
		edrun r = ed.run(HP + shot("sign.png") + menu(M_QUIT), {"WENJU_PRINTER=" + path});
		EXPECT_EQ(r.status, 0) << r.err;
		struct stat st;
		ASSERT_EQ(stat(path.c_str(), &st), 0);
		if (c.refusal) {
			std::string said = "printer not reached: " + path + ": " + c.refusal +
				"; a private document's job is not put in it\n";
			EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
			EXPECT_EQ(slurp(path), "the old bytes");
			EXPECT_EQ(st.st_mode & 0777, 0666u);
		} else {
			EXPECT_EQ(st.st_mode & 0777, 0600u);
			EXPECT_NE(slurp(path), "the old bytes") << r.err;
			if (c.link) {
				EXPECT_EQ(slurp(ed.dir + "/second"), slurp(path));
			}
		}
	}
}

// The spool lies on a file system with room for a part of the job: the
// job fails and the spool is as it was, so that the next job, once there is
// room, follows the earlier one directly.
TEST(PrinterSinks, FullFileSystem)
{
	if (!have("unshare") || system("unshare -m true 2>/dev/null") != 0)
		GTEST_SKIP() << "no private mount namespace here (unshare -m): cannot mount a small file system";
	std::string hp = printed(HP);
	Editor ed;
	ed.doc(DOC);
	std::string mnt = ed.dir + "/full";
	ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
	// In a mount namespace of its own a shell mounts a 64 KB file system
	// with the spool on it, fills it but for 8 KB, runs the editor, then
	// makes room and runs it again, and copies out what the spool held.
	std::string sh =
		"mount -t tmpfs -o size=64k tmpfs '" + mnt + "' || exit 120\n"
		"printf 'earlier job' > '" + mnt + "/spool.prn'\n"
		"cat /dev/zero > '" + mnt + "/filler' 2>/dev/null\n"
		"truncate -s -8192 '" + mnt + "/filler' || exit 120\n"
		"\"$@\"; st=$?\n"
		"cp '" + mnt + "/spool.prn' failed.prn; cp sign.png first.png\n"
		"rm '" + mnt + "/filler'\n"
		"\"$@\" || st=$?\n"
		"cp '" + mnt + "/spool.prn' after.prn\n"
		"exit $st\n";
	putfile(ed.dir + "/run.sh", sh);
	pid_t pid = ed.start(HP + shot("sign.png") + menu(M_QUIT),
		{"WENJU_PRINTER=" + mnt + "/spool.prn"}, {"unshare", "-m", "sh", ed.dir + "/run.sh"});
	int status = ed.finish(pid);
	std::string err = ed.errors();
	if (status == 120)
		GTEST_SKIP() << "cannot mount a tmpfs here: " << err;
	EXPECT_EQ(status, 0) << err;
	std::string failed = slurp(ed.dir + "/failed.prn");
	EXPECT_TRUE(failed == "earlier job") << "the failed job was left in the spool: " << failed.size() << " bytes";
	pngshot s;
	ASSERT_TRUE(loadshot(ed.dir + "/first.png", &s)) << err;
	// The whole message on stderr; on the status line its start and as
	// much of its end as fits.
	std::string said = "printer not reached: " + mnt + "/spool.prn: No space left on device";
	EXPECT_NE(err.find(said + "\n"), std::string::npos) << err;
	std::string sign = said.size() <= 80 ? said : "printer not reached: ..." + said.substr(said.size() - 56);
	EXPECT_TRUE(statusis(s, sign.c_str())) << "the status line does not say \"" << sign << "\"";
	EXPECT_TRUE(slurp(ed.dir + "/after.prn") == "earlier job" + hp) << "the next job did not follow the earlier one";
}

// Several screenfuls: each job is larger than a pipe holds.
std::string bigdoc()
{
	std::string s;
	for (int i = 0; i < 60; i++)
		s += "line " + std::to_string(i) + " \xb0\xa1\xb0\xa2 of a long job\n";
	return s;
}

// A spool name in a shared sticky folder (like /tmp) that another user
// has made a link to the user's own file is not followed, as Save would
// not follow it; the user's own link there is.
TEST(PrinterSinks, SpoolLinkOfAnotherUserInASharedFolder)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make a link of another user";
	Editor ed;
	ed.doc(DOC);
	std::string shared = ed.dir + "/shared", mine = ed.dir + "/mine.txt";
	ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
	ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
	putfile(mine, "my own file\n");
	std::string spool = shared + "/LPT1.PRN";
	ASSERT_EQ(symlink(mine.c_str(), spool.c_str()), 0);
	ASSERT_EQ(lchown(spool.c_str(), 65534, 65534), 0);
	edrun r = ed.run(HP + shot("sign.png") + menu(M_QUIT), {"WENJU_PRINTER=" + spool});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(mine), "my own file\n");
	ASSERT_EQ(r.shots.size(), 1u);
	EXPECT_TRUE(statusis(r.shots[0], "printer not reached: ...")) << r.err;
	EXPECT_NE(r.err.find(spool + ": another user's link in a shared folder; not followed"), std::string::npos)
		<< r.err;

	// The user's own link is followed.
	ASSERT_EQ(lchown(spool.c_str(), 0, 0), 0);
	r = ed.run(HP + menu(M_QUIT), {"WENJU_PRINTER=" + spool});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(mine).size(), 12 + printed(HP).size());
}

// A signal while a job waits for its printer ends the job and the
// editor at once: the command is ended, the changed text rescued.
TEST(PrinterSinks, SignalDuringAPrint)
{
	struct {
		int sig;
		const char *name;
	} cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		Editor ed;
		ed.doc(bigdoc());
		pid_t pid = ed.start(text("changed ") + HP + menu(M_QUIT),
			{"WENJU_PRINTER=|sleep 1000", "WENJU_PRINTER_TIMEOUT=60"});
		// The job has begun when the command runs.
		bool began = false;
		for (int i = 0; i < 200 && !began; i++) {
			began = system(("pgrep -f '^sleep 1000$' -P " + std::to_string(pid) + " >/dev/null").c_str()) == 0;
			if (!began)
				usleep(25000);
		}
		ASSERT_TRUE(began) << "the print command did not start";
		ed.endsbysignal(pid, c.sig);
		EXPECT_NE(ed.errors().find("ended by " + std::string(c.name)), std::string::npos) << ed.errors();
		EXPECT_NE(system(("pgrep -f '^sleep 1000$' -P " + std::to_string(pid) + " >/dev/null").c_str()), 0);
	}
}

// A print command that floods its standard error while the editor's own
// goes into a pipe that nobody reads yet: the job still fails at its
// time-out, and the editor goes on.
TEST(PrinterSinks, CommandFloodingItsStandardError)
{
	Editor ed;
	ed.doc(bigdoc());
	// The editor's output goes into a pipe read only after 20 seconds;
	// the shell notes when the editor ended.
	std::string sh = "{ \"$@\"; echo $? > status; date +%s.%N > ended; } 2>&1 | { sleep 20; cat >/dev/null; }";
	auto began = std::chrono::system_clock::now();
	pid_t pid = ed.start(HP + shot("sign.png") + key(27), {"WENJU_PRINTER=|yes >&2", "WENJU_PRINTER_TIMEOUT=1"},
		{"sh", "-c", sh, "sh"});
	std::string ended;
	for (int i = 0; i < 150 && !readfile(ed.dir + "/ended", &ended); i++)
		usleep(100000);
	kill(pid, SIGKILL);
	ed.finish(pid);
	ASSERT_FALSE(ended.empty()) << "the editor was still printing after 15 seconds";
	double took = atof(ended.c_str()) - std::chrono::duration<double>(began.time_since_epoch()).count();
	EXPECT_LT(took, 10.0);
	EXPECT_EQ(slurp(ed.dir + "/status"), "0\n");
	pngshot s;
	ASSERT_TRUE(loadshot(ed.dir + "/sign.png", &s));
	EXPECT_TRUE(statusis(s, "printer not reached: |yes >&2: timed out"));
}

// A message longer than the status line: whole on the standard error, and
// on the line its start and its end, the reason whole.
TEST(PrinterSinks, LongMessageKeepsItsReason)
{
	Editor ed;
	ed.doc(DOC);
	std::string sink = ed.dir + "/a-folder-whose-name-is-long-enough/to-push-the-reason/off-the-line/LPT1.PRN";
	edrun r = ed.run(HP + shot("sign.png") + menu(M_QUIT), {"WENJU_PRINTER=" + sink});
	EXPECT_EQ(r.status, 0) << r.err;
	std::string said = "printer not reached: " + sink + ": No such file or directory";
	EXPECT_NE(r.err.find(said + "\n"), std::string::npos) << r.err;
	ASSERT_EQ(r.shots.size(), 1u);
	std::string sign = "printer not reached: ..." + said.substr(said.size() - 56);
	EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"";
}

}	// namespace
