// printer.cpp - placeholder printer port.
#include "platform/printer.h"

void prnbegin(void) {}
void prnputc(int) {}
int prnend(char *, int) { return 0; }
