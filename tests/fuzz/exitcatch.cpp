// exitcatch.cpp - exit caught for the harnesses linked with --wrap=exit,
// so that code that ends the program on bad input can be run many times.
#include "tests/fuzz/common.h"

jmp_buf exitjump;
int exitarmed, exitstatus;

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status)
{
	if (!exitarmed)
		__real_exit(status);
	exitarmed = 0;
	exitstatus = status;
	longjmp(exitjump, 1);
}
