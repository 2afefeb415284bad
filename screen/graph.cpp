// graph.cpp - placeholder graphics device.
#include "screen/graph.h"

const int EGAVGA_driver[] = {EGAVGA};
const int CGA_driver[] = {CGA};
static unsigned char fb[SCREENW * SCREENH_MAX];

int registerbgidriver(const int *) { return 0; }
void initgraph(int *, int *, const char *) {}
int getmaxy(void) { return 479; }
void closegraph(void) {}
void setcolor(int) {}
void setfillstyle(int, int) {}
void setwritemode(int) {}
void line(int, int, int, int) {}
void bar(int, int, int, int) {}
void outtextxy(int, int, const char *) {}
void putpixel(int, int, int) {}
int getpixel(int, int) { return 0; }
const unsigned char *grpixels(void) { return fb; }
int grheight(void) { return 480; }
