// buffer.cpp - placeholder.
#include "core/ed.h"
unsigned char textbuf[TEXTCAP + 1];
unsigned char *textend;
textpos cursor, redraw;
int textfull;
void textinit(void) {}
void movenext(textpos *) {}
void moveprev(textpos *) {}
void lineup(textpos *) {}
void linedown(textpos *) {}
void gotocell(short, short) {}
void insertbytes(textpos *, const unsigned char *, unsigned short) {}
void deletechar(textpos *) {}
