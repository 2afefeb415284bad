// mkfont: the exact bytes it writes for small hand-made fonts, what it does
// with the real desktop fonts when they are installed, and that a damaged
// source gives an error and leaves no font behind.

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

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

static const char unifont[] = "/usr/share/unifont/unifont.hex";
static const char wqy16[] = "/usr/share/fonts/X11/misc/wenquanyi_12pt.pcf";

static bytes
slurp(const fs::path &p)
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

class MkFont : public ::testing::Test {
protected:
	fs::path dir;

	void
	SetUp() override
	{
		char tmpl[] = "/tmp/mkfont-test-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}

	void TearDown() override { fs::remove_all(dir); }

	// Runs mkfont with the arguments; returns its exit status, or -1 when
	// it died of a signal.
	int
	run(std::vector<std::string> args)
	{
		pid_t pid = fork();
		if (pid == 0) {
			std::vector<char *> av;
			av.push_back((char *)MKFONT);
			for (auto &a : args)
				av.push_back(a.data());
			av.push_back(nullptr);
			freopen((dir / "stderr").c_str(), "w", stderr);
			execv(MKFONT, av.data());
			_exit(127);
		}
		int st;
		waitpid(pid, &st, 0);
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}

	std::string errors() { auto b = slurp(dir / "stderr"); return std::string(b.begin(), b.end()); }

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
// outside GB 2312 nowhere.
TEST_F(MkFont, HexFixtureBytes)
{
	ASSERT_EQ(run({FIXTURES "/tiny.hex", dir / "FONT"}), 0) << errors();
	bytes font = slurp(dir / "FONT");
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
// each side.
TEST_F(MkFont, BdfFixtureBytes)
{
	ASSERT_EQ(run({FIXTURES "/tiny.bdf", dir / "FONT"}), 0) << errors();
	bytes font = slurp(dir / "FONT");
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
}

// The option leaves rows 10 to 15 and the free slots of row 9 blank; a
// gzipped source reads the same.
TEST_F(MkFont, BlankUnassignedAndGzip)
{
	bytes src = slurp(FIXTURES "/tiny.hex");
	gzFile z = gzopen((dir / "tiny.hex.gz").c_str(), "wb");
	ASSERT_NE(z, nullptr);
	gzwrite(z, src.data(), (unsigned)src.size());
	gzclose(z);

	ASSERT_EQ(run({"--blank-unassigned", dir / "tiny.hex.gz", dir / "FONT"}), 0) << errors();
	bytes font = slurp(dir / "FONT");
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
	bytes font = slurp(dir / "FONT");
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
	// Row 9 keeps its box drawing, its free slot shows the full stop.
	EXPECT_EQ(glyphat(font, 0xa9, 0xa3), uni("3002"));
	EXPECT_EQ(glyphat(font, 0xa9, 0xa4), rowsglyph({{7, 0x0f, 0xf0}}));
	// Full-width digit zero (row 3) shows in the slot of row 11.
	EXPECT_NE(glyphat(font, 0xab, 0xb0), bytes(32, 0));
	// Unassigned codes stay blank: the end of row 55 and row 94.
	EXPECT_EQ(glyphat(font, 0xd7, 0xfe), bytes(32, 0));
	EXPECT_EQ(glyphat(font, 0xfe, 0xfe), bytes(32, 0));
}

// The 16-pixel PCF of the desktop: one (D2BB) is a single horizontal
// stroke and the vertical stroke (D8AD) a single column, which shows that
// bit and byte order are read right.
TEST_F(MkFont, RealPcf)
{
	if (!fs::exists(wqy16))
		GTEST_SKIP() << wqy16 << " not installed";
	ASSERT_EQ(run({wqy16, dir / "FONT"}), 0) << errors();
	bytes font = slurp(dir / "FONT");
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
}

// Damaged or unsuitable sources: non-zero exit, a message naming the
// source, no font and no temporary file left, and an existing font kept.
TEST_F(MkFont, BadSources)
{
	std::string bdf;
	{
		bytes b = slurp(FIXTURES "/tiny.bdf");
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
		{"bdfrows", replace("FFFE\n", "FFFE\nFFFE\n")},
		{"bdfhex", replace("FFFE\n", "FFXE\n")},
		{"bdfregistry", replace("\"ISO10646\"", "\"KOI8\"")},
		{"pcfjunk", std::string("\1fcp\3\0\0\0", 8) + std::string(40, '\xff')},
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
	EXPECT_EQ(slurp(dir / "FONT"), bytes({'k', 'e', 'e', 'p'}));
	EXPECT_EQ(run({FIXTURES "/tiny.hex", dir / "nodir" / "FONT"}), 1);
	EXPECT_EQ(files(), (std::vector<std::string>{"FONT", "text"}));

	EXPECT_EQ(run({}), 2);
	EXPECT_EQ(run({"--bogus", FIXTURES "/tiny.hex", dir / "FONT"}), 2);
}

// Every cut of a source ends in a clean exit, never a crash.
TEST_F(MkFont, TruncatedSourcesNeverCrash)
{
	std::vector<bytes> sources = {slurp(FIXTURES "/tiny.bdf"), slurp(FIXTURES "/tiny.hex")};
	if (fs::exists(wqy16)) {
		bytes w = slurp(wqy16);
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
