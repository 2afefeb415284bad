// kernel.h - the converter's vector pass, included by converter.cpp once
// for each instruction set it is built for (so it has no include guard):
// KNAME(x) names the copies apart and KTARGET gives each function its
// instruction set, so that the program itself needs no more than the
// baseline and picks a copy when it starts.  KWIDE adds the 32-byte steps
// (AVX2), KWIDER the 64-byte ones (AVX-512 with its byte compress).
//
// Two steps over each buffer, with no branch on what the bytes hold:
//   1. every CR is dropped (in place) and the buffer is cut at its first
//      Ctrl-Z, both found by the same compares, so that a pair's second
//      byte is simply the next byte;
//   2. 16 bytes a step (32, 64): a bit mask of high bytes gives, by a
//      carry-save count of the runs of high bytes, which bytes open a pair
//      and which close one; every byte becomes a 16-bit lane (a pair's
//      closing byte the GB pair, a line feed CR LF, any other byte itself)
//      and a shuffle per four lanes (a compress per 32) keeps the bytes
//      each lane gives: none for a pair's first byte, two for its second
//      and for a line feed, else one.

// The shuffle that keeps the bytes of mask a in the low half of a vector
// and those of mask b in the high half, each half packed to its start.
KTARGET static inline __m128i
KNAME(picks)(unsigned a, unsigned b)
{
	return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_load_si128((const __m128i *)pick[b])),
	    _mm_castsi128_pd(_mm_load_si128((const __m128i *)pick[a]))));
}

// Drops the CRs of p[0..n) in place, up to its first Ctrl-Z (*ended is
// then set); returns the bytes kept.  (The 64-byte pass does without it.)
KTARGET __attribute__((unused)) static size_t
KNAME(dropcr)(unsigned char *p, size_t n, int *ended)
{
	const __m128i cr = _mm_set1_epi8(CR), sub = _mm_set1_epi8(SUB);
	size_t i = 0, o = 0;

	// o never passes i, so each store lands on bytes already loaded.
	for (; i + 16 <= n; i += 16) {
		__m128i v = _mm_loadu_si128((const __m128i *)(p + i));
		if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, sub)))
			break;	// the bytes before it one at a time, below
		unsigned keep = ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) & 0xffff;
		if (keep == 0xffff && o == i) {
			o += 16;
			continue;
		}
		unsigned lo = keep & 0xff, hi = keep >> 8;
		__m128i s = _mm_shuffle_epi8(v, KNAME(picks)(lo, hi));
		_mm_storel_epi64((__m128i *)(p + o), s);
		o += pickn[lo];
		_mm_storel_epi64((__m128i *)(p + o), _mm_srli_si128(s, 8));
		o += pickn[hi];
	}
	for (; i < n; i++) {
		if (p[i] == SUB) {
			*ended = 1;
			break;
		}
		if (p[i] != CR)
			p[o++] = p[i];
	}
	return o;
}

#if defined(KWIDE) && !defined(KWIDER)
// The same, 32 bytes a step where there is no CR among them.
KTARGET static size_t
KNAME(dropcr32)(unsigned char *p, size_t n, int *ended)
{
	const __m256i cr = _mm256_set1_epi8(CR), sub = _mm256_set1_epi8(SUB);
	size_t i = 0, o = 0;

	for (; i + 32 <= n; i += 32) {
		__m256i v = _mm256_loadu_si256((const __m256i *)(p + i));
		__m256i c = _mm256_cmpeq_epi8(v, cr), z = _mm256_cmpeq_epi8(v, sub);
		if (_mm256_testz_si256(_mm256_or_si256(c, z), _mm256_or_si256(c, z))) {
			if (o != i)
				_mm256_storeu_si256((__m256i *)(p + o), v);
			o += 32;
			continue;
		}
		if (!_mm256_testz_si256(z, z))
			break;
		unsigned keep = ~(unsigned)_mm256_movemask_epi8(c);
		for (int h = 0; h < 4; h += 2) {
			unsigned lo = keep >> 8 * h & 0xff, hi = keep >> 8 * (h + 1) & 0xff;
			__m128i s = _mm_shuffle_epi8(h ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v),
			    KNAME(picks)(lo, hi));
			_mm_storel_epi64((__m128i *)(p + o), s);
			o += pickn[lo];
			_mm_storel_epi64((__m128i *)(p + o), _mm_srli_si128(s, 8));
			o += pickn[hi];
		}
	}
	// o <= i: the rest moves down as the 16-byte pass would move it.
	size_t k = KNAME(dropcr)(p + i, n - i, ended);
	if (o != i)
		memmove(p + o, p + i, k);
	return o + k;
}
#endif

#ifdef KWIDER
// 64 bytes a step, each kept byte compressed to the front of its vector.
KTARGET static size_t
KNAME(dropcr64)(unsigned char *p, size_t n, int *ended)
{
	const __m512i cr = _mm512_set1_epi8(CR), sub = _mm512_set1_epi8(SUB);
	size_t i = 0, o = 0;

	for (; i < n; i += 64) {
		uint64_t in = n - i >= 64 ? ~0ull : (1ull << (n - i)) - 1;
		__m512i v = _mm512_maskz_loadu_epi8(in, p + i);
		uint64_t z = _mm512_mask_cmpeq_epi8_mask(in, v, sub);
		uint64_t keep = ~_mm512_cmpeq_epi8_mask(v, cr) & in;
		if (z)
			keep &= (z & -z) - 1;
		if (keep == ~0ull) {
			if (o != i)
				_mm512_storeu_si512(p + o, v);
			o += 64;
			continue;
		}
		uint64_t k = (uint64_t)_mm_popcnt_u64(keep);
		__m512i s = _mm512_maskz_compress_epi8(keep, v);
		if (in == ~0ull)
			_mm512_storeu_si512(p + o, s);	// o + 64 <= i + 64 <= n
		else
			_mm512_mask_storeu_epi8(p + o, (1ull << k) - 1, s);
		o += k;
		if (z) {
			*ended = 1;
			break;
		}
	}
	return o;
}
#endif

// Eight lanes, prev byte low and this byte high: what each gives.  t holds
// the lanes' closing-byte bits, one per lane.
KTARGET static inline __m128i
KNAME(lanes)(__m128i lane, unsigned t)
{
	const __m128i bit = _mm_set_epi16(128, 64, 32, 16, 8, 4, 2, 1);
	__m128i closing = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16((short)t), bit), bit);
	__m128i e = _mm_or_si128(_mm_and_si128(lane, _mm_set1_epi16(0x7f)),
	    _mm_and_si128(_mm_srli_epi16(lane, 1), _mm_set1_epi16(0x1f80)));
	// e / 94 as a multiply-high and shift, exact for every e below 8192
	// (OLDCODES).
	__m128i q = _mm_srli_epi16(_mm_mulhi_epu16(e, _mm_set1_epi16(2789)), 2);
	__m128i r = _mm_sub_epi16(e, _mm_mullo_epi16(q, _mm_set1_epi16(GBROW)));
	__m128i pair = _mm_or_si128(_mm_and_si128(_mm_add_epi16(q, _mm_set1_epi16(LEAD0)), _mm_set1_epi16(0xff)),
	    _mm_slli_epi16(_mm_add_epi16(r, _mm_set1_epi16(TRAIL0)), 8));
	__m128i self = _mm_srli_epi16(lane, 8);
	__m128i lf = _mm_cmpeq_epi16(self, _mm_set1_epi16(LF));
	self = _mm_or_si128(_mm_andnot_si128(lf, self), _mm_and_si128(lf, _mm_set1_epi16(CR | LF << 8)));
	return _mm_or_si128(_mm_and_si128(closing, pair), _mm_andnot_si128(closing, self));
}

// Keeps the bytes of eight lanes that keep (two bits a lane, low byte
// first) names, from o on; returns the new o.
KTARGET static inline unsigned char *
KNAME(put)(unsigned char *o, __m128i v, unsigned keep)
{
	unsigned a = keep & 0xff, b = (keep >> 8) & 0xff;
	__m128i s = _mm_shuffle_epi8(v, KNAME(picks)(a, b));
	_mm_storel_epi64((__m128i *)o, s);
	o += pickn[a];
	_mm_storel_epi64((__m128i *)o, _mm_srli_si128(s, 8));
	return o + pickn[b];
}

// Which of the high bytes h open a pair, when none of them closes one:
// each run of them pairs off from its start, whatever its parity.  A step
// works out the openers both as it starts outside a pair and as its first
// byte closes one, so that only the choice between the two waits on the
// step before it.
KTARGET static inline uint64_t
KNAME(opens)(uint64_t h)
{
	const uint64_t even = 0x5555555555555555ull, odd = ~even;
	uint64_t starts = h & ~(h << 1);
	uint64_t oddruns = (h + (starts & even)) & h;
	return ((h & ~oddruns) & even) | (oddruns & odd);
}

// Converts n bytes with no CR and no Ctrl-Z into o; returns the end of
// the output.  *first is the first byte of a pair whose second byte is
// still to come, or -1, before and after.
KTARGET static unsigned char *
KNAME(pairs)(const unsigned char *p, size_t n, unsigned char *o, int *first)
{
	const __m128i lf = _mm_set1_epi8(LF);
	unsigned carry = *first >= 0;
	__m128i prevv = _mm_set1_epi8((char)(*first & 0xff));
	size_t i = 0;

	for (; i + 16 <= n; i += 16) {
		__m128i v = _mm_loadu_si128((const __m128i *)(p + i));
		__m128i prev = _mm_alignr_epi8(v, prevv, 15);
		prevv = v;
		unsigned high = (unsigned)_mm_movemask_epi8(v);
		unsigned lfs = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf));

		// A byte closing the pair left open before this step is no
		// opener.
		unsigned open = (unsigned)(carry ? KNAME(opens)(high & ~1u) : KNAME(opens)(high));
		unsigned close = ((open << 1) | carry) & 0xffff;
		carry = open >> 15;

		unsigned lo = ~open & 0xffff, hi = close | lfs;
		unsigned keep = spread[lo & 0xff] | spread[hi & 0xff] << 1;
		unsigned keep2 = spread[lo >> 8] | spread[hi >> 8] << 1;
		o = KNAME(put)(o, KNAME(lanes)(_mm_unpacklo_epi8(prev, v), close & 0xff), keep);
		o = KNAME(put)(o, KNAME(lanes)(_mm_unpackhi_epi8(prev, v), close >> 8), keep2);
	}
	int f = i == 0 ? *first : carry ? p[i - 1] : -1;
	for (; i < n; i++) {
		int c = p[i];
		if (f >= 0) {
			memcpy(o, gbpair[((c & 0x3f) << 7) | (f & 0x7f)], 2);
			o += 2;
			f = -1;
		} else if (c >= 0x80) {
			f = c;
		} else if (c == LF) {
			*o++ = CR;
			*o++ = LF;
		} else {
			*o++ = (unsigned char)c;
		}
	}
	*first = f;
	return o;
}

#ifdef KWIDE
// The same, 32 bytes a step.  The 256-bit unpacks work within each
// 128-bit half: the low unpack holds bytes 0-7 and 16-23, the high one
// 8-15 and 24-31, and the masks are laid out to match.
KTARGET static inline __m256i
KNAME(lanes32)(__m256i lane, __m256i closing)
{
	__m256i e = _mm256_or_si256(_mm256_and_si256(lane, _mm256_set1_epi16(0x7f)),
	    _mm256_and_si256(_mm256_srli_epi16(lane, 1), _mm256_set1_epi16(0x1f80)));
	__m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(e, _mm256_set1_epi16(2789)), 2);
	__m256i r = _mm256_sub_epi16(e, _mm256_mullo_epi16(q, _mm256_set1_epi16(GBROW)));
	__m256i pair = _mm256_or_si256(_mm256_and_si256(_mm256_add_epi16(q, _mm256_set1_epi16(LEAD0)),
	    _mm256_set1_epi16(0xff)), _mm256_slli_epi16(_mm256_add_epi16(r, _mm256_set1_epi16(TRAIL0)), 8));
	__m256i self = _mm256_srli_epi16(lane, 8);
	__m256i lf = _mm256_cmpeq_epi16(self, _mm256_set1_epi16(LF));
	self = _mm256_blendv_epi8(self, _mm256_set1_epi16(CR | LF << 8), lf);
	return _mm256_blendv_epi8(self, pair, closing);
}

KTARGET static unsigned char *
KNAME(pairs32)(const unsigned char *p, size_t n, unsigned char *o, int *first)
{
	const __m256i lf = _mm256_set1_epi8(LF);
	// byte j of a broadcast mask goes to byte j / 8, then one bit of it each
	const __m256i which = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
	    2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
	const __m256i bit = _mm256_set1_epi64x((long long)0x8040201008040201ull);
	uint64_t carry = *first >= 0;
	__m256i prevv = _mm256_set1_epi8((char)(*first & 0xff));
	size_t i = 0;

	for (; i + 32 <= n; i += 32) {
		__m256i v = _mm256_loadu_si256((const __m256i *)(p + i));
		__m256i prev = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prevv, v, 0x21), 15);
		prevv = v;
		uint64_t high = (uint32_t)_mm256_movemask_epi8(v);
		uint64_t lfs = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf));

		uint64_t open = carry ? KNAME(opens)(high & ~1ull) : KNAME(opens)(high);
		uint64_t close = ((open << 1) | carry) & 0xffffffff;
		carry = open >> 31;

		__m256i cb = _mm256_shuffle_epi8(_mm256_set1_epi32((int)close), which);
		cb = _mm256_cmpeq_epi8(_mm256_and_si256(cb, bit), bit);
		__m256i a = KNAME(lanes32)(_mm256_unpacklo_epi8(prev, v), _mm256_unpacklo_epi8(cb, cb));
		__m256i b = KNAME(lanes32)(_mm256_unpackhi_epi8(prev, v), _mm256_unpackhi_epi8(cb, cb));

		// two keep bits a byte, low byte of its lane first
		uint64_t lo = ~open & 0xffffffff, hi = close | lfs;
		uint64_t keep = _pdep_u64(lo, 0x5555555555555555ull) | _pdep_u64(hi, 0xaaaaaaaaaaaaaaaaull);
		o = KNAME(put)(o, _mm256_castsi256_si128(a), (unsigned)(keep & 0xffff));
		o = KNAME(put)(o, _mm256_castsi256_si128(b), (unsigned)(keep >> 16 & 0xffff));
		o = KNAME(put)(o, _mm256_extracti128_si256(a, 1), (unsigned)(keep >> 32 & 0xffff));
		o = KNAME(put)(o, _mm256_extracti128_si256(b, 1), (unsigned)(keep >> 48));
	}
	int f = i == 0 ? *first : carry ? p[i - 1] : -1;
	o = KNAME(pairs)(p + i, n - i, o, &f);
	*first = f;
	return o;
}
#endif

#ifdef KWIDER
// The same, 64 bytes a step, every lane a byte: a pair's glyph index e is
// 128 h + l (h the second byte's low 6 bits, l the first's low 7), and
// for each h the lead and the trail at l = 0 and the two values of l from
// which e / 94 is one and two more are tables of 64 bytes (lead64), looked
// up by h in one permute each; the rest is a compare and an add.  Each
// byte gives a first output byte (the lead, a CR before a line feed, else
// itself) and a second (the trail, the line feed); two permutes lay the
// pairs of them out in order and a compress of each keeps what they give.
KTARGET static inline unsigned char *
KNAME(put64)(unsigned char *o, __m512i v, uint64_t keep)
{
	_mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
	return o + _mm_popcnt_u64(keep);
}

// Byte j of t at the low 6 bits of byte j of v.  (The form without a
// mask starts from an undefined vector, which the compiler takes for an
// uninitialized one.)
KTARGET static inline __m512i
KNAME(look)(__m512i v, __m512i t)
{
	return _mm512_maskz_permutexvar_epi8(~0ull, v, t);
}

KTARGET static unsigned char *
KNAME(pairs64)(const unsigned char *p, size_t n, unsigned char *o, int *first)
{
	const __m512i lf = _mm512_set1_epi8(LF), cr = _mm512_set1_epi8(CR);
	const __m512i low7 = _mm512_set1_epi8(0x7f), one = _mm512_set1_epi8(1), row = _mm512_set1_epi8(GBROW);
	const __m512i back = _mm512_load_si512(backidx);	// byte j takes byte j - 1
	const __m512i lead0 = _mm512_load_si512(lead64[0]), trail0 = _mm512_load_si512(lead64[1]);
	const __m512i step1 = _mm512_load_si512(lead64[2]), step2 = _mm512_load_si512(lead64[3]);
	const __m512i half0 = _mm512_load_si512(twine[0]), half1 = _mm512_load_si512(twine[1]);
	const uint64_t even = 0x5555555555555555ull, odd = ~even;
	uint64_t carry = *first >= 0;
	__m512i prevv = _mm512_set1_epi8((char)(*first & 0xff));
	size_t i = 0;

	for (; i + 64 <= n; i += 64) {
		__m512i v = _mm512_loadu_si512(p + i);
		__m512i prev = _mm512_permutex2var_epi8(prevv, back, v);
		prevv = v;
		uint64_t high = _cvtmask64_u64(_mm512_movepi8_mask(v));
		uint64_t lfs = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, lf));
		if ((high | lfs | carry) == 0) {
			_mm512_storeu_si512(o, v);
			o += 64;
			continue;
		}

		uint64_t open = carry ? KNAME(opens)(high & ~1ull) : KNAME(opens)(high);
		uint64_t close = (open << 1) | carry;
		carry = open >> 63;

		// The permutes take the low 6 bits of v as h.
		__m512i l = _mm512_and_si512(prev, low7);
		__mmask64 s1 = _mm512_cmpge_epu8_mask(l, KNAME(look)(v, step1));
		__mmask64 s2 = _mm512_cmpge_epu8_mask(l, KNAME(look)(v, step2));
		__m512i lead = KNAME(look)(v, lead0);
		lead = _mm512_mask_add_epi8(lead, s1, lead, one);
		lead = _mm512_mask_add_epi8(lead, s2, lead, one);
		__m512i trail = _mm512_add_epi8(KNAME(look)(v, trail0), l);
		trail = _mm512_mask_sub_epi8(trail, s1, trail, row);
		trail = _mm512_mask_sub_epi8(trail, s2, trail, row);
		__m512i a = _mm512_mask_blend_epi8(close, _mm512_mask_mov_epi8(v, lfs, cr), lead);
		__m512i b = _mm512_mask_blend_epi8(close, lf, trail);

		uint64_t lo = ~open, hi = close | lfs;
		o = KNAME(put64)(o, _mm512_permutex2var_epi8(a, half0, b), _pdep_u64(lo, even) | _pdep_u64(hi, odd));
		o = KNAME(put64)(o, _mm512_permutex2var_epi8(a, half1, b),
		    _pdep_u64(lo >> 32, even) | _pdep_u64(hi >> 32, odd));
	}
	int f = i == 0 ? *first : carry ? p[i - 1] : -1;
	o = KNAME(pairs32)(p + i, n - i, o, &f);
	*first = f;
	return o;
}
#define KPAIRS KNAME(pairs64)
#define KDROPCR KNAME(dropcr64)
#elif defined(KWIDE)
#define KPAIRS KNAME(pairs32)
#define KDROPCR KNAME(dropcr32)
#else
#define KPAIRS KNAME(pairs)
#define KDROPCR KNAME(dropcr)
#endif

KTARGET static size_t
KNAME(convert)(struct pass *ps, unsigned char *p, size_t n, unsigned char *out)
{
	n = KDROPCR(p, n, &ps->ended);
	return (size_t)(KPAIRS(p, n, out, &ps->first) - out);
}
#undef KPAIRS
#undef KDROPCR
