// draw.cpp - placeholder.
#include "core/ed.h"

short undercol, undery;
void drawglyph(short, short, short) {}
void showstatus(const char *) {}
void showpicker(short) {}
void drawcell(short, short, short) {}
void drawhanzi(short, short, short) {}
void drawfrom(textpos *) {}
void drawcursor(const textpos *) {}
