// files.h - the files the tests make and read back: whole files as
// strings, temporary folders, the fixture font and indexed PNGs.  Plain C++
// without the test framework, so that the fuzz harnesses share it too.
#pragma once

#include "tests/ownenv.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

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

// What the shell command writes on its standard output; *status (when
// given) its exit status, -1 when it did not exit or could not start.
inline std::string outof(const std::string &cmd, int *status = nullptr)
{
	std::string s;
	FILE *p = popen(cmd.c_str(), "r");
	if (status)
		*status = -1;
	if (!p)
		return s;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		s.append(buf, n);
	int st = pclose(p);
	if (status && WIFEXITED(st))
		*status = WEXITSTATUS(st);
	return s;
}

// Whether strace can trace here (it is installed, and a container lets it).
inline bool cantrace()
{
	return have("strace") && system("strace -o /dev/null true 2>/dev/null") == 0;
}

// Strings as exec takes them (an argument list, an environment), made
// before a fork: a test that runs threads may not allocate between fork
// and exec, since a lock another thread held then stays held in the child
// for good (the sanitizers' allocator has no fork handlers).
struct cstrings {
	std::vector<std::string> s;
	std::vector<char *> p;
	explicit cstrings(const std::vector<std::string> &v) : s(v)
	{
		for (std::string &x : s)
			p.push_back(&x[0]);
		p.push_back(nullptr);
	}
	char **get() { return p.data(); }
};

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

// A printer job's bytes: every value, zeros included, over several buffer
// fills for a long one, and a different run for each seed.
inline std::string jobbytes(size_t len, int seed)
{
	std::string s(len, 0);
	for (size_t i = 0; i < len; i++)
		s[i] = (char)((i * 7 + seed) & 0xFF);
	return s;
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

// The desktop's fonts for a test: a fontconfig file in dir that knows
// Debian's Unifont alone (fonts-unifont), so that the characters the
// editor draws from the desktop's fonts are the same on every machine;
// its path, for FONTCONFIG_FILE.  The machine's cache of it is read, and
// one of the test's own is written where that has none.
inline std::string fontsconf(const std::string &dir)
{
	std::string path = dir + "/fonts.conf";
	putfile(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
		"<dir>/usr/share/fonts/opentype/unifont</dir>\n"
		"<cachedir>" + dir + "/fontcache</cachedir>\n<cachedir>/var/cache/fontconfig</cachedir>\n"
		"</fontconfig>\n");
	return path;
}

// Unifont's own bitmap of u, as the 32 bytes of a glyph ("" when it has
// none of 16 by 16): what the desktop's fonts above draw for it.
inline std::string unifontglyph(unsigned u)
{
	std::string hex = slurp("/usr/share/unifont/unifont.hex"), out;
	char key[16];
	snprintf(key, sizeof key, "\n%04X:", u);
	size_t at = hex.find(key);
	if (at == std::string::npos || hex.size() < at + strlen(key) + 64 || hex[at + strlen(key) + 64] != '\n')
		return "";
	for (size_t i = at + strlen(key); out.size() < 32; i += 2)
		out += (char)strtoul(hex.substr(i, 2).c_str(), nullptr, 16);
	return out;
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

// A copy of a program (or of a file it reads) that every user may reach,
// for the tests that run it as another user: the build and source trees
// may lie under a folder that only their owner may enter, as a home folder
// of mode 0700 or /root.  The copies are made once, in a folder under /tmp
// that any user may enter, and removed when the test program ends; empty
// when no copy could be made.
inline std::string forothers(const std::string &path)
{
	static struct copies {
		pid_t owner = 0;
		std::string dir;
		std::vector<std::pair<std::string, std::string>> made;
		~copies()
		{
			// A forked child that ends through exit leaves them.
			if (!dir.empty() && owner == getpid() && !getenv("KEEP_TESTDIR"))
				if (system(("rm -rf '" + dir + "'").c_str()) != 0)
					fprintf(stderr, "could not remove %s\n", dir.c_str());
		}
	} c;
	for (auto &m : c.made)
		if (m.first == path)
			return m.second;
	if (c.dir.empty()) {
		char tmpl[] = "/tmp/wenjuforothersXXXXXX";
		if (!mkdtemp(tmpl) || chmod(tmpl, 0755) != 0) {
			perror("a folder for other users");
			return "";
		}
		c.dir = tmpl;
		c.owner = getpid();
	}
	std::string bytes;
	if (!readfile(path, &bytes)) {
		perror(path.c_str());
		return "";
	}
	// Each in a folder of its own, under its own name.
	std::string sub = c.dir + "/" + std::to_string(c.made.size());
	std::string copy = sub + "/" + path.substr(path.rfind('/') + 1);
	if (mkdir(sub.c_str(), 0755) != 0 || chmod(sub.c_str(), 0755) != 0) {
		perror(sub.c_str());
		return "";
	}
	putfile(copy, bytes);
	if (chmod(copy.c_str(), 0755) != 0) {
		perror(copy.c_str());
		return "";
	}
	c.made.push_back({path, copy});
	return copy;
}

// An indexed PNG (a screenshot, a font sheet): its size, palette and bit
// depth, and one palette index a pixel.
struct pngshot {
	int w = 0, h = 0, depth = 0;
	std::vector<png_color> plte;
	std::vector<unsigned char> px;
	int at(int x, int y) const
	{
		return x >= 0 && x < w && y >= 0 && y < h ? px[(size_t)y * w + x] : -1;
	}
};

// false when the file cannot be read or is not an indexed PNG.
inline bool loadshot(const std::string &path, pngshot *s)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return false;
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
	png_infop info = png ? png_create_info_struct(png) : 0;
	if (!info || setjmp(png_jmpbuf(png))) {
		png_destroy_read_struct(&png, info ? &info : 0, 0);
		fclose(f);
		return false;
	}
	png_init_io(png, f);
	png_read_info(png, info);
	if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE)
		longjmp(png_jmpbuf(png), 1);
	s->depth = png_get_bit_depth(png, info);
	png_colorp p;
	int n;
	if (png_get_PLTE(png, info, &p, &n) & PNG_INFO_PLTE)
		s->plte.assign(p, p + n);
	else
		s->plte.clear();
	if (s->depth < 8)
		png_set_packing(png);	// one byte a pixel, the palette index
	png_read_update_info(png, info);
	s->w = (int)png_get_image_width(png, info);
	s->h = (int)png_get_image_height(png, info);
	if (png_get_rowbytes(png, info) != (size_t)s->w)
		longjmp(png_jmpbuf(png), 1);	// not one index a pixel
	s->px.assign((size_t)s->w * s->h, 0);
	std::vector<png_bytep> rows(s->h);
	for (int y = 0; y < s->h; y++)
		rows[y] = s->px.data() + (size_t)y * s->w;
	png_read_image(png, rows.data());
	png_read_end(png, 0);
	png_destroy_read_struct(&png, &info, 0);
	fclose(f);
	return true;
}
