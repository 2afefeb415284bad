// main.cpp - placeholder.
#include "core/ed.h"
int editormain(int, char **) { return 0; }
// What editormain returns becomes the process's exit status: here 0, success.
int main(int argc, char **argv) { return editormain(argc, argv); }
