// doc.cpp - placeholder.
#include "core/ed.h"
const char *docname;
short rowcount;
int loaddoc(const char *) { return 0; }
int savedoc(const char *) { return 0; }
