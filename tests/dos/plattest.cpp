// plattest.cpp - drives the keyboard, the mouse and the display the way the
// editor does, and prints what it sees, one line each, for platform_test
// and video_test.
//
//   plattest STEP...
//   open H [mono]   vopen over a 640 x H test pattern ("open 0" or "open -1 REASON")
//   title NAME      vtitle
//   reset           mouse function 0
//   getch N         N keys read with getch alone, as a prompt reads them
//   event N         N events read as getevent waits for them ("loop": for
//                   ever, "esc": up to the key Escape)
//   shot FILE       vshot
//   sleep MS        lets the window's events pile up
//   slow MS         from now on each pass of the event wait sleeps first, as
//                   a busy editor would
//   close           vclose
#include "dos/console.h"
#include "dos/mouse.h"
#include "window/video.h"
#include "frame.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char fb[640 * 480];
static int slowms;

static const unsigned char ega[16][3] = {
	{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
	{0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
	{0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
	{0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
static unsigned char mono[16][3];

// One event as the editor's wait sees it: a key (a pick first), or a
// button's press and where it was released.
static int event(void)
{
	int key = 0;
	mousedrv(1, 0, 0, 0);
	for (;;) {
		if (slowms)
			usleep(slowms * 1000);
		if (kbhit()) {
			int p = kbpick();
			if (p)
				printf("pick %04x\n", p);
			else {
				int c = getch();
				if (c)
					printf("key %d\n", key = c);
				else
					printf("ext %d\n", getch());
			}
			break;
		}
		int b = 0, x = 0, y = 0;
		mousedrv(3, &b, &x, &y);
		if (b) {
			printf("down %d %d %d\n", b, x, y);
			int lx = x, ly = y;
			for (;;) {
				mousedrv(3, &b, &x, &y);
				if (!b)
					break;
				lx = x;
				ly = y;
			}
			printf("up %d %d\n", lx, ly);
			break;
		}
	}
	mousedrv(2, 0, 0, 0);
	return key;
}

// As the editor's entry point ends a run that cannot go on.
static void stopped(const char *msg, int status)
{
	if (!msg) {
		fflush(stderr);
		_exit(status);
	}
	cputs(msg);
	exit(status);
}

int main(int argc, char **argv)
{
	setvbuf(stdout, 0, _IOLBF, 0);
	onstop(stopped);
	if (coninit() < 0)
		return 2;
	printf("ready\n");
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : "0";
		if (strcmp(a, "open") == 0) {
			int h = atoi(v), m = i + 2 < argc && strcmp(argv[i + 2], "mono") == 0;
			for (int y = 0; y < h; y++)
				for (int x = 0; x < 640; x++)
					fb[y * 640 + x] = m ? (x / 3 + y) % 2 : (x / 8 + y / 2) % 16;
			for (int c = 1; c < 16; c++)
				memset(mono[c], 0xFF, 3);
			char why[200] = "";
			int r = vopen(fb, 640, h, m ? mono : ega, why, sizeof why);
			printf("open %d%s%s\n", r, *why ? " " : "", why);
			i += 1 + m;
		} else if (strcmp(a, "title") == 0) {
			vtitle(v);
			i++;
		} else if (strcmp(a, "reset") == 0) {
			printf("reset %d\n", mousedrv(0, 0, 0, 0));
		} else if (strcmp(a, "getch") == 0) {
			for (int n = atoi(v); n > 0; n--)
				printf("getch %d\n", getch());
			i++;
		} else if (strcmp(a, "event") == 0) {
			if (strcmp(v, "esc") == 0)
				while (event() != 27)
					;
			else
				for (int n = strcmp(v, "loop") == 0 ? -1 : atoi(v); n != 0; n--)
					event();
			i++;
		} else if (strcmp(a, "shot") == 0) {
			printf("shot %d\n", vshot(v));
			i++;
		} else if (strcmp(a, "sleep") == 0) {
			usleep(atoi(v) * 1000);
			i++;
		} else if (strcmp(a, "slow") == 0) {
			slowms = atoi(v);
			i++;
		} else if (strcmp(a, "close") == 0) {
			vclose();
		}
	}
	printf("done\n");
	return 0;
}
