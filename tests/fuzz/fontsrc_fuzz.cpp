// fontsrc_fuzz.cpp - the font builder's readers on any bytes: the .hex
// reader, the raw-font layout and everything FreeType reads, plain or
// gzipped.  Input: byte 0 picks the options (bit 0 blank unassigned slots,
// bit 1 keep row 9's box drawing, bit 2 gzip the rest, bits 3-4 the pixel
// size: best fit, 8, 16 or 24), the rest is the source font.
#include "tests/fuzz/common.h"

#include <cstdint>
#include <string>

#include <zlib.h>

#include "fonts/fontsrc.h"

static slotplan plans[4];
static uint8_t font[fontlen];
// The slots that no character of each plan claims.
static int nunclaimed[4];
static int unclaimed[4][nglyphs];

// The first slot that no character of plan claims and that is drawn, or
// -1.
static int unclaimedink(int plan)
{
	for (int i = 0; i < nunclaimed[plan]; i++) {
		const uint8_t *cell = font + glyphsize * unclaimed[plan][i];
		uint8_t any = 0;
		for (int j = 0; j < glyphsize; j++)
			any |= cell[j];
		if (any)
			return unclaimed[plan][i];
	}
	return -1;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzdir();
	for (int i = 0; i < 4; i++) {
		fontopts o{};
		std::string err;
		o.blank = i & 1;
		o.boxslots = i & 2;
		if (!makeplan(&o, &plans[i], &err))
			fuzzfail("plan: %s", err.c_str());
		for (int k = 0; k < nglyphs; k++)
			if (!plans[i].uni[k])
				unclaimed[i][nunclaimed[i]++] = k;
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const int sizes[4] = {0, 8, 16, 24};
	fontopts o{};
	std::string err;
	int found = -1, wanted = -1;

	if (size < 1)
		return 0;
	o.blank = data[0] & 1;
	o.boxslots = data[0] & 2;
	o.size = sizes[data[0] >> 3 & 3];
	if (data[0] & 4) {
		gzFile z = gzopen("src", "wb1");
		if (z == nullptr || (size > 1 && gzwrite(z, data + 1, (unsigned)size - 1) == 0) ||
		    gzclose(z) != Z_OK)
			fuzzfail("cannot gzip the source");
	} else {
		putfile("src", data + 1, size - 1);
	}
	int plan = data[0] & 3;
	const slotplan *p = &plans[plan];
	bool ok = readsource("src", &o, p, font, &found, &wanted, &err);
	if (!ok && err.empty())
		fuzzfail("a failure without a reason");
	if (ok && (found < 0 || found > wanted))
		fuzzfail("%d of %d slots drawn", found, wanted);
	if (ok && !err.empty())
		fuzzfail("success with a message: %s", err.c_str());
	// A slot that no character claims is blank unless a raw font (the rest
	// of the input, uncompressed) holds it.
	bool raw = rawsource(data + 1, size - 1 < 16 ? size - 1 : 16, size - 1);
	int drawn = ok && !raw ? unclaimedink(plan) : -1;
	if (drawn >= 0)
		fuzzfail("slot %d drawn, which no character claims", drawn);
	return 0;
}
