// Whole files as strings, for the tests of the document core.
#pragma once

#include <stdio.h>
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
