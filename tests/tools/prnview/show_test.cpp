// show_test.cpp - the preview window under a virtual X server of its own:
// it opens on page 1, Page Down turns to page 2, + and - zoom in and back,
// and Escape ends it with status 0.  The window is read back to see which
// page it shows.
#include "tests/tools/prnview/streams.h"
#include "tests/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#ifndef XWIN
#define XWIN "xwin"
#define NOXWIN
#endif

namespace {

// Rows of a page, from one dot row to another, black across the sheet.
std::string hpblack(int from, int to)
{
	std::string s;
	for (int y = 0; y < to; y++)
		s += y < from ? "\x1b*b0W" : "\x1b*b160W" + std::string(160, '\xff');
	return s + "\x0c";
}

class PrnShow : public ::testing::Test {
protected:
	tmpdir d;
	pid_t xpid = -1, vpid = -1;
	std::string disp, win;

	void SetUp() override
	{
#ifdef NOXWIN
		GTEST_SKIP() << "built without the X11 headers (libx11-dev), so the window cannot be read";
#endif
		if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs xvfb and xdotool)";
		std::string why;
		ASSERT_TRUE(startxvfb("1280x1024x24", d.at("xvfb.log"), &xpid, &disp, &why)) << why;
	}

	void TearDown() override
	{
		if (vpid > 0) {
			kill(vpid, SIGKILL);
			waitpid(vpid, 0, 0);
		}
		stopxvfb(&xpid);
	}

	void startview(const std::string &stream)
	{
		vpid = fork();
		ASSERT_GE(vpid, 0);
		if (vpid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			int err = open(d.at("view.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
			dup2(err, 1);
			dup2(err, 2);
			setenv("DISPLAY", disp.c_str(), 1);
			unsetenv("WAYLAND_DISPLAY");
			unsetenv("SDL_VIDEODRIVER");
			setenv("ASAN_OPTIONS", "detect_leaks=0", 1);	// the display's libraries keep what they allocate
			execl(PRNVIEW, PRNVIEW, "--show", stream.c_str(), (char *)0);
			_exit(122);
		}
	}

	// A command run against the display within a minute; whether it
	// succeeded, with its standard output in out.
	bool x(const std::string &cmd, std::string *out = 0)
	{
		std::string full = "DISPLAY=" + disp + " ASAN_OPTIONS=detect_leaks=0 timeout 60 " + cmd + " >" +
			d.at("x.out") + " 2>>" + d.at("x.log");
		int st = system(full.c_str());
		if (out)
			*out = slurp(d.at("x.out"));
		return WIFEXITED(st) && WEXITSTATUS(st) == 0;
	}

	// The share of black pixels in the top and the bottom quarter of the
	// window, when its title says the page.
	bool look(int page, double *top, double *bottom)
	{
		std::string title = "job.prn - page " + std::to_string(page) + " of 2 - prnview\n", name;
		if (!x("xdotool getwindowname " + win, &name) || name != title || !x(XWIN " grab " + win + " " + d.at("cap.ppm")))
			return false;
		capture cap;
		if (!loadppm(d.at("cap.ppm"), &cap))
			return false;
		int w = cap.w, h = cap.h;
		long black[2] = {0, 0};
		for (int y = 0; y < h; y++)
			for (int k = 0; k < w; k++) {
				const unsigned char *c = cap.at(k, y);
				if (c[0] < 32 && c[1] < 32 && c[2] < 32 && (y < h / 4 || y >= h - h / 4))
					black[y >= h / 2]++;
			}
		*top = black[0] / (w * (h / 4.0));
		*bottom = black[1] / (w * (h / 4.0));
		return true;
	}

	// Waits until the window shows the page as told; what it last showed
	// in why when it does not within half a minute.
	template <class F> bool shows(int page, F ok, std::string *why)
	{
		double top = -1, bottom = -1;
		for (time_t end = time(0) + 30; time(0) < end; usleep(50000))
			if (look(page, &top, &bottom) && ok(top, bottom))
				return true;
		*why = "page " + std::to_string(page) + ": black " + std::to_string(top) + " in the top quarter, " +
			std::to_string(bottom) + " in the bottom one";
		return false;
	}
};

TEST_F(PrnShow, OpensOnPageOneTurnsZoomsAndCloses)
{
	// Page 1 black at the top, page 2 black at the foot.
	putfile(d.at("job.prn"), hpinit + hpblack(0, 300) + hpblack(1300, 1600));
	startview(d.at("job.prn"));
	std::string out;
	ASSERT_TRUE(x("xdotool search --sync --onlyvisible --name '^job[.]prn - page 1 of 2 - prnview$'", &out))
		<< slurp(d.at("x.log")) << slurp(d.at("view.log"));
	win = out.substr(0, out.find('\n'));
	std::string why;
	EXPECT_TRUE(shows(1, [](double top, double bottom) { return top > 0.5 && bottom == 0; }, &why)) << why;

	ASSERT_TRUE(x("xdotool key --window " + win + " Next"));
	double before = -1;
	auto page2 = [&](double top, double bottom) { before = bottom; return top == 0 && bottom > 0.5; };
	EXPECT_TRUE(shows(2, page2, &why)) << "Page Down: " << why;

	// Zoomed in, the black band at the foot is no longer what it was;
	// zoomed out again it is.
	ASSERT_TRUE(x("xdotool key --window " + win + " plus"));
	EXPECT_TRUE(shows(2, [&](double, double bottom) { return bottom != before; }, &why)) << "+: " << why;
	ASSERT_TRUE(x("xdotool key --window " + win + " minus"));
	EXPECT_TRUE(shows(2, [&](double, double bottom) { return bottom == before; }, &why)) << "-: " << why;

	// The window may be gone before xdotool sends the key's release.
	x("xdotool key --window " + win + " Escape");
	int st = -1;
	for (time_t end = time(0) + 30; time(0) < end && waitpid(vpid, &st, WNOHANG) != vpid; usleep(20000))
		st = -1;
	ASSERT_NE(-1, st) << "Escape did not end the preview";
	vpid = -1;
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(d.at("view.log"));
}

// Without a display, or with one that cannot be reached, it says so at
// once rather than wait for keys of a window nobody sees.
TEST(PrnTool, ShowWithoutADisplaySaysSo)
{
	tmpdir d;
	putfile(d.at("job.prn"), hpinit + "\x0c");
	for (const char *env : {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "env -u WAYLAND_DISPLAY DISPLAY=:9999"}) {
		SCOPED_TRACE(env);
		std::string cmd = std::string(env) + " timeout 60 " PRNVIEW " --show " + d.at("job.prn") + " 2>" + d.at("err");
		int st = system(cmd.c_str());
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
		std::string err = slurp(d.at("err"));
		EXPECT_TRUE(err.find("prnview: no display") != std::string::npos ||
			err.find("prnview: cannot reach the display :9999") != std::string::npos) << err;
	}
}

}  // namespace
