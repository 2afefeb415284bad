// converter: rewrites a document of the older versions (WENJU21, WENJU20,
// WENJU10), whose two-byte characters carry a 13-bit glyph index, into the
// GB encoding that the editor reads.  One streaming pass through a fixed
// ring of buffers, read, converted and written by threads side by side;
// memory does not grow with the file.  The pass runs 16 or 32 bytes a step
// where the processor has the vector instructions for it (kernel.h, chosen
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
#include "wholefile/wholefile.h"
#include "words/words.h"

#if defined(__x86_64__) && !defined(CONVERTER_PORTABLE)
#include <immintrin.h>
#define VECTOR 1
#endif

#ifndef CONVERTER_INSIZE
#define CONVERTER_INSIZE (128 * 1024)	// measured: 32 KiB to 256 KiB, 6 to 16 slots; this the best under 4 MiB
#endif
enum { INSIZE = CONVERTER_INSIZE };

// The input is read in blocks into a ring of slots.  A block is converted
// by whichever worker thread takes it, as soon as it is read (where the
// block starts inside a pair is known by then, see chain), and the blocks
// are written out in order by a thread of their own, so that reading,
// converting and writing all go on at once.
//
// Each input byte gives at most two output bytes.  A slot holds its block
// at INAT and the output is written from the slot's start over it: after
// i bytes are taken the output is at most 2i long, plus a vector store of
// up to 80 bytes ahead, which stays below INAT + i, the first byte not yet
// read.
#ifndef CONVERTER_SLOTS
#define CONVERTER_SLOTS 8
#endif
enum { INAT = (int)INSIZE + 128, SLOTS = CONVERTER_SLOTS, MAXWORKERS = 3 };
struct pass {
	int first;	// first byte of a pair whose second byte is still to come, or -1
	int ended;	// a Ctrl-Z was read
};
struct slot {
	alignas(64) unsigned char buf[INAT + (int)INSIZE];
	size_t n;	// bytes read, at buf + INAT
	size_t outlen;	// bytes converted, at buf
	struct pass ps;	// the state the block starts in, and, once converted, ends in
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
#endif

static size_t (*convert)(struct pass *, unsigned char *, size_t, unsigned char *) = plainconvert;

// The fastest pass this processor runs.
static void
pickpass(void)
{
#ifdef VECTOR
	makepicks();
	__builtin_cpu_init();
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
// starts.  As if the block held no Ctrl-Z: after one nothing more counts.
// A byte below 0x80 is never the first of a pair, so the byte after it
// starts afresh, and only the run of high bytes at the block's end (CRs
// left out) decides: its bytes pair off from its start, and an odd one
// out at its end opens a pair.  A block of high bytes and CRs alone goes
// on from the state it starts in.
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
	if (k == 0)
		return first;
	return (k + (first >= 0)) & 1 ? last : -1;
}

// The pipeline over the slots.  Block b lives in slot b % SLOTS from when
// it is read until it is written; the reader (the main thread) reads
// blocks in turn, any worker converts the next block read, and the writer
// writes the blocks in turn as they are converted.  After a block that
// ends at a Ctrl-Z, or a failure, nothing more is read or written.
static struct {
	pthread_mutex_t mu;
	pthread_cond_t canread, canconvert, canwrite;
	unsigned long long read, taken, written;	// blocks so far
	int eof;	// no more blocks come
	int stop;	// nothing more is wanted
	int err;	// the write that failed, or 0
	struct pass last;	// where the last block written ends
	int workers;	// threads converting; 0: the reader does it all
	pthread_t writer, worker[MAXWORKERS];
} pl;

// Waits under pl.mu until ready() holds.  A hand-off is mostly a few
// microseconds away, less than sleeping on cv and being woken through the
// kernel costs both sides (a quarter of the time, with a sink that takes
// the output at once): so first the thread lets the lock go and yields
// the processor a few times, for as long as nothing was handed on.  A
// yield, unlike a spin, gives way to the thread waited for when the
// processors are all busy.  The lock is held on entry and on return.
// Every hand-off is told with wake or wakeall, which count it in progress
// for the threads that watch it without the lock.
enum { ROUNDS = 16, YIELDS = 8 };
static unsigned long progress;

static void
wake(pthread_cond_t *cv)
{
	__atomic_add_fetch(&progress, 1, __ATOMIC_RELEASE);
	pthread_cond_signal(cv);
}

static void
wakeall(pthread_cond_t *cv)
{
	__atomic_add_fetch(&progress, 1, __ATOMIC_RELEASE);
	pthread_cond_broadcast(cv);
}

static void
waitfor(pthread_cond_t *cv, int (*ready)(void))
{
	for (int k = 0; k < ROUNDS && !ready(); k++) {
		unsigned long seen = __atomic_load_n(&progress, __ATOMIC_ACQUIRE);
		pthread_mutex_unlock(&pl.mu);
		for (int j = 0; j < YIELDS && __atomic_load_n(&progress, __ATOMIC_ACQUIRE) == seen; j++)
			sched_yield();
		pthread_mutex_lock(&pl.mu);
	}
	while (!ready())
		pthread_cond_wait(cv, &pl.mu);
}

// What each thread waits for.
static int
canconvert(void)
{
	return pl.stop || pl.eof || pl.taken != pl.read;
}

static int
canwrite(void)
{
	return pl.stop || (pl.written < pl.read && slots[pl.written % SLOTS].done) ||
		(pl.eof && pl.written == pl.read);
}

static int
canread(void)
{
	return pl.stop || pl.read - pl.written < SLOTS;
}

static void *
worker(void *)
{
	pthread_mutex_lock(&pl.mu);
	for (;;) {
		waitfor(&pl.canconvert, canconvert);
		if (pl.stop || pl.taken == pl.read)
			break;
		unsigned long long b = pl.taken++;
		pthread_mutex_unlock(&pl.mu);
		struct slot *s = &slots[b % SLOTS];
		s->outlen = convert(&s->ps, s->buf + INAT, s->n, s->buf);
		pthread_mutex_lock(&pl.mu);
		s->done = 1;
		if (b == pl.written)
			wake(&pl.canwrite);
	}
	pthread_mutex_unlock(&pl.mu);
	return nullptr;
}

// Writes out the converted blocks from pl.written on, up to the first that
// is not converted yet or ends at a Ctrl-Z, in one call: half the slots at
// most, so that the other half are read and converted meanwhile.  The lock
// is held on entry and on return.
static void
writeblocks(void)
{
	struct iovec v[SLOTS / 2];
	int k = 0, err = 0;
	unsigned long long b = pl.written;
	for (; k < SLOTS / 2 && b < pl.read && slots[b % SLOTS].done; b++) {
		struct slot *s = &slots[b % SLOTS];
		v[k].iov_base = s->buf;
		v[k++].iov_len = s->outlen;
		pl.last = s->ps;
		if (s->ps.ended)
			break;
	}
	if (k == 0)
		return;
	pthread_mutex_unlock(&pl.mu);
	if (!pl.err)
		err = putv(v, k);
	pthread_mutex_lock(&pl.mu);
	pl.written += (unsigned)k;
	if (err) {
		pl.err = err;
		pl.stop = 1;
	}
	if (pl.last.ended)
		pl.stop = 1;
	if (pl.stop) {
		wakeall(&pl.canconvert);
		wakeall(&pl.canwrite);
	}
	wake(&pl.canread);
}

static void *
writer(void *)
{
	pthread_mutex_lock(&pl.mu);
	while (!pl.stop) {
		if (pl.written < pl.read && slots[pl.written % SLOTS].done)
			writeblocks();
		else if (pl.eof && pl.written == pl.read)
			break;
		else
			waitfor(&pl.canwrite, canwrite);
	}
	pthread_mutex_unlock(&pl.mu);
	return nullptr;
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

// How many threads convert: as many as there are processors to spare,
// besides the reader and the writer, up to MAXWORKERS; none on one, and
// none for an input of one block, which is done before they would start.
static int
workercount(void)
{
	if (S_ISREG(inst.st_mode) && inst.st_size <= (off_t)blocksize)
		return 0;
	cpu_set_t cpus;
	int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
	return n < 2 ? 0 : n - 1 < MAXWORKERS ? n - 1 : MAXWORKERS;
}

static void
startpipeline(void)
{
	pthread_mutex_init(&pl.mu, nullptr);
	pthread_cond_init(&pl.canread, nullptr);
	pthread_cond_init(&pl.canconvert, nullptr);
	pthread_cond_init(&pl.canwrite, nullptr);
	pl.read = pl.taken = pl.written = 0;
	pl.eof = pl.stop = pl.err = 0;
	pl.last = { -1, 0 };
	pl.workers = 0;
	int want = workercount();
	if (want == 0 || !spawn(&pl.writer, writer))
		return;
	while (pl.workers < want && spawn(&pl.worker[pl.workers], worker))
		pl.workers++;
	if (pl.workers == 0) {
		// No worker: the writer ends at once, and the reader does it all.
		pthread_mutex_lock(&pl.mu);
		pl.eof = 1;
		wake(&pl.canwrite);
		pthread_mutex_unlock(&pl.mu);
		pthread_join(pl.writer, nullptr);
		pl.eof = 0;
	}
}

// Reads and converts the input to its end, its first Ctrl-Z or the first
// failure; returns 0 or the error, *what telling whether reading or
// writing failed, and *ps where the input ended.
static int
runpipeline(const char **what, struct pass *ps)
{
	int first = -1, rerr = 0;

	startpipeline();
	pthread_mutex_lock(&pl.mu);
	for (;;) {
		waitfor(&pl.canread, canread);
		if (pl.stop)
			break;
		struct slot *s = &slots[pl.read % SLOTS];
		pthread_mutex_unlock(&pl.mu);
		ssize_t n;
		n = wread(infd, s->buf + INAT, (long)blocksize, inpipe);
		if (n < 0)
			rerr = errno;
		if (n > 0) {
			s->n = (size_t)n;
			s->ps = { first, 0 };
			s->done = 0;
			first = chain(s->buf + INAT, s->n, first);
		}
		pthread_mutex_lock(&pl.mu);
		if (n <= 0)
			break;
		pl.read++;
		if (pl.workers) {
			wake(&pl.canconvert);
		} else {
			pl.taken++;
			s->outlen = convert(&s->ps, s->buf + INAT, s->n, s->buf);
			s->done = 1;
			writeblocks();
		}
	}
	pl.eof = 1;
	if (rerr)
		pl.stop = 1;
	wakeall(&pl.canconvert);
	wakeall(&pl.canwrite);
	pthread_mutex_unlock(&pl.mu);

	if (pl.workers) {
		for (int i = 0; i < pl.workers; i++)
			pthread_join(pl.worker[i], nullptr);
		pthread_join(pl.writer, nullptr);
	}
	pthread_cond_destroy(&pl.canread);
	pthread_cond_destroy(&pl.canconvert);
	pthread_cond_destroy(&pl.canwrite);
	pthread_mutex_destroy(&pl.mu);
	*ps = pl.last;
	*what = rerr ? N_("read") : N_("write");
	return rerr ? rerr : pl.err;
}

// Converts one file; 0 when all went well, else 1 with the failure told.
static int
convertone(const char *name)
{
	inname = name;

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
	posix_fadvise(infd, 0, 0, POSIX_FADV_SEQUENTIAL);

	if ((err = openoutput()) != 0)
		return fail(N_("create"), outname, err);

	struct pass ps;
	const char *what;
	err = runpipeline(&what, &ps);
	close(infd);
	infd = -1;
	outfd = -1;

	// A pair cut off by the end is a failure too: the output is not kept.
	char kept[4096];
	if (err || ps.first >= 0) {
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
	dropoutput();

	if (ps.first >= 0) {
		fprintf(stderr, _("%s: %s: the input ends inside a two-byte character;"
		    " nothing was written\n"), progname, inname);
		return 1;
	}
	return 0;
}

// Each file in turn; a failure is told and the rest are still converted.
int
main(int argc, char **argv)
{
	wordsinit(argc > 0 ? argv[0] : 0);
	if (argc < 2) {
		usage(argc > 0 && argv[0] ? argv[0] : "converter");
		return 0;
	}
	maketable();
	pickpass();
	signal(SIGINT, onsignal);
	signal(SIGTERM, onsignal);
	signal(SIGHUP, onsignal);

	int status = 0;
	for (int i = 1; i < argc; i++)
		status |= convertone(argv[i]);
	return status;
}
