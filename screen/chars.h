// chars.h - the 8x8 character shapes of the display adapter, with which
// the graphics device writes text.
#pragma once

// 256 shapes of 8 bytes, one byte a pixel row from the top, the leftmost
// pixel in the high bit; character c's shape starts at chartable + 8 * c.
extern const unsigned char *const chartable;
