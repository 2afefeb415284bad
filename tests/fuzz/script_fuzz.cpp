// script_fuzz.cpp - the event-script reader, and the steps it then plays
// into the keyboard buffer and the mouse.
//
// The reader keeps its script in file-wide state and is meant to be loaded
// once a run, so its source is compiled in here with its two entry points
// renamed: the harness can then put that state back between inputs.  A
// bad script is refused with a message naming its line.  Screenshots are
// not written.
// Input: the script, as a file.
#include "tests/fuzz/common.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char said[512];
static size_t saidlen;

static int capture(FILE *, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(said + saidlen, sizeof said - saidlen, fmt, ap);
	va_end(ap);
	if (n > 0)
		saidlen = strlen(said);
	return n;
}

#define scriptload fuzzscriptload
#define scriptstep fuzzscriptstep
#define fprintf capture
#include "dos/script.cpp"
#undef fprintf
#undef scriptstep
#undef scriptload

#include "dos/console.h"


static int shots;
extern "C" decltype(vshot) __wrap_vshot;
extern "C" int __wrap_vshot(const char *name)
{
	if (!name || !*name)
		fuzzfail("a screenshot without a file name");
	shots++;
	return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	unsetenv("WENJU_SCRIPT");
	setenv("WENJU_VIDEO", "none", 1);
	fuzzdir();
	return 0;
}

// Takes what the steps put in the keyboard buffer; getch does not wait
// while something is there, and kbpick and kblost take what getch would
// drop.
static long drain(void)
{
	long n = 0;
	unsigned first;
	while (kbfree() < KBSIZE) {
		if (!kbpick() && !kblost(&first)) {
			int k = getch();
			if (k < 0 || k > 255)
				fuzzfail("key code %d", k);
		}
		n++;
	}
	mouseforget();
	return n;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	putfile("SCRIPT", data, size);
	free(src);
	free(steps);
	src = nullptr;
	steps = nullptr;
	nsteps = cur = secondwait = typed = lost = 0;
	saidlen = 0;
	said[0] = 0;
	shots = 0;

	if (fuzzscriptload("SCRIPT") < 0) {
		if (strncmp(said, "SCRIPT:", 7) != 0 || !strchr(said, '\n'))
			fuzzfail("a bad script without a message naming its line: \"%s\"", said);
		return 0;
	}
	if (saidlen)
		fuzzfail("a good script with a message: \"%s\"", said);
	if ((size_t)nsteps > size / 2 + 1)
		fuzzfail("%d steps from %zu bytes", nsteps, size);

	// Each step ends one wait; a text step may take several when the
	// keyboard buffer fills, but never more than a wait per byte.
	long waits = 0, keys = 0;
	while (fuzzscriptstep()) {
		keys += drain();
		if (++waits > (long)size + 2)
			fuzzfail("the script does not end: %ld waits from %zu bytes", waits, size);
	}
	if (keys > 2 * (long)size)
		fuzzfail("%ld keys from %zu bytes", keys, size);
	if (fuzzscriptstep())
		fuzzfail("a step after the end");
	return 0;
}
