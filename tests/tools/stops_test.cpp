// stops_test.cpp - mkfont and prnview stopped by a signal while they write
// their output: strace sends it at each fsync of the write in turn (the
// copy of the old bytes on disk, the new bytes on disk before the rename,
// the folder), and afterwards the output is the old file or the new one,
// whole, under each of its names, with nothing left beside it.
#include "tests/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string &dir)
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	for (struct dirent *e; d && (e = readdir(d));)
		if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
			names.push_back(e->d_name);
	if (d)
		closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

// Runs argv in dir; the wait status.
int runin(const std::string &dir, const std::vector<std::string> &argv)
{
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(126);
		// The leak checker of a sanitizer build cannot work under a tracer.
		setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		dup2(null, 2);
		std::vector<char *> a;
		for (const std::string &s : argv)
			a.push_back(strdup(s.c_str()));
		a.push_back(nullptr);
		execvp(a[0], a.data());
		_exit(127);
	}
	int st = -1;
	waitpid(pid, &st, 0);
	return st;
}

// The bytes, but for the lines that carry a date (a PDF's CreationDate):
// two runs a second apart make the same file.
std::string undated(const std::string &s)
{
	std::string out;
	for (size_t at = 0; at < s.size();) {
		size_t end = s.find('\n', at);
		end = end == std::string::npos ? s.size() : end + 1;
		if (s.substr(at, end - at).find("Date") == std::string::npos)
			out += s.substr(at, end - at);
		at = end;
	}
	return out;
}

// A one-page HP stream with a row of ink.
std::string hpstream()
{
	return "\033E\033&l0O\033*t150R\033*r0A\033*b80W" + std::string(80, '\xff') + "\f";
}

TEST(Stops, SignalAtEachFsyncOfTheWrite)
{
	if (!cantrace())
		GTEST_SKIP() << "strace cannot trace here";
	struct {
		const char *tool;
		std::vector<std::string> args;	// OUT is the output
	} tools[] = {
		{"mkfont", {MKFONT, FIXTURES "/mkfont/tiny.hex", "OUT"}},
		{"prnview", {PRNVIEW, "--pdf", "OUT", "job.prn"}},
	};
	const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
	const std::string old = "the old output";
	int runs = 0;
	for (auto &t : tools)
		for (bool inplace : {false, true}) {
			SCOPED_TRACE(std::string(t.tool) + (inplace ? ", written in place" : ", renamed over"));
			tmpdir d;
			putfile(d.at("job.prn"), hpstream());
			auto fresh = [&] {
				for (const std::string &n : listing(d.path))
					if (n != "job.prn")
						unlink(d.at(n).c_str());
				putfile(d.at("OUT"), old);
				if (inplace) {
					EXPECT_EQ(link(d.at("OUT").c_str(), d.at("SECOND").c_str()), 0);
				}
			};
			fresh();
			std::vector<std::string> dry = {"strace", "-f", "-qq", "-e", "trace=fsync", "-o", d.at("trace")};
			dry.insert(dry.end(), t.args.begin(), t.args.end());
			int st = runin(d.path, dry);
			ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
			std::string want = slurp(d.at("OUT")), trace = slurp(d.at("trace"));
			ASSERT_NE(want, old);
			int n = 0;
			for (size_t at = 0; (at = trace.find("fsync(", at)) != std::string::npos; at++)
				n++;
			ASSERT_GT(n, 0) << trace;
			std::vector<std::string> names = listing(d.path);
			names.erase(std::remove(names.begin(), names.end(), "trace"), names.end());
			for (int k = 1; k <= n; k++) {
				SCOPED_TRACE("at fsync " + std::to_string(k));
				fresh();
				int sig = sigs[k % 3];
				std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
					"-e", "inject=fsync:signal=" + std::to_string(sig) + ":when=" + std::to_string(k)};
				argv.insert(argv.end(), t.args.begin(), t.args.end());
				st = runin(d.path, argv);
				EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
				std::string got = slurp(d.at("OUT"));
				EXPECT_TRUE(got == old || undated(got) == undated(want)) << "OUT is cut: " << got.size() << " bytes";
				if (inplace) {
					EXPECT_EQ(slurp(d.at("SECOND")), got);
				}
				EXPECT_EQ(listing(d.path), names);
				runs++;
			}
		}
	EXPECT_GE(runs, 4);
}

}	// namespace
