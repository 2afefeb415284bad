// video.cpp - placeholder display: the framebuffer stays in memory.
#include "platform/video.h"

int vopen(const unsigned char *, int, int, const unsigned char (*)[3], char *, int) { return 0; }
void vclose(void) {}
void vdirty(void) {}
void vtitle(const char *) {}
int vshot(const char *) { return -1; }
