// Files under their folder's rules: a new file is made as any new file of
// its folder is (as touch makes one, the umask or the folder's default
// access list applied), and a replaced file keeps exactly its own access
// list, never taking its folder's default entries.  Read back with getfacl.
#include "tests/files.h"
#include "wholefile/wholefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

int putnew(int fd, void *)
{
	return writeall(fd, "new text", 8);
}

// What getfacl says of the file, its header left out; and its mode.
std::string facl(const std::string &path)
{
	std::string out = path + ".facl";
	std::string cmd = "getfacl -cp '" + path + "' >'" + out + "' 2>&1";
	std::string s = system(cmd.c_str()) == 0 ? slurp(out) : "getfacl failed: " + slurp(out);
	unlink(out.c_str());
	struct stat st;
	char mode[16];
	snprintf(mode, sizeof mode, "%04o\n", stat(path.c_str(), &st) == 0 ? (unsigned)st.st_mode & 07777 : 0u);
	return mode + s;
}

bool setfacl(const std::string &list, const std::string &path)
{
	return system(("setfacl -m '" + list + "' '" + path + "' 2>/dev/null").c_str()) == 0;
}

// A folder for the test, with the default access list given (none when
// empty); false when the file system keeps no access lists.
bool folder(const tmpdir &d, const char *defaults, std::string *dir)
{
	*dir = d.at("f");
	if (mkdir(dir->c_str(), 0755) != 0)
		return false;
	return !*defaults || setfacl(defaults, *dir);
}

struct FileRules : testing::Test {
	void SetUp() override
	{
		if (!have("setfacl") || !have("getfacl"))
			GTEST_SKIP() << "setfacl and getfacl (Debian's acl) are not installed";
		tmpdir d;
		if (!setfacl("u:65001:r", d.path))
			GTEST_SKIP() << "/tmp keeps no access lists";
	}
};

// Saved where no file was, the file is what touch makes beside it.
TEST_F(FileRules, NewFileIsWhatTouchMakes)
{
	struct {
		const char *name, *defaults;
		mode_t mask;
	} cases[] = {
		{"no default list, umask 022", "", 022},
		{"no default list, umask 077", "", 077},
		{"a default list of the owner's only", "d:u::rw,d:g::-,d:o::-", 022},
		{"a default list sharing with another user", "d:u::rwx,d:u:65001:rw,d:g::r,d:m::rw,d:o::-", 077},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		tmpdir d;
		std::string dir;
		ASSERT_TRUE(folder(d, c.defaults, &dir));
		mode_t old = umask(c.mask);
		int touched = system(("touch '" + dir + "/touched'").c_str());
		int r = replacefile((dir + "/OUT").c_str(), 0, putnew, nullptr);
		umask(old);
		ASSERT_EQ(touched, 0);
		ASSERT_EQ(r, 0) << strerror(errno);
		EXPECT_EQ(slurp(dir + "/OUT"), "new text");
		EXPECT_EQ(facl(dir + "/OUT"), facl(dir + "/touched"));
	}
}

// Replaced in a folder whose default list shares new files with another
// user, a file keeps its own list: a plain one stays plain.
TEST_F(FileRules, ReplacedFileKeepsExactlyItsOwnList)
{
	struct {
		const char *name, *own;
		mode_t mode;
	} cases[] = {
		{"a plain file of mode 0640", "", 0640},
		{"a plain file of mode 0600", "", 0600},
		{"a file shared with a third user", "u:65002:r", 0640},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		tmpdir d;
		std::string dir;
		ASSERT_TRUE(folder(d, "d:u::rw,d:u:65001:rw,d:g::r,d:m::rw,d:o::r", &dir));
		std::string out = dir + "/OUT";
		putfile(out, "old");	// made with the folder's entries, then made plain
		ASSERT_EQ(system(("setfacl -b '" + out + "'").c_str()), 0);
		ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
		if (*c.own) {
			ASSERT_TRUE(setfacl(c.own, out));
		}
		std::string before = facl(out);
		EXPECT_EQ(before.find("65001"), std::string::npos) << before;
		ASSERT_EQ(replacefile(out.c_str(), 0, putnew, nullptr), 0) << strerror(errno);
		EXPECT_EQ(slurp(out), "new text");
		EXPECT_EQ(facl(out), before);
	}
}

}	// namespace
