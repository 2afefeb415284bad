// mkfont draws an outline font so that no horizontal stroke is lost: each
// one that FreeType's drawing at four times the size shows (unhinted, ink
// where a pixel is at least half covered) keeps a row of ink in the 16x16
// cell, for every hanzi of GB 2312 rows 16 to 55 of the desktop's CJK fonts.
//
// A horizontal stroke of the large drawing: a band of consecutive rows,
// each holding a run of ink of 12 pixels (3 of the cell's) or more, the
// runs sharing a span of 12 columns or more from row to row; the band 2
// to 12 rows thick and its span at least twice as long as the band is
// thick.  It is lost when none of the cell's rows that its band falls in
// has ink in all but one (and at least two) of the cell's columns whose
// middle lies in its span.
//
// Where the large drawing lies in the cell is found, not assumed: for each
// glyph the offset at which the drawing's 4x4 blocks, inked when half
// covered, agree best with the cell, measured from the glyph's origin; the
// font's offset is the one most glyphs agree on (one baseline for the font,
// each glyph centred on its advance).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <iconv.h>

#include "tests/files.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fs = std::filesystem;

namespace {

enum { scale = 4, minlen = 3 * scale, maxband = 3 * scale };

struct large {
	int w = 0, h = 0, left = 0, top = 0;
	std::vector<uint8_t> ink;
	bool at(int x, int y) const { return x >= 0 && x < w && y >= 0 && y < h && ink[(size_t)y * w + x]; }
};

struct stroke {
	int y0, y1, x0, x1;	// rows y0 to y1, columns [x0, x1) of the large drawing
};

bool
drawlarge(FT_Face f, uint32_t u, large *g)
{
	FT_UInt gi = FT_Get_Char_Index(f, u);
	if (gi == 0 || FT_Set_Pixel_Sizes(f, 0, 16 * scale) != 0 ||
	    FT_Load_Glyph(f, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0)
		return false;
	const FT_Bitmap &b = f->glyph->bitmap;
	g->w = (int)b.width;
	g->h = (int)b.rows;
	g->left = f->glyph->bitmap_left;
	g->top = f->glyph->bitmap_top;
	g->ink.assign((size_t)g->w * g->h, 0);
	for (int y = 0; y < g->h; y++)
		for (int x = 0; x < g->w; x++)
			g->ink[(size_t)y * g->w + x] = b.buffer[(ptrdiff_t)y * b.pitch + x] >= 128;
	return true;
}

std::vector<stroke>
hstrokes(const large &g)
{
	std::vector<stroke> open, out;
	for (int y = 0; y <= g.h; y++) {
		std::vector<std::pair<int, int>> runs;
		for (int x = 0; y < g.h && x < g.w;) {
			if (!g.at(x, y)) {
				x++;
				continue;
			}
			int a = x;
			while (g.at(x, y))
				x++;
			if (x - a >= minlen)
				runs.push_back({a, x});
		}
		std::vector<stroke> next;
		std::vector<bool> taken(runs.size());
		for (auto &s : open) {
			bool on = false;
			for (size_t i = 0; i < runs.size() && !on; i++) {
				int a = std::max(s.x0, runs[i].first), b = std::min(s.x1, runs[i].second);
				if (!taken[i] && b - a >= minlen) {
					next.push_back({s.y0, y, a, b});
					taken[i] = on = true;
				}
			}
			int thick = s.y1 - s.y0 + 1;
			if (!on && thick >= 2 && thick <= maxband && s.x1 - s.x0 >= 2 * thick)
				out.push_back(s);
		}
		for (size_t i = 0; i < runs.size(); i++)
			if (!taken[i])
				next.push_back({y, y, runs[i].first, runs[i].second});
		open = next;
	}
	return out;
}

bool
inked(const uint8_t *cell, int x, int y)
{
	return x >= 0 && x < 16 && y >= 0 && y < 16 && (cell[2 * y + x / 8] & (0x80 >> (x % 8)));
}

// The offset (ox, oy) that puts pixel (x, y) of the drawing in cell pixel
// ((x + ox) / scale, (y + oy) / scale) best, near where the two's ink
// boxes meet.
std::pair<int, int>
bestfit(const large &g, const uint8_t *cell)
{
	std::vector<int> sum((size_t)(g.w + 1) * (g.h + 1), 0);
	int gx = g.w, gy = g.h, cx = 16, cy = 16;
	for (int y = 0; y < g.h; y++)
		for (int x = 0; x < g.w; x++) {
			if (g.at(x, y)) {
				gx = std::min(gx, x);
				gy = std::min(gy, y);
			}
			sum[(size_t)(y + 1) * (g.w + 1) + x + 1] = g.at(x, y) +
			    sum[(size_t)y * (g.w + 1) + x + 1] + sum[(size_t)(y + 1) * (g.w + 1) + x] -
			    sum[(size_t)y * (g.w + 1) + x];
		}
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++)
			if (inked(cell, x, y)) {
				cx = std::min(cx, x);
				cy = std::min(cy, y);
			}
	auto s = [&](int x, int y) {
		return sum[(size_t)std::clamp(y, 0, g.h) * (g.w + 1) + std::clamp(x, 0, g.w)];
	};
	int ex = scale * cx - gx, ey = scale * cy - gy, best = -1;
	std::pair<int, int> at = {ex, ey};
	for (int oy = ey - 2 * scale; oy <= ey + 2 * scale; oy++)
		for (int ox = ex - 2 * scale; ox <= ex + 2 * scale; ox++) {
			int agree = 0;
			for (int y = 0; y < 16; y++)
				for (int x = 0; x < 16; x++) {
					int x0 = scale * x - ox, y0 = scale * y - oy;
					int n = s(x0 + scale, y0 + scale) - s(x0, y0 + scale) - s(x0 + scale, y0) + s(x0, y0);
					agree += (2 * n >= scale * scale) == inked(cell, x, y);
				}
			if (agree > best) {
				best = agree;
				at = {ox, oy};
			}
		}
	return at;
}

bool
kept(const stroke &s, const uint8_t *cell, int ox, int oy)
{
	for (int r = (s.y0 + oy) / scale; r <= (s.y1 + oy) / scale; r++) {
		int cols = 0, ink = 0;
		for (int c = 0; c < 16; c++) {
			int mid = scale * c - ox + scale / 2;
			if (mid >= s.x0 && mid < s.x1) {
				cols++;
				ink += inked(cell, c, r);
			}
		}
		if (ink >= std::max(2, cols - 1))
			return true;
	}
	return false;
}

struct hanzi {
	int slot;
	uint32_t uni;
	std::string utf8;
};

// GB 2312 rows 16 to 55: the 3,755 hanzi of the first level.
std::vector<hanzi>
level1()
{
	std::vector<hanzi> v;
	iconv_t cd = iconv_open("UTF-32LE", "EUC-CN"), u8 = iconv_open("UTF-8", "EUC-CN");
	for (int lead = 0xb0; lead <= 0xd7; lead++)
		for (int t = 0xa1; t <= (lead == 0xd7 ? 0xf9 : 0xfe); t++) {
			char gb[2] = {(char)lead, (char)t}, out[8] = {};
			uint32_t u = 0;
			char *ip = gb, *op = (char *)&u;
			size_t il = 2, ol = 4;
			iconv(cd, &ip, &il, &op, &ol);
			ip = gb, op = out, il = 2, ol = sizeof out;
			iconv(u8, &ip, &il, &op, &ol);
			v.push_back({94 * (lead - 0xa9) + t - 0xa1, u, out});
		}
	iconv_close(cd);
	iconv_close(u8);
	return v;
}

struct verdict {
	int strokes = 0, lost = 0;
	std::vector<std::string> glyphs;	// the glyphs that lost one
};

// The strokes of the hanzi that the font at fontpath loses in the editor
// font made from it.
verdict
judge(FT_Face f, const std::vector<uint8_t> &font)
{
	std::vector<hanzi> hz = level1();
	std::vector<large> big(hz.size());
	std::map<std::pair<int, int>, int> votes;
	for (size_t i = 0; i < hz.size(); i++) {
		if (!drawlarge(f, hz[i].uni, &big[i]))
			continue;
		auto [ox, oy] = bestfit(big[i], font.data() + 32 * hz[i].slot);
		votes[{ox - big[i].left, oy + big[i].top}]++;
	}
	auto origin = std::max_element(votes.begin(), votes.end(),
	    [](auto &a, auto &b) { return a.second < b.second; })->first;
	verdict v;
	for (size_t i = 0; i < hz.size(); i++) {
		int lost = 0;
		for (auto &s : hstrokes(big[i])) {
			v.strokes++;
			lost += !kept(s, font.data() + 32 * hz[i].slot, origin.first + big[i].left,
			    origin.second - big[i].top);
		}
		v.lost += lost;
		if (lost)
			v.glyphs.push_back(hz[i].utf8);
	}
	return v;
}

std::vector<uint8_t>
filebytes(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}	// namespace

TEST(MkFontStrokes, OutlinesKeepHorizontalStrokes)
{
	struct {
		const char *path;
		int face;
	} fonts[] = {
		{"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0},
		{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
	};
	tmpdir tmp;
	ASSERT_TRUE(tmp.path[0]);
	FT_Library lib;
	ASSERT_EQ(FT_Init_FreeType(&lib), 0);
	int tried = 0;
	for (auto &f : fonts) {
		if (!fs::exists(f.path))
			continue;
		tried++;
		std::string out = std::string(tmp.path) + "/FONT";
		std::string cmd = std::string(MKFONT) + " --face " + std::to_string(f.face) + " " + f.path +
		    " " + out;
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
		std::vector<uint8_t> font = filebytes(out);
		ASSERT_EQ(font.size(), 258688u);
		FT_Face face;
		ASSERT_EQ(FT_New_Face(lib, f.path, f.face, &face), 0);
		verdict v = judge(face, font);
		EXPECT_GT(v.strokes, 15000) << f.path << ": the strokes were not found";
		std::string some;
		for (size_t i = 0; i < v.glyphs.size() && i < 20; i++)
			some += v.glyphs[i];
		EXPECT_EQ(v.lost, 0) << f.path << ": " << v.lost << " strokes lost in " << v.glyphs.size()
		    << " glyphs: " << some;

		// The judge sees a stroke taken out: 百 without the middle of its
		// box (the cell's rows where the large drawing's third stroke lies).
		std::vector<hanzi> hz = level1();
		auto bai = std::find_if(hz.begin(), hz.end(), [](auto &h) { return h.uni == 0x767E; });
		ASSERT_NE(bai, hz.end());
		std::vector<uint8_t> cut = font;
		large g;
		ASSERT_TRUE(drawlarge(face, 0x767E, &g));
		auto st = hstrokes(g);
		ASSERT_EQ(st.size(), 4u) << f.path << ": 一 and the box's three";
		auto [ox, oy] = bestfit(g, font.data() + 32 * bai->slot);
		for (int r = (st[2].y0 + oy) / scale; r <= (st[2].y1 + oy) / scale; r++)
			cut[32 * bai->slot + 2 * r] = cut[32 * bai->slot + 2 * r + 1] = 0;
		EXPECT_EQ(judge(face, cut).lost, 1) << f.path;
		FT_Done_Face(face);
	}
	FT_Done_FreeType(lib);
	if (tried == 0)
		GTEST_SKIP() << "no CJK outline font installed";
}
