// The file writer over a table of system calls of the test's own (wos.h):
// every call noted in order, and any one of them made to fail.  A new
// file is on disk before it takes its name, and its folder after; the old
// bytes of a file written in place are on disk before it is written over;
// whichever call fails, the old file stays whole and the user is told why.
#include "dos/dossave.h"
#include "tests/files.h"
#include "wholefile/wholefile.h"
#include "wholefile/wos.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the table saw, and what it is to do.
struct fakeos {
	std::vector<std::string> calls;	// "CALL NAME ...", a descriptor named as it was opened
	std::map<int, std::string> fds;
	long failat = -1;		// the call (counted from 0) that fails, with err
	int err = 0;
	bool busy = false;		// a file cannot be renamed over (EBUSY), as one mounted on
	int norandom = 0;		// 1: getrandom fails; 2: /dev/urandom cannot be opened either
	const unsigned char *random = nullptr;	// what getrandom gives, else the kernel's bytes
} F;

// Notes the call; true, with errno set, when it is the one to fail.
bool fails(const char *call, const std::string &what)
{
	long n = (long)F.calls.size();
	F.calls.push_back(std::string(call) + " " + what);
	if (n != F.failat)
		return false;
	errno = F.err;
	return true;
}

std::string fdname(int fd)
{
	auto i = F.fds.find(fd);
	return i == F.fds.end() ? std::to_string(fd) : i->second;
}

// A path as the notes name it: one of /proc/self/fd by its descriptor.
std::string pathname(const char *p)
{
	const char *fd = "/proc/self/fd/";
	return strncmp(p, fd, strlen(fd)) == 0 ? fdname(atoi(p + strlen(fd))) : p;
}

int xopenat(int dir, const char *name, int flags, mode_t mode)
{
	if (fails("openat", name))
		return -1;
	if (F.norandom > 1 && strcmp(name, "/dev/urandom") == 0) {
		errno = ENOENT;
		return -1;
	}
	int fd = wreal.openat(dir, name, flags, mode);
	if (fd >= 0)
		F.fds[fd] = name;
	return fd;
}

int xclose(int fd)
{
	// Closed whatever it answers, as Linux does.
	bool f = fails("close", fdname(fd));
	F.fds.erase(fd);
	int r = wreal.close(fd);
	if (f)
		errno = F.err;
	return f ? -1 : r;
}

ssize_t xread(int fd, void *b, size_t n) { return fails("read", fdname(fd)) ? -1 : wreal.read(fd, b, n); }
ssize_t xpread(int fd, void *b, size_t n, off_t at) { return fails("pread", fdname(fd)) ? -1 : wreal.pread(fd, b, n, at); }
ssize_t xwrite(int fd, const void *b, size_t n) { return fails("write", fdname(fd)) ? -1 : wreal.write(fd, b, n); }
ssize_t xpwrite(int fd, const void *b, size_t n, off_t at)
{
	return fails("pwrite", fdname(fd)) ? -1 : wreal.pwrite(fd, b, n, at);
}
int xpoll(struct pollfd *p, nfds_t n, int ms) { return fails("poll", fdname(p->fd)) ? -1 : wreal.poll(p, n, ms); }
int xfsync(int fd) { return fails("fsync", fdname(fd)) ? -1 : 0; }	// what is synced is noted; the disk is spared
int xftruncate(int fd, off_t n) { return fails("ftruncate", fdname(fd)) ? -1 : wreal.ftruncate(fd, n); }
off_t xlseek(int fd, off_t off, int how) { return fails("lseek", fdname(fd)) ? -1 : wreal.lseek(fd, off, how); }
int xfstat(int fd, struct stat *st) { return fails("fstat", fdname(fd)) ? -1 : wreal.fstat(fd, st); }
int xfstatat(int dir, const char *name, struct stat *st, int fl)
{
	return fails("fstatat", name) ? -1 : wreal.fstatat(dir, name, st, fl);
}
int xfaccessat(int dir, const char *name, int how, int fl)
{
	return fails("faccessat", name) ? -1 : wreal.faccessat(dir, name, how, fl);
}
ssize_t xreadlinkat(int dir, const char *name, char *b, size_t n)
{
	return fails("readlinkat", pathname(name)) ? -1 : wreal.readlinkat(dir, name, b, n);
}
int xmkdirat(int dir, const char *name, mode_t m) { return fails("mkdirat", name) ? -1 : wreal.mkdirat(dir, name, m); }
int xunlinkat(int dir, const char *name, int fl) { return fails("unlinkat", name) ? -1 : wreal.unlinkat(dir, name, fl); }
int xrenameat(int a, const char *x, int b, const char *y)
{
	if (fails("rename", std::string(x) + " " + y))
		return -1;
	if (F.busy) {
		errno = EBUSY;
		return -1;
	}
	return wreal.renameat(a, x, b, y);
}
int xrenameat2(int a, const char *x, int b, const char *y, unsigned fl)
{
	return fails("rename", std::string(x) + " " + y) ? -1 : wreal.renameat2(a, x, b, y, fl);
}
int xfchown(int fd, uid_t u, gid_t g) { return fails("fchown", fdname(fd)) ? -1 : wreal.fchown(fd, u, g); }
int xfchmod(int fd, mode_t m) { return fails("fchmod", fdname(fd)) ? -1 : wreal.fchmod(fd, m); }
int xdup(int fd)
{
	if (fails("dup", fdname(fd)))
		return -1;
	int to = wreal.dup(fd);
	if (to >= 0)
		F.fds[to] = fdname(fd);
	return to;
}
int xdup2(int fd, int to)
{
	if (fails("dup2", fdname(fd)))
		return -1;
	F.fds[to] = fdname(fd);
	return wreal.dup2(fd, to);
}
int xsetfl(int fd, int fl) { return fails("setfl", fdname(fd)) ? -1 : wreal.setfl(fd, fl); }
int xgetfl(int fd) { return fails("getfl", fdname(fd)) ? -1 : wreal.getfl(fd); }
mode_t xumask(mode_t m)
{
	fails("umask", "");
	return wreal.umask(m);
}
ssize_t xgetrandom(void *b, size_t n, unsigned fl)
{
	if (fails("getrandom", ""))
		return -1;
	if (F.norandom) {
		errno = ENOSYS;
		return -1;
	}
	if (F.random) {
		memcpy(b, F.random, n);
		return (ssize_t)n;
	}
	return wreal.getrandom(b, n, fl);
}
acl_t xaclget(const char *p, acl_type_t t) { return fails("aclget", pathname(p)) ? nullptr : wreal.aclget(p, t); }
int xaclset(int fd, acl_t a) { return fails("aclset", fdname(fd)) ? -1 : wreal.aclset(fd, a); }
ssize_t xlistxattr(const char *p, char *b, size_t n) { return fails("listxattr", pathname(p)) ? -1 : wreal.listxattr(p, b, n); }
ssize_t xgetxattr(const char *p, const char *name, void *b, size_t n)
{
	return fails("getxattr", pathname(p)) ? -1 : wreal.getxattr(p, name, b, n);
}
int xfsetxattr(int fd, const char *name, const void *b, size_t n, int fl)
{
	return fails("fsetxattr", fdname(fd)) ? -1 : wreal.fsetxattr(fd, name, b, n, fl);
}

const wos fake = {
	.openat = xopenat, .close = xclose, .read = xread, .pread = xpread, .write = xwrite,
	.pwrite = xpwrite, .poll = xpoll, .fsync = xfsync, .ftruncate = xftruncate, .lseek = xlseek,
	.fstat = xfstat, .fstatat = xfstatat, .faccessat = xfaccessat, .readlinkat = xreadlinkat,
	.mkdirat = xmkdirat, .unlinkat = xunlinkat, .renameat = xrenameat, .renameat2 = xrenameat2,
	.fchown = xfchown, .fchmod = xfchmod, .dup = xdup, .dup2 = xdup2, .setfl = xsetfl,
	.getfl = xgetfl, .umask = xumask, .getrandom = xgetrandom, .aclget = xaclget,
	.aclset = xaclset, .listxattr = xlistxattr, .getxattr = xgetxattr, .fsetxattr = xfsetxattr,
};

const char OLDTEXT[] = "the old text, longer than the new one";
const char NEWTEXT[] = "the new text";

// A document saved as the editor saves one, in a folder that may be
// replaced, with a file already there or not.
struct scene {
	const char *name;
	bool old;	// a file is there
	bool linked;	// with a second name, LINK: written in place
	bool busy;	// that cannot be renamed over: written in place
};

const scene scenes[] = {
	{"a new file", false, false, false},
	{"a file replaced", true, false, false},
	{"a file with a second name", true, true, false},
	{"a file that cannot be renamed over", true, false, true},
};

struct WholeFileOs : testing::Test {
	void SetUp() override
	{
		F = fakeos();
		wsys = &fake;
	}
	void TearDown() override { wsys = &wreal; }

	// Sets the folder up for s and saves NEWTEXT there with the table
	// failing the call failat with err: dsave's result, its words, and
	// the old file's inode.
	int save(const tmpdir &d, const scene &s, long failat, int err, std::string *why, ino_t *ino)
	{
		wsys = &wreal;
		*ino = 0;
		if (s.old) {
			putfile(d.at("OUT"), OLDTEXT);
			struct stat st;
			stat(d.at("OUT").c_str(), &st);
			*ino = st.st_ino;
		}
		if (s.linked) {
			EXPECT_EQ(link(d.at("OUT").c_str(), d.at("LINK").c_str()), 0);
		}
		F = fakeos();
		F.failat = failat;
		F.err = err;
		F.busy = s.busy;
		wsys = &fake;
		const char *none[] = {nullptr};
		char w[4700] = "";
		int r = dsave(d.at("OUT").c_str(), nullptr, (const unsigned char *)NEWTEXT, (long)strlen(NEWTEXT),
			none, w, sizeof w);
		*why = w;
		wsys = &wreal;
		return r;
	}

	// The first call that is what (or begins so, with a trailing *), from
	// call from on; -1 when none.
	static long at(const std::string &what, long from = 0)
	{
		bool start = !what.empty() && what.back() == '*';
		std::string w = start ? what.substr(0, what.size() - 1) : what;
		for (long i = from < 0 ? 0 : from; i < (long)F.calls.size(); i++)
			if (start ? F.calls[i].compare(0, w.size(), w) == 0 : F.calls[i] == w)
				return i;
		return -1;
	}

	// The new files made beside OUT, in the order they were made.
	static std::vector<std::string> made()
	{
		std::vector<std::string> v;
		for (const std::string &c : F.calls)
			if (c.compare(0, 12, "openat .OUT.") == 0 &&
				std::find(v.begin(), v.end(), c.substr(7)) == v.end())
				v.push_back(c.substr(7));
		return v;
	}
};

std::set<std::string> listing(const tmpdir &d)
{
	std::set<std::string> s;
	DIR *dir = opendir(d.path);
	while (struct dirent *e = dir ? readdir(dir) : nullptr)
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
			s.insert(e->d_name);
	if (dir)
		closedir(dir);
	return s;
}

std::string trace()
{
	std::string t;
	for (size_t i = 0; i < F.calls.size(); i++)
		t += std::to_string(i) + " " + F.calls[i] + "\n";
	return t;
}

// Replaced: the new file written, synced, renamed over the old one, then
// its folder synced.  In place: the copy of the old bytes and its folder
// synced before the file is written over, the file synced before the copy
// goes.  A file that cannot be renamed over goes in place after the
// rename fails.
TEST_F(WholeFileOs, CallsComeInTheirOrder)
{
	for (const scene &s : scenes) {
		SCOPED_TRACE(s.name);
		tmpdir d;
		std::string why;
		ino_t ino;
		ASSERT_EQ(save(d, s, -1, 0, &why, &ino), 0) << why;
		EXPECT_EQ(slurp(d.at("OUT")), NEWTEXT);
		std::vector<std::string> names = made();
		ASSERT_FALSE(names.empty()) << trace();
		const std::string &tmp = names[0];
		if (!s.linked) {
			long wrote = at("write " + tmp), synced = at("fsync " + tmp), moved = at("rename " + tmp + " OUT");
			long dir = at("fsync .", moved);
			EXPECT_LE(0, wrote) << trace();
			EXPECT_LT(wrote, synced) << trace();
			EXPECT_LT(synced, moved) << trace();
			EXPECT_LT(moved, dir) << "the folder was not synced after the rename\n" << trace();
		}
		if (!s.linked && !s.busy) {
			EXPECT_EQ(names.size(), 1u) << trace();
			continue;
		}
		// In place, behind a copy of the old bytes (after the new file,
		// for one that could not be renamed over).
		ASSERT_EQ(names.size(), s.busy ? 2u : 1u) << trace();
		const std::string &copy = names.back();
		std::string wr = s.linked ? "write OUT" : "pwrite OUT";
		long opened = at("openat " + copy), synced = at("fsync " + copy, opened), dir = at("fsync .", synced);
		long over = at(wr, opened), last = over;
		for (long i = over; i >= 0; i = at(wr, i + 1))
			last = i;
		long done = at("fsync OUT", last), gone = at("unlinkat " + copy, done);
		EXPECT_LT(opened, synced) << trace();
		EXPECT_LT(synced, dir) << "the copy's folder was not synced\n" << trace();
		EXPECT_LT(dir, over) << "the file was written over before its copy was on disk\n" << trace();
		EXPECT_LT(last, done) << trace();
		EXPECT_LT(done, gone) << trace();
		EXPECT_EQ(at("rename " + copy + "*"), -1) << trace();
		struct stat st;
		ASSERT_EQ(stat(d.at("OUT").c_str(), &st), 0);
		EXPECT_EQ(st.st_ino, ino) << "not written in place";
		if (s.linked) {
			EXPECT_EQ(slurp(d.at("LINK")), NEWTEXT);
		}
		EXPECT_EQ(listing(d), (std::set<std::string>{"OUT", s.linked ? "LINK" : "OUT"}));
	}
}

// Each call in turn fails with EIO, with ENOSPC, or is interrupted.  An
// interrupted call is made again and the save goes through; after any
// other failure the save either goes through (another way was taken) or
// fails with the reason in its words, the old file whole and nothing of
// the attempt left in the folder.
TEST_F(WholeFileOs, EveryFailingCallLeavesTheOldFileWhole)
{
	for (const scene &s : scenes) {
		long calls;
		{
			tmpdir d;
			std::string why;
			ino_t ino;
			ASSERT_EQ(save(d, s, -1, 0, &why, &ino), 0) << s.name << ": " << why;
			calls = (long)F.calls.size();
		}
		for (long k = 0; k < calls; k++)
			for (int err : {EIO, ENOSPC, EINTR}) {
				tmpdir d;
				std::string why;
				ino_t ino;
				int r = save(d, s, k, err, &why, &ino);
				std::string failed = k < (long)F.calls.size() ? F.calls[k] : "?";
				SCOPED_TRACE(std::string(s.name) + ", " + failed + " (call " + std::to_string(k) + ") failing with " +
					strerror(err));
				std::string now = slurp(d.at("OUT"));
				if (err == EINTR) {
					EXPECT_EQ(r, 0) << why;
				}
				if (r == 0) {
					EXPECT_EQ(now, NEWTEXT);
				} else {
					EXPECT_EQ(now, s.old ? OLDTEXT : "<none>");
					EXPECT_NE(why.find(strerror(err)), std::string::npos) << why;
				}
				if (s.linked) {
					EXPECT_EQ(slurp(d.at("LINK")), now);
				}
				struct stat st;
				if ((s.linked || s.busy) && r == 0 && stat(d.at("OUT").c_str(), &st) == 0) {
					EXPECT_EQ(st.st_ino, ino) << "not written in place";
				}
				// What failed to be removed stays; nothing else does.
				if (failed.compare(0, 9, "unlinkat ") == 0)
					continue;
				std::set<std::string> want;
				if (now != "<none>")
					want.insert("OUT");
				if (s.linked)
					want.insert("LINK");
				EXPECT_EQ(listing(d), want) << trace();
			}
	}
}

// The part of a new file's name that no one can foresee is the kernel's:
// from getrandom, else from /dev/urandom; where neither answers, two names
// made in the same second still differ.
TEST_F(WholeFileOs, TemporaryNamesDifferWithinOneSecond)
{
	static const unsigned char fixed[6] = {0, 1, 2, 3, 4, 61};
	tmpdir d;
	F = fakeos();
	F.random = fixed;
	fileid id;
	ASSERT_EQ(findfile(d.at("OUT").c_str(), &id), 0);
	wfile w;
	ASSERT_EQ(wbegin(&w, &id, 0, 0666, nullptr), 0);
	EXPECT_STREQ(w.tmp, ".OUT.ABCDE9");
	wabandon(&w, nullptr, 0);
	dropfile(&id);

	for (int norandom : {0, 1, 2}) {
		SCOPED_TRACE(norandom == 0 ? "from getrandom" : norandom == 1 ? "from /dev/urandom" : "from neither");
		std::vector<std::string> names;	// made within a second of each other
		for (int i = 0; i < 2; i++) {
			const char *none[] = {nullptr};
			char w2[4700];
			putfile(d.at("OUT"), OLDTEXT);
			F = fakeos();
			F.norandom = norandom;
			ASSERT_EQ(dsave(d.at("OUT").c_str(), nullptr, (const unsigned char *)NEWTEXT, (long)strlen(NEWTEXT),
				none, w2, sizeof w2), 0) << w2;
			ASSERT_EQ(made().size(), 1u) << trace();
			names.push_back(made()[0]);
			if (norandom == 1) {
				EXPECT_NE(at("openat /dev/urandom"), -1) << trace();
			}
		}
		EXPECT_NE(names[0], names[1]);
	}
}

// A text that could not be saved is kept in the first of the folders
// given that takes it: whichever single call fails, the second folder
// takes it if the first cannot, the file named holds the whole text, and
// nothing half written is left in either.
TEST_F(WholeFileOs, RescueSurvivesAnyOneFailingCall)
{
	auto rescue = [](const tmpdir &d, long failat, int err, std::string *where) {
		mkdir(d.at("a").c_str(), 0700);
		mkdir(d.at("b").c_str(), 0700);
		std::string a = d.at("a"), b = d.at("b");
		const char *dirs[] = {a.c_str(), b.c_str(), nullptr};
		F = fakeos();
		F.failat = failat;
		F.err = err;
		char w[4096] = "";
		int r = drescue(dirs, "OUT", (const unsigned char *)NEWTEXT, (long)strlen(NEWTEXT), DWRITE, w, sizeof w);
		*where = w;
		return r;
	};
	long calls;
	{
		tmpdir d;
		std::string where;
		ASSERT_EQ(rescue(d, -1, 0, &where), 0);
		EXPECT_EQ(where, d.at("a/OUT.rescue"));
		calls = (long)F.calls.size();
	}
	for (long k = 0; k < calls; k++)
		for (int err : {EIO, ENOSPC, EINTR}) {
			tmpdir d;
			std::string where;
			int r = rescue(d, k, err, &where);
			SCOPED_TRACE(F.calls[k] + " (call " + std::to_string(k) + ") failing with " + strerror(err));
			ASSERT_EQ(r, 0) << trace();
			EXPECT_EQ(slurp(where), NEWTEXT);
			int files = system(("test $(find '" + std::string(d.path) + "' -type f | wc -l) = 1").c_str());
			if (F.calls[k].compare(0, 9, "unlinkat ") != 0) {
				EXPECT_EQ(files, 0) << "more than the rescue file is left\n" << trace();
			}
		}
}

}	// namespace
