// mouse.cpp - placeholder driver: no mouse.
#include "platform/mouse.h"

int mousedrv(int, int *, int *, int *) { return 0; }
