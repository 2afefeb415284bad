// ownenv.h - every test program in an environment of its own, however it
// is started: by ctest (through the ownenv script, which does the same
// before it starts) or by hand inside a desktop session.  Before any test
// runs, the environment is emptied but for the system's PATH and the
// settings of the test run itself (the sanitizers' options, KEEP_TESTDIR,
// KEEP_EDRUN, EDITFUZZ_VERBOSE), and HOME is an empty folder of the
// program's own, removed when it ends.  So no display, session bus, input
// method, locale, printer, WENJU_ setting or ~/.config of the user's
// reaches a test; what a test needs, it sets or starts itself.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

inline bool ownenvironment()
{
	static char home[] = "/tmp/wenju-testhome.XXXXXX";
	static pid_t owner = getpid();
	std::vector<std::string> kept;
	for (const char *v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "KEEP_TESTDIR", "KEEP_EDRUN",
			"EDITFUZZ_VERBOSE"})
		if (getenv(v))
			kept.push_back(std::string(v) + "=" + getenv(v));
	clearenv();
	setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
	for (const std::string &k : kept)
		putenv(strdup(k.c_str()));
	if (!mkdtemp(home))
		return false;
	setenv("HOME", home, 1);
	// Only the program itself removes it, not a child that calls exit.
	atexit([] {
		if (getpid() == owner)
			(void)!system((std::string("rm -rf '") + home + "'").c_str());
	});
	return true;
}

inline const bool ownenvironmentset = ownenvironment();
