// sinks_test.cpp - the printer port's sinks that can fail in new ways: a
// print command, a sink that takes no bytes, a regular file that takes half
// a job.  The port is driven in-process, a job at a time, with the time-out
// shortened.
#include "lpt/lpt.h"
#include "tests/files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// The job's message, "" when it went out.
std::string job(const std::string &bytes)
{
	char msg[300];
	lptbegin();
	for (unsigned char c : bytes)
		lptputc(c);
	int r = lptend(msg, sizeof msg);
	EXPECT_EQ(r == 0, msg[0] == 0) << msg;
	return msg;
}

double seconds(std::chrono::steady_clock::time_point since)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The printer settings of a test, put back when it ends.
struct sinkenv {
	sinkenv(const std::string &sink, const char *timeout)
	{
		setenv("WENJU_PRINTER", sink.c_str(), 1);
		setenv("WENJU_PRINTER_TIMEOUT", timeout, 1);
	}
	~sinkenv()
	{
		unsetenv("WENJU_PRINTER");
		unsetenv("WENJU_PRINTER_TIMEOUT");
	}
};

// Whether a process is there and not just waiting to be reaped, a second
// after it was told to end.
bool running(pid_t pid)
{
	for (int i = 0; i < 100; i++) {
		std::string st = slurp("/proc/" + std::to_string(pid) + "/stat");
		size_t paren = st.rfind(')');
		if (paren == std::string::npos || st.compare(paren, 3, ") Z") == 0)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

TEST(PrintCommand, JobGoesThroughAsItIsMade)
{
	tmpdir d;
	std::string out = d.at("out.prn"), out2 = d.at("out2.prn");
	std::string bytes = jobbytes(300000, 1);

	// Run directly (no shell syntax): the bytes arrive while the job is
	// still being made, and all of them.  The test waits for the first
	// bytes as long as the command may take to write them (a loaded
	// machine may hold tee back for seconds).
	sinkenv e("|tee " + out, "60");
	lptbegin();
	for (size_t i = 0; i < 200000; i++)
		lptputc((unsigned char)bytes[i]);
	struct stat st = {};
	for (int i = 0; i < 6000 && (stat(out.c_str(), &st) != 0 || st.st_size == 0); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_GT(st.st_size, 0) << "nothing reached the command before the job ended";
	for (size_t i = 200000; i < bytes.size(); i++)
		lptputc((unsigned char)bytes[i]);
	char msg[200];
	EXPECT_EQ(0, lptend(msg, sizeof msg)) << msg;
	EXPECT_TRUE(slurp(out) == bytes) << "the command got " << slurp(out).size() << " bytes";

	// Shell syntax goes to the shell.
	setenv("WENJU_PRINTER", ("|cat > '" + out2 + "'").c_str(), 1);
	EXPECT_EQ("", job(bytes));
	EXPECT_TRUE(slurp(out2) == bytes);
}

TEST(PrintCommand, FailuresAreTheCommandsOwn)
{
	tmpdir d;
	std::string pidfile = d.at("pid"), die = d.at("die");
	putfile(die, "#!/bin/sh\nkill -9 $$\n");
	chmod(die.c_str(), 0755);
	struct {
		std::string cmd;
		size_t len;
		std::string reason;	// after "printer not reached: CMD: "
	} cases[] = {
		{"sh -c 'cat >/dev/null; echo \"lp: The printer does not exist.\" >&2; echo more >&2; exit 1'",
			100, "lp: The printer does not exist."},
		{"false", 100, "exit status 1"},
		{"sh -c 'echo too late >&2; exit 2'", 500000, "too late"},	// not read, the pipe breaks
		{die, 500000, "ended by signal 9 (Killed)"},
		{"no-such-wenju-command -x", 10, "no-such-wenju-command: No such file or directory"},
		{"no-such-wenju-command > /dev/null", 10, "sh: 1: no-such-wenju-command: not found"},
		{"head -c 10", 500000, strerror(EPIPE)},	// ends well, having read a part
		{"sh -c 'echo $$ > " + pidfile + "; exec sleep 60'", 500000, "timed out"},	// reads nothing
		{"sh -c 'echo $$ > " + pidfile + "; cat >/dev/null; exec sleep 60'", 500000, "timed out"},	// never ends
		{"   ", 10, "no command after |"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.cmd);
		unlink(pidfile.c_str());
		// The reason tells a time-out from the command's own end, so the
		// test need not time the job.
		sinkenv e("|" + c.cmd, "0.5");
		EXPECT_EQ("printer not reached: |" + c.cmd + ": " + c.reason, job(jobbytes(c.len, 2)));
		std::string pid = slurp(pidfile);
		if (pid != "<none>") {
			EXPECT_FALSE(running(atoi(pid.c_str()))) << "the command was not ended";
		}
	}

	// The editor's own dispositions do not reach the command.
	struct sigaction ign = {}, old;
	ign.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ign, &old);
	sinkenv e("|sh -c 'cat >/dev/null; m=$(sed -n \"s/^SigIgn:\\t//p\" /proc/$$/status); "
		"[ $((0x$m & 1 << (13 - 1))) = 0 ]'", "5");
	EXPECT_EQ("", job("x"));
	sigaction(SIGPIPE, &old, 0);
}

// A named pipe that nobody reads, or that its reader stops reading, fails
// the job after the time-out; opening it never blocks.  A reader that comes
// within the time-out gets the job.  The time-out is the setting's, half a
// second, not the default's 30 seconds: the bound between them leaves a
// slow machine 15 seconds.
TEST(PrnTimeout, SinkThatTakesNothing)
{
	tmpdir d;
	std::string fifo = d.at("pipe");
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
	sinkenv e(fifo, "0.5");
	auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ("printer not reached: " + fifo + ": timed out", job("\033E\f"));
	EXPECT_GT(seconds(t0), 0.4);
	EXPECT_LT(seconds(t0), 15);

	int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(rd, 0);
	t0 = std::chrono::steady_clock::now();
	EXPECT_EQ("printer not reached: " + fifo + ": timed out", job(jobbytes(1000000, 3)));
	EXPECT_GT(seconds(t0), 0.4);
	EXPECT_LT(seconds(t0), 15);
	close(rd);

	// A minute for the late reader, which a loaded machine may hold back.
	setenv("WENJU_PRINTER_TIMEOUT", "60", 1);
	std::string got;
	std::thread late([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		int fd = open(fifo.c_str(), O_RDONLY);
		char buf[65536];
		ssize_t n;
		while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
			got.append(buf, n);
		if (fd >= 0)
			close(fd);
	});
	std::string bytes = jobbytes(200000, 4);
	EXPECT_EQ("", job(bytes));
	late.join();
	EXPECT_TRUE(got == bytes) << got.size() << " bytes read";
}

TEST(PrnTimeout, SettingMustBeSeconds)
{
	tmpdir d;
	std::string spool = d.at("spool.prn");
	for (const char *bad : {"abc", "0", "-3", "1e9", "5s"}) {
		SCOPED_TRACE(bad);
		sinkenv e(spool, bad);
		EXPECT_EQ("printer not reached: " + spool +
			": WENJU_PRINTER_TIMEOUT is not a number of seconds from 0.1 to 86400: " + bad, job("x"));
		EXPECT_EQ("<none>", slurp(spool));
	}
	sinkenv e(spool, "2.5");
	EXPECT_EQ("", job("x"));
	EXPECT_EQ("x", slurp(spool));
}

// A job that a regular file takes only in part leaves the file as it was:
// an earlier spool cut back to its length (an empty one too), a new file
// removed.  The file size limit stands in for a full disk.
TEST(PrnSpool, FailedJobIsTakenBack)
{
	tmpdir d;
	std::string spool = d.at("spool.prn"), fresh = d.at("fresh.prn"), empty = d.at("empty.prn");
	putfile(spool, "earlier job");
	putfile(empty, "");
	struct rlimit old, lim;
	getrlimit(RLIMIT_FSIZE, &old);
	lim = old;
	lim.rlim_cur = 100000;
	struct sigaction ign = {}, oldsig;
	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, &oldsig);
	ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
	std::string big = jobbytes(300000, 5), small = jobbytes(1000, 6);
	std::string why1, why2, why3, why4;
	{
		sinkenv e(spool, "5");
		why1 = job(big);
		why2 = job(small);
		setenv("WENJU_PRINTER", fresh.c_str(), 1);
		why3 = job(big);
		setenv("WENJU_PRINTER", empty.c_str(), 1);
		why4 = job(big);
	}
	setrlimit(RLIMIT_FSIZE, &old);
	sigaction(SIGXFSZ, &oldsig, 0);
	EXPECT_EQ("printer not reached: " + spool + ": " + strerror(EFBIG), why1);
	EXPECT_EQ("", why2);
	EXPECT_TRUE(slurp(spool) == "earlier job" + small) << slurp(spool).size() << " bytes in the spool";
	EXPECT_EQ("printer not reached: " + fresh + ": " + strerror(EFBIG), why3);
	EXPECT_EQ("<none>", slurp(fresh));
	EXPECT_EQ("printer not reached: " + empty + ": " + strerror(EFBIG), why4);
	EXPECT_TRUE(slurp(empty).empty()) << slurp(empty).size() << " bytes in the empty spool";
}

}  // namespace
