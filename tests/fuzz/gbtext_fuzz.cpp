// gbtext_fuzz.cpp - the conversions of gbtext, both ways.
//
// Input: byte 0 picks the direction (bit 0), --replace (bit 1) and the size
// of the pieces the rest is fed in (the other bits); the rest is the text.
// Fed in pieces it must give what it gives fed whole; a text converted
// without refusal converts back without refusal, and from there to what it
// first gave, since every character comes back by its standard code.
#include "tools/gbtext/gbconv.h"
#include "tests/fuzz/common.h"

#include <string.h>

#include <vector>

static void check(gbconv *, const char *msg)
{
	size_t n = strlen(msg);
	if (n == 0 || n >= 199)
		fuzzfail("a refusal of %zu bytes", n);
}

// Converts the text in pieces of size piece (all at once for 0).
static std::vector<unsigned char> conv(int dir, int replace, const unsigned char *p, size_t n,
				       size_t piece, long long *refused)
{
	gbconv c;
	if (gbinit(&c, dir, replace, check, nullptr) < 0)
		fuzzfail("no iconv");
	if (piece == 0)
		piece = n ? n : 1;
	std::vector<unsigned char> out(2 * n + 8 * (n / piece + 2));
	size_t k = 0;
	for (size_t i = 0; i < n; i += piece) {
		size_t len = n - i < piece ? n - i : piece;
		k += gbfeed(&c, p + i, len, out.data() + k);
		if (k > out.size())
			fuzzfail("output past its room");
	}
	gbfinish(&c);
	out.resize(k);
	*refused = c.refused;
	return out;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	if (size < 1)
		return 0;
	int dir = data[0] & 1, replace = data[0] >> 1 & 1 && dir == GB_FROMUTF8;
	size_t piece = data[0] >> 2;
	const unsigned char *p = data + 1;
	size_t n = size - 1;

	long long whole, cut;
	std::vector<unsigned char> a = conv(dir, replace, p, n, 0, &whole);
	std::vector<unsigned char> b = conv(dir, replace, p, n, piece, &cut);
	if (whole != cut || (!whole && a != b))
		fuzzfail("in pieces of %zu: %lld refused, whole %lld", piece, cut, whole);
	if (whole)
		return 0;

	long long r1, r2;
	std::vector<unsigned char> back = conv(!dir, 0, a.data(), a.size(), piece, &r1);
	if (r1)
		fuzzfail("its own output refused %lld times on the way back", r1);
	std::vector<unsigned char> again = conv(dir, 0, back.data(), back.size(), 0, &r2);
	if (r2 || again != a)
		fuzzfail("there and back again differs (%lld refused)", r2);
	return 0;
}
