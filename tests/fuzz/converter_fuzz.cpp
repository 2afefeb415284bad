// converter_fuzz.cpp - the converter, checked against a byte-at-a-time
// model of the conversion.
//
// The converter is a program of its own; its source is compiled in here
// with its main renamed, so that both the whole program (files, names,
// messages) and its conversion pass (fed in pieces of every size, which
// is where a word-at-a-time fast path can go wrong) are reached.
// Input: byte 0 picks the piece size, the rest is the old document.
// Every pass the converter has (plain, and the vector ones this processor
// runs) is held against the model.
#include "tests/fuzz/common.h"

// Every header the converter takes in comes first: <cstdio> undefines
// fprintf, which is taken over below.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static char said[1024];

static int capture(FILE *, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(said, sizeof said, fmt, ap);
	va_end(ap);
	return n;
}

#define main convertermain
#define fprintf capture
#include "converter/converter.cpp"
#undef fprintf
#undef main

// What the conversion must give: carriage returns dropped, the input ended
// at its first Ctrl-Z, a line feed written as CR LF, a pair mapped by its
// glyph index.  *cut is set when the input ends inside a pair.
static size_t model(const unsigned char *p, size_t n, unsigned char *out, int *cut)
{
	size_t k = 0;
	int first = -1;
	for (size_t i = 0; i < n; i++) {
		int c = p[i];
		if (c == CR)
			continue;
		if (c == SUB)
			break;
		if (first >= 0) {
			int e = (c & 0x3f) << 7 | (first & 0x7f);
			out[k++] = (unsigned char)(0xa9 + e / 94);
			out[k++] = (unsigned char)(0xa1 + e % 94);
			first = -1;
		} else if (c >= 0x80)
			first = c;
		else if (c == LF) {
			out[k++] = CR;
			out[k++] = LF;
		} else
			out[k++] = (unsigned char)c;
	}
	*cut = first >= 0;
	return k;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzdir();
	return 0;
}

enum { MAXIN = 1 << 20 };
static unsigned char want[2 * MAXIN], got[2 * MAXIN + 16];

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	if (size < 1 || size > MAXIN)
		return 0;
	// Small pieces, or pieces of many vector steps with a tail.
	size_t piece = data[0] < 200 ? data[0] % 40 + 1 : (size_t)(data[0] - 199) * 61;
	data++;
	size--;
	int cut;
	size_t wantlen = model(data, size, want, &cut);

	// Each pass alone, in pieces of one size.
	maketable();
	pickpass();
	struct { const char *name; size_t (*pass)(struct pass *, unsigned char *, size_t, unsigned char *); } passes[] = {
		{"plain", plainconvert},
#ifdef VECTOR
		{"ssse3", convert_ssse3},
#ifndef CONVERTER_NO_AVX2
		{"avx2", __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") ? convert_avx2 : nullptr},
#endif
#ifndef CONVERTER_NO_AVX512
		{"avx512", convert == convert_avx512 ? convert_avx512 : nullptr},
#endif
#endif
	};
	for (auto &pa : passes) {
		if (!pa.pass)
			continue;
		struct pass ps = {-1, 0};
		size_t gotlen = 0;
		for (size_t at = 0; at < size && !ps.ended; at += piece) {
			size_t n = size - at < piece ? size - at : piece;
			// in a slot as the program lays it out: the output over the input
			unsigned char *buf = slots[0].buf;
			memcpy(buf + INAT, data + at, n);
			size_t k = pa.pass(&ps, buf + INAT, n, buf);
			if (gotlen + k > sizeof got - 16)
				fuzzfail("%s: the pass gave more than twice its input", pa.name);
			memcpy(got + gotlen, buf, k);
			gotlen += k;
		}
		if (gotlen != wantlen || memcmp(got, want, wantlen) != 0)
			fuzzfail("%s, pieces of %zu: %zu bytes out, %zu wanted", pa.name, piece, gotlen, wantlen);
		if ((ps.first >= 0) != cut)
			fuzzfail("%s, pieces of %zu: cut-off pair %s", pa.name, piece, cut ? "missed" : "made up");
	}

	// The whole program on a file, its signal handlers put back after it.
	// One input in 64 is read in blocks of the piece size, 16 at the most:
	// many blocks, each converted by whichever thread takes it, whose starts
	// inside a pair or not are worked out before they are converted.
	// Starting the threads and handing the blocks between them costs more
	// than all the rest of a run, so the others are read whole, in one
	// block, by the program's own thread.  A hash of the whole input picks
	// them: a byte would be found and set by the fuzzer for the code it
	// reaches, and most inputs would go the slow way; the hash still picks
	// the same way when a found input is run again.
	struct sigaction sa[3];
	const int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
	for (int i = 0; i < 3; i++)
		sigaction(sigs[i], nullptr, &sa[i]);
	// One input in four is converted with --force, which converts a text
	// that is no old document as well; the others are refused when they
	// read as such a text, by their first HEADCAP bytes.
	putfile("IN.OLD", data, size);
	unlink("IN.GB");
	said[0] = 0;
	char arg0[] = "converter", arg1[] = "IN.OLD", force[] = "--force";
	blocksize = INSIZE;
	unsigned hash = 2166136261u;
	for (size_t i = 0; i < size; i++)
		hash = (hash ^ data[i]) * 16777619u;
	if (hash % 64 == 0)
		blocksize = size / piece > 16 ? size / 16 + 1 : piece;
	int forced = hash / 64 % 4 == 0;
	char *argv[] = {arg0, arg1, force, nullptr};
	int status = convertermain(forced ? 3 : 2, argv);
	blocksize = INSIZE;
	for (int i = 0; i < 3; i++)
		sigaction(sigs[i], &sa[i], nullptr);

	long n = getfile("IN.GB", got, sizeof got);
	int kind = inputkind(data, size < HEADCAP ? (long)size : (long)HEADCAP, size <= HEADCAP);
	if (!forced && kind != K_OLD) {
		if (n >= 0)
			fuzzfail("IN.GB written for a text that is no old document");
		if (status != 1 || !strstr(said, kind == K_UTF8 ? "UTF-8 text, not a document" : "GB 2312 text, not"))
			fuzzfail("status %d, message \"%s\" for a text that is no old document", status, said);
		return 0;
	}

	// A cut-off pair fails the run, and a failure leaves no output.
	if (cut && n >= 0)
		fuzzfail("IN.GB left behind for a cut-off input");
	if (!cut && n < 0)
		fuzzfail("no IN.GB (status %d, \"%s\")", status, said);
	if (!cut && ((size_t)n != wantlen || memcmp(got, want, wantlen) != 0))
		fuzzfail("IN.GB has %ld bytes, %zu wanted", n, wantlen);
	if (status != cut)
		fuzzfail("status %d for %s input", status, cut ? "a cut-off" : "a whole");
	if (cut != (strstr(said, "ends inside a two-byte character") != nullptr))
		fuzzfail("message \"%s\"", said);
	return 0;
}
