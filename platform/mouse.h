// mouse.h - the mouse driver (the four functions of interrupt 33h the
// editor uses).
//
//   fn 0: reset; answers 0 when no driver is present, -1 when one is
//   fn 1: show the pointer      fn 2: hide the pointer
//   fn 3: *buttons = mask (bit 0 left, bit 1 right, bit 2 middle),
//         *x, *y = pointer position in screen pixels
// WENJU_MOUSE=none makes the driver absent.
#pragma once

int mousedrv(int fn, int *buttons, int *x, int *y);
