// mkfont: the exact bytes it writes for small hand-made fonts, what it does
// with the real desktop fonts when they are installed (compared with what
// FreeType draws), raw fonts, the shared slots of row 9, the sheet, and
// that a damaged or hostile source or output gives an error, leaves no
// font behind and replaces nothing it may not.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "tests/files.h"
#include "gb/codes.h"
#include "fonts/fontsrc.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

static const char unifont[] = "/usr/share/unifont/unifont.hex";
static const char wqy16[] = "/usr/share/fonts/X11/misc/wenquanyi_12pt.pcf";

static bytes
filebytes(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	return bytes(std::istreambuf_iterator<char>(f), {});
}

static void
spit(const fs::path &p, const std::string &s)
{
	std::ofstream f(p, std::ios::binary);
	f << s;
}

// Glyph slot of a GB code of rows 9 to 94.
static int
slot(int lead, int trail)
{
	return 94 * (lead - 0xa9) + (trail - 0xa1);
}

static bytes
glyphat(const bytes &font, int lead, int trail)
{
	size_t at = 32 * (size_t)slot(lead, trail);
	return bytes(font.begin() + at, font.begin() + at + 32);
}

// 32 bytes from 64 hex digits.
static bytes
hexglyph(const char *h)
{
	bytes g;
	for (int i = 0; i < 64; i += 2)
		g.push_back((unsigned char)std::stoi(std::string(h + i, 2), nullptr, 16));
	return g;
}

// A glyph with the given rows (row, left byte, right byte) set.
static bytes
rowsglyph(std::initializer_list<std::array<int, 3>> rows)
{
	bytes g(32, 0);
	for (auto &r : rows) {
		g[2 * r[0]] = (unsigned char)r[1];
		g[2 * r[0] + 1] = (unsigned char)r[2];
	}
	return g;
}

static void
gzspit(const fs::path &p, const bytes &b)
{
	gzFile z = gzopen(p.c_str(), "wb1");
	ASSERT_NE(z, nullptr);
	ASSERT_EQ(gzwrite(z, b.data(), (unsigned)b.size()), (int)b.size());
	ASSERT_EQ(gzclose(z), Z_OK);
}

class MkFont : public ::testing::Test {
protected:
	tmpdir tmp;
	fs::path dir;

	void
	SetUp() override
	{
		ASSERT_TRUE(tmp.path[0]);
		dir = tmp.path;
	}

	long maxrss = 0;	// of the last run, in KiB

	// Runs mkfont with the arguments, as nobody when asnobody; returns its
	// exit status, or -1 when it died of a signal (after 30 seconds it is
	// killed: nothing may wait for ever).
	int
	run(std::vector<std::string> args, bool asnobody = false)
	{
		// Nobody runs a copy that they may reach.
		std::string prog = asnobody ? forothers(MKFONT) : MKFONT;
		if (prog.empty())
			return -1;
		pid_t pid = fork();
		if (pid == 0) {
			std::vector<char *> av;
			av.push_back((char *)MKFONT);
			for (auto &a : args)
				av.push_back(a.data());
			av.push_back(nullptr);
			freopen((dir / "stderr").c_str(), "w", stderr);
			if (asnobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
			    setuid(65534) != 0))
				_exit(126);
			alarm(30);
			execv(prog.c_str(), av.data());
			_exit(127);
		}
		int st;
		struct rusage ru;
		wait4(pid, &st, 0, &ru);
		maxrss = ru.ru_maxrss;
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}

	std::string errors() { auto b = filebytes(dir / "stderr"); return std::string(b.begin(), b.end()); }

	// Names in dir other than the captured stderr.
	std::vector<std::string>
	files()
	{
		std::vector<std::string> v;
		for (auto &e : fs::directory_iterator(dir))
			if (e.path().filename() != "stderr")
				v.push_back(e.path().filename());
		std::sort(v.begin(), v.end());
		return v;
	}
};

static const char ah[] = "00000EFCEA08AA08AAE8AAA8ACA8AAA8AAA8AAA8EAE8AAA80C08080808280810";

// Every slot holds what the fixture says and nothing else: a 16-wide glyph
// as it stands, an 8-wide one centred, a 32-wide one cut evenly on both
// sides, full-width A (row 3) in the slot of row 11, the ideographic full
// stop (row 1) in the free slot of row 9 before the box drawing, a code
// outside GB 2312 nowhere.  Row 9 keeps its box drawing here.
TEST_F(MkFont, HexFixtureBytes)
{
	ASSERT_EQ(run({"--shared-slots=box", FIXTURES "/tiny.hex", dir / "FONT"}), 0) << errors();
	bytes font = filebytes(dir / "FONT");
	ASSERT_EQ(font.size(), 258688u);

	std::vector<std::pair<int, bytes>> want = {
		{slot(0xb0, 0xa1), hexglyph(ah)},
		{slot(0xab, 0xc1), hexglyph("000000000000000003C00C30300C303C30CC330C3C0C300C0C3003C000000000")},
		{slot(0xae, 0xc1), rowsglyph({{7, 0x0f, 0}, {8, 0x0f, 0}, {9, 0x0f, 0}, {10, 0x0f, 0}})},
		{slot(0xa9, 0xa4), rowsglyph({{8, 0x0f, 0xf0}})},
		{slot(0xd2, 0xbb), rowsglyph({{7, 0x80, 0x01}})},
		{slot(0xa9, 0xa3), hexglyph("0000000000000000000000000000000000000000000000003000480048003000")},
	};
	bytes expect(258688, 0);
	for (auto &w : want)
		std::copy(w.second.begin(), w.second.end(), expect.begin() + 32 * w.first);
	for (int i = 0; i < 8084; i++)
		EXPECT_EQ(bytes(font.begin() + 32 * i, font.begin() + 32 * i + 32),
		    bytes(expect.begin() + 32 * i, expect.begin() + 32 * i + 32))
		    << "glyph " << i;
}

// BDF glyphs sit in the cell by the font's ascent and each glyph's box:
// a half-width glyph centred on its advance, a 20-pixel one cut 2 pixels on
// each side.  With row 9's box drawing kept, these are the bytes that the
// font's reader wrote before FreeType read it.
TEST_F(MkFont, BdfFixtureBytes)
{
	ASSERT_EQ(run({"--shared-slots=box", FIXTURES "/tiny.bdf", dir / "FONT"}), 0) << errors();
	bytes font = filebytes(dir / "FONT");
	ASSERT_EQ(font.size(), 258688u);

	bytes alpha(32, 0);
	const unsigned char a[7] = {0xfc, 0x84, 0x84, 0x84, 0x84, 0x84, 0xfc};
	for (int r = 0; r < 7; r++) {	// rows 7 to 13, columns 5 to 10
		alpha[2 * (7 + r)] = a[r] >> 5;
		alpha[2 * (7 + r) + 1] = (unsigned char)(a[r] << 3);
	}
	std::vector<std::pair<int, bytes>> want = {
		{slot(0xb0, 0xa1), hexglyph(ah)},
		{slot(0xd2, 0xbb), rowsglyph({{7, 0xff, 0xfe}})},
		{slot(0xae, 0xc1), alpha},
		{slot(0xa9, 0xa4), rowsglyph({{8, 0x80, 0x01}})},
	};
	bytes expect(258688, 0);
	for (auto &w : want)
		std::copy(w.second.begin(), w.second.end(), expect.begin() + 32 * w.first);
	EXPECT_TRUE(font == expect);
	for (auto &w : want)
		EXPECT_EQ(bytes(font.begin() + 32 * w.first, font.begin() + 32 * w.first + 32), w.second)
		    << "glyph " << w.first;

	// Gzipped, the same.
	gzspit(dir / "tiny.bdf.gz", filebytes(FIXTURES "/tiny.bdf"));
	ASSERT_EQ(run({"--shared-slots=box", dir / "tiny.bdf.gz", dir / "FONT"}), 0) << errors();
	EXPECT_TRUE(filebytes(dir / "FONT") == expect);
}

// A font without hanzi has its baseline where its ascent and descent,
// centred in the 16 rows, put it: a glyph of one row on the baseline
// lands on the row above it.
TEST_F(MkFont, BdfBaselineFromAscentAndDescent)
{
	struct {
		int ascent, descent, row;
	} cases[] = {{14, 2, 13}, {12, 2, 12}, {11, 2, 11}, {9, 4, 9}};
	for (auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.ascent) + " up, " + std::to_string(c.descent) + " down");
		std::string a = std::to_string(c.ascent), d = std::to_string(c.descent);
		spit(dir / "latin.bdf",
		    "STARTFONT 2.1\n"
		    "FONT -test-latin-medium-r-normal--16-160-75-75-c-160-iso10646-1\n"
		    "SIZE 16 75 75\n"
		    "FONTBOUNDINGBOX 16 " + std::to_string(c.ascent + c.descent) + " 0 -" + d + "\n"
		    "STARTPROPERTIES 3\nFONT_ASCENT " + a + "\nFONT_DESCENT " + d + "\n"
		    "CHARSET_REGISTRY \"ISO10646\"\nENDPROPERTIES\n"
		    "CHARS 1\nSTARTCHAR uniFF21\nENCODING 65313\nSWIDTH 1000 0\nDWIDTH 16 0\n"
		    "BBX 16 1 0 0\nBITMAP\nFFFF\nENDCHAR\nENDFONT\n");
		ASSERT_EQ(run({dir / "latin.bdf", dir / "FONT"}), 0) << errors();
		bytes font = filebytes(dir / "FONT");
		ASSERT_EQ(font.size(), 258688u);
		EXPECT_EQ(glyphat(font, 0xab, 0xc1), rowsglyph({{c.row, 0xff, 0xff}}));
	}
}

// The option leaves rows 10 to 15 and the free slots of row 9 blank; a
// gzipped source reads the same.
TEST_F(MkFont, BlankUnassignedAndGzip)
{
	bytes src = filebytes(FIXTURES "/tiny.hex");
	gzFile z = gzopen((dir / "tiny.hex.gz").c_str(), "wb");
	ASSERT_NE(z, nullptr);
	gzwrite(z, src.data(), (unsigned)src.size());
	gzclose(z);

	ASSERT_EQ(run({"--blank-unassigned", "--shared-slots=box", dir / "tiny.hex.gz", dir / "FONT"}), 0)
	    << errors();
	bytes font = filebytes(dir / "FONT");
	ASSERT_EQ(font.size(), 258688u);
	for (int lead = 0xaa; lead <= 0xaf; lead++)
		for (int t = 0xa1; t <= 0xfe; t++)
			ASSERT_EQ(glyphat(font, lead, t), bytes(32, 0)) << std::hex << lead << t;
	EXPECT_EQ(glyphat(font, 0xa9, 0xa3), bytes(32, 0));
	EXPECT_EQ(glyphat(font, 0xb0, 0xa1), hexglyph(ah));
	EXPECT_EQ(glyphat(font, 0xa9, 0xa4), rowsglyph({{8, 0x0f, 0xf0}}));
}

TEST_F(MkFont, RealUnifont)
{
	if (!fs::exists(unifont))
		GTEST_SKIP() << unifont << " not installed";
	ASSERT_EQ(run({unifont, dir / "FONT"}), 0) << errors();
	bytes font = filebytes(dir / "FONT");
	ASSERT_EQ(font.size(), 258688u);

	auto uni = [](const char *code) {
		std::ifstream f(unifont);
		std::string line, key = std::string(code) + ":";
		while (std::getline(f, line))
			if (line.rfind(key, 0) == 0 && line.size() >= 69)
				return hexglyph(line.c_str() + 5);
		return bytes();
	};
	EXPECT_EQ(glyphat(font, 0xb0, 0xa1), uni("554A"));
	// Row 9's slots show row 1: the full stop, the middle dot, the double
	// angle brackets; with the box drawing kept they show it instead.
	EXPECT_EQ(glyphat(font, 0xa9, 0xa3), uni("3002"));
	EXPECT_EQ(glyphat(font, 0xa9, 0xa4), uni("30FB"));
	EXPECT_EQ(glyphat(font, 0xa9, 0xb6), uni("300A"));
	EXPECT_EQ(glyphat(font, 0xa9, 0xb7), uni("300B"));
	bytes dflt = font;
	ASSERT_EQ(run({"--shared-slots=box", unifont, dir / "FONT"}), 0) << errors();
	font = filebytes(dir / "FONT");
	ASSERT_EQ(font.size(), 258688u);
	EXPECT_EQ(glyphat(font, 0xa9, 0xa3), uni("3002"));
	EXPECT_EQ(glyphat(font, 0xa9, 0xa4), rowsglyph({{7, 0x0f, 0xf0}}));
	EXPECT_NE(glyphat(font, 0xa9, 0xb6), uni("300A"));
	EXPECT_NE(glyphat(font, 0xa9, 0xb6), bytes(32, 0));
	EXPECT_TRUE(std::equal(font.begin() + 32 * 94, font.end(), dflt.begin() + 32 * 94))
	    << "the choice changed more than row 9";
	// Full-width digit zero (row 3) shows in the slot of row 11.
	EXPECT_NE(glyphat(font, 0xab, 0xb0), bytes(32, 0));
	// Unassigned codes stay blank: the end of row 55 and row 94.
	EXPECT_EQ(glyphat(font, 0xd7, 0xfe), bytes(32, 0));
	EXPECT_EQ(glyphat(font, 0xfe, 0xfe), bytes(32, 0));
}

// The 16-pixel PCF of the desktop: one (D2BB) is a single horizontal
// stroke and the vertical stroke (D8AD) a single column, which shows that
// bit and byte order are read right.
// The editor's glyph of a character its font lacks is the desktop's font
// for it, drawn as mkfont draws that font: with Zen Hei alone installed,
// its Sharp face's 16-pixel bitmaps (fontconfig names the collection's
// first face, which has none), cell for cell what mkfont makes of Zen Hei
// for the characters of GB 2312; one beyond GB 2312 drawn as well, one no
// font has not.
TEST_F(MkFont, DesktopGlyphsAsMkfontDrawsTheFont)
{
	const char *zenhei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
	if (!fs::exists(zenhei))
		GTEST_SKIP() << zenhei << " not installed";
	putfile(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
		"<fontconfig><dir>/usr/share/fonts/truetype/wqy</dir><cachedir>" + (dir / "cache").string() +
		"</cachedir><cachedir>/var/cache/fontconfig</cachedir></fontconfig>\n");
	setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
	ASSERT_EQ(run({zenhei, dir / "FONT"}), 0) << errors();
	bytes font = filebytes(dir / "FONT");
	std::string err;
	uint8_t cell[32];
	for (int code : {0xB0A1, 0xD6D0, 0xB9FA, 0xD2BB, 0xF7FE, 0xA3C1}) {
		unsigned u = gbtouni((unsigned char)(code >> 8), (unsigned char)code);
		ASSERT_EQ(deskcell(u, cell, &err), 1) << err;
		bytes want = glyphat(font, code >> 8 < 0xA9 ? (code >> 8) + 8 : code >> 8, code & 0xFF);
		EXPECT_TRUE(std::equal(want.begin(), want.end(), cell)) << std::hex << code;
	}
	ASSERT_EQ(deskcell(0x5011, cell, &err), 1) << err;	// 們
	EXPECT_NE(std::count(cell, cell + 32, 0), 32);
	EXPECT_EQ(deskcell(0x10FFFD, cell, &err), 0);
}

TEST_F(MkFont, RealPcf)
{
	if (!fs::exists(wqy16))
		GTEST_SKIP() << wqy16 << " not installed";
	ASSERT_EQ(run({wqy16, dir / "FONT"}), 0) << errors();
	bytes font = filebytes(dir / "FONT");
	ASSERT_EQ(font.size(), 258688u);

	bytes one = glyphat(font, 0xd2, 0xbb);
	int rows = 0, pixels = 0;
	for (int r = 0; r < 16; r++) {
		unsigned v = one[2 * r] << 8 | one[2 * r + 1];
		if (v) {
			rows++;
			pixels = __builtin_popcount(v);
			EXPECT_EQ(v >> __builtin_ctz(v), (1u << pixels) - 1) << "gap in the stroke";
		}
	}
	EXPECT_EQ(rows, 1);
	EXPECT_GE(pixels, 12);

	bytes bar = glyphat(font, 0xd8, 0xad);
	unsigned cols = 0;
	int set = 0;
	for (int r = 0; r < 16; r++) {
		cols |= bar[2 * r] << 8 | bar[2 * r + 1];
		set += (bar[2 * r] | bar[2 * r + 1]) != 0;
	}
	EXPECT_EQ(__builtin_popcount(cols), 1);
	EXPECT_GE(set, 12);
	EXPECT_NE(glyphat(font, 0xb0, 0xa1), bytes(32, 0));

	gzspit(dir / "wqy.pcf.gz", filebytes(wqy16));
	ASSERT_EQ(run({dir / "wqy.pcf.gz", dir / "FONT"}), 0) << errors();
	EXPECT_TRUE(filebytes(dir / "FONT") == font) << "gzipped, another font";
}

// Damaged or unsuitable sources: non-zero exit, a message naming the
// source, no font and no temporary file left, and an existing font kept.
TEST_F(MkFont, BadSources)
{
	std::string bdf;
	{
		bytes b = filebytes(FIXTURES "/tiny.bdf");
		bdf.assign(b.begin(), b.end());
	}
	auto replace = [&](const std::string &from, const std::string &to) {
		std::string s = bdf;
		s.replace(s.find(from), from.size(), to);
		return s;
	};
	struct {
		const char *name;
		std::string content;
	} cases[] = {
		{"empty", ""},
		{"text", "hello, world\n"},
		{"hexdigit", "554A:00000EFCEA08AA08AAE8AAA8ACA8AAA8AAA8AAA8EAE8AAA80C0808080828081G\n"},
		{"hexcut", "554A:00000EFCEA08AA08AAE8AAA8ACA8AAA8AAA8AAA8EAE8AAA80C08\n"},
		{"hexonlyascii", "0041:0000000018242442427E424242420000\n"},
		{"bdfcut", bdf.substr(0, bdf.find("ENDCHAR", bdf.find("uni4E00")))},
		{"bdfnoend", bdf.substr(0, bdf.find("ENDFONT"))},
		{"bdfbbx", replace("BBX 15 1 0 6", "BBX 15 100000 0 6")},
		{"bdfregistry", replace("\"ISO10646\"", "\"KOI8\"")},
		{"pcfjunk", std::string("\1fcp\3\0\0\0", 8) + std::string(40, '\xff')},
		{"ttfjunk", std::string("\0\1\0\0\0\x10", 6) + std::string(3002, '\x7f')},
		{"rawrowcut", std::string(2 * 3008 + 32, '\1')},
		{"rawtoolong", std::string(95 * 3008, '\1')},
		{"hexlong", "554A:" + std::string(200, '0') + "\n"},
	};
	for (auto &c : cases) {
		fs::path src = dir / c.name;
		spit(src, c.content);
		EXPECT_EQ(run({src, dir / "FONT"}), 1) << c.name;
		EXPECT_NE(errors().find(src.string()), std::string::npos) << c.name << ": " << errors();
		EXPECT_EQ(files(), std::vector<std::string>{c.name}) << c.name;
		fs::remove(src);
	}

	EXPECT_EQ(run({dir / "absent", dir / "FONT"}), 1);
	EXPECT_NE(errors().find("absent"), std::string::npos);
	EXPECT_TRUE(files().empty());

	spit(dir / "FONT", "keep");
	spit(dir / "text", "not a font\n");
	EXPECT_EQ(run({dir / "text", dir / "FONT"}), 1);
	EXPECT_EQ(filebytes(dir / "FONT"), bytes({'k', 'e', 'e', 'p'}));
	EXPECT_EQ(run({FIXTURES "/tiny.hex", dir / "nodir" / "FONT"}), 1);
	EXPECT_EQ(files(), (std::vector<std::string>{"FONT", "text"}));

	EXPECT_EQ(run({}), 2);
	EXPECT_EQ(run({"--bogus", FIXTURES "/tiny.hex", dir / "FONT"}), 2);
	EXPECT_EQ(run({"--shared-slots=both", FIXTURES "/tiny.hex", dir / "FONT"}), 2);
	EXPECT_EQ(run({"--size", "0", FIXTURES "/tiny.hex", dir / "FONT"}), 2);
	EXPECT_EQ(run({"--face", "x", FIXTURES "/tiny.hex", dir / "FONT"}), 2);
	EXPECT_EQ(run({"--size", "20", FIXTURES "/tiny.bdf", dir / "FONT"}), 1);
	EXPECT_NE(errors().find("no strike of 20 pixels (it has 16)"), std::string::npos) << errors();
	EXPECT_EQ(run({"--face", "1", FIXTURES "/tiny.bdf", dir / "FONT"}), 1);
	EXPECT_NE(errors().find("no face 1 (it has 1"), std::string::npos) << errors();
}

// Every cut of a source ends in a clean exit, never a crash.
TEST_F(MkFont, TruncatedSourcesNeverCrash)
{
	std::vector<bytes> sources = {filebytes(FIXTURES "/tiny.bdf"), filebytes(FIXTURES "/tiny.hex")};
	if (fs::exists(wqy16)) {
		bytes w = filebytes(wqy16);
		for (size_t cut : {100ul, 1000ul, 4000ul, 300000ul, 3000000ul, w.size() - 300000})
			sources.push_back(bytes(w.begin(), w.begin() + cut));
	}
	int n = 0;
	for (auto &s : sources) {
		size_t step = s.size() > 5000 ? s.size() : 7;
		for (size_t cut = 0; cut <= s.size(); cut += step) {
			std::ofstream(dir / "src", std::ios::binary)
			    .write((const char *)s.data(), (std::streamsize)cut);
			int st = run({dir / "src", dir / "FONT"});
			EXPECT_TRUE(st == 0 || st == 1) << "source " << n << " cut at " << cut;
			fs::remove(dir / "FONT");
		}
		n++;
	}
}

// A raw font of n rows from GB row 1: glyph (row, col) is row, col, then 30
// bytes of 0x5a.
static bytes
rawfont(int n)
{
	bytes b;
	for (int r = 1; r <= n; r++)
		for (int c = 1; c <= 94; c++) {
			b.push_back((unsigned char)r);
			b.push_back((unsigned char)c);
			b.insert(b.end(), 30, 0x5a);
		}
	return b;
}

static bytes
rawglyph(int row, int col)
{
	bytes g(32, 0x5a);
	g[0] = (unsigned char)row;
	g[1] = (unsigned char)col;
	return g;
}

// A raw font lands where the editor draws each character: rows 9 on in
// place, rows 2 to 7 in the free rows 10 to 15, row 1 in row 9 (or only in
// its free slots), row 16's hanzi kept over row 8; slots that no GB 2312
// character claims keep the file's own glyph.  Gzipped or not, it is told
// by its size.
TEST_F(MkFont, RawFont)
{
	enum { both, punct, box };
	struct {
		int lead, trail, row, col;	// slot, and the raw glyph it shows
		int mode;
	} cases[] = {
		{0xb0, 0xa1, 16, 1, both},	// 啊, also the slot of row 8
		{0xf7, 0xfe, 87, 94, both},	// the last hanzi
		{0xa9, 0xa3, 1, 3, both},	// 。 in row 9's free slot
		{0xa9, 0xb6, 1, 22, punct},	// 《 over the box drawing
		{0xa9, 0xb6, 9, 22, box},	// the box drawing kept
		{0xab, 0xb0, 3, 16, both},	// full-width 0 in row 11
		{0xaa, 0xb1, 2, 17, both},	// row 2's 1. in row 10
		{0xd7, 0xfa, 55, 90, both},	// unassigned end of row 55: in place
		{0xf8, 0xa1, 88, 1, both},	// rows past the hanzi: in place
	};
	gzspit(dir / "RAW94.gz", rawfont(94));
	bytes raw = rawfont(94);
	std::ofstream(dir / "RAW94", std::ios::binary).write((const char *)raw.data(), (std::streamsize)raw.size());
	for (const char *src : {"RAW94", "RAW94.gz"})
		for (int mode : {punct, box}) {
			std::vector<std::string> args = {dir / src, dir / "FONT"};
			if (mode == box)
				args.insert(args.begin(), "--shared-slots=box");
			ASSERT_EQ(run(args), 0) << src << ": " << errors();
			EXPECT_EQ(errors(), "") << src;
			bytes font = filebytes(dir / "FONT");
			ASSERT_EQ(font.size(), 258688u);
			for (auto &c : cases) {
				if (c.mode != both && c.mode != mode)
					continue;
				EXPECT_EQ(glyphat(font, c.lead, c.trail), rawglyph(c.row, c.col))
				    << src << " mode " << mode << std::hex << " slot " << c.lead << c.trail;
			}
		}

	// 87 rows, as most such files hold: rows 88 on stay blank.  A file
	// of 9 rows lacks the hanzi and says so, naming the first five.
	raw = rawfont(87);
	std::ofstream(dir / "RAW87", std::ios::binary).write((const char *)raw.data(), (std::streamsize)raw.size());
	ASSERT_EQ(run({dir / "RAW87", dir / "FONT"}), 0) << errors();
	bytes font = filebytes(dir / "FONT");
	EXPECT_EQ(glyphat(font, 0xf7, 0xfe), rawglyph(87, 94));
	EXPECT_EQ(glyphat(font, 0xf8, 0xa1), bytes(32, 0));
	raw = rawfont(9);
	std::ofstream(dir / "RAW9", std::ios::binary).write((const char *)raw.data(), (std::streamsize)raw.size());
	ASSERT_EQ(run({dir / "RAW9", dir / "FONT"}), 0) << errors();
	EXPECT_NE(errors().find(": 6763 of 7306 characters missing, left blank: \u554a (GB B0A1), "
	    "\u963f (GB B0A2), \u57c3 (GB B0A3), \u6328 (GB B0A4), \u54ce (GB B0A5), ...\n"),
	    std::string::npos) << errors();
	font = filebytes(dir / "FONT");
	EXPECT_EQ(glyphat(font, 0xa9, 0xb6), rawglyph(1, 22));
	EXPECT_EQ(glyphat(font, 0xb0, 0xa1), bytes(32, 0));
}

static const char lbrack[] = "0000000000000000024404880910122024401220091004880244000000000000";

// The shared slots of row 9: by default they show row 1's punctuation (《
// from the fixture, the middle dot it lacks blank); with box they keep the
// box drawing.  The free slots and the rows after 9 are the same either way.
TEST_F(MkFont, SharedSlots)
{
	struct {
		const char *opt;
		int trail;
		bytes want;
	} cases[] = {
		{"--shared-slots=punctuation", 0xb6, hexglyph(lbrack)},
		{"--shared-slots=punctuation", 0xa4, bytes(32, 0)},
		{"--shared-slots=box", 0xb6, bytes(32, 0)},
		{"--shared-slots=box", 0xa4, rowsglyph({{8, 0x0f, 0xf0}})},
	};
	ASSERT_EQ(run({FIXTURES "/tiny.hex", dir / "DEFAULT"}), 0) << errors();
	bytes dflt = filebytes(dir / "DEFAULT");
	for (auto &c : cases) {
		ASSERT_EQ(run({c.opt, FIXTURES "/tiny.hex", dir / "FONT"}), 0) << errors();
		bytes font = filebytes(dir / "FONT");
		EXPECT_EQ(glyphat(font, 0xa9, c.trail), c.want) << c.opt << std::hex << " A9" << c.trail;
		EXPECT_EQ(glyphat(font, 0xa9, 0xa3), glyphat(dflt, 0xa9, 0xa3)) << c.opt;
		EXPECT_TRUE(std::equal(font.begin() + 32 * 94, font.end(), dflt.begin() + 32 * 94)) << c.opt;
		if (c.opt[15] == 'p') {
			EXPECT_EQ(font, dflt) << "the default is punctuation";
		}
	}
}

// The desktop's CJK fonts: every hanzi of GB 2312 is drawn.  A face with
// bitmaps at 16 pixels gives them as they stand: each cell holds exactly
// what FreeType draws, placed somewhere in it.  Without --face, a
// collection gives its face with those bitmaps and says so (Zen Hei's
// Sharp face, the README's own example).  How outlines are drawn is the
// stroke test's.
TEST_F(MkFont, DesktopFonts)
{
	struct {
		const char *path;
		int face;	// asked for, or -1
		int drawn;	// the face taken
		bool bitmaps;
		const char *says;	// on standard error
	} fonts[] = {
		{"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", -1, 2, true,
		    "took face 2 of 3, WenQuanYi Zen Hei Sharp Regular, for its 16-pixel bitmaps"},
		{"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, 0, false, ""},
		{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2, 2, false, ""},	// Simplified Chinese
		{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", -1, 0, false,
		    "took face 0 of 10, Noto Sans CJK JP Regular; --face N takes another"},
		{"/usr/share/fonts/truetype/arphic/ukai.ttc", 0, 0, false,
		    "1 of 7306 characters missing, left blank: \xEF\xBF\xA3 (GB A3FE)\n"},	// ￣
		{wqy16, -1, 0, true, "1 of 7306 characters missing, left blank: \xE2\x80\x95 (GB A1AA)\n"},	// ―
	};
	FT_Library lib;
	ASSERT_EQ(FT_Init_FreeType(&lib), 0);
	int tried = 0;
	for (auto &f : fonts) {
		if (!fs::exists(f.path))
			continue;
		tried++;
		std::vector<std::string> args = {f.path, dir / "FONT"};
		if (f.face >= 0)
			args.insert(args.begin(), {"--face", std::to_string(f.face)});
		ASSERT_EQ(run(args), 0) << errors();
		if (*f.says)
			EXPECT_NE(errors().find(f.says), std::string::npos) << f.path << ": " << errors();
		else
			EXPECT_EQ(errors(), "") << f.path;
		bytes font = filebytes(dir / "FONT");
		ASSERT_EQ(font.size(), 258688u);
		int blanks = 0;
		for (int lead = 0xb0; lead <= 0xf7; lead++)
			for (int t = 0xa1; t <= (lead == 0xd7 ? 0xf9 : 0xfe); t++)
				blanks += glyphat(font, lead, t) == bytes(32, 0);
		EXPECT_EQ(blanks, 0) << f.path;
		if (!f.bitmaps)
			continue;

		FT_Face face;
		ASSERT_EQ(FT_New_Face(lib, f.path, f.drawn, &face), 0) << f.path;
		if (FT_IS_SCALABLE(face))
			FT_Set_Pixel_Sizes(face, 0, 16);
		else
			FT_Select_Size(face, 0);
		struct {
			uint32_t uni;
			int lead, trail;
		} chars[] = {{0x554A, 0xb0, 0xa1}, {0x4E00, 0xd2, 0xbb}, {0x56FD, 0xb9, 0xfa},
		    {0x9F44, 0xf7, 0xfe}, {0xFF21, 0xab, 0xc1},
		    {0x767E, 0xb0, 0xd9}, {0x6842, 0xb9, 0xf0}, {0x6D01, 0xbd, 0xe0}};	// 百桂洁
		for (auto &c : chars) {
			FT_UInt gi = FT_Get_Char_Index(face, c.uni);
			ASSERT_NE(gi, 0u);
			ASSERT_EQ(FT_Load_Glyph(face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
			// The inked pixels, which must all land in the cell.
			const FT_Bitmap &b = face->glyph->bitmap;
			std::vector<std::pair<int, int>> ink;
			for (unsigned r = 0; r < b.rows; r++)
				for (unsigned k = 0; k < b.width; k++)
					if (b.buffer[r * b.pitch + k / 8] & (0x80 >> (k % 8)))
						ink.push_back({(int)r, (int)k});
			ASSERT_FALSE(ink.empty());
			bytes cell = glyphat(font, c.lead, c.trail);
			bool placed = false;
			for (int dy = -16; dy < 16 && !placed; dy++)
				for (int dx = -16; dx < 16 && !placed; dx++) {
					bytes g(32, 0);
					bool inside = true;
					for (auto &[r, k] : ink) {
						int y = dy + r, x = dx + k;
						inside = inside && y >= 0 && y < 16 && x >= 0 && x < 16;
						if (inside)
							g[2 * y + x / 8] |= (unsigned char)(0x80 >> (x % 8));
					}
					placed = inside && g == cell;
				}
			EXPECT_TRUE(placed) << f.path << std::hex << " U+" << c.uni;
		}
		FT_Done_Face(face);
	}
	FT_Done_FreeType(lib);
	if (tried == 0)
		GTEST_SKIP() << "no CJK desktop font installed";
}

// --size draws an outline font smaller; the glyphs still sit in the cell.
TEST_F(MkFont, OutlineSize)
{
	const char *ukai = "/usr/share/fonts/truetype/arphic/ukai.ttc";
	if (!fs::exists(ukai))
		GTEST_SKIP() << ukai << " not installed";
	ASSERT_EQ(run({"--size", "12", ukai, dir / "FONT"}), 0) << errors();
	bytes g = glyphat(filebytes(dir / "FONT"), 0xb9, 0xfa);	// 国
	int rows = 0;
	unsigned cols = 0;
	for (int r = 0; r < 16; r++) {
		unsigned v = g[2 * r] << 8 | g[2 * r + 1];
		rows += v != 0;
		cols |= v;
	}
	EXPECT_GE(rows, 9);
	EXPECT_LE(rows, 12);
	EXPECT_LE(16 - __builtin_clz(cols << 16) - __builtin_ctz(cols), 12);
}

// Hostile sources: a gzip of a long run of newlines (once after a glyph
// line, as a .hex file) is refused while holding little memory; a named
// pipe with no writer is refused at once instead of waited on.
TEST_F(MkFont, BoundedSources)
{
	// Written a MiB at a time: what the test holds counts in the child's
	// peak until it starts mkfont.
	std::string first = std::string("554A:") + ah + "\n";
	for (bool hex : {false, true}) {
		gzFile z = gzopen((dir / (hex ? "hexnewlines.gz" : "newlines.gz")).c_str(), "wb1");
		ASSERT_NE(z, nullptr);
		bytes mib(1 << 20, '\n');
		if (hex)
			gzwrite(z, first.data(), (unsigned)first.size());
		for (int i = 0; i < 128; i++)
			ASSERT_EQ(gzwrite(z, mib.data(), (unsigned)mib.size()), (int)mib.size());
		ASSERT_EQ(gzclose(z), Z_OK);
	}
	for (const char *src : {"newlines.gz", "hexnewlines.gz"}) {
		EXPECT_EQ(run({dir / src, dir / "FONT"}), 1) << src;
		EXPECT_LT(maxrss, 80 << 10) << src << ": KiB held";
		EXPECT_NE(errors().find(src), std::string::npos) << errors();
	}
	ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
	EXPECT_EQ(run({dir / "pipe", dir / "FONT"}), 1);
	EXPECT_NE(errors().find("not a regular file"), std::string::npos) << errors();
	EXPECT_EQ(run({"--sheet", dir / "pipe", dir / "S.png"}), 1);
	EXPECT_FALSE(fs::exists(dir / "FONT"));
}

// The output follows Save's rules: a file that the user may not write is
// not replaced (though the folder lets anyone rename over it); a device
// stays a device, written in place; a pipe without a reader is refused; a
// replaced file keeps its permission bits.
TEST_F(MkFont, OutputRules)
{
	if (getuid() != 0)
		GTEST_SKIP() << "needs root to run as nobody and to make a device";
	ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
	spit(dir / "rootfont", "root's");
	chmod((dir / "rootfont").c_str(), 0644);
	spit(dir / "ownfont", "nobody's");
	ASSERT_EQ(chown((dir / "ownfont").c_str(), 65534, 65534), 0);
	chmod((dir / "ownfont").c_str(), 0444);
	std::string hex = forothers(FIXTURES "/tiny.hex");	// a source that nobody may read
	ASSERT_FALSE(hex.empty());
	for (const char *name : {"rootfont", "ownfont"}) {
		bytes before = filebytes(dir / name);
		EXPECT_EQ(run({hex, dir / name}, true), 1) << name;
		EXPECT_EQ(filebytes(dir / name), before) << name << " was replaced";
		EXPECT_NE(errors().find((dir / name).string() + ": cannot be written: Permission denied"), std::string::npos) << errors();
	}
	EXPECT_EQ(run({"--sheet", hex, dir / "rootfont"}, true), 1);
	EXPECT_EQ(filebytes(dir / "rootfont"), bytes({'r', 'o', 'o', 't', '\'', 's'}));

	ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
	EXPECT_EQ(run({FIXTURES "/tiny.hex", dir / "null"}), 0) << errors();
	ASSERT_EQ(run({FIXTURES "/tiny.hex", dir / "built"}), 0) << errors();
	EXPECT_EQ(run({"--sheet", dir / "built", dir / "null"}), 0) << errors();
	EXPECT_TRUE(fs::is_character_file(dir / "null"));
	ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
	EXPECT_EQ(run({FIXTURES "/tiny.hex", dir / "pipe"}), 1);
	EXPECT_NE(errors().find("a named pipe that nobody reads"), std::string::npos) << errors();
	EXPECT_TRUE(fs::is_fifo(dir / "pipe"));

	spit(dir / "FONT", "old");
	chmod((dir / "FONT").c_str(), 0640);
	EXPECT_EQ(run({FIXTURES "/tiny.hex", dir / "FONT"}), 0) << errors();
	EXPECT_EQ(fs::file_size(dir / "FONT"), 258688u);
	struct stat st;
	ASSERT_EQ(stat((dir / "FONT").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	std::vector<std::string> left = files(), want = {"FONT", "built", "null", "ownfont", "pipe", "rootfont"};
	EXPECT_EQ(left, want) << "a temporary file was left";
}

// The sheet: 94 glyphs a row in squares 18 pixels apart after a margin of
// 24 for the row numbers and 14 for the column numbers; a glyph's ink is
// colour 1 on its square's 3, and a font that ends inside a row leaves the
// rest of it bare.
TEST_F(MkFont, Sheet)
{
	ASSERT_EQ(run({FIXTURES "/tiny.hex", dir / "FONT"}), 0) << errors();
	bytes font = filebytes(dir / "FONT");
	font.resize(32 * (2 * 94 + 5) + 17);	// rows 9, 10 and 5 glyphs of 11
	std::ofstream(dir / "PART", std::ios::binary).write((const char *)font.data(), (std::streamsize)font.size());
	ASSERT_EQ(run({"--sheet", dir / "PART", dir / "sheet.png"}), 0) << errors();
	pngshot sheet;
	ASSERT_TRUE(loadshot(dir / "sheet.png", &sheet));
	int w = sheet.w, h = sheet.h;
	const std::vector<unsigned char> &px = sheet.px;
	EXPECT_EQ(w, 24 + 94 * 18);
	EXPECT_EQ(h, 14 + 3 * 18);
	auto cellof = [&](int row, int col) {	// row from 0, col from 1
		bytes g(32, 0);
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++) {
				int v = px[(size_t)(14 + 18 * row + 1 + y) * w + 24 + 18 * (col - 1) + 1 + x];
				if (v == 1)
					g[2 * y + x / 8] |= (unsigned char)(0x80 >> (x % 8));
				else if (v != 3)
					return bytes();
			}
		return g;
	};
	EXPECT_EQ(cellof(0, 22), hexglyph(lbrack));	// 《 in row 9
	EXPECT_EQ(cellof(0, 3), glyphat(font, 0xa9, 0xa3));
	EXPECT_EQ(cellof(2, 1), glyphat(font, 0xab, 0xa1));
	EXPECT_EQ(cellof(1, 94), bytes(32, 0));
	EXPECT_EQ(cellof(2, 6), bytes()) << "a glyph past the font's end is drawn";
	int labels = 0;
	for (int y = 14; y < 14 + 18; y++)
		for (int x = 0; x < 24; x++)
			labels += px[(size_t)y * w + x] == 2;
	EXPECT_GT(labels, 20) << "no row number";

	spit(dir / "EMPTY", std::string(31, 'x'));
	EXPECT_EQ(run({"--sheet", dir / "EMPTY", dir / "e.png"}), 1);
	EXPECT_NE(errors().find("no whole glyph"), std::string::npos) << errors();
	EXPECT_FALSE(fs::exists(dir / "e.png"));
}
