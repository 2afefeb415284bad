// edbench.cpp - what the user waits for inside the editor, timed in one
// process: a full redraw, one typing pass, a paste from the desktop's
// clipboard, Home over one long line of ASCII and of Chinese, undo and redo
// of the largest step, a print job to each printer, one as PDF to the
// print service, one to a PDF file on A4 and on Letter, and a document
// refused that never ends or is huge.
//
// Run from a directory that holds WENJU.INI and the font it names, so that
// the set-up is the editor's own (readini opens the font; every glyph
// drawn is one positioned read from it).  WENJU_PRINTER should name a file;
// it is emptied between print jobs.  EDBENCH_CUPS names the print service's
// destination for the PDF job (bench/cups/run starts one on the loopback);
// without it that job is skipped.
#include "commands/commands.h"
#include "window/clip.h"
#include "input.h"
#include "gb/codes.h"
#include "lpt/lpt.h"
#include "screen/graph.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

// The n-th Chinese character of a run of common ones (GB rows 16 to 55),
// so that every glyph read is a real one and consecutive reads differ.
static void hanzi(long n, unsigned char *out)
{
	out[0] = (unsigned char)(0xB0 + n / GBROW % 40);
	out[1] = (unsigned char)(GBFIRST + n % GBROW);
}

// Lines of `perline` Chinese characters, each ended by a line feed (none
// when perline is 0: one long line), until `bytes` bytes are filled.
static void filltext(long bytes, int perline)
{
	textinit();
	unsigned char *p = textstart;
	long n = 0;
	int k = 0;
	while (p - textstart + 2 <= bytes) {
		if (perline && k == perline) {
			*p++ = '\n';
			k = 0;
			continue;
		}
		hanzi(n++, p);
		p += 2;
		k++;
	}
	textend = p;
}

static textpos top(void)
{
	textpos p = {1, 0, textstart};
	return p;
}

// 15 rows of 39 characters and a line feed: the whole text area redrawn
// from the top, as after Pgdn or a jump.
static void BM_redraw(benchmark::State &st)
{
	filltext(15 * 79, 39);	// 585 glyphs
	for (auto _ : st) {
		textpos p = top();
		drawfrom(&p);
		benchmark::DoNotOptimize(p);
	}
}

// One pass of the command loop after a key typed at the top of a nearly
// full document: insert, redraw from the marker to the bottom row, move
// the underline.  The character is taken out again off the clock.
static void BM_typing(benchmark::State &st)
{
	filltext(TEXTCAP - 25, 39);
	unsigned char ch[2];
	hanzi(7, ch);
	for (auto _ : st) {
		cursor = top();
		insertbytes(&cursor, ch, 2);
		if (redraw.col > 0) {
			drawfrom(&redraw);
			redraw.col = 0;
		}
		drawcursor(&cursor);
		st.PauseTiming();
		textpos p = top();
		deletechar(&p);
		redraw.col = 0;
		st.ResumeTiming();
	}
}

// Ctrl-V into an empty document of a clipboard that all but fills it:
// 22,500 Chinese characters in UTF-8 (45,000 bytes as GB codes) made into GB codes,
// inserted, and the text area drawn, as the loop does for the key.  The
// text is taken out again off the clock.
static void BM_paste(benchmark::State &st)
{
	static char utf8[3 * 22500 + 1];
	static unsigned char gb[TEXTCAP];
	long k = 0;
	for (long i = 0, n = 0; n < 22500; i++) {
		unsigned char c[2];
		hanzi(i, c);
		if (unsigned u = gbtouni(c[0], c[1])) {	// row 55 ends early
			k += utf8put(u, utf8 + k);
			n++;
		}
	}
	utf8[k] = 0;
	deskhold(utf8);
	for (auto _ : st) {
		st.PauseTiming();
		textinit();
		st.ResumeTiming();
		long left;
		long n = deskpaste(gb, TEXTCAP, &left);
		insertbytes(&cursor, gb, (unsigned short)n);
		drawfrom(&redraw);
		redraw.col = 0;
		drawcursor(&cursor);
		if (n != 45000 || left)
			st.SkipWithError("the paste did not give 22,500 characters");
	}
}

// Home from the end of a full text without a line feed, as the command
// does it: moveprev to the start, 570 rows of one-byte characters crossed
// or 564 of two-byte ones, each crossing finding the column of the row
// above.
static void homefrom(benchmark::State &st)
{
	textpos end = top();
	while (end.ptr < textend)
		movenext(&end);
	for (auto _ : st) {
		cursor = end;
		while (cursor.ptr > textstart)
			moveprev(&cursor);
		benchmark::DoNotOptimize(cursor);
	}
}

static void BM_home(benchmark::State &st)
{
	textinit();
	for (long i = 0; i < TEXTCAP; i++)
		textstart[i] = (unsigned char)('a' + i % 26);
	textend = textstart + TEXTCAP;
	homefrom(st);
}

// The same over a line of Chinese, the one a Chinese text meets.
static void BM_home_hanzi(benchmark::State &st)
{
	filltext(TEXTCAP, 0);
	homefrom(st);
}

// Undo and redo of the largest step, 22,500 Chinese characters typed in a
// run into an empty text, and the full redraw that follows either.
static void BM_undo(benchmark::State &st)
{
	textinit();
	histinit();
	unsigned char ch[2];
	for (long i = 0; i < 22500; i++) {
		histevent(H_TYPE);
		hanzi(i, ch);
		insertbytes(&cursor, ch, 2);
		histdone();
	}
	redraw.col = 0;
	for (auto _ : st) {
		if (undo() < 0 || redo() < 0) {
			st.SkipWithError("the run is not one step");
			return;
		}
		textpos p = top();
		drawfrom(&p);
	}
}

// The answer to the lines-per-page prompt comes from the standard input.
static void feedanswer(void)
{
	int fd[2];
	if (pipe(fd) < 0) {
		perror("pipe");
		exit(1);
	}
	if (write(fd[1], "26\n", 3) != 3)
		exit(1);
	close(fd[1]);
	dup2(fd[0], 0);
	close(fd[0]);
}

static void emptysink(void)
{
	int fd = open(lptsink(), O_WRONLY | O_TRUNC | O_CREAT, 0666);
	if (fd >= 0)
		close(fd);
}

// A full document of Chinese characters, one long line, printed to a file.
// The stream's length shows that the whole job went out: every row of
// every screenful, 26 rows a page, a form feed at the end.
static void printbench(benchmark::State &st, const char *init, rowproc row, long perrow)
{
	filltext(TEXTCAP, 0);
	textpos p = top();
	long screens = 0, last = 0;	// screenfuls, and the row of the last character in the last
	while (p.ptr < textend) {
		p.row = 0;
		textpos q = p;
		drawfrom(&p);
		screens++;
		for (; q.ptr < textend && q.row < rowcount; movenext(&q))
			last = q.row;
	}
	// The rows under the end of the text fill the last page, and no more.
	long rows = screens * rowcount, textrows = (screens - 1) * rowcount + last + 1;
	if (rows > (textrows + 25) / 26 * 26)
		rows = (textrows + 25) / 26 * 26;
	long want = (long)strlen(init) + rows * perrow + (rows - 1) / 26 + 1;
	emptysink();
	for (auto _ : st) {
		st.PauseTiming();
		emptysink();
		feedanswer();
		cursor = top();
		st.ResumeTiming();
		char why[160];
		if (printdoc(init, row, why, sizeof why) < 0) {
			st.SkipWithError(why);
			return;
		}
	}
	int fd = open(lptsink(), O_RDONLY);
	long got = fd < 0 ? -1 : (long)lseek(fd, 0, SEEK_END);
	if (fd >= 0)
		close(fd);
	if (got != want) {
		char msg[120];
		snprintf(msg, sizeof msg, "printed %ld bytes, not %ld", got, want);
		st.SkipWithError(msg);
	}
}

static void BM_print_hp(benchmark::State &st)
{
	printbench(st, hpinit, hprow, 1416);
}

static void BM_print_epson(benchmark::State &st)
{
	printbench(st, epsoninit, epsonrow, 1311);
}

// The same full document as one PDF made and sent to the print service,
// from the first byte to the service's answer that it has the whole job.
// The service's queue emptied (the jobs before cancelled), so that each job
// goes to a printer with nothing before it, as a user's print mostly does:
// the editor then has nothing to watch (lpt/cups.cpp).
static void cupsidle(void)
{
	if (system("cancel -a >/dev/null 2>&1") != 0)
		return;
	for (int i = 0; i < 40 && system("lpstat -o 2>/dev/null | grep -q .") == 0; i++)
		usleep(50000);
}

// A full document printed to dest (as WENJU_PRINTER) once a round, before
// (when given) run untimed ahead of each; WENJU_PRINTER as it was after.
static void printto(benchmark::State &st, const char *dest, void (*before)(void))
{
	const char *was = getenv("WENJU_PRINTER");
	std::string keep = was ? was : "";
	setenv("WENJU_PRINTER", dest, 1);
	filltext(TEXTCAP, 0);
	for (auto _ : st) {
		st.PauseTiming();
		if (before)
			before();
		feedanswer();
		cursor = top();
		st.ResumeTiming();
		char why[600];
		if (printdoc(hpinit, hprow, why, sizeof why) < 0) {
			st.SkipWithError(why);
			break;
		}
	}
	setenv("WENJU_PRINTER", keep.c_str(), 1);
}

static void BM_print_cups(benchmark::State &st)
{
	const char *dest = getenv("EDBENCH_CUPS");
	if (!dest || !*dest) {
		st.SkipWithError("no print service: EDBENCH_CUPS is not set (bench/cups/run sets it)");
		return;
	}
	printto(st, dest, cupsidle);
}

// A document that never ends (/dev/zero, argument 0) or is huge (a sparse
// file of 20 GB, argument 1), refused as too long, in no encoding set.
static void BM_refuse(benchmark::State &st)
{
	const char *name = st.range(0) ? "SPARSE.TXT" : "/dev/zero";
	if (st.range(0)) {
		int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (fd < 0 || ftruncate(fd, 20LL << 30) != 0) {
			st.SkipWithError("no sparse file of 20 GB here");
			if (fd >= 0)
				close(fd);
			unlink(name);
			return;
		}
		close(fd);
	}
	unsetenv("WENJU_ENCODING");
	for (auto _ : st)
		if (loaddoc(name) == 0) {
			st.SkipWithError("opened");
			break;
		}
	if (st.range(0))
		unlink(name);
}

// The same full document as one PDF file on each paper, from the first
// byte to the file in its place.
static void pdfbench(benchmark::State &st, const char *paper)
{
	const char *was = getenv("WENJU_PAPER");
	std::string keep = was ? was : "";
	setenv("WENJU_PAPER", paper, 1);
	printto(st, "edbench.pdf", 0);
	unlink("edbench.pdf");
	if (was)
		setenv("WENJU_PAPER", keep.c_str(), 1);
	else
		unsetenv("WENJU_PAPER");
}

static void BM_print_pdf_a4(benchmark::State &st)
{
	pdfbench(st, "a4");
}

static void BM_print_pdf_letter(benchmark::State &st)
{
	pdfbench(st, "letter");
}

BENCHMARK(BM_redraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refuse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_typing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paste)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_home)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_home_hanzi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_undo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_print_hp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_epson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_cups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_pdf_a4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_pdf_letter)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
	// The editor's own start-up, without a window.
	setenv("WENJU_VIDEO", "none", 1);
	setenv("WENJU_MOUSE", "none", 0);
	if (!getenv("WENJU_PRINTER"))
		setenv("WENJU_PRINTER", "edbench.prn", 1);
	edinit();
	docname = "BENCH.TXT";
	int driver = DETECT, mode = 0;
	registerbgidriver(EGAVGA_driver);
	registerbgidriver(CGA_driver);
	initgraph(&driver, &mode, "");
	if (driver < 0) {
		fprintf(stderr, "edbench: no graphics mode (%d)\n", driver);
		return 1;
	}
	rowcount = (short)((getmaxy() - TEXTTOP) / ROWH);
	static char refused[INIMSGCAP];
	if (readini(refused, sizeof refused) < 0) {
		closegraph();
		fprintf(stderr, "edbench: %s", refused);
		return 1;
	}
	drawframe();

	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	dclose(&fontfile);
	closegraph();
	return 0;
}
