// The converter's inner steps called directly, on the cases that the fuzz
// harness found or reaches and the program's own runs seldom do: each
// pass fed its input in pieces of every size, so that a pair's first byte
// is left open at the end of a piece or of a vector step with a short tail
// after it; the start of each block worked out from the one before; the
// whole program over blocks of a few bytes, converted on its threads.
// The converter is compiled in whole, its main renamed.
#include "tests/converter/model.h"
#include "tests/files.h"

#define main convertermain
#include "converter/converter.cpp"
#undef main

#include <gtest/gtest.h>
#include <signal.h>

namespace {

std::string x(size_t n)
{
	return std::string(n, 'x');
}

struct input {
	const char *what;
	std::string bytes;
};

// Inputs whose pairs stand open where pieces, vector steps and blocks
// end.
const std::vector<input> &inputs()
{
	static const std::vector<input> v = {
		{"a pair open at the end of a 16-byte step, closed in the tail", x(15) + "\x85\x81" "ab"},
		{"a pair open at the end of a 32-byte step, closed in the tail", x(31) + "\x85\x81" "ab\n"},
		{"a short tail after a pair left open", "ab\x85\x81" "c\x90\x91"},
		{"runs of high bytes, odd and even, across steps",
			std::string(33, '\xc1') + "a" + std::string(64, '\x82') + "b" + std::string(17, '\xf0') + "c"},
		{"an open pair, then CRs alone", "a\x85" + std::string(40, '\r') + "\x81z"},
		{"CRs between the bytes of pairs", x(14) + "\x85\r\x81" + x(13) + "\x86\r\r\r\x87" + x(30)},
		{"a line feed as a pair's second byte", x(16) + "\x85\n" + x(20) + "\n"},
		{"pairs on every place of a step", [] {
			std::string s;
			for (int i = 0; i < 40; i++)
				s += x(i % 3) + "\x85\x81";
			return s;
		}()},
		{"a Ctrl-Z in a pair's second place", x(20) + "\x85\x1a\x81" + x(10)},
		{"a Ctrl-Z after whole pairs", x(30) + "\x85\x81\x1a" + x(40)},
		{"a pair open at the very end", x(47) + "\x85"},
		{"an odd run of high bytes at the end", "ab" + std::string(41, '\xc1')},
	};
	return v;
}

typedef size_t (*passfn)(struct pass *, unsigned char *, size_t, unsigned char *);

struct passname {
	const char *name;
	passfn pass;
};

std::vector<passname> passes()
{
	maketable();
	pickpass();
	std::vector<passname> v = {{"plain", plainconvert}};
#ifdef VECTOR
	v.push_back({"ssse3", convert_ssse3});
#ifndef CONVERTER_NO_AVX2
	if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))
		v.push_back({"avx2", convert_avx2});
#endif
#endif
	return v;
}

// Each pass, fed each input in pieces of 1 to 70 bytes laid out as the
// program lays a block out (the output over the input), gives what the
// byte rule gives and ends with the same pair open.
TEST(ConverterPasses, PiecesOfEverySizeFollowTheByteRule)
{
	for (const passname &pa : passes())
		for (const input &in : inputs()) {
			bool cut;
			std::string want = model(in.bytes, &cut);
			for (size_t piece = 1; piece <= 70; piece++) {
				SCOPED_TRACE(std::string(pa.name) + ", " + in.what + ", pieces of " + std::to_string(piece));
				struct pass ps = {-1, 0};
				std::string got;
				for (size_t at = 0; at < in.bytes.size() && !ps.ended; at += piece) {
					size_t n = std::min(piece, in.bytes.size() - at);
					unsigned char *buf = slots[0].buf;
					memcpy(buf + INAT, in.bytes.data() + at, n);
					size_t k = pa.pass(&ps, buf + INAT, n, buf);
					got.append((const char *)buf, k);
				}
				ASSERT_EQ(got, want);
				ASSERT_EQ(ps.first >= 0, cut);
			}
		}
}

// Where a block ends, inside a pair or not, told from its bytes alone and
// the state it starts in, for every place an input could be cut and both
// states it could start in.
TEST(ConverterPasses, EachBlockStartsWhereTheOneBeforeEnds)
{
	for (const input &in : inputs()) {
		std::string bytes = in.bytes.substr(0, in.bytes.find('\x1a'));	// as if no Ctrl-Z
		for (int first : {-1, 0x85})
			for (size_t n = 0; n <= bytes.size(); n++) {
				SCOPED_TRACE(std::string(in.what) + ", the first " + std::to_string(n) + " bytes, starting " +
					(first < 0 ? "afresh" : "inside a pair"));
				int want = first;
				modelfrom(bytes.substr(0, n), &want);
				ASSERT_EQ(chain((const unsigned char *)bytes.data(), n, first), want);
			}
	}
}

// The whole program over blocks of a few bytes, converted by its threads
// side by side, each block's start worked out from the one before: the
// output is the byte rule's, and an input cut inside a pair leaves none.
TEST(ConverterPasses, SmallBlocksOnThreadsFollowTheByteRule)
{
	struct sigaction sa[3];
	const int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
	for (int i = 0; i < 3; i++)
		sigaction(sigs[i], nullptr, &sa[i]);
	for (const input &in : inputs())
		for (size_t size : {1, 2, 3, 7, 15, 16, 17, 31, 33, 64}) {
			SCOPED_TRACE(std::string(in.what) + ", blocks of " + std::to_string(size));
			tmpdir d;
			putfile(d.at("IN.OLD"), in.bytes);
			std::string name = d.at("IN.OLD");
			char arg0[] = "converter";
			char *argv[] = {arg0, name.data(), nullptr};
			blocksize = size;
			int status = convertermain(2, argv);
			blocksize = INSIZE;
			bool cut;
			std::string want = model(in.bytes, &cut);
			EXPECT_EQ(status, cut ? 1 : 0);
			EXPECT_EQ(slurp(d.at("IN.GB")), cut ? "<none>" : want);
		}
	for (int i = 0; i < 3; i++)
		sigaction(sigs[i], &sa[i], nullptr);
}

}	// namespace
