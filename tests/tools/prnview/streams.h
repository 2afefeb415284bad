// streams.h - printer streams as the editor writes them, and prnview run
// as a program, for the print preview's tests.
#pragma once

#include "print/pages.h"
#include "tests/files.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

typedef unsigned char textrow[16][640];

// A text row with something in every corner and column 79-80, as a
// distinct pattern per seed.
inline void makerow(textrow px, int seed)
{
	memset(px, 0, sizeof(textrow));
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 640; x++)
			px[y][x] = ((x * 3 + y * 5 + seed) % 7) == 0;
	px[0][0] = px[15][0] = px[0][639] = px[15][639] = 1;
	for (int y = 0; y < 16; y++)
		px[y][624 + (seed + y) % 16] = 1;
}

const std::string hpinit = "\x1b" "E" "\x1b&l0O" "\x1b*t150R" "\x1b*r0A";
const std::string epinit = "\x1b" "3\x18\x0d";

// The rows as the editor sends them.
inline std::string hprow(const textrow px)
{
	std::string s;
	for (int i = 0; i < 8; i++)
		s += "\x1b*b0W";
	for (int y = 0; y < 16; y++) {
		s += "\x1b*b80W";
		for (int j = 0; j < 80; j++) {
			int b = 0;
			for (int k = 0; k < 8; k++)
				b = b << 1 | px[y][8 * j + k];
			s += (char)b;
		}
	}
	return s;
}

inline std::string eprow(const textrow px)
{
	std::string s = "\x0a";
	for (int top = 0; top < 16; top += 8) {
		s += "         \x1bL";
		s += (char)0x80;
		s += (char)0x02;
		for (int x = 0; x < 640; x++) {
			int b = 0;
			for (int k = 0; k < 8; k++)
				b = b << 1 | px[top + k][x];
			s += (char)b;
		}
		s += "\x0d\x0a";
	}
	return s;
}

inline int load(const std::string &s, std::vector<prnpage> *pages, std::string *why, int kind = PRNGUESS)
{
	char msg[300];
	int n = prnload((const unsigned char *)s.data(), s.size(), kind, pages, msg, sizeof msg);
	*why = msg;
	return n;
}

struct printer {
	const char *name;
	std::string init;
	std::string (*row)(const textrow);
	int kind, width, height, left;	// the Letter sheet in dots; the text's left edge from the first dot
	int ox, oy;			// the first dot on the Letter sheet
};

// On Letter, a PCL printer puts the raster's first dot 0.25 in from the
// left edge and 0.625 in from the top, at 150 dpi dot 37.5, 93.75, halves
// rounded up; the Epson's head starts 1/4 in from the left edge and the top.
const printer printers[] = {
	{"hp", hpinit, hprow, PRNHP, 1275, 1650, 0, 38, 94},
	{"epson", epinit, eprow, PRNEPSON, 1020, 792, 108, 30, 18},
};

// Runs prnview in English on Letter paper (unless args or env give
// another), whatever the user's locale; returns its exit status, with its
// error output in err.
inline int prnview(const std::string &args, const tmpdir &d, std::string *err, const std::string &env = "WENJU_PAPER=letter")
{
	std::string errfile = d.at("stderr");
	std::string cmd = "env LC_ALL=C.UTF-8 LANGUAGE= " + env + " " + std::string(PRNVIEW) + " " + args + " >" +
		d.at("stdout") + " 2>" + errfile;
	int st = system(cmd.c_str());
	if (!readfile(errfile, err))
		err->clear();
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct image {
	int width = 0, height = 0;
	std::vector<unsigned char> grey;
};

inline bool readpng(const std::string &name, image *im)
{
	png_image pi;
	memset(&pi, 0, sizeof pi);
	pi.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&pi, name.c_str()))
		return false;
	pi.format = PNG_FORMAT_GRAY;
	im->width = pi.width;
	im->height = pi.height;
	im->grey.resize(PNG_IMAGE_SIZE(pi));
	bool ok = png_image_finish_read(&pi, 0, im->grey.data(), 0, 0) != 0;
	png_image_free(&pi);
	return ok;
}
