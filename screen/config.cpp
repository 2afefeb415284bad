// config.cpp - placeholder.
#include "core/ed.h"

const char *const menulabels[19] = {0};
void loadconfig(void) {}
