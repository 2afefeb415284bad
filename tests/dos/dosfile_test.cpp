// DOS text-mode and binary files.
#include "dos/dosfile.h"
#include "dos/dossave.h"
#include "wholefile/wholefile.h"
#include "tests/files.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

std::string readtext(const std::string &name, int mode)
{
	dosfile f;
	EXPECT_EQ(dopen(&f, name.c_str(), mode), 0);
	std::string s;
	char buf[100];
	long n;
	while ((n = dread(&f, buf, sizeof buf)) > 0)
		s.append(buf, n);
	dclose(&f);
	return s;
}

TEST(DosFile, TextReadingRules)
{
	struct { std::string disk, text; } cases[] = {
		{"a\r\nb\r\n", "a\nb\n"},
		{"a\nb", "a\nb"},
		{"a\rb\r\r\n", "ab\n"},		// a lone CR is lost
		{"ab\x1A" "cd\r\n", "ab"},	// Ctrl-Z ends the file
		{"\x1A", ""},
		{"", ""},
		{std::string("\0\xff\x7f", 3), std::string("\0\xff\x7f", 3)},
	};
	tmpdir d;
	std::string name = d.at("FILE");
	for (auto &c : cases) {
		putfile(name, c.disk);
		EXPECT_EQ(readtext(name, DTEXT), c.text);
		EXPECT_EQ(readtext(name, DBIN), c.disk);
	}
}

TEST(DosFile, RulesHoldAcrossBufferBoundaries)
{
	std::string disk, text;
	for (int i = 0; i < 3 * DBUFSIZE; i++) {
		disk += (i % 7 == 0) ? '\r' : (char)('a' + i % 26);
		if (i % 7)
			text += (char)('a' + i % 26);
	}
	disk += "\x1Atail";
	tmpdir d;
	std::string name = d.at("FILE");
	putfile(name, disk);
	EXPECT_EQ(readtext(name, DTEXT), text);
	dosfile f;
	ASSERT_EQ(dopen(&f, name.c_str(), DTEXT), 0);
	std::string bybyte;
	int c;
	while ((c = dgetc(&f)) != DEOF)
		bybyte += (char)c;
	dclose(&f);
	EXPECT_EQ(bybyte, text);
}

TEST(DosFile, GetlineKeepsAtMostNMinusOneBytes)
{
	tmpdir d;
	std::string name = d.at("FILE");
	putfile(name, std::string(79, 'p') + "\r\nrest");
	dosfile f;
	char line[80];
	ASSERT_EQ(dopen(&f, name.c_str(), DTEXT), 0);
	EXPECT_EQ(dgetline(&f, line, 80), 79);
	EXPECT_EQ(dgetc(&f), '\n');	// the line feed stays for the next reader
	EXPECT_EQ(dgetline(&f, line, 80), 4);
	EXPECT_STREQ(line, "rest");
	EXPECT_EQ(dgetline(&f, line, 80), 0);
	dclose(&f);
}

TEST(DosFile, SaveWritesCrLfAndNothingElse)
{
	tmpdir d;
	std::string name = d.at("FILE");
	char why[200];
	std::string text = "a\nb\n\nc";
	ASSERT_EQ(dsave(name.c_str(), 0, (const unsigned char *)text.data(), text.size(), 0, why, sizeof why), 0);
	EXPECT_EQ(slurp(name), "a\r\nb\r\n\r\nc");
	std::string big(3 * DBUFSIZE, '\n');
	ASSERT_EQ(dsave(name.c_str(), 0, (const unsigned char *)big.data(), big.size(), 0, why, sizeof why), 0);
	EXPECT_EQ(slurp(name).size(), 2 * big.size());
	// Lines of every length from none to longer than the buffer, so that
	// line ends fall on every place of a buffer and across its end.
	std::string mixed, want;
	for (int i = 0; mixed.size() < 5 * DBUFSIZE; i++) {
		std::string line(i % 11 == 10 ? DBUFSIZE + i : i * 37 % 300, (char)('a' + i % 26));
		mixed += line + "\n";
		want += line + "\r\n";
	}
	mixed += "end";
	want += "end";
	ASSERT_EQ(dsave(name.c_str(), 0, (const unsigned char *)mixed.data(), mixed.size(), 0, why, sizeof why), 0);
	EXPECT_EQ(slurp(name), want);
}

TEST(DosFile, SaveKeepsPermissionsAndFollowsLinks)
{
	tmpdir d;
	const char *dir = d.path;
	ASSERT_TRUE(dir[0]);
	std::string doc = std::string(dir) + "/DOC.TXT", link = std::string(dir) + "/LINK";
	putfile(doc, "old");
	chmod(doc.c_str(), 0640);
	ASSERT_EQ(symlink("DOC.TXT", link.c_str()), 0);
	char why[200];
	ASSERT_EQ(dsave(link.c_str(), 0, (const unsigned char *)"new\n", 4, 0, why, sizeof why), 0);
	struct stat st;
	ASSERT_EQ(lstat(link.c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	ASSERT_EQ(stat(doc.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u);
	EXPECT_EQ(slurp(doc), "new\r\n");
	// nothing left over beside the document
	std::string cmd = std::string("ls -A ") + dir + " | wc -l";
	FILE *p = popen(cmd.c_str(), "r");
	int n = 0;
	EXPECT_EQ(fscanf(p, "%d", &n), 1);
	pclose(p);
	EXPECT_EQ(n, 2);
}

TEST(DosFile, FailedSaveLeavesOldFileAndSaysWhy)
{
	tmpdir d;
	const char *dir = d.path;
	ASSERT_TRUE(dir[0]);
	std::string doc = std::string(dir) + "/DOC.TXT";
	putfile(doc, "old");
	char why[200] = "";
	// a directory of the document's name cannot be replaced
	std::string sub = std::string(dir) + "/SUB";
	mkdir(sub.c_str(), 0755);
	EXPECT_EQ(dsave(sub.c_str(), 0, (const unsigned char *)"x", 1, 0, why, sizeof why), -1);
	EXPECT_NE(strstr(why, "SUB"), nullptr) << why;
	// onto a device that refuses the bytes
	EXPECT_EQ(dsave("/dev/full", 0, (const unsigned char *)"x\n", 2, 0, why, sizeof why), -1);
	EXPECT_NE(strstr(why, "/dev/full"), nullptr) << why;
	// into a directory without write rights (root ignores them)
	if (geteuid() != 0) {
		chmod(dir, 0555);
		EXPECT_EQ(dsave(doc.c_str(), 0, (const unsigned char *)"new", 3, 0, why, sizeof why), -1);
		chmod(dir, 0755);
	}
	EXPECT_EQ(slurp(doc), "old");
}

int entries(const char *dir)
{
	DIR *d = opendir(dir);
	int n = 0;
	while (struct dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			n++;
	closedir(d);
	return n;
}

// Writes half of what it is asked, then fails as a full disk would.
int halfthenfull(int fd, void *)
{
	if (writeall(fd, "new con", 7) < 0)
		return -1;
	errno = ENOSPC;
	return -1;
}

TEST(DosFile, ReplaceThatFailsLeavesTheOldFileAlone)
{
	tmpdir d;
	std::string doc = d.at("DOC.TXT");
	putfile(doc, "old");
	errno = 0;
	EXPECT_EQ(replacefile(doc.c_str(), 0, halfthenfull, nullptr), -1);
	EXPECT_EQ(errno, ENOSPC);
	EXPECT_EQ(slurp(doc), "old");
	EXPECT_EQ(entries(d.path), 1) << "a partly written file was left beside the old one";
	// with a second name the file is written in place: the old bytes are
	// put back from the copy, and the copy goes
	std::string other = d.at("OTHER");
	ASSERT_EQ(link(doc.c_str(), other.c_str()), 0);
	errno = 0;
	EXPECT_EQ(replacefile(doc.c_str(), 0, halfthenfull, nullptr), -1);
	EXPECT_EQ(errno, ENOSPC);
	EXPECT_EQ(slurp(doc), "old");
	EXPECT_EQ(slurp(other), "old");
	EXPECT_EQ(entries(d.path), 2) << "the copy of the old text was left beside it";
}

// A rescue file takes only a name nobody had: with all of NAME.rescue to
// NAME.rescue99 taken (or links to elsewhere planted under them, which are
// not followed), it goes into a new folder of the user's own.
TEST(DosFile, RescueTakesOnlyANewName)
{
	tmpdir d;
	const char *dirs[] = {d.path, nullptr};
	char where[4096];
	ASSERT_EQ(drescue(dirs, "R", (const unsigned char *)"a\nb", 3, DWRITE, where, sizeof where), 0);
	EXPECT_EQ(std::string(where), d.at("R.rescue"));
	EXPECT_EQ(slurp(where), "a\r\nb");
	struct stat st;
	ASSERT_EQ(stat(where, &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	std::string target = d.at("target");
	putfile(target, "theirs");
	for (int k = 1; k < 100; k++) {
		std::string name = d.at("R.rescue" + std::to_string(k));
		if (k % 2)
			putfile(name, "taken");
		else
			ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
	}
	ASSERT_EQ(drescue(dirs, "R", (const unsigned char *)"x", 1, DBIN, where, sizeof where), 0);
	std::string w = where;
	EXPECT_EQ(w.compare(0, strlen(d.path) + 1, std::string(d.path) + "/"), 0) << w;
	EXPECT_EQ(w.substr(w.size() - 9), "/R.rescue") << w;
	EXPECT_EQ(slurp(where), "x");
	std::string folder = w.substr(0, w.size() - 9);
	ASSERT_EQ(stat(folder.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_mode & 0777, 0700u);
	EXPECT_EQ(slurp(target), "theirs");
	EXPECT_EQ(slurp(d.at("R.rescue")), "a\r\nb");
}

}	// namespace
