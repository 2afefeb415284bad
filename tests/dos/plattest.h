// plattest.h - plattest driven from a test: run with arguments, a script
// and settings of the test's own, what it printed and how it ended.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "tests/files.h"

namespace {

struct run {
	int status;	// exit status, or -1 when killed
	std::string out, err;
};

class Platform : public ::testing::Test {
protected:
	tmpdir tmp;
	std::string dir;

	void SetUp() override
	{
		ASSERT_TRUE(tmp.path[0]);
		dir = tmp.path;
	}
	std::string path(const char *name) { return dir + "/" + name; }

	// Runs plattest with args under env (VAR=value words); when script is
	// given it is written to a file and named in WENJU_SCRIPT.
	run drive(const std::string &args, const char *script = 0, const std::string &env = "",
		const char *input = "")
	{
		std::string cmd = "cd '" + dir + "' && env -u WENJU_SCRIPT -u WENJU_VIDEO -u WENJU_MOUSE "
			"-u WENJU_SCALE -u DISPLAY -u WAYLAND_DISPLAY ";
		if (script) {
			std::ofstream(path("script")) << script;
			cmd += "WENJU_SCRIPT=" + path("script") + " ";
		}
		std::ofstream(path("stdin")) << input;
		cmd += env + " " PLATTEST " " + args + " <stdin >out 2>err";
		int st = system(cmd.c_str());
		run r;
		r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
		r.out = slurp(path("out"));
		r.err = slurp(path("err"));
		return r;
	}
};

}  // namespace
