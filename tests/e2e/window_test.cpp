// The editor in its real window under a virtual X server, used as a user
// uses it: xdotool types and clicks, and every step is awaited until the
// window shows what the editor's own screenshot shows after the same steps
// run from an event script.  Then Save is clicked and the file is read.
#include "tests/commands/run.h"
#include "tests/xvfb.h"

#include <locale.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef XWIN
#define XWIN "xwin"
#define NOXWIN
#endif

namespace {

double now()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec / 1e9;
}

// The screenshot of the editor after some steps, with its palette.
struct expected {
	pngshot px;
};

// Window pixels that differ from the shot at zoom z, the picture centred
// in the window and black around it; the first of them described.  Rows of
// the editor's picture from below on are not looked at (another window,
// such as an input method's candidates, may lie over them).
long differences(const capture &c, const expected &e, int z, std::string *first, int below = 1 << 20)
{
	int ox = (c.w - e.px.w * z) / 2, oy = (c.h - e.px.h * z) / 2;
	if (ox < 0 || oy < 0) {
		*first = "the window is " + std::to_string(c.w) + "x" + std::to_string(c.h);
		return (long)c.w * c.h;
	}
	static const png_color black = {0, 0, 0};
	long n = 0;
	for (int y = 0; y < c.h; y++)
		for (int x = 0; x < c.w; x++) {
			int ex = x - ox, ey = y - oy;
			if (ey >= below * z)
				continue;
			bool in = ex >= 0 && ex < e.px.w * z && ey >= 0 && ey < e.px.h * z;
			int ix = in ? e.px.at(ex / z, ey / z) : -1;
			const png_color &want = in && ix >= 0 && ix < (int)e.px.plte.size() ? e.px.plte[ix] : black;
			const unsigned char *got = c.at(x, y);
			if (got[0] == want.red && got[1] == want.green && got[2] == want.blue)
				continue;
			if (n++ == 0) {
				char d[200];
				snprintf(d, sizeof d, "window pixel (%d, %d), editor pixel (%d, %d): "
					"%02x%02x%02x, not %02x%02x%02x", x, y, ex / z, ey / z,
					got[0], got[1], got[2], want.red, want.green, want.blue);
				*first = d;
			}
		}
	return n;
}

// What the window shows at zoom z as the editor's colour numbers, by the
// shot's palette (-1 for a colour not in it), for the checks of run.h.
pngshot colours(const capture &c, const expected &e, int z)
{
	pngshot s;
	s.w = e.px.w;
	s.h = e.px.h;
	s.plte = e.px.plte;
	s.px.assign((size_t)s.w * s.h, 0xFF);
	int ox = (c.w - s.w * z) / 2, oy = (c.h - s.h * z) / 2;
	if (ox < 0 || oy < 0)
		return s;
	for (int y = 0; y < s.h; y++)
		for (int x = 0; x < s.w; x++) {
			const unsigned char *got = c.at(ox + z * x, oy + z * y);
			for (size_t i = 0; i < s.plte.size(); i++)
				if (got[0] == s.plte[i].red && got[1] == s.plte[i].green && got[2] == s.plte[i].blue) {
					s.px[(size_t)y * s.w + x] = (unsigned char)i;
					break;
				}
		}
	return s;
}

// Whether glyph g of the fixture font is shown with its top-left at editor
// pixel (x, y), in C_TEXT on C_BACK.
bool glyphshown(const capture &c, const expected &e, int z, int x, int y, long g)
{
	int ox = (c.w - e.px.w * z) / 2, oy = (c.h - e.px.h * z) / 2;
	for (int r = 0; r < CELLH * z; r++)
		for (int k = 0; k < GLYPHW * z; k++) {
			int ink = fontbyte(g, 2 * (r / z) + k / z / 8) & 0x80 >> (k / z % 8);
			const png_color &want = e.px.plte[ink ? C_TEXT : C_BACK];
			const unsigned char *got = c.at(ox + z * x + k, oy + z * y + r);
			if (got[0] != want.red || got[1] != want.green || got[2] != want.blue)
				return false;
		}
	return true;
}

// One thing a user does, and the same as event-script steps.
struct act {
	const char *what;
	std::string keys;	// xdotool's arguments; empty for a click
	int x, y;		// a left click at this editor pixel
	std::string script;
};

act keys(const char *what, const std::string &xdo, const std::string &script)
{
	return {what, xdo, 0, 0, script};
}

act clickat(const char *what, int x, int y)
{
	return {what, "", x, y, click(x, y)};
}

class Window : public ::testing::Test {
protected:
	Editor ed;
	pid_t xpid = -1, epid = -1;
	int estatus = -1;
	int errfd = -1;		// the editor's standard error when set; else editor.log
	std::string disp;	// ":N"
	std::string win;	// the editor's window, as xdotool names it
	capture last;		// what the window showed at the last look
	int below = 1 << 20;	// editor rows from here down are not compared
	std::vector<pid_t> helpers;	// programs started for the test (a window manager)

	void SetUp() override
	{
#ifdef NOXWIN
		GTEST_SKIP() << "built without the X11 headers (libx11-dev), so the window cannot be read";
#else
		if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs xvfb and xdotool)";
#endif
	}

	void TearDown() override
	{
		stopeditor();
		stophelpers();
		stopx();
	}

	// A program the test needs beside the display, in env's settings on
	// top of the test's own; gone with the test.
	pid_t starthelper(const std::vector<std::string> &argv, const std::vector<std::string> &env = {})
	{
		pid_t pid = fork();
		if (pid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			int in = open("/dev/null", O_RDONLY);
			int out = open((ed.dir + "/helpers.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
			dup2(in, 0);
			dup2(out, 1);
			dup2(out, 2);
			setenv("DISPLAY", disp.c_str(), 1);
			setenv("HOME", ed.dir.c_str(), 1);
			for (const std::string &e : env)
				putenv(strdup(e.c_str()));
			std::vector<char *> args;
			for (const std::string &a : argv)
				args.push_back(strdup(a.c_str()));
			args.push_back(nullptr);
			execvp(args[0], args.data());
			_exit(127);
		}
		if (pid > 0)
			helpers.push_back(pid);
		return pid;
	}

	void stophelpers()
	{
		for (pid_t p : helpers) {
			kill(p, SIGTERM);
			int st;
			for (int i = 0; i < 300 && waitpid(p, &st, WNOHANG) == 0; i++)
				usleep(10000);
			if (kill(p, SIGKILL) == 0)
				waitpid(p, &st, 0);
		}
		helpers.clear();
	}

	// The display, with one screen of the size given (WxHxDEPTH).
	void startx(const char *screen)
	{
		std::string why;
		ASSERT_TRUE(startxvfb(screen, ed.dir + "/xvfb.log", &xpid, &disp, &why)) << why;
	}

	void stopx() { stopxvfb(&xpid); }

	// The editor on DOC.TXT in a window on the display, as a user starts
	// it, in an environment of the test's own: the display, HOME and TMPDIR
	// in the test's folder, a printer file there, and on PATH only the
	// folder bin there (the test's own dialog programs, or none); env holds
	// NAME=VALUE settings on top.  Nothing else of the environment the test
	// runs in reaches it.
	void starteditor(const std::vector<std::string> &env = {})
	{
		std::vector<std::string> own = {"PATH=" + ed.dir + "/bin", "HOME=" + ed.dir, "TMPDIR=" + ed.dir,
			"DISPLAY=" + disp, "WENJU_PRINTER=" + ed.prnpath, "FONTCONFIG_FILE=" + fontsconf(ed.dir),
			// The display's libraries keep what they allocate until the
			// process ends; that is not the editor's to free.
			"ASAN_OPTIONS=detect_leaks=0"};
		if (getenv("UBSAN_OPTIONS"))
			own.push_back(std::string("UBSAN_OPTIONS=") + getenv("UBSAN_OPTIONS"));
		for (const std::string &e : env) {
			size_t eq = e.find('=');
			auto same = std::find_if(own.begin(), own.end(),
				[&](const std::string &o) { return o.compare(0, eq + 1, e, 0, eq + 1) == 0; });
			if (same != own.end())
				*same = e;
			else
				own.push_back(e);
		}
		std::vector<char *> envp;
		for (std::string &e : own)
			envp.push_back(&e[0]);
		envp.push_back(nullptr);
		epid = fork();
		ASSERT_GE(epid, 0);
		if (epid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (chdir(ed.dir.c_str()) != 0)
				_exit(120);
			int in = open("/dev/null", O_RDONLY);
			int err = open((ed.dir + "/editor.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
			dup2(in, 0);
			dup2(err, 1);
			dup2(errfd >= 0 ? errfd : err, 2);
			char *argv[] = {(char *)EDITOR_BIN, (char *)"DOC.TXT", nullptr};
			execve(EDITOR_BIN, argv, envp.data());
			_exit(122);
		}
	}

	// Whether the editor ended within the time; its status in estatus.
	bool waitexit(int seconds)
	{
		int st;
		for (double end = now() + seconds; now() < end;) {
			if (waitpid(epid, &st, WNOHANG) == epid) {
				epid = -1;
				estatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
				return true;
			}
			usleep(10000);
		}
		return false;
	}

	void stopeditor()
	{
		if (epid <= 0)
			return;
		kill(epid, SIGKILL);
		int st;
		waitpid(epid, &st, 0);
		epid = -1;
	}

	std::string editorlog()
	{
		std::string s;
		readfile(ed.dir + "/editor.log", &s);
		return s;
	}

	// A command run against the display, within a minute; its standard
	// output, or false when it failed.
	bool xrun(const std::string &cmd, std::string *out = 0)
	{
		std::string full = "cd '" + ed.dir + "' && DISPLAY=" + disp +
			" LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 timeout 60 " + cmd + " 2>>x.log";
		int st;
		std::string s = outof(full, &st);
		if (out)
			*out = s;
		return st == 0;
	}

	std::string xlog()
	{
		std::string s;
		readfile(ed.dir + "/x.log", &s);
		return s;
	}

	// The editor's window, found by its title, and given the keyboard.
	void findwindow(const std::string &title = "^DOC[.]TXT - editor$")
	{
		std::string out;
		if (!xrun("xdotool search --sync --onlyvisible --name '" + title + "'", &out)) {
			std::string tree;
			xrun("xwininfo -root -tree", &tree);
			FAIL() << "no window of the editor: " << xlog() << editorlog() << "\nwindows:\n" << tree
				<< "helpers: " << slurp(ed.dir + "/helpers.log") << "\neditor: "
				<< slurp("/proc/" + std::to_string(epid) + "/stat") << " in "
				<< slurp("/proc/" + std::to_string(epid) + "/wchan");
		}
		win = out.substr(0, out.find('\n'));
		ASSERT_TRUE(xrun("xdotool windowfocus --sync " + win)) << xlog();
	}

	// A top-level window of the title, found by its name as the desktop shows
	// it (xdotool cannot match a title set only in UTF-8, as a message box's
	// is); its number, or "" when there is none within the time.
	std::string findtitled(const std::string &title, int seconds)
	{
		for (double end = now() + seconds; now() < end; usleep(50000)) {
			std::string tree, line;
			xrun("xwininfo -root -children", &tree);
			std::istringstream lines(tree);
			while (std::getline(lines, line))
				if (line.find(" \"" + title + "\": ") != std::string::npos) {
					size_t at = line.find("0x");
					return line.substr(at, line.find(' ', at) - at);
				}
		}
		return "";
	}

	// The title of the editor's message boxes in the language of locale.
	static std::string boxtitle(const std::string &locale) { return locale.compare(0, 2, "zh") == 0 ? "文句" : "editor"; }

	bool look()
	{
		return xrun(XWIN " grab " + win + " cap.ppm") && loadppm(ed.dir + "/cap.ppm", &last);
	}

	// Waits until the window shows the shot at zoom z; false when it does
	// not within the time (the difference then in *why).
	bool shows(const expected &e, int z, int seconds, std::string *why)
	{
		for (double end = now() + seconds; now() < end;) {
			if (look() && differences(last, e, z, why, below) == 0)
				return true;
			usleep(50000);
		}
		if (!look())
			*why = "the window cannot be read: " + xlog();
		else
			*why = std::to_string(differences(last, e, z, why, below)) + " pixels differ, first " + *why;
		return false;
	}

	// The shots of the editor run headless on the same document through
	// the same steps: the first before any, then one after each; Save
	// ends the script.  The document it saved is given back too.
	std::vector<expected> headless(const std::vector<act> &acts, std::string *saved)
	{
		steps s;
		s.snap();
		for (const act &a : acts) {
			s << a.script;
			s.snap();
		}
		s << menu(M_SAVE);
		std::string before;
		readfile(ed.docpath, &before);
		edrun r = ed.run(s.s);
		EXPECT_EQ(r.status, 0) << r.err;
		*saved = r.doc;
		ed.doc(before);
		std::vector<expected> out;
		for (int i = 0; i < s.shots; i++) {
			expected e;
			if (i < (int)r.shots.size())
				e.px = r.shots[i];
			if (e.px.plte.empty())
				ADD_FAILURE() << "no palette in shot " << i;
			out.push_back(e);
		}
		return out;
	}

	// Does what the act says in the window of zoom z.
	bool perform(const act &a, int z)
	{
		if (!a.keys.empty())
			return xrun("xdotool " + a.keys);
		int ox = (last.w - 640 * z) / 2, oy = (last.h - 480 * z) / 2;
		return xrun("xdotool mousemove --window " + win + " " + std::to_string(ox + z * a.x + z / 2) +
			" " + std::to_string(oy + z * a.y + z / 2) + " click 1");
	}

	// Clicks the "Save" label at zoom z and reads back what the editor saved
	// once it has ended with status 0.
	void saveand(int z, std::string *got)
	{
		ASSERT_TRUE(perform(clickat("Save", 32, 20), z)) << xlog();
		ASSERT_TRUE(waitexit(60)) << "the editor did not end on Save";
		EXPECT_EQ(estatus, 0) << editorlog();
		ASSERT_TRUE(readfile(ed.docpath, got));
	}

	// Does the act and waits for the picture after it.  xdotool types a
	// character that the keymap lacks through a key it maps for a moment,
	// and a window that reads the key after the map was changed back sees
	// nothing: such an act is done again while the window still shows
	// the picture before it.
	void step(const act &a, const expected &before, const expected &after, int z, bool again)
	{
		std::string why;
		for (int tries = again ? 6 : 1; tries > 0; tries--) {
			ASSERT_TRUE(perform(a, z)) << a.what << ": " << xlog();
			if (shows(after, z, again ? 10 : 60, &why))
				return;
			std::string still;
			if (!again || differences(last, before, z, &still, below) != 0)
				break;
		}
		FAIL() << "after " << a.what << ": " << why << editorlog();
	}

	// Waits until the editor's window has this title.
	bool titled(const std::string &title, int seconds)
	{
		std::string name;
		for (double end = now() + seconds; now() < end; usleep(50000))
			if (xrun("xdotool getwindowname " + win, &name) && name == title + "\n")
				return true;
		ADD_FAILURE() << "the title is \"" << name << "\", not \"" << title << "\"";
		return false;
	}

	// Waits until the status line shows the text, as the shot's palette
	// colours it, at zoom z.
	bool statusshows(const expected &e, int z, const char *text, int seconds)
	{
		for (double end = now() + seconds; now() < end; usleep(50000))
			if (look() && statusis(colours(last, e, z), text))
				return true;
		ADD_FAILURE() << "the status line does not show \"" << text << "\"";
		return false;
	}

	// A window manager that pings its windows (_NET_WM_PING), once it
	// manages the screen.
	void startwm()
	{
		// openbox names itself on the root window before it has read its
		// fonts and theme, and a window mapped meanwhile may never be
		// managed (and so never shown); the start-up command runs once it
		// manages windows.
		std::string ready = ed.dir + "/wm.ready";
		unlink(ready.c_str());
		ASSERT_GT(starthelper({"openbox", "--sm-disable", "--startup", "touch '" + ready + "'"}), 0);
		struct stat st;
		for (double end = now() + 120; now() < end; usleep(50000))
			if (stat(ready.c_str(), &st) == 0)
				return;
		FAIL() << "openbox does not start: " << slurp(ed.dir + "/helpers.log");
	}
};

// A UTF-8 document with characters GB 2312 lacks, in the window: each is
// drawn with the desktop's font for it (Debian's Unifont here, through
// fontconfig), one typed from the desktop's clipboard too, and Save gives
// them back as they came.
TEST_F(Window, CharactersBeyondGbFromTheDesktopsFontsAndBack)
{
	if (system("command -v xclip >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
	const int z = 1;
	const std::string men = "\xE5\x80\x91", rong = "\xE9\x95\x95";	// 們 镕
	ed.doc("a" + men + "\n");
	std::vector<act> acts = {keys("Ctrl+V", "key ctrl+v", "paste " + rong + "\n" + key(22))};
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	ASSERT_EQ(saved, rong + "a" + men + "\n") << "the steps run headless";
	std::string glyph = unifontglyph(0x5011);
	ASSERT_EQ(glyph.size(), 32u);
	for (int r = 0; r < CELLH; r++)
		for (int k = 0; k < GLYPHW; k++)
			ASSERT_EQ(want[1].px.at(3 * CELLW + k, TEXTTOP + r),
				(unsigned char)glyph[2 * r + k / 8] & 0x80 >> (k % 8) ? C_TEXT : C_BACK)
				<< "們 is not Unifont's at row " << r << ", column " << k;

	ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor());
	ASSERT_NO_FATAL_FAILURE(findwindow("^DOC[.]TXT \\[UTF-8\\] - editor$"));
	std::string why;
	ASSERT_TRUE(shows(want[0], z, 60, &why)) << "the first picture: " << why << editorlog();
	putfile(ed.dir + "/clip.txt", rong);
	std::string out;
	ASSERT_TRUE(xrun("xclip -selection clipboard -i clip.txt >/dev/null") &&
		xrun("xclip -selection clipboard -o", &out) && out == rong) << xlog();
	ASSERT_NO_FATAL_FAILURE(step(acts[0], want[0], want[1], z, false));
	std::string got;
	ASSERT_NO_FATAL_FAILURE(saveand(z, &got));
	EXPECT_EQ(got, rong + "a" + men + "\n");
}

// Keys, a picker glyph, the next picker page, a click in the text, and
// Save, each step seen in the window exactly as the editor draws it.
TEST_F(Window, TypingPickingClickingAndSaveAsInTheEditorsOwnPicture)
{
	const int z = 2;
	ed.doc("ab");
	std::vector<act> acts = {
		keys("a key", "type x", key('x')),
		keys("Shift and letters", "type Hi", text("Hi")),
		keys("Enter", "key Return", key(13)),
		clickat("a picker glyph", SLOTW * 3 + SLOTW / 2, PICKERY + CELLH / 2),
		clickat("Cnext", MENUW * 8 + MENUW / 4, MENUY2 + 3),
		clickat("a glyph of the next page", SLOTW * 5 + SLOTW / 2, PICKERY + CELLH / 2),
		clickat("a place in the text", CELLW + CELLW / 2, TEXTTOP + 6),
		keys("a key after the click", "type z", key('z')),
	};
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	const std::string doc = "xzHi\r\n" + gbof(3) + gbof(32 + 5) + "ab";
	ASSERT_EQ(saved, doc) << "the steps run headless";

	ASSERT_NO_FATAL_FAILURE(startx("1600x1200x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor({"WENJU_SCALE=2"}));
	ASSERT_NO_FATAL_FAILURE(findwindow());
	std::string name;
	ASSERT_TRUE(xrun("xdotool getwindowname " + win, &name));
	EXPECT_EQ(name, "DOC.TXT - editor\n");

	std::string why;
	ASSERT_TRUE(shows(want[0], z, 60, &why)) << "the first picture: " << why << editorlog();
	EXPECT_EQ(last.w, 640 * z);
	EXPECT_EQ(last.h, 480 * z);
	for (size_t i = 0; i < acts.size(); i++)
		ASSERT_NO_FATAL_FAILURE(step(acts[i], want[i], want[i + 1], z, false));

	std::string got;
	ASSERT_NO_FATAL_FAILURE(saveand(z, &got));
	EXPECT_EQ(got, doc);
}

// The window is given only what changed since it was last shown: after
// changes of a cell, of the underline alone and of the picker row, and
// after the window is made larger (the picture centred, black around it)
// and a key typed there, every pixel of the window is still the editor's
// own picture, at zoom 1 and at zoom 2.
TEST_F(Window, EveryPixelAsTheEditorsPictureAfterEachChangeAtZoomOneAndTwo)
{
	ed.doc("ab");
	std::vector<act> acts = {
		keys("a key", "type x", key('x')),
		keys("Right, the underline alone", "key Right", ext(77)),
		clickat("Cnext", MENUW * 8 + MENUW / 4, MENUY2 + 3),
		keys("the window made larger", "", ""),
		keys("a key in the larger window", "type y", key('y')),
	};
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	ASSERT_EQ(saved, "xayb") << "the steps run headless";
	for (int z : {1, 2}) {
		SCOPED_TRACE("zoom " + std::to_string(z));
		ed.doc("ab");
		ASSERT_NO_FATAL_FAILURE(startx("1600x1200x24"));
		ASSERT_NO_FATAL_FAILURE(starteditor({"WENJU_SCALE=" + std::to_string(z)}));
		ASSERT_NO_FATAL_FAILURE(findwindow());
		// Odd borders, so that the picture's place is rounded.
		acts[3].keys = "windowsize --sync " + win + " " + std::to_string(640 * z + 101) + " " +
			std::to_string(480 * z + 37);
		std::string why;
		ASSERT_TRUE(shows(want[0], z, 60, &why)) << "the first picture: " << why << editorlog();
		for (size_t i = 0; i < acts.size(); i++)
			ASSERT_NO_FATAL_FAILURE(step(acts[i], want[i], want[i + 1], z, false));
		EXPECT_EQ(last.w, 640 * z + 101);
		EXPECT_EQ(last.h, 480 * z + 37);
		std::string got;
		ASSERT_NO_FATAL_FAILURE(saveand(z, &got));
		EXPECT_EQ(got, "xayb");
		stopx();
	}
}

// Text from an input method, 中 and 文, goes in as the picker's picks:
// their GB 2312 bytes in the document and their glyphs in the text.
TEST_F(Window, InputMethodText)
{
	const int z = 2;
	ed.doc("ab");
	std::vector<act> acts = {
		keys("a key", "type x", key('x')),
		keys("\u4e2d", "type --delay 200 \u4e2d", "ime \u4e2d\n"),
		keys("\u6587", "type --delay 200 \u6587", "ime \u6587\n"),
	};
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	const std::string doc = "x\xD6\xD0\xCE\xC4" "ab";
	ASSERT_EQ(saved, doc) << "the steps run headless";

	ASSERT_NO_FATAL_FAILURE(startx("1600x1200x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor({"WENJU_SCALE=2"}));
	ASSERT_NO_FATAL_FAILURE(findwindow());
	std::string why;
	ASSERT_TRUE(shows(want[0], z, 60, &why)) << "the first picture: " << why << editorlog();
	for (size_t i = 0; i < acts.size(); i++)
		ASSERT_NO_FATAL_FAILURE(step(acts[i], want[i], want[i + 1], z, i > 0));
	// Cells 2 and 3, 4 and 5 of the first row; D6 D0 and CE C4 are glyphs
	// 94 * 45 + 47 and 94 * 37 + 35.
	EXPECT_TRUE(glyphshown(last, want.back(), z, CELLW, TEXTTOP, 4277));
	EXPECT_TRUE(glyphshown(last, want.back(), z, 3 * CELLW, TEXTTOP, 3513));

	std::string got;
	ASSERT_NO_FATAL_FAILURE(saveand(z, &got));
	EXPECT_EQ(got, doc);
}

// The desktop's clipboard, as xclip fills and reads it: Ctrl+V and
// Shift+Insert type what it holds (the euro sign left out, as the sign
// says), the editor's clipboard goes there as UTF-8 after each Copy, and a
// pasted text's line ends, CR LF or LF, are Enter.
TEST_F(Window, DesktopClipboard)
{
	if (system("command -v xclip >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
	const int z = 1;
	const std::string zhong = "\xE4\xB8\xAD", shu = "\xE3\x80\x8A";
	const std::string clip = "x" + zhong + shu + "\xEF\xBC\xA1\xE2\x82\xACy";
	ed.doc("ab");
	std::vector<act> acts = {
		keys("Ctrl+V", "key ctrl+v", "paste " + clip + "\n" + key(22)),
		keys("Shift+Insert", "key shift+Insert", key(22)),
		clickat("Home", 64 * 8 + 16, 19),
		clickat("Copy", 64 * 3 + 16, 27),
		clickat("Copy", 64 * 3 + 16, 27),
		clickat("Copy", 64 * 3 + 16, 27),
	};
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	const std::string typed = "x\xD6\xD0\xA1\xB6\xA3\xC1y";
	ASSERT_EQ(saved, typed + typed + "ab") << "the steps run headless";
	ASSERT_TRUE(statusis(want[1].px, "Paste left out 1 character"));

	ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor());
	ASSERT_NO_FATAL_FAILURE(findwindow());
	std::string why;
	ASSERT_TRUE(shows(want[0], z, 60, &why)) << "the first picture: " << why << editorlog();

	// xclip owns the clipboard once it reads back what it was given.
	auto holds = [&](const std::string &text) {
		putfile(ed.dir + "/clip.txt", text);
		std::string out;
		return xrun("xclip -selection clipboard -i clip.txt >/dev/null") &&
			xrun("xclip -selection clipboard -o", &out) && out == text;
	};
	ASSERT_TRUE(holds(clip)) << xlog();
	for (size_t i = 0; i < acts.size(); i++)
		ASSERT_NO_FATAL_FAILURE(step(acts[i], want[i], want[i + 1], z, false));
	std::string out;
	for (double end = now() + 10; now() < end && out != "x" + zhong + shu; usleep(50000))
		xrun("xclip -selection clipboard -o", &out);
	EXPECT_EQ(out, "x" + zhong + shu) << xlog();

	ASSERT_TRUE(holds("1\r\n2\n3")) << xlog();
	ASSERT_TRUE(xrun("xdotool key ctrl+v")) << xlog();
	std::string got;
	ASSERT_NO_FATAL_FAILURE(saveand(z, &got));
	EXPECT_EQ(got, "x\xD6\xD0\xA1\xB6" "1\r\n2\r\n3\xA3\xC1y" + typed + "ab");
}

// With no zoom asked for, the window takes the largest whole zoom that
// fits the screen with room for a title bar; closing it ends the editor as
// Escape does, the document left as it was.
TEST_F(Window, FirstSizeFitsTheScreenAndClosingIsEscape)
{
	static const struct {
		const char *screen;
		int zoom;
	} screens[] = {{"800x600x24", 1}, {"1920x1080x24", 2}, {"3840x2160x24", 4}};
	ed.doc("ab");
	std::string saved;
	std::vector<expected> want = headless({}, &saved);
	for (const auto &s : screens) {
		SCOPED_TRACE(s.screen);
		ASSERT_NO_FATAL_FAILURE(startx(s.screen));
		ASSERT_NO_FATAL_FAILURE(starteditor());
		ASSERT_NO_FATAL_FAILURE(findwindow());
		std::string why;
		EXPECT_TRUE(shows(want[0], s.zoom, 60, &why)) << why << editorlog();
		EXPECT_EQ(last.w, 640 * s.zoom);
		EXPECT_EQ(last.h, 480 * s.zoom);
		ASSERT_TRUE(xrun(XWIN " close " + win)) << xlog();
		ASSERT_TRUE(waitexit(60)) << "the editor did not end when its window was closed";
		EXPECT_EQ(estatus, 0) << editorlog();
		std::string got;
		ASSERT_TRUE(readfile(ed.docpath, &got));
		EXPECT_EQ(got, "ab");
		stopx();
	}
}

// A zoom asked for that the screen cannot hold is cut to the largest that
// fits, and standard error says so.
TEST_F(Window, AZoomTooLargeIsCutToTheScreen)
{
	ed.doc("ab");
	std::string saved;
	std::vector<expected> want = headless({}, &saved);
	ASSERT_NO_FATAL_FAILURE(startx("1366x768x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor({"WENJU_SCALE=16"}));
	ASSERT_NO_FATAL_FAILURE(findwindow());
	std::string why;
	EXPECT_TRUE(shows(want[0], 1, 60, &why)) << why << editorlog();
	EXPECT_EQ(last.w, 640);
	EXPECT_EQ(last.h, 480);
	EXPECT_NE(editorlog().find("WENJU_SCALE=16: a window of 10240x7680 does not fit the screen's 1366x768; zoom 1\n"),
		std::string::npos) << editorlog();
}

// Ended from outside mid-session, by the loss of the display (the X
// server killed), by its window destroyed (not asked to close) or by a
// signal: the editor ends as before, the typed text in the rescue file and
// stderr saying where, the document as it was.
TEST_F(Window, EndedFromOutsideKeepsTheText)
{
	struct {
		const char *what;
		int sig;	// sent to the editor; 0: the X server is killed, -1: the window destroyed
		int status;
		const char *cause;
	} cases[] = {
		{"the X server killed", 0, 1, "the display was lost"},
		{"the window destroyed", -1, 1, "the window was destroyed"},
		{"SIGTERM", SIGTERM, 128 + SIGTERM, "ended by SIGTERM"},
		{"SIGHUP", SIGHUP, 128 + SIGHUP, "ended by SIGHUP"},
	};
	ed.doc("ab");
	std::vector<act> acts = {keys("typing", "type hello", text("hello"))};
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		unlink((ed.dir + "/DOC.TXT.rescue").c_str());
		ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
		ASSERT_NO_FATAL_FAILURE(starteditor());
		ASSERT_NO_FATAL_FAILURE(findwindow());
		std::string why;
		ASSERT_TRUE(shows(want[0], 1, 60, &why)) << "the first picture: " << why << editorlog();
		ASSERT_NO_FATAL_FAILURE(step(acts[0], want[0], want[1], 1, false));
		if (c.sig > 0)
			kill(epid, c.sig);
		else if (c.sig < 0)
			ASSERT_TRUE(xrun("xdotool windowclose " + win)) << xlog();
		else {
			kill(xpid, SIGKILL);
			int st;
			waitpid(xpid, &st, 0);
			xpid = -1;
		}
		ASSERT_TRUE(waitexit(60)) << "the editor did not end";
		EXPECT_EQ(estatus, c.status) << editorlog();
		std::string rescue = ed.dir + "/DOC.TXT.rescue", got;
		EXPECT_TRUE(readfile(rescue, &got) && got == "helloab") << "the rescue holds \"" << got << "\"";
		EXPECT_NE(editorlog().find(std::string("DOC.TXT: ") + c.cause + "; the edited text was written to " + rescue + "\n"),
			std::string::npos) << editorlog();
		ASSERT_TRUE(readfile(ed.docpath, &got));
		EXPECT_EQ(got, "ab");
		stopx();
	}
}

// A failure that ends the editor started from a desktop's menu (standard
// error not a terminal) is shown in a message box too, and the editor
// ends once it is dismissed; from a terminal it is only written there.
TEST_F(Window, AFailureThatEndsTheEditorIsShownInAMessageBox)
{
	struct {
		const char *what;
		bool terminal;
		const char *said;
		const char *lang = "C";
	} cases[] = {
		{"a missing font", false, "WENJU.INI or nofont.bin not found\r\nnofont.bin in DIR: No such file or directory\r\n"},
		{"an unreadable document", false, "DOC.TXT: "},
		{"a missing font, from a terminal", true, "WENJU.INI or nofont.bin not found\r"},	// the terminal adds a CR
		// Told in the desktop's language, in the box as on standard error.
		{"a missing font, on a Chinese desktop", false,
			"找不到 WENJU.INI 或 nofont.bin\r\nDIR 中的 nofont.bin：没有那个文件或目录\r\n", "zh_CN.UTF-8"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		locale_t l = newlocale(LC_ALL_MASK, c.lang, (locale_t)0);
		if (!l) {
			std::cout << "skipped: " << c.what << ": no " << c.lang << " locale here (Debian's locales-all has it)\n";
			continue;
		}
		freelocale(l);
		std::string doc = ed.docpath;
		if (strstr(c.what, "document")) {
			unlink(doc.c_str());
			ASSERT_EQ(mkdir(doc.c_str(), 0755), 0);	// a folder cannot be read as a document
		} else {
			rmdir(doc.c_str());
			ed.doc("ab");
			putfile(ed.dir + "/WENJU.INI", "nofont.bin\n\n");
		}
		std::string said = c.said;
		if (said.find("DIR") != std::string::npos)
			said.replace(said.find("DIR"), 3, ed.dir);
		int master = -1;
		if (c.terminal) {
			master = posix_openpt(O_RDWR | O_NOCTTY);
			ASSERT_GE(master, 0);
			ASSERT_EQ(grantpt(master), 0);
			ASSERT_EQ(unlockpt(master), 0);
			errfd = open(ptsname(master), O_RDWR | O_NOCTTY);
			ASSERT_GE(errfd, 0);
		}
		ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
		ASSERT_NO_FATAL_FAILURE(starteditor({std::string("LANG=") + c.lang, "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}));
		std::string said2;
		if (c.terminal) {
			close(errfd);
			errfd = -1;
			// A message box would hold it until dismissed.
			ASSERT_TRUE(waitexit(30)) << "the editor waits, with its standard error a terminal";
			char buf[4096];
			ssize_t n;
			struct pollfd pf = {master, POLLIN, 0};
			while (poll(&pf, 1, 0) == 1 && (n = read(master, buf, sizeof buf)) > 0)
				said2.append(buf, n);
			close(master);
		} else {
			std::string box = findtitled(boxtitle(c.lang), 60);
			ASSERT_NE(box, "") << "no message box: " << xlog() << editorlog();
			EXPECT_FALSE(waitexit(0)) << "the editor did not wait for the message box";
			ASSERT_TRUE(xrun("xdotool windowfocus --sync " + box + " key Return")) << xlog();
			ASSERT_TRUE(waitexit(60)) << "the editor did not end when the message box was dismissed";
			said2 = editorlog();
		}
		EXPECT_EQ(estatus, 1) << said2;
		EXPECT_NE(said2.find(said), std::string::npos) << said2;
		stopx();
		rmdir(doc.c_str());
	}
}

// A save that fails when the editor ends is told in the desktop's
// language, in a message box as on standard error, and the text is kept.
TEST_F(Window, AFailedSaveOnAChineseDesktopIsToldInChinese)
{
	locale_t l = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", (locale_t)0);
	if (!l)
		GTEST_SKIP() << "no zh_CN.UTF-8 locale here (Debian's locales-all has it)";
	freelocale(l);
	// A link into a folder that is not there: the document starts empty,
	// and no save can make it, root's neither.
	ASSERT_EQ(symlink("gone/DOC.TXT", ed.docpath.c_str()), 0);
	ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor({"LANG=zh_CN.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}));
	ASSERT_NO_FATAL_FAILURE(findwindow());
	ASSERT_TRUE(look()) << xlog();
	ASSERT_TRUE(xrun("xdotool type ab")) << xlog();
	ASSERT_TRUE(perform(clickat("Save", 32, 20), 1)) << xlog();
	std::string box = findtitled(boxtitle("zh_CN.UTF-8"), 60);
	ASSERT_NE(box, "") << "no message box: " << xlog() << editorlog();
	ASSERT_TRUE(xrun("xdotool windowfocus --sync " + box + " key Return")) << xlog();
	ASSERT_TRUE(waitexit(60)) << "the editor did not end when the message box was dismissed";
	EXPECT_EQ(estatus, 1) << editorlog();
	EXPECT_NE(editorlog().find("无法保存 DOC.TXT：没有那个文件或目录；编辑过的文本已写入 " + ed.dir + "/DOC.TXT.rescue\n"),
		std::string::npos) << editorlog();
	EXPECT_EQ(slurp(ed.dir + "/DOC.TXT.rescue"), "ab");
}

// A message beyond ASCII, which SDL's box draws in the X server's core
// fonts, is shown by the desktop's own dialog program on PATH (kdialog
// first on KDE's desktop, zenity first on every other), titled in the
// user's language, its words given as they are: no shell sees them, zenity
// is told to take no markup, and kdialog, which has no such mode, is given
// them as markup that shows them literally.  A name in GB bytes is shown
// as it reads.  A dialog program that fails leaves it to the other, and
// then to SDL's box, as does ASCII text, for which no dialog program is
// run; with no display that lets the editor in, none is run either, and
// the message is on standard error alone.
TEST_F(Window, AMessageBeyondAsciiGoesToTheDesktopsDialogProgram)
{
	locale_t l = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", (locale_t)0);
	if (!l)
		GTEST_SKIP() << "no zh_CN.UTF-8 locale here (Debian's locales-all has it)";
	freelocale(l);
	const std::string odd = "no<font>&$(x)\\n.bin";	// a shell, markup or kdialog's \n would change it
	const std::string gb = "\xd7\xd6\xcc\xe5.bin";	// 字体.bin in GB bytes
	enum { ZENITY, KDIALOG, SDLBOX, NONE };
	struct {
		const char *what;
		const char *lang;
		const char *desktop;	// XDG_CURRENT_DESKTOP, 0 when not set
		const char *zenity;	// the fake's last line; 0 when there is none
		const char *kdialog;
		int shown;		// which box the message is in
		bool gbname = false;	// the font's name is in GB bytes
		bool refused = false;	// the display lets the editor not in
	} cases[] = {
		{"zenity", "zh_CN.UTF-8", "ubuntu:GNOME", "exit 0", "exit 0", ZENITY},
		{"zenity closed with Escape", "zh_CN.UTF-8", 0, "exit 1", 0, ZENITY},
		{"kdialog, without zenity", "zh_CN.UTF-8", 0, 0, "exit 0", KDIALOG},
		{"kdialog first on KDE", "zh_CN.UTF-8", "KDE", "exit 0", "exit 0", KDIALOG},
		{"zenity on KDE without kdialog", "zh_CN.UTF-8", "KDE", "exit 0", 0, ZENITY},
		{"zenity that cannot run, then kdialog", "zh_CN.UTF-8", 0, "exit 127", "exit 0", KDIALOG},
		{"zenity killed, no kdialog", "zh_CN.UTF-8", 0, "kill -KILL $$", 0, SDLBOX},
		{"a name in GB bytes", "zh_CN.UTF-8", 0, "exit 0", 0, ZENITY, true},
		{"a name in GB bytes, on KDE", "zh_CN.UTF-8", "KDE", 0, "exit 0", KDIALOG, true},
		{"ASCII text", "C", 0, "exit 0", "exit 0", SDLBOX},
		{"a display that refuses the editor", "zh_CN.UTF-8", 0, "exit 0", "exit 0", NONE, false, true},
	};
	const std::string bin = ed.dir + "/bin";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string font = c.gbname ? gb : odd, shown = c.gbname ? "字体.bin" : odd;
		ed.doc("ab");
		putfile(ed.dir + "/WENJU.INI", font + "\n\n");
		mkdir(bin.c_str(), 0755);
		const char *fakes[][2] = {{"zenity", c.zenity}, {"kdialog", c.kdialog}};
		for (const auto &f : fakes) {
			std::string path = bin + "/" + f[0];
			unlink(path.c_str());
			unlink((path + ".args").c_str());
			if (!f[1])
				continue;
			// Its arguments, each ended by a NUL.
			putfile(path, std::string("#!/bin/sh\nprintf '%s\\0' \"$@\" >\"$0.args\"\n") + f[1] + "\n");
			ASSERT_EQ(chmod(path.c_str(), 0755), 0);
		}
		if (c.refused) {
			// A server that takes only clients with its key (an
			// authority file of one entry for any display), which the
			// editor has not.
			static const char head[] = "\xff\xff\0\0\0\0\0\x12MIT-MAGIC-COOKIE-1\0\x10";
			std::string keys(head, sizeof head - 1);
			keys += std::string(16, 'k');
			putfile(ed.dir + "/keys", keys);
			std::string why;
			ASSERT_TRUE(startxvfb("800x600x24", ed.dir + "/xvfb.log", &xpid, &disp, &why,
				{"-auth", ed.dir + "/keys"})) << why;
		} else
			ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
		std::vector<std::string> env = {std::string("LANG=") + c.lang};
		if (c.desktop)
			env.push_back(std::string("XDG_CURRENT_DESKTOP=") + c.desktop);
		ASSERT_NO_FATAL_FAILURE(starteditor(env));
		if (c.shown == SDLBOX) {
			std::string box = findtitled(boxtitle(c.lang), 60);
			ASSERT_NE(box, "") << "no message box: " << xlog() << editorlog();
			EXPECT_FALSE(waitexit(0)) << "the editor did not wait for the message box";
			ASSERT_TRUE(xrun("xdotool windowfocus --sync " + box + " key Return")) << xlog();
		}
		ASSERT_TRUE(waitexit(60)) << "the editor did not end";
		EXPECT_EQ(estatus, 1) << editorlog();
		std::string zargs, kargs;
		bool zran = readfile(bin + "/zenity.args", &zargs), kran = readfile(bin + "/kdialog.args", &kargs);
		std::string text = "找不到 WENJU.INI 或 " + shown + "\n" + ed.dir + " 中的 " + shown + "：没有那个文件或目录";
		auto args = [](std::vector<std::string> v) {
			std::string s;
			for (const std::string &a : v)
				s += a + '\0';
			return s;
		};
		// Every character that is markup, or kdialog's escape, as a
		// character reference.
		std::string rich = "<qt><p style=\"white-space:pre-wrap\">";
		for (char ch : text)
			rich += ch == '\n' ? std::string("<br>")
				: strchr("<>&\"'\\", ch) ? "&#" + std::to_string(ch) + ";" : std::string(1, ch);
		rich += "</p></qt>";
		std::string zwant = args({"--error", "--no-markup", "--title=文句", "--text=" + text});
		std::string kwant = args({"--title", "文句", "--error", rich});
		if (c.shown == NONE) {
			// The window cannot open: that is the message.
			EXPECT_FALSE(zran || kran) << "a dialog program was run: " << zargs << kargs;
			EXPECT_NE(editorlog().find("editor：没有窗口："), std::string::npos) << editorlog();
		} else if (c.shown == SDLBOX) {
			if (!strcmp(c.lang, "C")) {
				EXPECT_FALSE(zran || kran) << "a dialog program was run: " << zargs << kargs;
				EXPECT_NE(editorlog().find("WENJU.INI or " + font + " not found"), std::string::npos)
					<< editorlog();
			}
		} else if (c.shown == ZENITY) {
			EXPECT_EQ(zargs, zwant);
			EXPECT_FALSE(kran) << "kdialog was run too";
		} else {
			EXPECT_EQ(kargs, kwant);
			if (c.desktop) {
				EXPECT_FALSE(zran) << "zenity was run first on KDE";
			}
		}
		stopx();
	}
}

// The desktop's real dialog programs (Debian's zenity and kdialog, each
// on its desktop) show the message as it is: the Chinese in the desktop's
// fonts, a name in GB bytes as it reads, and text that looks like markup
// as text, with nothing drawn in red by it.  What they showed is kept as
// dialog-PROGRAM.ppm in the test's working folder, for a look.
TEST_F(Window, TheDesktopsDialogProgramsShowTheTextAsItIs)
{
	locale_t l = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", (locale_t)0);
	if (!l)
		GTEST_SKIP() << "no zh_CN.UTF-8 locale here (Debian's locales-all has it)";
	freelocale(l);
	const std::string bin = ed.dir + "/bin";
	mkdir(bin.c_str(), 0755);
	int ran = 0;
	for (const char *prog : {"zenity", "kdialog"}) {
		SCOPED_TRACE(prog);
		std::string real = std::string("/usr/bin/") + prog;
		if (access(real.c_str(), X_OK) != 0) {
			std::cout << "skipped: " << prog << " is not installed (scripts/setup installs it)\n";
			continue;
		}
		ran++;
		std::string link = bin + "/" + prog;
		unlink((bin + "/zenity").c_str());
		unlink((bin + "/kdialog").c_str());
		ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
		ed.doc("ab");
		// 字体 in GB bytes, then what markup would draw large and red.
		putfile(ed.dir + "/WENJU.INI", "\xd7\xd6\xcc\xe5<h1>BIG<font color=red>Saved OK.bin\n\n");
		ASSERT_NO_FATAL_FAILURE(startx("1024x768x24"));
		ASSERT_NO_FATAL_FAILURE(starteditor({"LANG=zh_CN.UTF-8",
			std::string("XDG_CURRENT_DESKTOP=") + (strcmp(prog, "kdialog") == 0 ? "KDE" : "GNOME")}));
		// KDE's programs add their own name to the title.
		std::string box;
		for (int i = 0; i < 300 && box.empty(); i++, usleep(200000))
			if (xrun("xdotool search --onlyvisible --name '^文句( |$)'", &box))
				box = box.substr(0, box.find('\n'));
		ASSERT_NE(box, "") << "no message box: " << xlog() << editorlog();
		// Grabbed once the box has drawn its text (its picture stays the
		// same for a while).
		capture cap, was;
		for (int i = 0; i < 100; i++, usleep(200000)) {
			was = cap;
			if (xrun(XWIN " grab " + box + " box.ppm") && loadppm(ed.dir + "/box.ppm", &cap) &&
				cap.w == was.w && cap.h == was.h && cap.rgb == was.rgb && i >= 5)
				break;
		}
		ASSERT_GT(cap.w, 0) << xlog();
		std::string keep = std::string("dialog-") + prog + ".ppm";
		std::string data;
		ASSERT_TRUE(readfile(ed.dir + "/box.ppm", &data));
		putfile(keep, data);
		// Red beside the icon (which is red itself, at the left) would be
		// the markup's font.
		int red = 0, ink = 0;
		for (int y = 0; y < cap.h; y++)
			for (int x = cap.w / 4; x < cap.w; x++) {
				const unsigned char *p = cap.at(x, y);
				red += p[0] > 150 && p[1] < 90 && p[2] < 90;
				ink += p[0] + p[1] + p[2] < 400;	// Unifont's strokes are thin, and smoothed
			}
		EXPECT_EQ(red, 0) << "the text was taken as markup: see " << keep;
		EXPECT_GT(ink, 500) << "no text in the box: see " << keep;
		ASSERT_TRUE(xrun("xdotool windowfocus --sync " + box + " key Return")) << xlog();
		ASSERT_TRUE(waitexit(60)) << "the editor did not end when the box was dismissed";
		EXPECT_EQ(estatus, 1);
		stopx();
	}
	if (!ran)
		GTEST_SKIP() << "neither zenity nor kdialog is installed (scripts/setup installs them)";
}

// A key held down repeats, as the X server repeats it (Xvfb's autorepeat
// is on, after 660 ms): an arrow (a key the window maps itself) and a
// letter (text the window is given).
TEST_F(Window, KeysHeldDownRepeat)
{
	ed.doc("abcdefgh");
	std::string saved;
	std::vector<expected> want = headless({}, &saved);
	ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor());
	ASSERT_NO_FATAL_FAILURE(findwindow());
	std::string why;
	ASSERT_TRUE(shows(want[0], 1, 60, &why)) << "the first picture: " << why << editorlog();
	ASSERT_TRUE(xrun("xdotool keydown Right sleep 2 keyup Right type y")) << xlog();
	ASSERT_TRUE(xrun("xdotool keydown x sleep 2 keyup x")) << xlog();
	// The click comes after the keys, in the same queue.
	std::string got;
	ASSERT_NO_FATAL_FAILURE(saveand(1, &got));
	size_t y = got.find('y');
	ASSERT_NE(y, std::string::npos) << got;
	size_t x = std::min(got.find_first_not_of('x', y + 1), got.size());
	EXPECT_GE(y, 2u) << "Right did not repeat: " << got;
	EXPECT_GE(x - y - 1, 2u) << "x did not repeat: " << got;
	std::string rest = got.substr(0, y) + got.substr(x);
	EXPECT_EQ(rest, "abcdefgh") << got;
}

// A changed text marks the title, and the window's close request then
// asks on the status line: S saves the text and ends, D ends without
// writing it, Escape goes back to editing.  Another close while it asks
// does nothing more, and the window goes on answering the window
// manager's pings meanwhile: openbox does not call it unresponsive.
// Ctrl+S takes the mark away, and a window with nothing changed closes at
// once.
TEST_F(Window, ClosingAChangedTextAsks)
{
	if (system("command -v openbox >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
	struct {
		const char *answer;	// the key, as xdotool names it
		const char *doc;	// afterwards
		int wait;		// seconds the question stays open
	} answers[] = {{"Escape", "xyab", 8}, {"s", "xab", 0}, {"d", "ab", 0}};
	ed.doc("ab");
	std::string saved;
	std::vector<expected> want = headless({}, &saved);
	for (const auto &a : answers) {
		SCOPED_TRACE(a.answer);
		ed.doc("ab");
		ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
		ASSERT_NO_FATAL_FAILURE(startwm());
		ASSERT_NO_FATAL_FAILURE(starteditor());
		ASSERT_NO_FATAL_FAILURE(findwindow());
		ASSERT_TRUE(xrun("xdotool type x")) << xlog();
		ASSERT_TRUE(titled("*DOC.TXT - editor", 60));
		// Alt+F4 is openbox's close.
		ASSERT_TRUE(xrun("xdotool key alt+F4")) << xlog();
		ASSERT_TRUE(statusshows(want[0], 1, "Save changes to DOC.TXT? S: Save, D: Discard, Esc: Cancel", 60))
			<< editorlog();
		ASSERT_TRUE(xrun("xdotool windowfocus --sync " + win + " key alt+F4")) << xlog();
		// openbox pings every few seconds and gives up on a window after
		// about 5.
		EXPECT_FALSE(waitexit(a.wait + 1)) << "the second close ended the editor: " << editorlog();
		std::string name;
		ASSERT_TRUE(xrun("xprop -id " + win + " _NET_WM_VISIBLE_NAME WM_NAME", &name)) << xlog();
		EXPECT_EQ(name.find("Not Responding"), std::string::npos) << name;
		EXPECT_TRUE(statusshows(want[0], 1, "Save changes to DOC.TXT?", 10));
		ASSERT_TRUE(xrun(std::string("xdotool windowfocus --sync ") + win + " key " + a.answer)) << xlog();
		if (strcmp(a.answer, "Escape") != 0) {
			ASSERT_TRUE(waitexit(60)) << "the editor did not end on " << a.answer;
			EXPECT_EQ(estatus, 0) << editorlog();
			EXPECT_EQ(slurp(ed.docpath), a.doc);
			stopeditor();
			stophelpers();
			stopx();
			continue;
		}
		EXPECT_TRUE(statusshows(want[0], 1, "DOC.TXT ", 60));
		EXPECT_FALSE(waitexit(1)) << "the editor ended on Cancel";
		ASSERT_TRUE(xrun("xdotool windowfocus --sync " + win + " type y")) << xlog();
		ASSERT_TRUE(xrun("xdotool key ctrl+s")) << xlog();
		ASSERT_TRUE(titled("DOC.TXT - editor", 60));
		EXPECT_EQ(slurp(ed.docpath), a.doc);
		ASSERT_TRUE(xrun(XWIN " close " + win)) << xlog();
		ASSERT_TRUE(waitexit(60)) << "the editor did not end with nothing changed";
		EXPECT_EQ(estatus, 0) << editorlog();
		EXPECT_EQ(slurp(ed.docpath), a.doc);
		stophelpers();
		stopx();
	}
}

// A UTF-8 document says so in the title, changed or not, and is saved in
// UTF-8.
TEST_F(Window, Utf8DocumentIsNamedSoInTheTitle)
{
	ed.doc("\xE4\xB8\xAD\xE6\x96\x87\n");
	ASSERT_NO_FATAL_FAILURE(startx("800x600x24"));
	ASSERT_NO_FATAL_FAILURE(starteditor());
	ASSERT_NO_FATAL_FAILURE(findwindow("^DOC[.]TXT \\[UTF-8\\] - editor$"));
	ASSERT_TRUE(xrun("xdotool type x")) << xlog();
	ASSERT_TRUE(titled("*DOC.TXT [UTF-8] - editor", 60));
	ASSERT_TRUE(xrun("xdotool key ctrl+s")) << xlog();
	ASSERT_TRUE(titled("DOC.TXT [UTF-8] - editor", 60));
	EXPECT_EQ(slurp(ed.docpath), "x\xE4\xB8\xAD\xE6\x96\x87\n");
	ASSERT_TRUE(xrun(XWIN " close " + win)) << xlog();
	ASSERT_TRUE(waitexit(60));
	EXPECT_EQ(estatus, 0) << editorlog();
}

}  // namespace

namespace {

// The editor with a real input method: fcitx5 and its pinyin, on a D-Bus
// session of the test's own, in a private home whose profile has pinyin
// switched on from the start.
class InputMethod : public Window {
protected:
	std::string bus;	// the session bus's address
	pid_t buspid = -1;

	void SetUp() override
	{
		Window::SetUp();
		if (IsSkipped())
			return;
		if (system("command -v fcitx5 >/dev/null 2>&1 && command -v dbus-launch >/dev/null 2>&1") != 0 ||
			access("/usr/share/fcitx5/addon/pinyin.conf", F_OK) != 0)
			GTEST_SKIP() << "fcitx5, fcitx5-chinese-addons or dbus-x11 is not installed (scripts/setup installs them)";
	}

	void TearDown() override
	{
		stopeditor();
		stophelpers();
		if (buspid > 0)
			kill(buspid, SIGTERM);
		buspid = -1;
		stopx();
	}

	// The bus and fcitx5 on it, once fcitx5 answers there with its pinyin
	// loaded; the test is skipped when fcitx5 cannot be started.
	void startim()
	{
		std::string conf = ed.dir + "/.config/fcitx5";
		ASSERT_EQ(system(("mkdir -p '" + conf + "'").c_str()), 0);
		putfile(conf + "/profile",
			"[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
			"[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
			"[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
			"[GroupOrder]\n0=Default\n");
		putfile(conf + "/config", "[Behavior]\nActiveByDefault=True\nShareInputState=All\n");
		std::string out;
		ASSERT_TRUE(xrun("env HOME='" + ed.dir + "' dbus-launch --sh-syntax --exit-with-x11", &out)) << xlog();
		size_t a = out.find("DBUS_SESSION_BUS_ADDRESS='"), p = out.find("DBUS_SESSION_BUS_PID=");
		ASSERT_TRUE(a != std::string::npos && p != std::string::npos) << out;
		a += strlen("DBUS_SESSION_BUS_ADDRESS='");
		bus = out.substr(a, out.find('\'', a) - a);
		buspid = atoi(out.c_str() + p + strlen("DBUS_SESSION_BUS_PID="));
		// In the foreground (not -d), so that the test ends it.
		starthelper({"fcitx5", "--disable=cloudpinyin"},
			{"DBUS_SESSION_BUS_ADDRESS=" + bus, "XDG_CONFIG_HOME=" + ed.dir + "/.config",
			 "XDG_DATA_HOME=" + ed.dir + "/.local/share", "LANG=C.UTF-8"});
		std::string log;
		for (double end = now() + 60; now() < end; usleep(100000)) {
			readfile(ed.dir + "/helpers.log", &log);
			if (log.find("Loaded addon pinyin") != std::string::npos &&
				xrun("env DBUS_SESSION_BUS_ADDRESS='" + bus + "' dbus-send --session --print-reply "
					"--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
					"string:org.freedesktop.portal.Fcitx | grep -q 'boolean true'"))
				return;
		}
		GTEST_SKIP() << "fcitx5 cannot be started: " << log;
	}

	// The editor at zoom 2 on an empty document (first, its picture) with
	// fcitx5's pinyin taking its keys.
	void startpinyin(const expected &first)
	{
		ASSERT_NO_FATAL_FAILURE(startx("1600x1200x24"));
		ASSERT_NO_FATAL_FAILURE(startim());
		ASSERT_NO_FATAL_FAILURE(starteditor({"WENJU_SCALE=2", "XMODIFIERS=@im=fcitx", "DBUS_SESSION_BUS_ADDRESS=" + bus}));
		ASSERT_NO_FATAL_FAILURE(findwindow());
		std::string why;
		ASSERT_TRUE(shows(first, 2, 60, &why)) << "the first picture: " << why << editorlog();
		// Keys typed before fcitx5 has the window's input context in focus
		// would pass it by: fcitx5-remote says 2 once pinyin is on there.
		std::string state;
		for (double end = now() + 30; now() < end && state != "2\n"; usleep(100000))
			xrun("env DBUS_SESSION_BUS_ADDRESS='" + bus + "' fcitx5-remote", &state);
		ASSERT_EQ(state, "2\n") << "fcitx5 has not taken the window's input: " << xlog();
		// fcitx5 loads what its pinyin needs at the first keys, later than
		// SDL waits for its answer, and such a key then reaches the editor as
		// text as well: the test's pinyin is typed and taken back until fcitx5
		// answers in time (the empty text is then as it was).
		for (int tries = 0;; tries++) {
			ASSERT_LT(tries, 5) << "fcitx5 does not take the keys in time";
			ASSERT_TRUE(xrun("xdotool type --delay 120 zhongwen")) << xlog();
			usleep(1000000);
			ASSERT_TRUE(xrun("xdotool key Escape")) << xlog();
			if (shows(first, 2, 5, &why))
				break;
			ASSERT_TRUE(xrun("xdotool key --repeat 10 BackSpace")) << xlog();
			ASSERT_TRUE(shows(first, 2, 10, &why)) << why;
		}
	}

	// The editor's window on the screen: its top-left corner.
	void origin(int *x, int *y)
	{
		std::string out;
		*x = *y = -1;
		if (xrun("xwininfo -id " + win, &out))
			sscanf(out.c_str() + out.find("Absolute upper-left X:"),
				"Absolute upper-left X: %d\n Absolute upper-left Y: %d", x, y);
	}

	// Where fcitx5's list of candidates shows on the screen, once it is
	// shown, and its size; false when it is not within the time.
	bool candidates(int *x, int *y, int *w = nullptr, int *h = nullptr)
	{
		for (double end = now() + 20; now() < end; usleep(100000)) {
			std::string tree, info;
			xrun("xwininfo -root -children", &tree);
			size_t at = tree.find("\"Fcitx5 Input Window\"");
			if (at == std::string::npos)
				continue;
			size_t id = tree.rfind("0x", at);
			if (!xrun("xwininfo -id " + tree.substr(id, tree.find(' ', id) - id), &info) ||
				info.find("IsViewable") == std::string::npos)
				continue;
			int ww, wh;
			if (sscanf(info.c_str() + info.find("Absolute upper-left X:"),
				"Absolute upper-left X: %d\n Absolute upper-left Y: %d", x, y) == 2 &&
				sscanf(info.c_str() + info.find("Width:"), "Width: %d\n Height: %d", &ww, &wh) == 2) {
				if (w)
					*w = ww;
				if (h)
					*h = wh;
				return true;
			}
		}
		return false;
	}

	// The candidates open just below text cell (col, row) of the window at
	// zoom z: their left edge within a cell's width of the cell's, their top
	// within two cell heights under the cell.
	void candidatesunder(int col, int row, int z)
	{
		int wx, wy, cx, cy;
		origin(&wx, &wy);
		ASSERT_TRUE(candidates(&cx, &cy)) << "no candidates shown: " << xlog();
		int x = wx + (last.w - 640 * z) / 2 + z * CELLW * (col - 1);
		int y = wy + (last.h - 480 * z) / 2 + z * (TEXTTOP + ROWH * row);
		EXPECT_LE(abs(cx - x), z * CELLW) << "candidates at x " << cx << ", the cell at " << x;
		EXPECT_GE(cy, y + z * CELLH) << "candidates at y " << cy << ", the cell at " << y;
		EXPECT_LE(cy, y + 3 * z * CELLH) << "candidates at y " << cy << ", the cell at " << y;
	}
};

// Pinyin typed at zoom 2: the composition shows at the cursor in the
// editor's own glyphs before anything is committed, the candidates open
// under the cursor's cell wherever it is, space commits 中文 and Ctrl+S
// saves it; a click while composing, Escape and the focus going elsewhere
// commit nothing (and Escape does not end the editor); a character that
// GB 2312 lacks, from fcitx5's Unicode input, is said on the status line.
// Then the window is made larger, down to zoom 1 with a border around the
// picture, and the candidates still open under the cursor; a composition
// longer than 32 bytes shows whole.  The close question then takes S as a
// key, not as pinyin.
TEST_F(InputMethod, PinyinAtTheCursor)
{
	ed.doc("");
	std::vector<act> acts = {
		keys("pinyin", "type --delay 120 zhongwen", "edit zhong wen\n"),
		keys("space", "key space", "ime \u4e2d\u6587\nedit\n"),
		keys("Ctrl+S", "key ctrl+s", key(19)),
		keys("pinyin after the text", "type --delay 120 zhong", "edit zhong\n"),
		clickat("a click while composing", CELLW / 2, TEXTTOP + 6),
		keys("pinyin", "type --delay 120 wen", "edit wen\n"),
		keys("Escape", "key Escape", key(27)),
		keys("Unicode input", "key ctrl+shift+u type --delay 120 5011", "edit U+5011\n"),
		keys("its commit", "key Return", "ime \u5011\nedit\n"),
		keys("pinyin", "type --delay 120 wen", "edit wen\n"),
		keys("the focus elsewhere and back", "", "edit\n"),
		keys("pinyin in the larger window", "type --delay 120 wen", "edit wen\n"),
		keys("Escape", "key Escape", key(27)),
		// Longer than the 32 bytes of SDL's own editing event.
		keys("a long composition", "type --delay 80 zhonghuarenmingongheguowansui",
			"edit zhong hua ren min gong he guo wan sui\n"),
		keys("Escape", "key Escape", key(27)),
	};
	const size_t away = 10, larger = 11;
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	const std::string doc = "\xD6\xD0\xCE\xC4";
	ASSERT_EQ(saved, doc) << "the steps run headless";
	ASSERT_TRUE(statusis(want[9].px, "left out 1 character: U+5011 is not in GB 2312"));

	ASSERT_NO_FATAL_FAILURE(startpinyin(want[0]));
	// The candidates lie over the text rows under the cursor's.
	below = TEXTTOP + UNDERDY + 1;
	std::string root;
	ASSERT_TRUE(xrun("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'", &root)) << xlog();
	root = root.substr(0, root.find('\n'));
	int z = 2;
	for (size_t i = 0; i < acts.size(); i++) {
		SCOPED_TRACE(acts[i].what);
		if (i == away)
			acts[i].keys = "windowfocus --sync " + root + " sleep 0.5 windowfocus --sync " + win;
		if (i == larger) {
			// 700 by 520: zoom 1, the picture in the middle.
			ASSERT_TRUE(xrun("xdotool windowsize --sync " + win + " 700 520")) << xlog();
			z = 1;
			std::string why;
			ASSERT_TRUE(shows(want[i], z, 60, &why)) << "the larger window: " << why;
			EXPECT_EQ(last.w, 700);
		}
		ASSERT_NO_FATAL_FAILURE(step(acts[i], want[i], want[i + 1], z, false));
		if (i == 0 || i == larger) {
			ASSERT_NO_FATAL_FAILURE(candidatesunder(1, 0, z));
		} else if (i == 2) {
			EXPECT_EQ(slurp(ed.docpath), doc);
		} else if (i == 3) {
			ASSERT_NO_FATAL_FAILURE(candidatesunder(5, 0, z));
		} else if (i == 6) {
			EXPECT_FALSE(waitexit(1)) << "Escape ended the editor";
		}
	}
	// The close question takes S as a key, past the input method.
	ASSERT_TRUE(perform(clickat("a picker glyph", SLOTW * 3 + SLOTW / 2, PICKERY + CELLH / 2), z)) << xlog();
	ASSERT_TRUE(titled("*DOC.TXT - editor", 60));
	ASSERT_TRUE(xrun(XWIN " close " + win)) << xlog();
	ASSERT_TRUE(statusshows(want[0], z, "Save changes to DOC.TXT?", 60)) << editorlog();
	ASSERT_TRUE(xrun("xdotool key s")) << xlog();
	ASSERT_TRUE(waitexit(60)) << "the editor did not end on S";
	EXPECT_EQ(estatus, 0) << editorlog();
	EXPECT_EQ(slurp(ed.docpath), gbof(3) + doc);
}

// A candidate picked with the mouse in fcitx5's list: the click goes to
// fcitx5's window and the commit comes on its D-Bus connection, which the
// editor shows as if typed.  (On a server without a compositor the list's
// going exposes the window under it, so that this shows the commit taken,
// not how the wait learns of it: the window bench counts its wake-ups.)
TEST_F(InputMethod, CandidatePickedWithTheMouse)
{
	ed.doc("");
	std::vector<act> acts = {
		keys("pinyin", "type --delay 120 zhongwen", "edit zhong wen\n"),
		keys("the first candidate clicked", "", "ime \u4e2d\u6587\nedit\n"),
	};
	std::string saved;
	std::vector<expected> want = headless(acts, &saved);
	ASSERT_NO_FATAL_FAILURE(startpinyin(want[0]));
	below = TEXTTOP + UNDERDY + 1;
	ASSERT_NO_FATAL_FAILURE(step(acts[0], want[0], want[1], 2, false));
	int x, y, w, h;
	ASSERT_TRUE(candidates(&x, &y, &w, &h)) << "no candidates shown: " << xlog();
	// The first candidate, 中文, at the list's left.
	acts[1].keys = "mousemove " + std::to_string(x + 24) + " " + std::to_string(y + h / 2) + " click 1";
	below = 1 << 20;
	ASSERT_NO_FATAL_FAILURE(step(acts[1], want[1], want[2], 2, false));
}

}  // namespace
