// The window as the input layer opens it, seen through plattest: the
// video setting and the zoom refused with their values, and the real
// window under a virtual X server.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "tests/dos/plattest.h"
#include "tests/files.h"
#include "tests/xvfb.h"

namespace {

TEST_F(Platform, UnknownVideoIsRefusedWithItsName)
{
	run r = drive("open 480", 0, "WENJU_VIDEO=vga");
	EXPECT_EQ(r.out.substr(0, 15), "ready\nopen -1 W");
	EXPECT_NE(r.out.find("WENJU_VIDEO"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("vga"), std::string::npos) << r.out;

	// No display: the window cannot open, and the reason says so.
	r = drive("open 480", 0, "WENJU_VIDEO=window");
	EXPECT_EQ(r.out.substr(0, 14), "ready\nopen -1 ") << r.out;
}

// SDL's own headless driver stands in for a display, so that the zoom is
// what is checked: a bad one is refused with its value, a good one opens.
TEST_F(Platform, BadScaleIsRefusedWithItsValue)
{
	for (const char *bad : {"0", "17", "-1", "2x"}) {
		run r = drive("open 480", 0, std::string("WENJU_VIDEO=window SDL_VIDEODRIVER=dummy 'WENJU_SCALE=") + bad + "'");
		EXPECT_EQ(r.out, std::string("ready\nopen -1 WENJU_SCALE: not a whole number from 1 to 16: ") + bad + "\ndone\n");
	}
	run r = drive("open 480 close", 0, "WENJU_VIDEO=window SDL_VIDEODRIVER=dummy WENJU_SCALE=16");
	EXPECT_EQ(r.out, "ready\nopen 0\ndone\n") << r.err;
}

// The real window under a virtual X server: its title, keys with the
// keyboard layout, the keypad, text from an input method, and clicks mapped
// from the zoomed window back to screen pixels, a press and release that
// wait in the queue together still seen down once.
TEST_F(Platform, WindowUnderVirtualXServer)
{
	if (system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
		GTEST_SKIP() << "Xvfb or xdotool is not installed";
	// The driver sleeps before each pass, so that a click's press and
	// release come in one batch.  The first key is awaited: until the
	// window has taken in its focus, the modifiers it reads are the ones
	// held at that moment, not those of the keys still in its queue.
	// xdotool types a character the keymap lacks through a key it maps for
	// a moment; a client slow to read the key press finds the map changed
	// back, so that character is typed again until it is seen.
	std::ofstream(path("x.sh")) <<
		"WENJU_SCALE=2 ASAN_OPTIONS=detect_leaks=0 " PLATTEST
		"  title 'my doc.txt' open 480 reset slow 100 event esc >out 2>err &\n"
		"pid=$!\n"
		"w=$(xdotool search --sync --name '^my doc.txt - editor$') || exit 3\n"
		"xdotool windowfocus --sync $w\n"
		"xdotool type x\n"
		"for try in 1 2 3 4 5 6 7 8 9 10; do sleep 0.5; grep -q 'key 120' out && break; done\n"
		"xdotool type 'a B'\n"
		"xdotool key Return KP_Enter Up ctrl+z BackSpace F1 Delete\n"
		"xdotool mousemove --window $w 201 401 click 1\n"
		"sleep 0.5\n"
		"xdotool mousemove --window $w 1279 959 click 3\n"
		"for try in 1 2 3 4 5 6 7 8 9 10; do sleep 0.5; grep -q 'up 639' out && break; done\n"
		"for try in 1 2 3 4 5 6 7 8; do\n"
		"	xdotool type --delay 300 '\xe4\xb8\xad'\n"
		"	for wait in 1 2 3 4; do sleep 0.5; grep -q pick out && break; done\n"
		"	grep -q pick out && break\n"
		"done\n"
		"xdotool key Escape\n"
		"wait $pid\n";
	pid_t xpid;
	std::string disp, why;
	ASSERT_TRUE(startxvfb("1600x1200x24", path("xvfb.log"), &xpid, &disp, &why)) << why;
	// Its own environment: the display, no input method, a UTF-8 locale
	// (X's input of 中 needs one).
	std::string cmd = "cd '" + dir + "' && env -i PATH=\"$PATH\" HOME='" + dir + "' LANG=C.UTF-8 "
		"DISPLAY=" + disp + " timeout 60 sh x.sh >xlog 2>&1";
	int st = system(cmd.c_str());
	stopxvfb(&xpid);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(path("xlog")) << slurp(path("err"));
	EXPECT_EQ(slurp(path("out")), "ready\nopen 0\nreset -1\nkey 120\n"
		"key 97\nkey 32\nkey 66\nkey 13\nkey 13\next 72\nkey 26\nkey 8\next 59\next 83\n"
		"down 1 100 200\nup 100 200\ndown 2 639 479\nup 639 479\npick d0d6\nkey 27\ndone\n");
}

}  // namespace
