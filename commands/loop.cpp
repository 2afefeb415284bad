// loop.cpp - placeholder.
#include "core/ed.h"

unsigned char clipboard[CLIPCAP];
short cliplen;
unsigned char *clipanchor;
short editloop(void) { return 1; }
void clipadd(unsigned char *, int) {}
void searchchar(void) {}
void jumppercent(void) {}
