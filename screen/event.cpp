// event.cpp - placeholder.
#include "core/ed.h"

short mousex = -1, mousey;
short pickerfirst;
short mousecall(short) { return 0; }
short getevent(void) { return 27; }
