// font.cpp - placeholder.
#include "core/ed.h"
unsigned char glyphbuf[PICKERSLOTS * GLYPHBYTES];
dosfile fontfile;
short glyphcount;
short glyphindex(unsigned char, unsigned char) { return 0; }
short pickercode(short) { return 0; }
void readglyphs(short, short) {}
