// port_test.cpp - the printer port: where a job's bytes end up, and what
// happens when they cannot get there.
#include "lpt/lpt.h"
#include "tests/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

int job(const std::string &bytes, std::string *why)
{
	char msg[200];
	lptbegin();
	for (unsigned char c : bytes)
		lptputc(c);
	int r = lptend(msg, sizeof msg);
	*why = msg;
	return r;
}

struct envguard {
	std::string old;
	bool had;
	envguard()
	{
		const char *v = getenv("WENJU_PRINTER");
		had = v != 0;
		if (had)
			old = v;
	}
	~envguard()
	{
		if (had)
			setenv("WENJU_PRINTER", old.c_str(), 1);
		else
			unsetenv("WENJU_PRINTER");
	}
};

TEST(PrnPort, JobsAreAppendedToTheSpoolFile)
{
	tmpdir d;
	envguard e;
	std::string spool = d.at("spool.prn");
	FILE *f = fopen(spool.c_str(), "wb");
	ASSERT_TRUE(f);
	fputs("earlier job", f);
	fclose(f);
	setenv("WENJU_PRINTER", spool.c_str(), 1);
	std::string why, a = jobbytes(200000, 1), b = jobbytes(3, 9);
	EXPECT_EQ(0, job(a, &why));
	EXPECT_EQ("", why);
	EXPECT_EQ(0, job(b, &why));
	EXPECT_EQ("earlier job" + a + b, slurp(spool));

	// A job that sends nothing leaves no file behind.
	std::string fresh = d.at("fresh.prn");
	setenv("WENJU_PRINTER", fresh.c_str(), 1);
	EXPECT_EQ(0, job("", &why));
	EXPECT_EQ("<none>", slurp(fresh));
}

TEST(PrnPort, DefaultIsLpt1InTheCurrentDirectory)
{
	tmpdir d;
	envguard e;
	char here[4096];
	ASSERT_TRUE(getcwd(here, sizeof here));
	ASSERT_EQ(0, chdir(d.path));
	unsetenv("WENJU_PRINTER");
	// No print service here, so no default destination: never the
	// machine's own printer.
	setenv("CUPS_SERVER", d.at("no-print-service").c_str(), 1);
	unsetenv("LPDEST");
	unsetenv("PRINTER");
	EXPECT_STREQ("LPT1.PRN", lptsink());
	setenv("WENJU_PRINTER", "", 1);	// empty counts as not set
	std::string why;
	int r = job("\x1b" "E\x0c", &why);
	std::string got = slurp(d.at("LPT1.PRN"));
	ASSERT_EQ(0, chdir(here));
	EXPECT_EQ(0, r);
	EXPECT_EQ("\x1b" "E\x0c", got);
}

TEST(PrnPort, DeviceIsWrittenNotReplaced)
{
	envguard e;
	setenv("WENJU_PRINTER", "/dev/null", 1);
	std::string why;
	EXPECT_EQ(0, job(jobbytes(70000, 3), &why));
	struct stat st;
	ASSERT_EQ(0, stat("/dev/null", &st));
	EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(PrnPort, UnreachableSinkIsReported)
{
	tmpdir d;
	envguard e;
	std::string dir = d.at("adir");
	ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
	ASSERT_EQ(0, symlink(d.at("gone.prn").c_str(), d.at("dangling").c_str()));
	struct {
		std::string sink;
		size_t len;
	} cases[] = {
		{dir, 10},				// a directory
		{d.at("nodir/LPT1.PRN"), 10},		// a folder that is not there
		{"/dev/full", 100000},			// every write fails
		{"/dev/no-such-printer", 10},		// a device that is not there is not made a file
		{d.at("dangling"), 10},			// a link to nothing: no hang, no file made
	};
	for (auto &c : cases) {
		if (c.sink == "/dev/full" && access("/dev/full", W_OK) != 0)
			continue;
		SCOPED_TRACE(c.sink);
		setenv("WENJU_PRINTER", c.sink.c_str(), 1);
		std::string why;
		EXPECT_EQ(-1, job(jobbytes(c.len, 0), &why));
		EXPECT_EQ(0u, why.find("printer not reached: " + c.sink + ": ")) << why;
	}
	struct stat st;
	EXPECT_NE(0, stat("/dev/no-such-printer", &st));
	EXPECT_NE(0, stat(d.at("gone.prn").c_str(), &st));

	// The failure belongs to that job only.
	std::string good = d.at("good.prn");
	setenv("WENJU_PRINTER", good.c_str(), 1);
	std::string why;
	EXPECT_EQ(0, job("ok", &why));
	EXPECT_EQ("ok", slurp(good));

	// A short message buffer gets a cut, terminated message.
	setenv("WENJU_PRINTER", dir.c_str(), 1);
	char small[12];
	memset(small, 'x', sizeof small);
	lptbegin();
	lptputc('a');
	EXPECT_EQ(-1, lptend(small, sizeof small));
	EXPECT_STREQ("printer not", small);
}

// A printer pipe whose reader goes away must fail the job, not end the
// editor with a signal.
TEST(PrnPort, ReaderGoneIsAnErrorNotASignal)
{
	tmpdir d;
	envguard e;
	std::string fifo = d.at("pipe");
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
	std::thread reader([&] {
		int fd = open(fifo.c_str(), O_RDONLY);
		char buf[1000];
		if (fd >= 0) {
			if (read(fd, buf, sizeof buf) < 0)
				perror("read");
			close(fd);
		}
	});
	setenv("WENJU_PRINTER", fifo.c_str(), 1);
	std::string why;
	int r = job(jobbytes(400000, 5), &why);
	reader.join();
	EXPECT_EQ(-1, r);
	EXPECT_NE(std::string::npos, why.find(strerror(EPIPE))) << why;
}

}  // namespace
