// mouse.h - the mouse driver (the four functions of interrupt 33h the
// editor uses).
//
//   fn 0: reset; answers 0 when no driver is present, -1 when one is
//   fn 1: show the pointer      fn 2: hide the pointer
//   fn 3: *buttons = mask (bit 0 left, bit 1 right, bit 2 middle),
//         *x, *y = pointer position in screen pixels
// The driver is present when the pointer comes from the window or from an
// event script; WENJU_MOUSE=none makes it absent.  A press and release that
// come between two polls of fn 3 are still reported, down once and then up
// where the button was released; while the editor reads keys with getch
// alone nobody polls, and a click made meanwhile is lost.
// A poll of fn 3 that finds nothing new since the previous poll waits for
// input (dos/inside/input.h).
#pragma once

enum { MOUSE_RESET = 0, MOUSE_SHOW = 1, MOUSE_HIDE = 2, MOUSE_POLL = 3 };

extern "C" int mousedrv(int fn, int *buttons, int *x, int *y);	// a C name: see console.h
