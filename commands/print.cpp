// print.cpp - placeholder.
#include "core/ed.h"

void printdoc(const char *, rowproc) {}
void printstr(const char *) {}
void hprow(short) {}
void epsonrow(short) {}
