// The mouse driver's queue of states that no poll has seen yet.
#include "input.h"
#include "dos/mouse.h"
#include "tests/files.h"

#include <gtest/gtest.h>

namespace {

// More presses and releases than the queue holds come before the first
// poll: the oldest are given up, and the polls see the newest MQSIZE in
// order, each where it happened.
TEST(Mouse, QueueOverflowKeepsTheNewest)
{
	tmpdir d;
	putfile(d.at("script"), "# no steps: the driver is there, nothing is taken\n");
	setenv("WENJU_SCRIPT", d.at("script").c_str(), 1);
	setenv("WENJU_VIDEO", "none", 1);
	unsetenv("WENJU_MOUSE");
	ASSERT_EQ(mousedrv(MOUSE_RESET, 0, 0, 0), -1);
	const int extra = 10;
	for (int i = 0; i < MQSIZE + extra; i++)
		mouseset(i % 2 ? 0 : MLEFT, i, 2 * i);
	for (int k = extra; k < MQSIZE + extra; k++) {
		int b = -1, x = -1, y = -1;
		mousedrv(MOUSE_POLL, &b, &x, &y);
		ASSERT_EQ(x, k);
		ASSERT_EQ(y, 2 * k);
		ASSERT_EQ(b, k % 2 ? 0 : MLEFT) << k;
	}
}

}	// namespace
