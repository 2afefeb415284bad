// The converter, run as a program in a scratch directory: the bytes it
// writes, the name it writes them under, its usage text, and how it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/converter/model.h"
#include "tests/files.h"

#ifndef CONVERTER_BIN
#error CONVERTER_BIN must name the converter program
#endif

namespace {

std::string
slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

void
spit(const std::string &path, const std::string &bytes)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f << bytes;
	ASSERT_TRUE(f.good()) << path;
}

std::string
bytes(std::initializer_list<int> v)
{
	std::string s;
	for (int b : v)
		s += (char)b;
	return s;
}

struct result {
	int status;	// exit status, or -1 when killed by a signal
	std::string out, err;
};

class Converter : public ::testing::Test {
protected:
	std::string base, dir;

	void
	SetUp() override
	{
		char tmpl[] = "/tmp/convtest.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		base = tmpl;
		dir = base + "/work";
		ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
	}

	void
	TearDown() override
	{
		std::string cmd = "chmod -R u+rwx '" + base + "' 2>/dev/null; rm -rf '" + base + "'";
		if (system(cmd.c_str()) != 0)
			ADD_FAILURE() << "could not remove " << base;
	}

	std::string at(const std::string &name) const { return dir + "/" + name; }

	// Who the next runs are, when not the caller (set by tests run as
	// root); the scratch folders are then opened to others.
	uid_t asuid = 0;
	gid_t asgid = 0;
	std::vector<gid_t> asgroups;

	void
	runas(uid_t uid, gid_t gid, std::vector<gid_t> groups = {})
	{
		asuid = uid;
		asgid = gid;
		asgroups = groups;
		ASSERT_EQ(chmod(base.c_str(), 0755), 0);
	}

	// Runs the converter in the scratch directory with args after argv[0];
	// a nonzero fsize caps the size of any file it writes.
	result
	run(std::vector<std::string> args, const char *self = CONVERTER_BIN, rlim_t fsize = 0)
	{
		std::string outp = base + "/stdout", errp = base + "/stderr";
		// Another user runs a copy that they may reach.
		std::string prog = asuid ? forothers(CONVERTER_BIN) : CONVERTER_BIN;
		if (prog.empty())
			return { -1, "", "no copy of the converter for another user" };
		pid_t pid = fork();
		if (pid == 0) {
			int o = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
				_exit(127);
			if (asuid && (setgroups(asgroups.size(), asgroups.data()) != 0 || setgid(asgid) != 0 ||
			    setuid(asuid) != 0))
				_exit(126);
			if (chdir(dir.c_str()) != 0)
				_exit(127);
			alarm(20);	// a converter that waits for ever is killed
			if (fsize) {
				struct rlimit rl = { fsize, fsize };
				setrlimit(RLIMIT_FSIZE, &rl);
				// A write past the cap then fails instead of killing.
				signal(SIGXFSZ, SIG_IGN);
			}
			std::vector<char *> argv;
			argv.push_back(const_cast<char *>(self));
			for (auto &a : args)
				argv.push_back(const_cast<char *>(a.c_str()));
			argv.push_back(nullptr);
			execv(prog.c_str(), argv.data());
			_exit(127);
		}
		int st = 0;
		waitpid(pid, &st, 0);
		return { WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(outp), slurp(errp) };
	}

	// Starts the converter on name in the scratch directory, its messages
	// thrown away, and does not wait for it; killed after 20 s.
	pid_t
	start(const char *name)
	{
		pid_t pid = fork();
		if (pid == 0) {
			int devnull = open("/dev/null", O_WRONLY);
			dup2(devnull, 2);
			if (chdir(dir.c_str()) != 0)
				_exit(127);
			alarm(20);
			execl(CONVERTER_BIN, CONVERTER_BIN, name, (char *)nullptr);
			_exit(127);
		}
		return pid;
	}

	std::vector<std::string>
	listing(const std::string &sub = "")
	{
		std::vector<std::string> names;
		DIR *d = opendir((sub.empty() ? dir : at(sub)).c_str());
		if (!d)
			return names;
		while (struct dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
				names.push_back(e->d_name);
		closedir(d);
		std::sort(names.begin(), names.end());
		return names;
	}
};

using names = std::vector<std::string>;

// ---- the bytes ----

struct bytecase {
	const char *what;
	std::string in, out;
	bool cut;	// the input ends inside a pair: reported, exit status 1
};

TEST_F(Converter, BytesOfTheConversion)
{
	const bytecase cases[] = {
		{ "ASCII and control bytes pass through", bytes({ 0x00, 0x01, 0x07, 0x09, 0x1b, 0x1f, 'A', 'z', '~', 0x7f }),
		    bytes({ 0x00, 0x01, 0x07, 0x09, 0x1b, 0x1f, 'A', 'z', '~', 0x7f }), false },
		{ "the worked pair", bytes({ 0x85, 0x81 }), bytes({ 0xaa, 0xc8 }), false },
		{ "bits 6 and 7 of the second byte do not count", bytes({ 0x85, 0xc1, 0x85, 0x41 }),
		    bytes({ 0xaa, 0xc8, 0xaa, 0xc8 }), false },
		{ "glyph 0", bytes({ 0x80, 0x00 }), bytes({ 0xa9, 0xa1 }), false },
		{ "a line feed as second byte is data", bytes({ 0x85, 0x0a }), bytes({ 0xb6, 0xe0 }), false },
		{ "CR in the second place: the next byte is the second", bytes({ 'a', 0x85, 0x0d, 0x81, 'b' }),
		    bytes({ 'a', 0xaa, 0xc8, 'b' }), false },
		{ "several CRs in the second place", bytes({ 0x85, 0x0d, 0x0d, 0x0d, 0x81 }), bytes({ 0xaa, 0xc8 }), false },
		{ "CRs vanish wherever they stand", "\ra\rb\r\r", "ab", false },
		{ "line ends come out as CR LF", "one\r\ntwo\nthree\r\r\n\n", "one\r\ntwo\r\nthree\r\n\r\n", false },
		{ "Ctrl-Z in the middle ends the input", "ab\x1a" "cd\n", "ab", false },
		{ "Ctrl-Z first gives nothing", "\x1a" "abc", "", false },
		{ "0xFF is a first byte and the input goes on", bytes({ 0xff, 0x80, 'a', 0xff, 0xc0, '\n' }),
		    bytes({ 0xaa, 0xc2, 'a', 0xaa, 0xc2, '\r', '\n' }), false },
		{ "code 8177, the last below the wrap", bytes({ 0xf1, 0x3f }), bytes({ 0xff, 0xfe }), false },
		{ "code 8178 gives lead byte 0x00", bytes({ 0xf2, 0x3f }), bytes({ 0x00, 0xa1 }), false },
		{ "code 8191 gives lead byte 0x00", bytes({ 0xff, 0xff }), bytes({ 0x00, 0xae }), false },
		{ "empty input, empty output", "", "", false },
		{ "a pair cut by the end is left out", bytes({ 'a', 'b', 0x85 }), "ab", true },
		{ "a pair cut by the end after a CR", bytes({ 'a', 0x85, 0x0d }), "a", true },
		{ "Ctrl-Z in the second place cuts the pair", bytes({ 'x', 0x85, 0x1a, 0x81, 'y' }), "x", true },
		{ "Ctrl-Z after a CR in the second place", bytes({ 0x90, 0x0d, 0x1a, 0x81 }), "", true },
	};
	for (const bytecase &c : cases) {
		SCOPED_TRACE(c.what);
		spit(at("OLD.TXT"), c.in);
		unlink(at("OLD.GB").c_str());
		result r = run({ "OLD.TXT" });
		EXPECT_EQ(r.status, c.cut ? 1 : 0);
		EXPECT_EQ(r.out, "");
		// A pair cut off by the end fails the run, which leaves no output.
		if (c.cut) {
			EXPECT_NE(r.err.find("OLD.TXT"), std::string::npos) << r.err;
			EXPECT_EQ(listing(), (names{ "OLD.TXT" }));
		} else {
			EXPECT_EQ(slurp(at("OLD.GB")), c.out);
			EXPECT_EQ(r.err, "");
			EXPECT_EQ(listing(), (names{ "OLD.GB", "OLD.TXT" }));
		}
	}
}

// Pairs, CRs and line ends placed on every power-of-two boundary from 4 KiB
// to 1 MiB, whatever size the program reads in, a long mixed input, and
// runs of high bytes across many blocks: the buffered conversion, its
// blocks converted side by side, must equal the byte-by-byte one.
TEST_F(Converter, LongInputsMatchTheByteRule)
{
	std::vector<std::pair<const char *, std::string>> inputs;
	const std::string marks[] = {
		bytes({ 0x85, 0x0d, 0x81 }),		// CR between the two bytes
		bytes({ 0x85, 0x81 }),			// pair across the boundary
		bytes({ 0x85, 0x0d, 0x0d, 0x0d, 0x81 }),
		bytes({ 0x0d, 0x0a, 0x0d }),
		bytes({ 0x0d, 0x85, 0x0d }) + "\x81\n",
	};
	for (int m = 0; m < 5; m++)
		for (int shift = -2; shift <= 1; shift++) {
			std::string s(2 << 20, 'x');
			for (size_t p = 4096; p < s.size(); p *= 2)
				s.replace(p + shift - 1, marks[m].size(), marks[m]);
			inputs.push_back({ "marks on boundaries", s });
		}

	std::string mixed;
	uint32_t x = 2463534242u;
	while (mixed.size() < (3u << 20)) {
		x ^= x << 13, x ^= x >> 17, x ^= x << 5;
		int len = 1 + (x >> 8) % 40;
		switch (x % 8) {
		case 0: case 1: case 2:
			mixed.append(len, (char)('a' + x % 26));
			break;
		case 3:
			mixed += "\r\n";
			break;
		case 4:
			mixed += (x & 0x100) ? "\r" : "\n";
			break;
		default:
			for (int i = 0; i < 2 * len; i++) {
				x ^= x << 13, x ^= x >> 17, x ^= x << 5;
				unsigned char b = (unsigned char)(x >> 5);
				if (b == 0x1a)
					b = 0x0d;
				mixed += (char)(i % 2 ? b : (b | 0x80));
			}
		}
	}
	inputs.push_back({ "mixed text", mixed });

	// Runs of high bytes from one byte to several blocks long, odd and
	// even, some with CRs inside, each ended by one byte below 0x80: where
	// each block starts, inside a pair or not, rests on the whole run.
	std::string runs;
	while (runs.size() < (3u << 20)) {
		x ^= x << 13, x ^= x >> 17, x ^= x << 5;
		size_t len = x % 4 == 0 ? 1 + x % 7 : x % 4 == 1 ? (x >> 4) % 5000 : (x >> 4) % 400000;
		for (size_t i = 0; i < len; i++)
			runs += (char)(0x80 | ((x >> 3) + i * 7) % 128);
		if (x & 0x10)
			runs.insert(runs.size() - len / 2, x & 0x20 ? "\r" : "\r\r\r");
		runs += "a\n\r"[x >> 7 & 1 ? 1 : 0];
	}
	inputs.push_back({ "long runs of high bytes", runs });
	inputs.push_back({ "high bytes alone, even", std::string(1 << 20, '\xc1') });
	inputs.push_back({ "high bytes alone, odd", std::string((1 << 20) + 1, '\xc1') });
	inputs.push_back({ "high bytes and CRs alone", std::string(300000, '\x81') + std::string(200000, '\r') +
	    std::string(300001, '\x82') + "\r\r" });
	inputs.push_back({ "mixed text cut inside a pair", mixed + "\x9a" });
	inputs.push_back({ "mixed text ended by Ctrl-Z", mixed.substr(0, 1500007) + "\x1a" + mixed });

	for (auto &[what, in] : inputs) {
		SCOPED_TRACE(what);
		bool cut;
		std::string want = model(in, &cut);
		spit(at("LONG.TXT"), in);
		unlink(at("LONG.GB").c_str());
		result r = run({ "LONG.TXT" });
		EXPECT_EQ(r.status, cut ? 1 : 0) << r.err;
		if (cut) {
			EXPECT_EQ(listing(), (names{ "LONG.TXT" }));
			continue;
		}
		std::string got = slurp(at("LONG.GB"));
		ASSERT_EQ(got.size(), want.size());
		auto d = std::mismatch(got.begin(), got.end(), want.begin());
		EXPECT_TRUE(d.first == got.end()) << "first difference at output byte " << (d.first - got.begin());
	}
}

// ---- the names ----

struct namecase {
	std::vector<std::string> args;
	const char *subdir;	// made before the run, or null
	const char *out;
};

TEST_F(Converter, OutputName)
{
	const namecase cases[] = {
		{ { "NOTES.TXT" }, nullptr, "NOTES.GB" },
		{ { "NOTES" }, nullptr, "NOTES.GB" },
		{ { "OLD.DIR\\NOTES.TXT" }, nullptr, "OLD.DIR\\NOTES.GB" },	// '\' ends the directory part
		{ { "a.b.c" }, nullptr, "a.GB" },				// from the first '.'
		{ { "old.dir/x.y.txt" }, "old.dir", "old.dir/x.GB" },	// in the input's directory
		{ { "old.dir/noext" }, "old.dir", "old.dir/noext.GB" },
		{ { "notes.gb.txt" }, nullptr, "notes.GB" },
	};
	for (const namecase &c : cases) {
		SCOPED_TRACE(c.args[0]);
		ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
		if (c.subdir) {
			ASSERT_EQ(mkdir(at(c.subdir).c_str(), 0755), 0);
		}
		spit(at(c.args[0]), bytes({ 'h', 0x85, 0x81, '\n' }));
		result r = run(c.args);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(slurp(at(c.out)), bytes({ 'h', 0xaa, 0xc8, '\r', '\n' }));
		names want = { c.args[0], c.out };
		if (c.subdir)
			want = { c.subdir };
		std::sort(want.begin(), want.end());
		EXPECT_EQ(listing(), want);
		if (c.subdir) {
			EXPECT_EQ(listing(c.subdir).size(), 2u);
		}
	}
}

TEST_F(Converter, ReplacesAnExistingOutputKeepingItsPermissions)
{
	spit(at("NOTES.TXT"), "new\n");
	spit(at("NOTES.GB"), "an older conversion, much longer than the new one");
	ASSERT_EQ(chmod(at("NOTES.GB").c_str(), 0640), 0);
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(at("NOTES.GB")), "new\r\n");
	struct stat st;
	ASSERT_EQ(stat(at("NOTES.GB").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_EQ(listing(), (names{ "NOTES.GB", "NOTES.TXT" }));
}

TEST_F(Converter, WritesThroughALinkedOutputName)
{
	ASSERT_EQ(mkdir(at("keep").c_str(), 0755), 0);
	spit(at("keep/real.GB"), "old");
	ASSERT_EQ(symlink("keep/real.GB", at("NOTES.GB").c_str()), 0);
	spit(at("NOTES.TXT"), "new\n");
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 0) << r.err;
	struct stat st;
	ASSERT_EQ(lstat(at("NOTES.GB").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(slurp(at("keep/real.GB")), "new\r\n");
	EXPECT_EQ(listing("keep"), (names{ "real.GB" }));
}

// ---- the usage texts ----

TEST_F(Converter, UsageWithoutArgument)
{
	for (const char *self : { CONVERTER_BIN, "conv" }) {
		SCOPED_TRACE(self);
		result r = run({}, self);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, "Convert WENJU21, WENJU20, WENJU10 files to WENJU22 (GB) file\r\n\r\n"
		    "Usage: " + std::string(self) + " file\r\n\r\n"
		    "New file will have extension GB and overwrite existing one\r\n\r\n");
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(listing(), names{});
	}
}

// ---- refusals and failures: a message naming the file, exit status 1 ----

TEST_F(Converter, RefusesAnInputThatWouldBeItsOwnOutput)
{
	for (const char *name : { "NOTES.GB", "notes.gb", "a.Gb", "x.gB" }) {
		SCOPED_TRACE(name);
		ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
		const std::string doc = bytes({ 0x85, 0x81, '\r', '\n' });
		spit(at(name), doc);
		result r = run({ name });
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
		EXPECT_EQ(slurp(at(name)), doc);
		EXPECT_EQ(listing(), names{ name });
	}

	// The output name already being the input under another name.
	spit(at("NOTES.TXT"), "text\n");
	ASSERT_EQ(link(at("NOTES.TXT").c_str(), at("NOTES.GB").c_str()), 0);
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("NOTES.TXT"), std::string::npos) << r.err;
	EXPECT_EQ(slurp(at("NOTES.TXT")), "text\n");
}

TEST_F(Converter, InputThatCannotBeRead)
{
	ASSERT_EQ(mkdir(at("FOLDER.TXT").c_str(), 0755), 0);
	struct { const char *name; int err; } cases[] = {
		{ "MISSING.TXT", ENOENT },
		{ "FOLDER.TXT", EISDIR },
		{ "nodir/NOTES.TXT", ENOENT },
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		result r = run({ c.name });
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
		EXPECT_NE(r.err.find(strerror(c.err)), std::string::npos) << r.err;
		EXPECT_EQ(listing(), names{ "FOLDER.TXT" });
		EXPECT_EQ(listing("FOLDER.TXT"), names{});
	}
}

TEST_F(Converter, OutputThatCannotBeCreated)
{
	spit(at("NOTES.TXT"), "text\n");
	ASSERT_EQ(mkdir(at("NOTES.GB").c_str(), 0755), 0);
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("NOTES.GB"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find(strerror(EISDIR)), std::string::npos) << r.err;
	EXPECT_EQ(listing(), (names{ "NOTES.GB", "NOTES.TXT" }));
	EXPECT_EQ(listing("NOTES.GB"), names{});
}

// The user's own output that they may not write, in a folder they may
// write in (so that a new file could be renamed over it): left as it is.
// The superuser runs the converter as another user, whom permissions bind.
TEST_F(Converter, ProtectedOutputIsNotReplaced)
{
	spit(at("NOTES.TXT"), "text\n");
	spit(at("NOTES.GB"), "kept");
	if (geteuid() == 0) {
		runas(65534, 65534);
		ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
		ASSERT_EQ(chown(at("NOTES.GB").c_str(), 65534, 65534), 0);
		ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
	}
	ASSERT_EQ(chmod(at("NOTES.GB").c_str(), 0444), 0);
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("NOTES.GB"), std::string::npos) << r.err;
	EXPECT_EQ(slurp(at("NOTES.GB")), "kept");

	ASSERT_EQ(chmod(at("NOTES.GB").c_str(), 0644), 0);
	ASSERT_EQ(unlink(at("NOTES.GB").c_str()), 0);
	ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
	r = run({ "NOTES.TXT" });
	ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("NOTES.GB"), std::string::npos) << r.err;
	EXPECT_EQ(listing(), names{ "NOTES.TXT" });
}

// A write that fails halfway, here at a cap on the file size: the earlier
// output stays as it was, or none is left, and nothing half-written remains.
TEST_F(Converter, FailedWriteLeavesNoPartialOutput)
{
	spit(at("BIG.TXT"), std::string(1 << 20, '\n'));
	for (bool earlier : { true, false }) {
		SCOPED_TRACE(earlier ? "over an earlier output" : "no earlier output");
		unlink(at("BIG.GB").c_str());
		if (earlier)
			spit(at("BIG.GB"), "earlier");
		result r = run({ "BIG.TXT" }, CONVERTER_BIN, 64 * 1024);
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.err.find("BIG.GB"), std::string::npos) << r.err;
		EXPECT_NE(r.err.find(strerror(EFBIG)), std::string::npos) << r.err;
		if (earlier) {
			EXPECT_EQ(slurp(at("BIG.GB")), "earlier");
			EXPECT_EQ(listing(), (names{ "BIG.GB", "BIG.TXT" }));
		} else {
			EXPECT_EQ(listing(), names{ "BIG.TXT" });
		}
	}
}

// The output name standing for a device that is always full.
TEST_F(Converter, FullDeviceIsReported)
{
	spit(at("NOTES.TXT"), "text\n");
	ASSERT_EQ(symlink("/dev/full", at("NOTES.GB").c_str()), 0);
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("NOTES.GB"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find(strerror(ENOSPC)), std::string::npos) << r.err;
	EXPECT_EQ(listing(), (names{ "NOTES.GB", "NOTES.TXT" }));
}

// ---- several files ----

TEST_F(Converter, SeveralFilesEachInTurnFailuresNamed)
{
	spit(at("A.TXT"), bytes({ 'a', 0x85, 0x81, '\n' }));
	spit(at("C.GB"), "own output");
	spit(at("D.TXT"), "d\n");
	result r = run({ "A.TXT", "MISSING.TXT", "C.GB", "D.TXT" });
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(slurp(at("A.GB")), bytes({ 'a', 0xaa, 0xc8, '\r', '\n' }));
	EXPECT_EQ(slurp(at("D.GB")), "d\r\n");
	EXPECT_EQ(slurp(at("C.GB")), "own output");
	EXPECT_NE(r.err.find("MISSING.TXT"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("C.GB"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("A.TXT"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("D.TXT"), std::string::npos) << r.err;
	EXPECT_EQ(listing(), (names{ "A.GB", "A.TXT", "C.GB", "D.GB", "D.TXT" }));

	r = run({ "A.TXT", "D.TXT" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
}

// ---- texts that are no old documents ----

// 为什么 in GB 2312 and 静夜思 in UTF-8; an old document holds each
// character as its glyph's index e, first byte 0x80 + e % 128, second e /
// 128 with bit 7 set (as the old versions wrote it) or with bits 6 and 7
// clear.
std::string
olddoc(const std::string &gb, int high)
{
	std::string o;
	for (size_t i = 0; i < gb.size(); i++) {
		unsigned char c = (unsigned char)gb[i];
		if (c < 0x80) {
			o += (char)c;
			continue;
		}
		int e = (c - 0xa9) * 94 + (unsigned char)gb[++i] - 0xa1;
		o += (char)(0x80 + e % 128);
		o += (char)(high + e / 128);
	}
	return o;
}

const std::string weishenme = bytes({ 0xce, 0xaa, 0xca, 0xb2, 0xc3, 0xb4 }),
	jingyesi = "\xe9\x9d\x99\xe5\xa4\x9c\xe6\x80\x9d";

struct kindcase {
	const char *what;
	std::string in;
	const char *kind;	// what the refusal says it is, or null: converted
};

TEST_F(Converter, TextsThatAreNoOldDocumentsAreRefused)
{
	const std::string poem = bytes({ 0xb4, 0xb2, 0xc7, 0xb0, 0xc3, 0xf7, 0xd4, 0xc2, 0xb9, 0xe2, 0xa3, 0xac,
	    0xd2, 0xc9, 0xca, 0xc7, 0xb5, 0xd8, 0xc9, 0xcf, 0xcb, 0xaa, 0xa1, 0xa3 });	// 床前明月光，疑是地上霜。
	const kindcase cases[] = {
		{ "UTF-8", jingyesi + "\n", "UTF-8 text" },
		{ "UTF-8 with a byte-order mark", "\xef\xbb\xbf" "abc\r\n", "UTF-8 text" },
		{ "UTF-8 with a character GB 2312 lacks", "\xe5\x80\x91\xf0\x9f\x98\x80\n", "UTF-8 text" },
		{ "GB 2312", weishenme + "\r\n", "GB 2312 text" },
		{ "GB 2312 that is UTF-8 as well (U+027D U+02EE)", bytes({ 0xc9, 0xbd, 0xcb, 0xae }), "GB 2312 text" },
		{ "a line of a poem in GB 2312, CR LF", "Li Bai\r\n" + poem + "\r\n", "GB 2312 text" },
		{ "GB 2312 with a stray byte", poem + "\x80" + poem, "GB 2312 text" },
		{ "ASCII alone", "plain text\r\n", nullptr },
		{ "an old document, bit 7 of second bytes set", olddoc("Li Bai\r\n" + poem + "\r\n", 0x80), nullptr },
		{ "an old document, bits 6 and 7 clear", olddoc(poem + weishenme, 0), nullptr },
		{ "an old document of one character", olddoc(weishenme.substr(0, 2), 0x80), nullptr },
		{ "an old document of level-2 hanzi", olddoc(bytes({ 0xd8, 0xa1, 0xe0, 0xb5, 0xf7, 0xfe }), 0x80), nullptr },
		{ "a text after a Ctrl-Z does not count", "old\x1a" + weishenme, nullptr },
	};
	for (const kindcase &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
		spit(at("IN.TXT"), c.in);
		result r = run({ "IN.TXT" });
		if (!c.kind) {
			EXPECT_EQ(r.status, 0) << r.err;
			EXPECT_EQ(r.err, "");
			bool cut;
			EXPECT_EQ(slurp(at("IN.GB")), model(c.in, &cut));
			continue;
		}
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(listing(), names{ "IN.TXT" });
		EXPECT_NE(r.err.find("IN.TXT: " + std::string(c.kind) + ", not a document of the older versions;"
		    " nothing was written"), std::string::npos) << r.err;
		EXPECT_NE(r.err.find("The editor opens"), std::string::npos) << r.err;
		EXPECT_NE(r.err.find(strcmp(c.kind, "UTF-8 text") == 0 ? "gbtext --from-utf8" : "gbtext --to-utf8"),
		    std::string::npos) << r.err;
		EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;

		// --force, before or after the name, converts it by the byte rule.
		for (auto args : { std::vector<std::string>{ "--force", "IN.TXT" }, std::vector<std::string>{ "IN.TXT", "--force" } }) {
			unlink(at("IN.GB").c_str());
			r = run(args);
			bool cut;
			std::string want = model(c.in, &cut);
			EXPECT_EQ(r.status, cut ? 1 : 0) << r.err;
			if (!cut) {
				EXPECT_EQ(slurp(at("IN.GB")), want);
			}
		}
	}
}

// The start of a named pipe is read to tell what it is, and then
// converted with the rest; a text from a pipe is refused as a file is.
TEST_F(Converter, APipesStartIsToldAndConverted)
{
	const struct {
		bool old;
		std::string in;
	} cases[] = {
		{ true, olddoc(std::string(200000, 'a') + weishenme + "\n", 0x80) },
		{ false, jingyesi + std::string(100000, 'b') },
	};
	for (auto &[isold, in] : cases) {
		SCOPED_TRACE(isold ? "an old document" : "a UTF-8 text");
		unlink(at("P.GB").c_str());
		unlink(at("P.TXT").c_str());
		ASSERT_EQ(mkfifo(at("P.TXT").c_str(), 0600), 0);
		pid_t writer = fork();
		if (writer == 0) {
			int fd = open(at("P.TXT").c_str(), O_WRONLY);
			for (size_t at = 0; fd >= 0 && at < in.size(); at += 1000)
				if (write(fd, in.data() + at, std::min<size_t>(1000, in.size() - at)) < 0)
					break;
			_exit(0);
		}
		result r = run({ "P.TXT" });
		kill(writer, SIGKILL);
		waitpid(writer, nullptr, 0);
		if (isold) {
			bool cut;
			EXPECT_EQ(r.status, 0) << r.err;
			EXPECT_EQ(slurp(at("P.GB")), model(in, &cut));
		} else {
			EXPECT_EQ(r.status, 1);
			EXPECT_NE(r.err.find("UTF-8 text"), std::string::npos) << r.err;
			EXPECT_EQ(listing(), names{ "P.TXT" });
		}
	}
}

// Two inputs of one run that would write one output: the first is
// converted and kept, the second refused, and the run ends with status 1.
TEST_F(Converter, ASecondInputForTheSameOutputIsRefused)
{
	spit(at("letter.2023.TXT"), "twenty-three\n");
	spit(at("letter.2024.TXT"), "twenty-four\n");
	spit(at("other.TXT"), "other\n");
	ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
	ASSERT_EQ(symlink("real", at("alias").c_str()), 0);
	spit(at("real/x.TXT"), "real\n");
	struct {
		std::vector<std::string> args;
		const char *out, *kept, *refused, *first;
	} cases[] = {
		{ { "letter.2023.TXT", "other.TXT", "letter.2024.TXT" }, "letter.GB", "twenty-three\r\n", "letter.2024.TXT",
		    "letter.2023.TXT" },
		{ { "letter.2024.TXT", "letter.2024.TXT" }, "letter.GB", "twenty-four\r\n", "letter.2024.TXT", "letter.2024.TXT" },
		{ { "real/x.TXT", "alias/x.TXT" }, "real/x.GB", "real\r\n", "alias/x.TXT", "real/x.TXT" },
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.args[0] + " " + c.args.back());
		unlink(at(c.out).c_str());
		result r = run(c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(slurp(at(c.out)), c.kept);
		EXPECT_NE(r.err.find(std::string(c.refused) + ": its output "), std::string::npos) << r.err;
		EXPECT_NE(r.err.find(std::string("is the conversion of ") + c.first + ", made just before; nothing was written"),
		    std::string::npos) << r.err;
		EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
	}
	EXPECT_EQ(slurp(at("other.GB")), "other\r\n");
}

// --force and -- are the only options; after --, every argument is a
// file, and options without a file show the usage.
TEST_F(Converter, ForceAndTheEndOfOptions)
{
	spit(at("--force"), "dashes\n");
	result r = run({ "--", "--force" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(at("--force.GB")), "dashes\r\n");
	for (auto args : { std::vector<std::string>{ "--force" }, std::vector<std::string>{ "--force", "--" } }) {
		r = run(args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out.rfind("Convert WENJU21, WENJU20, WENJU10 files to WENJU22 (GB) file\r\n", 0), 0u) << r.out;
	}
	EXPECT_EQ(listing(), (names{ "--force", "--force.GB" }));
}

// ---- what the output keeps ----

// A new output is as private as its input (under the umask, as cp makes
// its copies); a replaced one keeps its own permissions.
TEST_F(Converter, NewOutputTakesTheInputsPermissions)
{
	mode_t mask = umask(022);
	for (mode_t mode : { 0600, 0640, 0644, 0755 }) {
		SCOPED_TRACE(mode);
		unlink(at("NOTES.GB").c_str());
		spit(at("NOTES.TXT"), "text\n");
		ASSERT_EQ(chmod(at("NOTES.TXT").c_str(), mode), 0);
		result r = run({ "NOTES.TXT" });
		EXPECT_EQ(r.status, 0) << r.err;
		struct stat st;
		ASSERT_EQ(stat(at("NOTES.GB").c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, mode);
	}
	umask(mask);
}

// An output with other names (hard links) is written in place, so that
// every name shows the new text, and so is one whose owner and group a
// new file could not take: a group-shared file converted by another
// member of the group stays its owner's and the group's.
TEST_F(Converter, OutputWrittenInPlaceKeepsLinksOwnerAndGroup)
{
	spit(at("NOTES.TXT"), "new\n");
	spit(at("NOTES.GB"), "an older conversion");
	ASSERT_EQ(link(at("NOTES.GB").c_str(), at("OTHER").c_str()), 0);
	struct stat before, st;
	ASSERT_EQ(stat(at("NOTES.GB").c_str(), &before), 0);
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(at("NOTES.GB")), "new\r\n");
	EXPECT_EQ(slurp(at("OTHER")), "new\r\n");
	ASSERT_EQ(stat(at("NOTES.GB").c_str(), &st), 0);
	EXPECT_EQ(st.st_ino, before.st_ino);
	EXPECT_EQ(listing(), (names{ "NOTES.GB", "NOTES.TXT", "OTHER" }));

	if (geteuid() != 0)
		GTEST_SKIP() << "owners and groups of others need the superuser to set up";
	ASSERT_EQ(unlink(at("OTHER").c_str()), 0);
	ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
	ASSERT_EQ(chown(at("NOTES.GB").c_str(), 65001, 65100), 0);
	ASSERT_EQ(chmod(at("NOTES.GB").c_str(), 0660), 0);
	spit(at("NOTES.TXT"), "shared\n");
	runas(65002, 65002, { 65100 });
	r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(at("NOTES.GB")), "shared\r\n");
	ASSERT_EQ(stat(at("NOTES.GB").c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, 65001u);
	EXPECT_EQ(st.st_gid, 65100u);
	EXPECT_EQ(st.st_mode & 07777, 0660u);
	EXPECT_EQ(listing(), (names{ "NOTES.GB", "NOTES.TXT" }));
}

// Written in place, a write that fails halfway puts the old content back;
// a kill at any moment leaves the old content, the new, or a copy of the
// old beside it under a name that begins with the output's.
TEST_F(Converter, InPlaceWriteFailureAndKillKeepTheOldContent)
{
	const std::string old = "the earlier conversion, kept";
	spit(at("BIG.TXT"), std::string(1 << 20, '\n'));
	spit(at("BIG.GB"), old);
	ASSERT_EQ(link(at("BIG.GB").c_str(), at("LINK").c_str()), 0);
	result r = run({ "BIG.TXT" }, CONVERTER_BIN, 64 * 1024);
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find(strerror(EFBIG)), std::string::npos) << r.err;
	EXPECT_EQ(slurp(at("BIG.GB")), old);
	EXPECT_EQ(listing(), (names{ "BIG.GB", "BIG.TXT", "LINK" }));

	spit(at("BIG.TXT"), std::string(1 << 20, '\n'));
	std::string want;
	for (int i = 0; i < (1 << 20); i++)
		want += "\r\n";
	int kinds[3] = { 0, 0, 0 };	// old, new, copy beside it
	// Kills ever later, until a run gets to the end (however slow this
	// build of the program is) and another was stopped before it.  A run
	// that ends before its kill, as when the machine holds the test back,
	// starts the delays again from nothing.
	bool again = false;
	for (int delay = 0, round = 0; (kinds[1] == 0 || kinds[0] + kinds[2] == 0) && delay < 5000000 &&
	    round < 1000; delay = again ? 0 : delay + 1000 + delay / 8, round++) {
		again = false;
		pid_t pid = start("BIG.TXT");
		usleep(delay);
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		std::string got = slurp(at("BIG.GB"));
		names l = listing();
		if (got == old) {
			kinds[0]++;
		} else if (got == want) {
			kinds[1]++;
			again = kinds[0] + kinds[2] == 0;
		} else {
			ASSERT_EQ(l.size(), 4u) << "output neither old nor new, and no copy: " << got.size() << " bytes";
			std::string copy;
			for (auto &n : l)
				if (n.rfind(".BIG.GB.", 0) == 0)
					copy = n;
			ASSERT_FALSE(copy.empty()) << l[0];
			EXPECT_EQ(slurp(at(copy)), old);
			kinds[2]++;
		}
		// Back to the old content for the next round.
		for (auto &n : l)
			if (n[0] == '.')
				unlink(at(n).c_str());
		int fd = open(at("BIG.GB").c_str(), O_WRONLY | O_TRUNC);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(write(fd, old.data(), old.size()), (ssize_t)old.size());
		close(fd);
	}
	EXPECT_GT(kinds[1], 0) << "no run got to the end";
	EXPECT_GT(kinds[0] + kinds[2], 0) << "no run was stopped halfway";
}

// Ended by a signal while it writes an output in place (one with a second
// name) from a named pipe: the old text is back under both names before
// the converter ends, and no copy is left.
TEST_F(Converter, SignalDuringAnInPlaceWritePutsTheOldTextBack)
{
	const std::string old = "the earlier conversion, kept";
	spit(at("BIG.GB"), old);
	ASSERT_EQ(link(at("BIG.GB").c_str(), at("LINK").c_str()), 0);
	ASSERT_EQ(mkfifo(at("BIG.TXT").c_str(), 0600), 0);
	for (int sig : { SIGINT, SIGTERM, SIGHUP }) {
		SCOPED_TRACE(strsignal(sig));
		pid_t pid = start("BIG.TXT");
		int fd = open(at("BIG.TXT").c_str(), O_WRONLY);
		ASSERT_GE(fd, 0);
		std::string lines(1 << 20, '\n');
		ASSERT_EQ(write(fd, lines.data(), lines.size()), (ssize_t)lines.size());
		// Half written: the new text has begun to go over the old.
		struct stat st;
		for (int i = 0; i < 500 && stat(at("BIG.GB").c_str(), &st) == 0 && st.st_size <= (off_t)old.size(); i++)
			usleep(10000);
		ASSERT_GT(st.st_size, (off_t)old.size()) << "the converter wrote nothing";
		kill(pid, sig);
		int status = 0;
		waitpid(pid, &status, 0);
		close(fd);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
		EXPECT_EQ(slurp(at("BIG.GB")), old);
		EXPECT_EQ(slurp(at("LINK")), old);
		EXPECT_EQ(listing(), (names{ "BIG.GB", "BIG.TXT", "LINK" }));
	}
}

// ---- links, devices and long names ----

// A link as the output name is followed as the kernel would, except a
// link in a sticky folder that everyone may write (as /tmp) that belongs
// neither to the user nor to the folder's owner: another user may have
// planted it there to turn the output onto the user's own file.
TEST_F(Converter, LinksInASharedStickyFolder)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "other users' links need the superuser to set up";
	ASSERT_EQ(mkdir(at("shared").c_str(), 01777), 0);
	ASSERT_EQ(chmod(at("shared").c_str(), 01777), 0);
	ASSERT_EQ(mkdir(at("mine").c_str(), 0755), 0);
	ASSERT_EQ(chown(at("mine").c_str(), 65001, 65001), 0);
	spit(at("mine/precious"), "the user's own file");
	ASSERT_EQ(chown(at("mine/precious").c_str(), 65001, 65001), 0);
	spit(at("shared/NOTES.TXT"), "text\n");
	ASSERT_EQ(chown(at("shared/NOTES.TXT").c_str(), 65001, 65001), 0);
	runas(65001, 65001);

	for (uid_t owner : { 65002u, 65001u, 0u }) {
		SCOPED_TRACE(owner);
		unlink(at("shared/NOTES.GB").c_str());
		spit(at("mine/precious"), "the user's own file");
		ASSERT_EQ(chown(at("mine/precious").c_str(), 65001, 65001), 0);
		ASSERT_EQ(symlink("../mine/precious", at("shared/NOTES.GB").c_str()), 0);
		ASSERT_EQ(lchown(at("shared/NOTES.GB").c_str(), owner, owner), 0);
		result r = run({ "shared/NOTES.TXT" });
		struct stat st;
		ASSERT_EQ(lstat(at("shared/NOTES.GB").c_str(), &st), 0);
		EXPECT_TRUE(S_ISLNK(st.st_mode));
		if (owner == 65002) {
			EXPECT_EQ(r.status, 1);
			EXPECT_NE(r.err.find("shared/NOTES.GB"), std::string::npos) << r.err;
			EXPECT_NE(r.err.find("not followed"), std::string::npos) << r.err;
			EXPECT_EQ(slurp(at("mine/precious")), "the user's own file");
		} else {
			EXPECT_EQ(r.status, 0) << r.err;
			EXPECT_EQ(slurp(at("mine/precious")), "text\r\n");
		}
		EXPECT_EQ(listing("mine"), names{ "precious" });
		EXPECT_EQ(listing("shared"), (names{ "NOTES.GB", "NOTES.TXT" }));
	}
}

// A dangling link as the output name: its target is made, the link stays.
TEST_F(Converter, DanglingLinkedOutputMakesItsTarget)
{
	ASSERT_EQ(mkdir(at("keep").c_str(), 0755), 0);
	ASSERT_EQ(symlink("keep/new.GB", at("NOTES.GB").c_str()), 0);
	spit(at("NOTES.TXT"), "new\n");
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 0) << r.err;
	struct stat st;
	ASSERT_EQ(lstat(at("NOTES.GB").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(slurp(at("keep/new.GB")), "new\r\n");
}

// An output name that is no regular file is written in place, or refused,
// and stays what it is: a device takes the text, a FIFO that no one reads
// is refused at once rather than waited on.
TEST_F(Converter, OutputThatIsNoRegularFile)
{
	spit(at("NOTES.TXT"), "text\n");
	ASSERT_EQ(symlink("/dev/null", at("NOTES.GB").c_str()), 0);
	result r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 0) << r.err;
	struct stat st;
	ASSERT_EQ(stat("/dev/null", &st), 0);
	EXPECT_TRUE(S_ISCHR(st.st_mode));
	EXPECT_EQ(listing(), (names{ "NOTES.GB", "NOTES.TXT" }));

	ASSERT_EQ(unlink(at("NOTES.GB").c_str()), 0);
	ASSERT_EQ(mkfifo(at("NOTES.GB").c_str(), 0644), 0);
	r = run({ "NOTES.TXT" });
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("NOTES.GB"), std::string::npos) << r.err;
	ASSERT_EQ(lstat(at("NOTES.GB").c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
	EXPECT_EQ(listing(), (names{ "NOTES.GB", "NOTES.TXT" }));
}

// The longest output name a folder allows, new and written in place: the
// temporary names beside it still fit.
TEST_F(Converter, OutputNameOf255Bytes)
{
	std::string in = std::string(252, 'x') + ".T", out = std::string(252, 'x') + ".GB";
	spit(at(in), "text\n");
	result r = run({ in });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(at(out)), "text\r\n");
	ASSERT_EQ(link(at(out).c_str(), at("LINK").c_str()), 0);
	spit(at(in), "again\n");
	r = run({ in });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(slurp(at("LINK")), "again\r\n");
	names want = { "LINK", in, out };
	std::sort(want.begin(), want.end());
	EXPECT_EQ(listing(), want);
}

}	// namespace
