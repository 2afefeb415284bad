// files.h - the files the tests make and read back: whole files as
// strings, temporary folders and the fixture font.  Plain C++ without the
// test framework, so that the fuzz harnesses share it too.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// Reads the whole file into *out; false when it cannot be read.
inline bool readfile(const std::string &name, std::string *out)
{
	FILE *f = fopen(name.c_str(), "rb");
	if (!f)
		return false;
	out->clear();
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		out->append(buf, n);
	bool ok = !ferror(f);
	fclose(f);
	return ok;
}

// A program of that name is on the PATH.
inline bool have(const char *prog)
{
	std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
	return system(cmd.c_str()) == 0;
}

// The file's bytes, or "<none>" when it cannot be read.
inline std::string slurp(const std::string &name)
{
	std::string s;
	return readfile(name, &s) ? s : "<none>";
}

// Writes the file anew with n bytes.  A test that cannot set up its files
// tests nothing: a failure ends the program with the reason (and a fuzzer
// keeps the input).
inline void putfile(const std::string &name, const void *data, size_t n)
{
	FILE *f = fopen(name.c_str(), "wb");
	if (!f || fwrite(data, 1, n, f) != n || fclose(f) != 0) {
		perror(name.c_str());
		abort();
	}
}

inline void putfile(const std::string &name, const std::string &bytes)
{
	putfile(name, bytes.data(), bytes.size());
}

// Byte j of glyph i in the fixture font: every glyph differs, and the rows
// mix set and clear bits on both halves.
inline unsigned char fontbyte(long i, int j)
{
	return (unsigned char)(i * 7 + j * 29 + 3);
}

// The first n bytes of the fixture font.
inline std::string fontbytes(long n)
{
	std::string data((size_t)n, 0);
	for (long k = 0; k < n; k++)
		data[k] = (char)fontbyte(k / 32, (int)(k % 32));
	return data;
}

// A temporary folder under /tmp, removed with everything in it (folders
// without rights too) when the test is done, unless KEEP_TESTDIR is set;
// path is empty when none could be made.
struct tmpdir {
	char path[64];
	tmpdir()
	{
		snprintf(path, sizeof path, "/tmp/wenjutestXXXXXX");
		if (!mkdtemp(path)) {
			perror("mkdtemp");
			path[0] = 0;
		}
	}
	~tmpdir()
	{
		if (!path[0] || getenv("KEEP_TESTDIR"))
			return;
		std::string cmd = std::string("chmod -R u+rwx '") + path + "' 2>/dev/null; rm -rf '" + path + "'";
		if (system(cmd.c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", path);
	}
	tmpdir(const tmpdir &) = delete;
	tmpdir &operator=(const tmpdir &) = delete;
	std::string at(const std::string &name) const { return std::string(path) + "/" + name; }
};
