// Every program that writes a file writes it the one way: a replaced file
// keeps its access list and extended attributes; the new file and the
// copy of the old text are the user's alone from the start, and the new
// file is on disk before it takes the old one's name; a pipe that nobody
// reads or that brings nothing is told in the same words everywhere.
#include "tests/files.h"
#include "tests/tools/prnview/streams.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct ran {
	int status;	// exit status, or -1 when killed
	std::string err;
};

// Runs argv in the folder dir, its standard output thrown away.
ran run(const std::string &dir, const std::vector<std::string> &argv)
{
	std::string errp = dir + "/.err";
	pid_t pid = fork();
	if (pid == 0) {
		int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int o = open("/dev/null", O_WRONLY);
		if (e < 0 || o < 0 || dup2(e, 2) < 0 || dup2(o, 1) < 0 || chdir(dir.c_str()) != 0)
			_exit(127);
		alarm(30);
		// The leak checker of a sanitizer build cannot work under a tracer.
		if (argv[0] == "strace")
			setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
		std::vector<char *> v;
		for (auto &a : argv)
			v.push_back(const_cast<char *>(a.c_str()));
		v.push_back(nullptr);
		execvp(v[0], v.data());
		_exit(127);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	ran r = {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(errp)};
	unlink(errp.c_str());
	return r;
}

// A program that writes the file named out in a folder, from an input it
// is given there.
struct writer {
	const char *name;
	const char *out;
	std::vector<std::string> argv;
	const char *input, *bytes;	// the input file made first, or null
};

std::string spool()
{
	textrow px;
	makerow(px, 1);
	return hpinit + hprow(px) + "\x0c";
}

const std::vector<writer> &writers()
{
	static const std::string job = spool();
	static const std::vector<writer> w = {
		{"the editor's Save", "OUT.TXT", {SAVEONE, "OUT.TXT", "new text\n"}, nullptr, nullptr},
		{"the converter", "IN.GB", {CONVERTER_BIN, "IN.TXT"}, "IN.TXT", "new text\n"},
		{"gbtext", "OUT.TXT", {GBTEXT, "--from-utf8", "in.txt", "OUT.TXT"}, "in.txt", "new text\n"},
		{"mkfont", "FONT", {MKFONT, HEXFONT, "FONT"}, nullptr, nullptr},
		{"prnview", "p-1.png", {PRNVIEW, "job.prn", "p"}, "job.prn", job.c_str()},
	};
	return w;
}

void setup(const tmpdir &d, const writer &w)
{
	if (w.input)
		putfile(d.at(w.input), w.bytes);
}

std::string acltext(const std::string &path)
{
	acl_t a = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
	if (!a)
		return "<none>";
	char *t = acl_to_any_text(a, nullptr, ',', 0);
	std::string s = t ? t : "<none>";
	acl_free(t);
	acl_free(a);
	return s;
}

// A file shared with one other user and no one else of its group, and
// marked with an attribute of its owner's: replaced, it is shared as it
// was, and keeps the mark.
TEST(WholeFile, ReplacedFileKeepsItsAccessListAndAttributes)
{
	const char *list = "u::rw-,u:65001:rw-,g::---,m::rw-,o::---";
	for (const writer &w : writers()) {
		SCOPED_TRACE(w.name);
		tmpdir d;
		setup(d, w);
		std::string out = d.at(w.out);
		putfile(out, "old");
		acl_t a = acl_from_text(list);
		ASSERT_NE(a, nullptr);
		int set = acl_set_file(out.c_str(), ACL_TYPE_ACCESS, a);
		acl_free(a);
		if (set != 0 && errno == ENOTSUP)
			GTEST_SKIP() << "/tmp keeps no access lists";
		ASSERT_EQ(set, 0) << strerror(errno);
		bool attrs = setxattr(out.c_str(), "user.note", "kept", 4, 0) == 0;
		std::string before = acltext(out);
		ran r = run(d.path, w.argv);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_NE(slurp(out), "old");
		EXPECT_EQ(acltext(out), before);
		struct stat st;
		ASSERT_EQ(stat(out.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0660u);
		if (attrs) {
			char v[16] = "";
			EXPECT_EQ(getxattr(out.c_str(), "user.note", v, sizeof v), 4);
			EXPECT_STREQ(v, "kept");
		}
	}
}

// Under strace: each file made with O_EXCL (the new file, or the copy of
// the old text) is asked for as 0600, and a new file renamed over the old
// one was synced first.  A private document, replaced and (with a second
// name) written in place.
TEST(WholeFile, NewFilesArePrivateAndSyncedBeforeTheRename)
{
	if (!cantrace())
		GTEST_SKIP() << "strace cannot trace here";
	static const std::regex made(R"re(openat\([^,]*, "([^"]*)", [^,]*O_CREAT\|O_EXCL[^,]*, (0[0-7]*)\))re");
	static const std::regex renamed(R"re(rename(at2?)?\([^"]*"([^"]*)")re");
	for (const writer &w : writers())
		for (bool linked : {false, true}) {
			SCOPED_TRACE(std::string(w.name) + (linked ? ", in place" : ", replaced"));
			tmpdir d;
			setup(d, w);
			std::string out = d.at(w.out);
			putfile(out, "old");
			ASSERT_EQ(chmod(out.c_str(), 0600), 0);
			if (linked) {
				ASSERT_EQ(link(out.c_str(), d.at("LINK").c_str()), 0);
			}
			std::vector<std::string> argv = {"strace", "-f", "-y", "-qq", "-o", d.at(".trace"), "-e",
				"trace=openat,fsync,fdatasync,rename,renameat,renameat2"};
			argv.insert(argv.end(), w.argv.begin(), w.argv.end());
			ran r = run(d.path, argv);
			ASSERT_EQ(r.status, 0) << r.err;
			EXPECT_NE(slurp(out), "old");
			std::vector<std::string> lines;
			std::string t = slurp(d.at(".trace"));
			for (size_t at = 0, nl; at < t.size(); at = nl + 1) {
				nl = t.find('\n', at);
				if (nl == std::string::npos)
					nl = t.size();
				lines.push_back(t.substr(at, nl - at));
			}
			int news = 0;
			for (size_t i = 0; i < lines.size(); i++) {
				std::smatch m;
				if (!std::regex_search(lines[i], m, made) ||
					(m[1].str().find("/.") == std::string::npos && m[1].str()[0] != '.'))
					continue;
				news++;
				std::string name = m[1].str().substr(m[1].str().rfind('/') + 1);
				EXPECT_EQ(m[2].str(), "0600") << lines[i];
				size_t synced = lines.size(), moved = lines.size();
				for (size_t j = i + 1; j < lines.size(); j++) {
					std::smatch n;
					if (synced == lines.size() && (lines[j].find("fsync(") != std::string::npos ||
						lines[j].find("fdatasync(") != std::string::npos) &&
						lines[j].find("/" + name + ">") != std::string::npos)
						synced = j;
					if (moved == lines.size() && std::regex_search(lines[j], n, renamed) && n[2].str() == name)
						moved = j;
				}
				EXPECT_LT(synced, lines.size()) << name << " was never synced\n" << t;
				if (linked) {
					EXPECT_EQ(moved, lines.size()) << name << " was renamed over a file with links\n" << t;
				} else {
					EXPECT_LT(moved, lines.size()) << name << " was not renamed\n" << t;
					EXPECT_LT(synced, moved) << name << " was renamed before it was synced\n" << t;
				}
			}
			EXPECT_EQ(news, 1) << t;
			if (linked) {
				EXPECT_EQ(slurp(d.at("LINK")), slurp(out));
			}
		}
}

// A file with another mounted on it (a bind mount; renaming over it gives
// EBUSY): written in place, its copy beside it removed after, by every
// program.  Each runs in a mount namespace of its own, so that the mount
// is gone when it ends and the bytes are seen in the file mounted.
TEST(WholeFile, FileThatCannotBeRenamedOverIsWrittenInPlace)
{
	if (!have("unshare"))
		GTEST_SKIP() << "unshare (util-linux) is not installed";
	const char *bind = "mount --bind .MOUNTED \"$0\" && exec \"$@\"";
	{
		tmpdir d;
		putfile(d.at(".MOUNTED"), "");
		putfile(d.at("OUT"), "");
		if (run(d.path, {"unshare", "-rm", "sh", "-c", bind, "OUT", "true"}).status != 0)
			GTEST_SKIP() << "cannot mount a file on another here (needs root, or user namespaces)";
	}
	for (const writer &w : writers()) {
		SCOPED_TRACE(w.name);
		tmpdir d;
		setup(d, w);
		putfile(d.at(w.out), "old");
		putfile(d.at(".MOUNTED"), "the mounted file's old bytes");
		std::vector<std::string> argv = {"unshare", "-rm", "sh", "-c", bind, w.out};
		argv.insert(argv.end(), w.argv.begin(), w.argv.end());
		ran r = run(d.path, argv);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(slurp(d.at(w.out)), "old");
		std::string now = slurp(d.at(".MOUNTED"));
		EXPECT_NE(now, "the mounted file's old bytes");
		EXPECT_NE(now, "<none>");
		std::string names;
		DIR *dir = opendir(d.path);
		while (struct dirent *e = dir ? readdir(dir) : nullptr)
			if (e->d_name[0] == '.' && strcmp(e->d_name, ".") && strcmp(e->d_name, "..") &&
				strcmp(e->d_name, ".MOUNTED"))
				names += std::string(e->d_name) + " ";
		if (dir)
			closedir(dir);
		EXPECT_EQ(names, "") << "left in the folder";
	}
}

// A named pipe that nobody reads, as the output: refused at once, in the
// same words by every program, and left a pipe.
TEST(WholeFile, PipeThatNobodyReadsIsToldAlike)
{
	for (const writer &w : writers()) {
		SCOPED_TRACE(w.name);
		tmpdir d;
		setup(d, w);
		ASSERT_EQ(mkfifo(d.at(w.out).c_str(), 0600), 0);
		ran r = run(d.path, w.argv);
		EXPECT_EQ(r.status, 1) << r.err;
		EXPECT_NE(r.err.find("a named pipe that nobody reads"), std::string::npos) << r.err;
		struct stat st;
		ASSERT_EQ(lstat(d.at(w.out).c_str(), &st), 0);
		EXPECT_TRUE(S_ISFIFO(st.st_mode));
	}
}

// A named pipe that nobody writes, as the input of the converter and of
// gbtext: given up after 10 seconds, as the editor gives up on one, in the
// editor's words, and nothing written.  Both run at once.
TEST(WholeFile, PipeThatBringsNothingIsGivenUp)
{
	struct {
		const char *name;
		std::vector<std::string> argv;
		const char *in, *out;
	} cases[] = {
		{"the converter", {CONVERTER_BIN, "IN.TXT"}, "IN.TXT", "IN.GB"},
		{"gbtext", {GBTEXT, "--to-utf8", "IN.TXT", "out.txt"}, "IN.TXT", "out.txt"},
	};
	tmpdir d[2];
	std::vector<pid_t> pids;
	for (int i = 0; i < 2; i++) {
		ASSERT_EQ(mkfifo(d[i].at(cases[i].in).c_str(), 0600), 0);
		pid_t pid = fork();
		if (pid == 0) {
			ran r = run(d[i].path, cases[i].argv);
			putfile(d[i].at("said"), std::to_string(r.status) + " " + r.err);
			_exit(0);
		}
		pids.push_back(pid);
	}
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(cases[i].name);
		waitpid(pids[i], nullptr, 0);
		std::string said = slurp(d[i].at("said"));
		EXPECT_EQ(said.substr(0, 2), "1 ") << said;
		EXPECT_NE(said.find("cannot read IN.TXT: nothing came through the named pipe for 10 seconds"),
			std::string::npos) << said;
		EXPECT_EQ(access(d[i].at(cases[i].out).c_str(), F_OK), -1) << "an output was left";
	}
}

}	// namespace
