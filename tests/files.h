// Whole files as strings and temporary folders, for the tests.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string>

inline void putfile(const std::string &name, const std::string &bytes)
{
	FILE *f = fopen(name.c_str(), "wb");
	fwrite(bytes.data(), 1, bytes.size(), f);
	fclose(f);
}

// The file's bytes, or "<none>" when it cannot be read.
inline std::string slurp(const std::string &name)
{
	std::string s;
	FILE *f = fopen(name.c_str(), "rb");
	if (!f)
		return "<none>";
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	fclose(f);
	return s;
}

// A temporary folder, removed with everything in it when the test is done.
struct tmpdir {
	char path[64];
	tmpdir()
	{
		snprintf(path, sizeof path, "/tmp/wenjutestXXXXXX");
		if (!mkdtemp(path))
			path[0] = 0;
	}
	~tmpdir()
	{
		std::string cmd = std::string("rm -rf '") + path + "'";
		if (path[0] && system(cmd.c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", path);
	}
	std::string at(const char *name) const { return std::string(path) + "/" + name; }
};
