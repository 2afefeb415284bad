// converter: rewrites a document of the older versions (WENJU21, WENJU20,
// WENJU10), whose two-byte characters carry a 13-bit glyph index, into the
// GB encoding that the editor reads.  One streaming pass through a fixed
// ring of buffers, read, converted and written by threads side by side;
// memory does not grow with the file.  The pass runs 16, 32 or 64 bytes a
// step where the processor has the vector instructions for it (kernel.h, chosen
// when the program starts), a byte or a word at a time elsewhere; every
// pass gives the same bytes.
//
// Old two-byte character: first byte has bit 7 set and carries bits 0-6 of
// the glyph index e, the second byte's bits 0-5 carry bits 7-12.  It becomes
// lead 0xa9 + e / 94, trail 0xa1 + e % 94, low 8 bits of each.
//
// Both files are DOS text files: on reading every CR is dropped wherever it
// stands and the file ends at the first Ctrl-Z; on writing each LF becomes
// CR LF.  This is done here, in the same pass, not by a library.
//
// The output is written as every program here writes a file (wholefile.h):
// to a temporary file beside it, renamed over the output name only when all
// of it is written, or in place behind a copy of its old text where a new
// file could not be what the old one was; a failed or interrupted run
// leaves any earlier file of that name as it was and no partial output
// behind.  Every failure is told on standard error and gives exit status 1.
//
// Only old documents are converted: an input that reads as a UTF-8 or a
// GB 2312 text (kind.h) is refused, unless --force is given, and so is a
// second input of a run that would write an output the run has written.

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "converter/codes.h"
#include "converter/kind.h"
#include "wholefile/wholefile.h"
#include "words/words.h"

#if defined(__x86_64__) && !defined(CONVERTER_PORTABLE)
#include <immintrin.h>
#define VECTOR 1
#endif
// A build without the 32-byte pass has none of 64 bytes either.
#if defined(CONVERTER_NO_AVX2) && !defined(CONVERTER_NO_AVX512)
#define CONVERTER_NO_AVX512 1
#endif

#ifndef CONVERTER_INSIZE
#define CONVERTER_INSIZE (128 * 1024)	// measured: 32 KiB to 256 KiB, 6 to 16 slots; this the best under 4 MiB
#endif
enum { INSIZE = CONVERTER_INSIZE };

// The input is read in blocks into a ring of slots.  From a file each
// thread takes the next block, reads it where it lies in the file and
// converts it; from a pipe or a device one thread reads the blocks in turn
// and the others convert them.  Whichever thread finds the next block to
// be written converted writes it out, with every one after it converted by
// then, while the others go on: reading, converting and writing all go on
// at once, and a thread that has nothing to do sleeps until it has.
//
// Each input byte gives at most two output bytes.  A slot holds its block
// at INAT (the LOOK bytes before it in the file just below, see
// blockstart) and the output is written from the slot's start over it:
// after i bytes are taken the output is at most 2i long, plus vector
// stores of up to 128 bytes ahead, which stay below INAT + i + 64, the
// first byte not yet loaded.
#ifndef CONVERTER_SLOTS
#define CONVERTER_SLOTS 8
#endif
enum { INAT = (int)INSIZE + 128, SLOTS = CONVERTER_SLOTS, MAXTHREADS = 4, LOOK = 64 };
struct pass {
	int first;	// first byte of a pair whose second byte is still to come, or -1
	int ended;	// a Ctrl-Z was read
};
struct slot {
	alignas(64) unsigned char buf[INAT + (int)INSIZE];
	unsigned long long blk;	// the block it holds
	size_t n;	// bytes read, at buf + INAT
	size_t outlen;	// bytes converted, at buf
	struct pass ps;	// the state the block starts in, and, once converted, ends in
	int tail;	// where the block after it starts (see chain)
	int chained;	// tail is known
	int done;	// converted
};
static struct slot slots[SLOTS];
static size_t blocksize = INSIZE;	// at most INSIZE; smaller only under test
static unsigned char gbpair[OLDCODES][2];	// glyph index -> lead, trail

static char outname[PATH_MAX + 8];	// the name the user will see
// The output as found, links followed, and the write of it.
static fileid outid;
static wfile outw;

static const char *inname;
static struct stat inst;
static int inpipe;	// the input is a named pipe: a read waits WPIPEWAIT at most
static int infd = -1, outfd = -1;

// The start of the input, read to tell what it is (kind.h): from a file
// read at its place, so that the conversion reads the file from its start;
// from a pipe or a device held here, and handed to the conversion first.
enum { HEADCAP = 64 * 1024 };
static unsigned char head[HEADCAP];
static long headlen, headat;	// bytes held, and handed on so far

// Outputs this run has written, and the inputs they come from: a second
// input that would write one of them is refused.
struct written {
	unsigned long long dev, ino;
	const char *from;
};
static written *done;
static int ndone;

// Reads the input up to n bytes, what is held of its start first.
static long
readin(unsigned char *buf, long n)
{
	if (headat < headlen) {
		long k = headlen - headat < n ? headlen - headat : n;
		memcpy(buf, head + headat, (size_t)k);
		headat += k;
		return k;
	}
	return wread(infd, buf, n, inpipe);
}

static void
maketable(void)
{
	for (int e = 0; e < OLDCODES; e++) {
		gbpair[e][0] = (unsigned char)(LEAD0 + e / GBROW);
		gbpair[e][1] = (unsigned char)(TRAIL0 + e % GBROW);
	}
}

// Writes s to standard output as a text-mode console would: LF as CR LF.
static void
puttext(const char *s)
{
	char buf[512];
	size_t n = 0;

	for (; *s; s++) {
		if (n + 2 > sizeof buf) {
			if (write(1, buf, n) < 0)
				return;
			n = 0;
		}
		if (*s == '\n')
			buf[n++] = '\r';
		buf[n++] = *s;
	}
	if (n && write(1, buf, n) < 0)
		return;
}

static void
usage(const char *self)
{
	puttext(_("Convert WENJU21, WENJU20, WENJU10 files to WENJU22 (GB) file\n\n"));
	puttext(_("Usage: "));
	puttext(self);
	puttext(_(" file\n\n"));
	puttext(_("New file will have extension GB and overwrite existing one\n\n"));
}

static void
dropoutput(void)
{
	if (infd >= 0)
		close(infd);
	infd = -1;
	if (outw.how)
		wabandon(&outw, nullptr, 0);
	outfd = -1;
	dropfile(&outid);
}

// Stopped by a signal halfway: no temporary file left behind, and an
// output written in place given its old text back.
static void
onsignal(int sig)
{
	wstopall(progname);
	signal(sig, SIG_DFL);
	raise(sig);
}

static int
fail(const char *what, const char *name, int err)
{
	dropoutput();
	fprintf(stderr, _("%s: cannot %s %s: %s\n"), progname, _(what), name, wwhy(err));
	return 1;
}

static int
refuse(void)
{
	fprintf(stderr, _("%s: %s: the output %s would replace the input;"
	    " give the input another extension\n"), progname, inname, outname);
	return 1;
}

// The input name with everything from the first '.' of its file-name part
// (after the last '\' or '/') replaced by ".GB", or ".GB" appended.
static void
makeoutname(const char *in)
{
	size_t len = strlen(in);
	size_t base = 0;

	for (size_t i = 0; i < len; i++)
		if (in[i] == '/' || in[i] == '\\')
			base = i + 1;
	const char *dot = strchr(in + base, '.');
	size_t keep = dot ? (size_t)(dot - in) : len;
	memcpy(outname, in, keep);
	memcpy(outname + keep, ".GB", 4);
}

static int
samenamecase(const char *a, const char *b)
{
	for (; *a && *b; a++, b++) {
		int x = (unsigned char)*a, y = (unsigned char)*b;
		if (x >= 'a' && x <= 'z')
			x -= 32;
		if (y >= 'a' && y <= 'z')
			y -= 32;
		if (x != y)
			return 0;
	}
	return *a == *b;
}

// Opens the file the conversion is written to, as the writer of whole
// files opens it: a new file beside it, or the output itself behind a copy
// of its old text, or a device as it is.  A new output is as private as
// the input it comes from.
static int
openoutput(void)
{
	int r = wbegin(&outw, &outid, 0, inst.st_mode & 0777, nullptr);
	if (r == RCHANGED)
		return EAGAIN;	// replaced since it was checked
	if (r != 0)
		return errno;
	outfd = outw.fd;
	return 0;
}

// Writes the k pieces of v out whole, in as few calls as the kernel allows.
static int
putv(struct iovec *v, int k)
{
	while (k > 0) {
		ssize_t n = writev(outfd, v, k);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		for (; k > 0 && (size_t)n >= v->iov_len; v++, k--)
			n -= (ssize_t)v->iov_len;
		if (k > 0) {
			v->iov_base = (char *)v->iov_base + n;
			v->iov_len -= (size_t)n;
		}
	}
	return 0;
}

// Bytes that stop a run of plain ASCII: bit 7 set, LF, CR or Ctrl-Z.
// The zero-byte test flags the lowest matching byte exactly, which is all
// that the run length needs.
static inline uint64_t
stops(uint64_t v)
{
	const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
	uint64_t a = v ^ (ones * LF), b = v ^ (ones * CR), c = v ^ (ones * SUB);
	uint64_t z = ((a - ones) & ~a) | ((b - ones) & ~b) | ((c - ones) & ~c);
	return (z | v) & high;
}

// The run functions below copy or convert from p[i] on, write to o, and
// return how many bytes they consumed, which is also how many they wrote.
// They may store up to 16 bytes past what they keep; the slots have room.

// Plain ASCII, copied unchanged, up to the first byte that stops a run.
static inline size_t
asciirun(const unsigned char *p, size_t i, size_t n, unsigned char *o)
{
	size_t start = i;

	while (i + 8 <= n) {
		uint64_t v;
		memcpy(&v, p + i, 8);
		uint64_t m = stops(v);
		memcpy(o, &v, 8);
		if (m)
			return i + (__builtin_ctzll(m) >> 3) - start;
		i += 8;
		o += 8;
	}
	for (; i < n; i++) {
		int c = p[i];
		if (c >= 0x80 || c == LF || c == CR || c == SUB)
			break;
		*o++ = (unsigned char)c;
	}
	return i - start;
}

// Old pairs into GB pairs, up to the first byte that is not the first of a
// pair or a pair whose second place holds a CR or a Ctrl-Z.
static inline size_t
pairrun(const unsigned char *p, size_t i, size_t n, unsigned char *o)
{
	size_t start = i;

	for (; i + 1 < n && p[i] >= 0x80; i += 2) {
		int d = p[i + 1];
		if (d == CR || d == SUB)
			break;
		memcpy(o, gbpair[((d & 0x3f) << 7) | (p[i] & 0x7f)], 2);
		o += 2;
	}
	return i - start;
}

// The plain pass, a byte or a word at a time: converts n input bytes into
// out (which may lie over p as a slot lays them out) and returns the number
// of output bytes.
static size_t
plainconvert(struct pass *ps, unsigned char *p, size_t n, unsigned char *out)
{
	unsigned char *o = out;
	size_t i = 0;

	while (i < n) {
		if (ps->first >= 0) {
			int d = p[i++];
			if (d == CR)
				continue;
			if (d == SUB) {
				ps->ended = 1;
				break;
			}
			memcpy(o, gbpair[((d & 0x3f) << 7) | (ps->first & 0x7f)], 2);
			o += 2;
			ps->first = -1;
			continue;
		}

		int c = p[i];
		size_t k = c >= 0x80 ? pairrun(p, i, n, o) : asciirun(p, i, n, o);
		if (k) {
			i += k;
			o += k;
			continue;
		}

		// What the runs stop at: a pair cut by CR, Ctrl-Z or the end of the
		// buffer, a line feed, a CR, a Ctrl-Z.
		i++;
		if (c >= 0x80) {
			ps->first = c;
		} else if (c == LF) {
			*o++ = CR;
			*o++ = LF;
		} else if (c == SUB) {
			ps->ended = 1;
			break;
		}
	}
	return (size_t)(o - out);
}

#ifdef VECTOR
// For each 8-bit mask: the places of its set bits in order, as a byte
// shuffle (0x80, which gives a zero, in the places after them) for the low
// eight bytes of a vector and again for its high eight, and their number.
alignas(16) static unsigned char pick[256][16];
static unsigned char pickn[256];
static uint16_t spread[256];	// bit j of the index at bit 2j
alignas(64) static unsigned char backidx[64];	// j + 63: byte j of a two-vector permute takes byte j - 1
// For each h of 0 to 63 (a pair's glyph index e = 128 h + l): the lead and
// the trail of e = 128 h, and the least l from which e / 94 is one more,
// and two more (128: none below 128).
alignas(64) static unsigned char lead64[4][64];
alignas(64) static unsigned char twine[2][64];	// bytes 0-31, then 32-63, of two vectors, in turn

static void
makepicks(void)
{
	for (int m = 0; m < 256; m++) {
		int k = 0;
		memset(pick[m], 0x80, 16);
		for (int j = 0; j < 8; j++)
			if (m >> j & 1) {
				pick[m][k] = (unsigned char)j;
				pick[m][8 + k++] = (unsigned char)(8 + j);
			}
		pickn[m] = (unsigned char)k;
		unsigned w = 0;
		for (int j = 0; j < 8; j++)
			w |= (unsigned)(m >> j & 1) << 2 * j;
		spread[m] = (uint16_t)w;
	}
	for (int j = 0; j < 64; j++) {
		backidx[j] = (unsigned char)(j + 63);
		int q = 128 * j / GBROW, r = 128 * j % GBROW;
		lead64[0][j] = (unsigned char)(LEAD0 + q);
		lead64[1][j] = (unsigned char)(TRAIL0 + r);
		lead64[2][j] = (unsigned char)(GBROW - r);
		lead64[3][j] = (unsigned char)(2 * GBROW - r < 128 ? 2 * GBROW - r : 128);
	}
	for (int j = 0; j < 32; j++) {
		twine[0][2 * j] = (unsigned char)j;
		twine[0][2 * j + 1] = (unsigned char)(64 + j);
		twine[1][2 * j] = (unsigned char)(32 + j);
		twine[1][2 * j + 1] = (unsigned char)(96 + j);
	}
}

#define KNAME(x) x##_ssse3
#define KTARGET __attribute__((target("ssse3")))
#include "converter/kernel.h"
#undef KNAME
#undef KTARGET
#ifndef CONVERTER_NO_AVX2
#define KNAME(x) x##_avx2
#define KTARGET __attribute__((target("avx2,bmi2")))
#define KWIDE 1
#include "converter/kernel.h"
#undef KNAME
#undef KTARGET
#undef KWIDE
#endif
#ifndef CONVERTER_NO_AVX512
#define KNAME(x) x##_avx512
#define KTARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx2,bmi2,popcnt")))
#define KWIDE 1
#define KWIDER 1
#include "converter/kernel.h"
#undef KNAME
#undef KTARGET
#undef KWIDE
#undef KWIDER
#endif
#endif

static size_t (*convert)(struct pass *, unsigned char *, size_t, unsigned char *) = plainconvert;

// The fastest pass this processor runs.
static void
pickpass(void)
{
#ifdef VECTOR
	makepicks();
	__builtin_cpu_init();
#ifndef CONVERTER_NO_AVX512
	if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
	    __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
	    __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
		convert = convert_avx512;
		return;
	}
#endif
#ifndef CONVERTER_NO_AVX2
	if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
		convert = convert_avx2;
		return;
	}
#endif
	if (__builtin_cpu_supports("ssse3"))
		convert = convert_ssse3;
#endif
}

// Where the block after p[0..n) starts: inside a pair (the first byte of
// that pair is returned) or not (-1), given first, where the block itself
// starts; UNKNOWN when that rests on first and first is UNKNOWN.  As if
// the block held no Ctrl-Z: after one nothing more counts.  A byte below
// 0x80 is never the first of a pair, so the byte after it starts afresh,
// and only the run of high bytes at the block's end (CRs left out)
// decides: its bytes pair off from its start, and an odd one out at its
// end opens a pair.  A block of high bytes and CRs alone goes on from the
// state it starts in.
enum { UNKNOWN = -2 };

static int
chain(const unsigned char *p, size_t n, int first)
{
	const uint64_t high = 0x8080808080808080ull;
	size_t i = n, k = 0;	// k: high bytes at the end
	int last = -1;	// the last byte that is not a CR

	while (i > 0) {
		uint64_t v;
		if (i >= 8 && (memcpy(&v, p + i - 8, 8), (v & high) == high)) {
			if (last < 0)
				last = p[i - 1];
			k += 8;
			i -= 8;
			continue;
		}
		int c = p[--i];
		if (c == CR)
			continue;
		if (last < 0)
			last = c;
		if (c < 0x80)
			return k & 1 ? last : -1;
		k++;
	}
	if (k == 0 || first == UNKNOWN)
		return first;
	return (k + (first >= 0)) & 1 ? last : -1;
}

// The pipeline over the slots.  Block b lives in slot b % SLOTS from when
// it is taken until it is written.  After a block that ends at a Ctrl-Z,
// or a failure, nothing more is read or written.  Every wait is on a
// condition, woken by the thread that makes it hold.
static struct {
	pthread_mutex_t mu;
	pthread_cond_t room;	// a slot was written out
	pthread_cond_t work;	// a block was read (from a pipe)
	pthread_cond_t chained;	// where a block starts became known
	int positional;	// each thread reads the block it takes (a file)
	unsigned long long taken, read, written;	// blocks so far
	unsigned long long end;	// the blocks there are, once known; ULLONG_MAX before
	unsigned long long chain;	// blocks, from the first, whose tail is known
	int tail;	// the tail of block chain - 1
	int writing;	// a thread is writing
	int stop;	// nothing more is wanted
	int werr;	// the write that failed, or 0
	int rerr;	// the read that failed, or 0
	unsigned long long rerrat;	// and its block
	struct pass last;	// where the last block written ends
	int threads;	// threads besides the main one
	pthread_t thread[MAXTHREADS];
} pl;

static void
waiton(pthread_cond_t *cv)
{
	pthread_cond_wait(cv, &pl.mu);
}

// Writes out the converted blocks from pl.written on, up to the first that
// is not converted yet or ends at a Ctrl-Z, half the slots at a time in
// one call, for as long as there are such; one thread at a time, while the
// others go on.  The lock is held on entry and on return.
static void
flush(void)
{
	while (!pl.writing && !pl.stop) {
		struct iovec v[SLOTS / 2];
		int k = 0, ended = 0;
		struct pass last = pl.last;
		for (unsigned long long b = pl.written; k < SLOTS / 2 && b < pl.end; b++) {
			struct slot *s = &slots[b % SLOTS];
			if (s->blk != b || !s->done)
				break;
			v[k].iov_base = s->buf;
			v[k++].iov_len = s->outlen;
			last = s->ps;
			if (s->ps.ended) {
				ended = 1;
				break;
			}
		}
		if (k == 0)
			return;
		pl.writing = 1;
		pthread_mutex_unlock(&pl.mu);
		int err = putv(v, k);
		pthread_mutex_lock(&pl.mu);
		pl.writing = 0;
		pl.written += (unsigned)k;
		pl.last = last;
		if (err)
			pl.werr = err;
		if (err || ended)
			pl.stop = 1;
		// One thread woken for the room is enough: it takes the slots
		// one after another, while the others, had they been woken too,
		// would mostly find the ring full again and sleep once more.
		if (pl.stop) {
			pthread_cond_broadcast(&pl.room);
			pthread_cond_broadcast(&pl.work);
			pthread_cond_broadcast(&pl.chained);
		} else {
			pthread_cond_signal(&pl.room);
		}
	}
}

// Block s holds its tail: the tails known from the first block on go into
// the chain, for the blocks that wait on it.  The lock is held.
static void
addtail(struct slot *s, int tail)
{
	s->tail = tail;
	s->chained = 1;
	unsigned long long was = pl.chain;
	for (;;) {
		struct slot *c = &slots[pl.chain % SLOTS];
		if (pl.chain >= pl.end || c->blk != pl.chain || !c->chained)
			break;
		pl.tail = c->tail;
		pl.chain++;
	}
	if (pl.chain != was)
		pthread_cond_broadcast(&pl.chained);
}

// Converts block s, holding n bytes from first on, and writes out what can
// be; the lock is held on entry and on return, and let go meanwhile.
static void
convertblock(struct slot *s, int first)
{
	s->ps = { first, 0 };
	int tail = chain(s->buf + INAT, s->n, first);
	addtail(s, tail);
	pthread_mutex_unlock(&pl.mu);
	s->outlen = convert(&s->ps, s->buf + INAT, s->n, s->buf);
	pthread_mutex_lock(&pl.mu);
	s->done = 1;
	flush();
}

// Reads n bytes at off, fewer only at the end of the file.
static ssize_t
readat(unsigned char *p, size_t n, off_t off)
{
	size_t got = 0;
	while (got < n) {
		ssize_t k = pread(infd, p + got, n - got, off + (off_t)got);
		if (k < 0 && errno == EINTR)
			continue;
		if (k < 0)
			return -1;
		if (k == 0)
			break;
		got += (size_t)k;
	}
	return (ssize_t)got;
}

// Where block b starts, from the LOOK bytes before it, read with it into
// the slot (fewer before the file's first LOOK): the run of high bytes
// that ends there mostly starts among them; UNKNOWN when it does not.
static int
blockstart(const unsigned char *p, size_t look, unsigned long long b)
{
	if (b == 0)
		return -1;
	return chain(p - look, look, look == b * blocksize ? -1 : UNKNOWN);
}

// A thread's work on a file: take the next block, read it, convert it and
// write out what can be, until there is none.  The lock is held on entry
// and on return.
static void
fromfile(void)
{
	for (;;) {
		while (!pl.stop && pl.taken < pl.end && pl.taken - pl.written >= SLOTS)
			waiton(&pl.room);
		if (pl.stop || pl.taken >= pl.end)
			return;
		unsigned long long b = pl.taken++;
		struct slot *s = &slots[b % SLOTS];
		s->blk = b;
		s->done = s->chained = 0;
		pthread_mutex_unlock(&pl.mu);

		off_t off = (off_t)(b * blocksize);
		size_t look = b * blocksize < (size_t)LOOK ? (size_t)off : (size_t)LOOK;
		ssize_t got = readat(s->buf + INAT - look, blocksize + look, off - (off_t)look);
		int err = got < 0 ? errno : 0;
		s->n = got > (ssize_t)look ? (size_t)got - look : 0;
		int first = s->n ? blockstart(s->buf + INAT, look, b) : -1;

		pthread_mutex_lock(&pl.mu);
		// The first block that fails or comes short is the last there is.
		unsigned long long last = err ? b : s->n < blocksize ? b + (s->n > 0) : pl.end;
		if (last < pl.end) {
			pl.end = last;
			if (err) {
				pl.rerr = err;
				pl.rerrat = b;
			}
			pthread_cond_broadcast(&pl.chained);
			pthread_cond_broadcast(&pl.room);
		}
		while (first == UNKNOWN && !pl.stop && b < pl.end) {
			if (pl.chain == b)
				first = pl.tail;
			else
				waiton(&pl.chained);
		}
		if (pl.stop || b >= pl.end)
			continue;
		convertblock(s, first);
	}
}

// A thread's work from a pipe: convert the next block read, until there is
// none.  The lock is held on entry and on return.
static void
frompipe(void)
{
	for (;;) {
		while (!pl.stop && pl.taken == pl.read && pl.taken < pl.end)
			waiton(&pl.work);
		if (pl.stop || pl.taken >= pl.end)
			return;
		struct slot *s = &slots[pl.taken++ % SLOTS];
		convertblock(s, s->ps.first);
	}
}

static void *
thread(void *)
{
	pthread_mutex_lock(&pl.mu);
	if (pl.positional)
		fromfile();
	else
		frompipe();
	pthread_mutex_unlock(&pl.mu);
	return nullptr;
}

// The main thread's work from a pipe: read the blocks in turn, each into
// the next free slot, and convert them too when no thread does.
static void
readpipe(void)
{
	int first = -1;
	for (;;) {
		while (!pl.stop && pl.read - pl.written >= SLOTS)
			waiton(&pl.room);
		if (pl.stop)
			break;
		struct slot *s = &slots[pl.read % SLOTS];
		pthread_mutex_unlock(&pl.mu);
		ssize_t n = readin(s->buf + INAT, (long)blocksize);
		int err = n < 0 ? errno : 0;
		if (n > 0) {
			s->n = (size_t)n;
			s->ps = { first, 0 };
			first = chain(s->buf + INAT, s->n, first);
		}
		pthread_mutex_lock(&pl.mu);
		if (n <= 0) {
			pl.end = pl.read;
			if (err) {
				pl.rerr = err;
				pl.rerrat = pl.read;
			}
			flush();
			break;
		}
		s->blk = pl.read++;
		s->done = s->chained = 0;
		if (pl.threads) {
			pthread_cond_signal(&pl.work);
		} else {
			pl.taken++;
			convertblock(s, s->ps.first);
		}
	}
	pthread_cond_broadcast(&pl.work);
}

static int
spawn(pthread_t *t, void *(*fn)(void *))
{
	// Only the main thread takes signals: its handler removes the
	// temporary output.
	sigset_t all, old;
	sigfillset(&all);
	pthread_sigmask(SIG_BLOCK, &all, &old);
	pthread_attr_t at;
	pthread_attr_init(&at);
	pthread_attr_setstacksize(&at, 64 * 1024);
	int ok = pthread_create(t, &at, fn, nullptr) == 0;
	pthread_attr_destroy(&at);
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	return ok;
}

// How many threads besides the main one: as many as there are processors
// to spare, up to MAXTHREADS in all, and no more than the input has blocks
// for; none on one processor.  From a pipe the main thread only reads.
static int
threadcount(void)
{
	cpu_set_t cpus;
	long n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
	if (n > MAXTHREADS)
		n = MAXTHREADS;
	if (pl.positional) {
		long blocks = (long)((inst.st_size + (off_t)blocksize - 1) / (off_t)blocksize);
		if (n > blocks)
			n = blocks;
	}
	return n < 2 ? 0 : (int)n - 1;
}

// Reads and converts the input to its end, its first Ctrl-Z or the first
// failure; returns 0 or the error, *what telling whether reading or
// writing failed, and *ps where the input ended.
static int
runpipeline(const char **what, struct pass *ps)
{
	pthread_mutex_init(&pl.mu, nullptr);
	pthread_cond_init(&pl.room, nullptr);
	pthread_cond_init(&pl.work, nullptr);
	pthread_cond_init(&pl.chained, nullptr);
	pl.positional = S_ISREG(inst.st_mode);
	pl.taken = pl.read = pl.written = pl.chain = 0;
	pl.end = ULLONG_MAX;
	pl.tail = -1;
	pl.writing = pl.stop = pl.werr = pl.rerr = 0;
	pl.rerrat = 0;
	pl.last = { -1, 0 };
	for (struct slot &s : slots)
		s.blk = ULLONG_MAX;
	int want = threadcount();
	pl.threads = 0;
	while (pl.threads < want && spawn(&pl.thread[pl.threads], thread))
		pl.threads++;

	pthread_mutex_lock(&pl.mu);
	if (pl.positional)
		fromfile();
	else
		readpipe();
	pthread_mutex_unlock(&pl.mu);
	for (int i = 0; i < pl.threads; i++)
		pthread_join(pl.thread[i], nullptr);

	pthread_cond_destroy(&pl.room);
	pthread_cond_destroy(&pl.work);
	pthread_cond_destroy(&pl.chained);
	pthread_mutex_destroy(&pl.mu);
	*ps = pl.last;
	// A read that failed after the text ended at a Ctrl-Z does not count.
	int rerr = pl.rerr && pl.rerrat == pl.end && !pl.last.ended ? pl.rerr : 0;
	*what = rerr ? N_("read") : N_("write");
	return rerr ? rerr : pl.werr;
}

// What the input is, told by its first HEADCAP bytes: a kind, or -1 with
// errno when it cannot be read.
static int
inputis(void)
{
	long got = 0, k = 1;
	while (got < HEADCAP && k > 0) {
		if (S_ISREG(inst.st_mode)) {
			k = pread(infd, head + got, HEADCAP - got, got);
			if (k < 0 && errno == EINTR)
				continue;
		} else
			k = wread(infd, head + got, HEADCAP - got, inpipe);
		if (k < 0)
			return -1;
		got += k;
	}
	if (!S_ISREG(inst.st_mode))
		headlen = got;
	return inputkind(head, got, k == 0);
}

// The output is the one an earlier input of this run was written to.
static const char *
writtenfrom(void)
{
	for (int i = 0; outid.exists && i < ndone; i++)
		if (done[i].dev == outid.dev && done[i].ino == outid.ino)
			return done[i].from;
	return nullptr;
}

static void
notewritten(void)
{
	struct stat st;
	if (done && fstatat(outid.dir, outid.last, &st, 0) == 0)
		done[ndone++] = { (unsigned long long)st.st_dev, (unsigned long long)st.st_ino, inname };
}

// The input opened, and the output named after it: 0, or 1 with the
// failure told.
static int
openinput(void)
{
	// An input named *.GB would be its own output.  The names alone decide
	// it, in any letter case, as file names did on the old systems; the
	// same file reached under another name (a link) is caught below.
	if (strlen(inname) >= PATH_MAX)
		return fail(N_("open"), inname, ENAMETOOLONG);
	makeoutname(inname);
	if (samenamecase(inname, outname))
		return refuse();

	// A named pipe is not waited on for a writer, nor for ever for bytes.
	infd = open(inname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (infd < 0)
		return fail(N_("open"), inname, errno);
	if (fstat(infd, &inst) != 0)
		return fail(N_("open"), inname, errno);
	if (S_ISDIR(inst.st_mode))
		return fail(N_("open"), inname, EISDIR);
	inpipe = S_ISFIFO(inst.st_mode);
	return 0;
}

// Where the output goes, found: not the input under another name, nor the
// output of an input converted just before.  0, or 1 with the failure told.
static int
findoutput(void)
{
	int err = findfile(outname, &outid) == 0 ? 0 : errno;
	if (err == EACCES && outid.shared) {
		dropoutput();
		fprintf(stderr, _("%s: cannot create %s: a link in a shared folder, owned by"
		    " another user; not followed\n"), progname, outname);
		return 1;
	}
	if (err)
		return fail(N_("create"), outname, err);
	if (outid.exists && outid.dev == (unsigned long long)inst.st_dev && outid.ino == (unsigned long long)inst.st_ino) {
		dropoutput();
		return refuse();
	}
	if (const char *from = writtenfrom()) {
		dropoutput();
		fprintf(stderr, _("%s: %s: its output %s is the conversion of %s, made just"
		    " before; nothing was written\n"), progname, inname, outname, from);
		return 1;
	}
	return 0;
}

// A text that is no old document is refused: 0 for an old document, else
// 1 with the refusal told.
static int
oldonly(void)
{
	int kind = inputis();
	if (kind < 0)
		return fail(N_("read"), inname, errno);
	if (kind == K_UTF8 || kind == K_GB) {
		dropoutput();
		fprintf(stderr, kind == K_UTF8
		    ? _("%s: %s: UTF-8 text, not a document of the older versions; nothing"
			" was written.  The editor opens UTF-8 text as it is, and gbtext --from-utf8"
			" writes it as GB text; --force converts it as an old document all the same\n")
		    : _("%s: %s: GB 2312 text, not a document of the older versions; nothing"
			" was written.  The editor opens it as it is, and gbtext --to-utf8 writes it"
			" in UTF-8; --force converts it as an old document all the same\n"), progname, inname);
		return 1;
	}
	return 0;
}

// The output put in place once the conversion is whole, or given up (what
// failed in what, err; a pair cut off by the end is a failure too, and
// the output is not kept): 0, or 1 with the failure told.
static int
finish(int err, const char *what, const struct pass *ps)
{
	char kept[4096];
	if (err || ps->first >= 0) {
		errno = err;
		wabandon(&outw, kept, sizeof kept);
	} else if (wend(&outw, kept, sizeof kept) != 0) {
		what = N_("create");
		err = errno;
	}
	if (err && kept[0]) {
		fprintf(stderr, _("%s: cannot %s %s: %s; its earlier content is kept in %s\n"), progname,
		    _(what), what[0] == 'r' ? inname : outname, wwhy(err), kept);
		dropoutput();
		return 1;
	}
	if (err)
		return fail(what, what[0] == 'r' ? inname : outname, err);
	if (ps->first < 0)
		notewritten();
	dropoutput();

	if (ps->first >= 0) {
		fprintf(stderr, _("%s: %s: the input ends inside a two-byte character;"
		    " nothing was written\n"), progname, inname);
		return 1;
	}
	return 0;
}

// Converts one file; 0 when all went well, else 1 with the failure told.
// Unless force is set, an input that is no old document is refused.
static int
convertone(const char *name, int force)
{
	inname = name;
	headlen = headat = 0;
	int r = openinput();
	if (!r)
		r = findoutput();
	if (!r && !force)
		r = oldonly();
	if (r)
		return r;
	posix_fadvise(infd, 0, 0, POSIX_FADV_SEQUENTIAL);

	int err = openoutput();
	if (err != 0)
		return fail(N_("create"), outname, err);
	struct pass ps;
	const char *what;
	err = runpipeline(&what, &ps);
	close(infd);
	infd = -1;
	outfd = -1;
	return finish(err, what, &ps);
}

// Each file in turn; a failure is told and the rest are still converted.
// --force, anywhere before a --, converts texts that are no old documents
// as well; after -- every argument is a file.
int
main(int argc, char **argv)
{
	wordsinit(argc > 0 ? argv[0] : 0);
	int force = 0, files = 0, opts = 1;
	for (int i = 1; i < argc; i++) {
		if (opts && strcmp(argv[i], "--force") == 0)
			force = 1;
		else if (opts && strcmp(argv[i], "--") == 0)
			opts = 0;
		else {
			files++;
			continue;
		}
		argv[i] = nullptr;	// an option, no file
	}
	if (files == 0) {
		usage(argc > 0 && argv[0] ? argv[0] : "converter");
		return 0;
	}
	maketable();
	pickpass();
	signal(SIGINT, onsignal);
	signal(SIGTERM, onsignal);
	signal(SIGHUP, onsignal);
	free(done);
	done = (written *)calloc((size_t)files, sizeof *done);
	ndone = 0;

	int status = 0;
	for (int i = 1; i < argc; i++)
		if (argv[i])
			status |= convertone(argv[i], force);
	return status;
}
