// run.h - drives the built editor with an event script in a temporary
// directory and reads back what it left: exit status, standard error, the
// document, the printer sink and the screenshots.
//
// The directory holds a fixture font (glyph i, byte j = fontbyte(i, j)),
// WENJU.INI naming it, and DOC.TXT.  Shots are decoded from the indexed
// PNGs, one colour number a pixel.
//
//	Editor ed;			// in a test body, or derive a fixture
//	ed.doc("abc");
//	edrun r = ed.run("ext 77\nshot a.png\nclick 0 16\n");
//	r.status, r.err, r.doc, r.shots[0].at(x, y), cursorcell(r.shots[0])
#pragma once

#include "dos/console.h"
#include "screen/layout.h"

#include <SDL2/SDL2_gfxPrimitives_font.h>
#include <gtest/gtest.h>

#include <chrono>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/files.h"

#ifndef EDITOR_BIN
#error "EDITOR_BIN must name the editor program"
#endif

// The GB bytes of glyph i, as the picker inserts them.
inline std::string gbof(long i)
{
	return std::string{(char)(0xA9 + i / 94), (char)(0xA1 + i % 94)};
}

// Text rows of a shot, as the editor computes them.
inline int shotrows(const pngshot &s)
{
	return (s.h - 1 - TEXTTOP) / ROWH;
}

struct cell {
	int col, row;	// 0, 0 when no single underline was found
	bool operator==(const cell &o) const { return col == o.col && row == o.row; }
};

inline std::ostream &operator<<(std::ostream &o, const cell &c)
{
	return o << "(col " << c.col << ", row " << c.row << ")";
}

// The cell of the underline cursor: C_CURSOR on the row UNDERDY under the
// top of text row r, from x = 8 c - 8.
inline cell cursorcell(const pngshot &s)
{
	cell found = {0, 0};
	int n = 0;
	for (int r = 0; r < shotrows(s); r++)
		for (int x = 0; x < s.w; x++)
			if (s.at(x, ROWH * r + TEXTTOP + UNDERDY) == C_CURSOR) {
				if (n++ == 0)
					found = {x / CELLW + 1, r};
				break;
			}
	return n == 1 ? found : cell{0, 0};
}

// The ASCII character shown in a text cell (its lower half in C_TEXT,
// upper half clear), or -1 when the cell shows none.  A blank cell reads as
// a space.
inline int cellchar(const pngshot &s, int col, int row)
{
	int x = CELLW * (col - 1), y = ROWH * row + TEXTTOP, y8 = y + CELLH - CHARH;
	for (int yy = y; yy < y8; yy++)
		for (int k = 0; k < CELLW; k++)
			if (s.at(x + k, yy) != C_BACK)
				return -1;
	for (int ch = 32; ch < 127; ch++) {
		bool same = true;
		for (int r = 0; r < 8 && same; r++)
			for (int k = 0; k < 8 && same; k++) {
				int ink = gfxPrimitivesFontdata[8 * ch + r] & 0x80 >> k;
				same = s.at(x + k, y8 + r) == (ink ? C_TEXT : C_BACK);
			}
		if (same)
			return ch;
	}
	return -1;
}

// The cells 1 to n of a text row as characters, '?' where a cell shows
// anything else (a glyph half); trailing blanks removed.
inline std::string rowtext(const pngshot &s, int row, int n = 79)
{
	std::string t;
	for (int c = 1; c <= n; c++) {
		int ch = cellchar(s, c, row);
		t += ch < 0 ? '?' : (char)ch;
	}
	while (!t.empty() && t.back() == ' ')
		t.pop_back();
	return t;
}

// Whether glyph g of the fixture font is drawn with its top-left at (x, y).
inline bool glyphat(const pngshot &s, int x, int y, long g)
{
	for (int r = 0; r < CELLH; r++)
		for (int k = 0; k < GLYPHW; k++) {
			int ink = fontbyte(g, 2 * r + k / 8) & 0x80 >> (k % 8);
			if (s.at(x + k, y + r) != (ink ? C_TEXT : C_BACK))
				return false;
		}
	return true;
}

// Whether a box holds nothing but colour 0.
inline bool blank(const pngshot &s, int left, int top, int right, int bottom)
{
	for (int y = top; y <= bottom; y++)
		for (int x = left; x <= right; x++)
			if (s.at(x, y) != C_BACK)
				return false;
	return true;
}

// Whether the status line's cell at x shows the ASCII character ch.
inline bool statusat(const pngshot &s, int x, unsigned char ch)
{
	for (int r = 0; r < 8; r++)
		for (int k = 0; k < 8; k++) {
			int ink = gfxPrimitivesFontdata[8 * ch + r] & 0x80 >> k;
			if (s.at(x + k, r) != (ink ? C_STATUS : C_BACK))
				return false;
		}
	return true;
}

// Whether the status line shows the text in C_STATUS from (0, 0), as far
// as the screen is wide.
inline bool statusis(const pngshot &s, const char *text)
{
	for (int i = 0; text[i] && CELLW * (i + 1) <= s.w; i++)
		if (!statusat(s, CELLW * i, (unsigned char)text[i]))
			return false;
	return true;
}

// Whether the status line shows the text of the status line's form (ASCII,
// and GB codes whose glyphs of the fixture font show at half size, a pixel
// for each 2x2 block, set where any of the four is) from (0, 0), as far as
// the screen is wide.
inline bool statusgb(const pngshot &s, const std::string &form)
{
	int x = 0;
	for (size_t i = 0; i < form.size() && x + CELLW <= s.w; x += CELLW) {
		unsigned char b = (unsigned char)form[i];
		if (b < 0x80) {
			if (!statusat(s, x, b))
				return false;
			i++;
			continue;
		}
		unsigned char t = (unsigned char)form[i + 1];
		long g = (b >= 0xA9 ? b - 0xA9 : b - 0xA1) * 94 + t - 0xA1;
		for (int r = 0; r < 8; r++)
			for (int k = 0; k < 8; k++) {
				int ink = 0;
				for (int d = 0; d < 4; d++) {
					int gx = 2 * k + d % 2, gy = 2 * r + d / 2;
					ink |= fontbyte(g, 2 * gy + gx / 8) & 0x80 >> (gx % 8);
				}
				if (s.at(x + k, r) != (ink ? C_STATUS : C_BACK))
					return false;
			}
		i += 2;
	}
	return true;
}

struct edrun {
	int status = -1;		// exit status, 128 + signal when killed
	std::string err;		// standard error
	bool docthere = false;
	std::string doc;		// DOC.TXT afterwards
	std::string printer;		// the printer sink afterwards
	std::vector<pngshot> shots;	// one for each shot step, in order
};

class Editor {
	tmpdir tmp;
public:
	std::string dir;
	std::string docpath, prnpath;
	std::string name = "DOC.TXT";	// the document as the editor is given it
	int input = -1;		// the standard input of the editor started; /dev/null when -1

	Editor()
	{
		if (!tmp.path[0]) {
			ADD_FAILURE() << "no temporary folder";
			return;
		}
		dir = tmp.path;
		docpath = dir + "/DOC.TXT";
		prnpath = dir + "/print.prn";
		font(6400);
		ini("");
	}

	// A fixture font of n glyphs and extra bytes after them.
	void font(long n, int extra = 0)
	{
		putfile(dir + "/font.bin", fontbytes(32 * n + extra));
	}

	// WENJU.INI: the font path, an empty line, then the mark lines.
	void ini(const std::string &marks)
	{
		putfile(dir + "/WENJU.INI", "font.bin\n\n" + marks);
	}

	void doc(const std::string &bytes)
	{
		putfile(docpath, bytes);
	}

	// The document under another name, relative to dir.
	void named(const std::string &n)
	{
		name = n;
		docpath = dir + "/" + n;
	}

	// Starts prefix... EDITOR_BIN DOC.TXT in dir with the script and the
	// usual settings (no window, the printer into print.prn unless printer
	// names another sink, a home folder of the test's own that any user may
	// write, for the rescue file of a failed save); env holds NAME=VALUE
	// settings on top.  Standard output and error go to stderr.txt.  A
	// prefix that runs it as another user (setpriv) runs a copy of the
	// editor that the user may reach.
	pid_t start(const std::string &script, const std::vector<std::string> &env = {},
		const std::vector<std::string> &prefix = {}, const std::string &printer = "")
	{
		std::string sp = dir + "/script.txt", ep = dir + "/stderr.txt", home = dir + "/home";
		putfile(sp, script);
		mkdir(home.c_str(), 0777);
		chmod(home.c_str(), 0777);
		// Run as another user (through setpriv), the editor is a copy
		// that user may reach.
		std::string prog = EDITOR_BIN;
		for (const std::string &a : prefix)
			if (a == "setpriv")
				prog = forothers(EDITOR_BIN);
		if (prog.empty())
			ADD_FAILURE() << "no copy of the editor for another user";
		// Everything the child needs is made here: the service tests
		// run threads beside it.
		cstrings argv(prefix), envp(runenv(sp, home, printer, env));
		argv.s.push_back(prog);
		argv.s.push_back(name);
		argv = cstrings(argv.s);
		pid_t pid = fork();
		if (pid < 0)
			ADD_FAILURE() << "fork: " << strerror(errno);
		if (pid != 0)
			return pid;
		if (chdir(dir.c_str()) != 0)
			_exit(120);
		int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
		int err = open(ep.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (in < 0 || err < 0)
			_exit(121);
		dup2(in, 0);
		dup2(err, 1);
		dup2(err, 2);
		execvpe(argv.get()[0], argv.get(), envp.get());
		_exit(122);
	}

	// The environment of a run of its own: only the system's PATH and the
	// sanitizers' options are taken from the test's; then the usual
	// settings, and env's on top of them.
	std::vector<std::string> runenv(const std::string &script, const std::string &home, const std::string &printer,
		const std::vector<std::string> &env)
	{
		std::vector<std::string> e;
		// NAME=VALUE replaces NAME's setting; NAME alone takes it away.
		auto set = [&e](const std::string &kv) {
			size_t eq = kv.find('=');
			std::string key = kv.substr(0, eq) + "=";
			e.erase(std::remove_if(e.begin(), e.end(),
					[&key](const std::string &h) { return h.compare(0, key.size(), key) == 0; }),
				e.end());
			if (eq != std::string::npos)
				e.push_back(kv);
		};
		for (const char *v : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
			if (getenv(v))
				set(std::string(v) + "=" + getenv(v));
		set("WENJU_SCRIPT=" + script);
		set("WENJU_VIDEO=none");
		set("WENJU_PRINTER=" + (printer.empty() ? prnpath : printer));
		// No print service but the test's own: an unset WENJU_PRINTER
		// would print to the machine's default printer.
		set("CUPS_SERVER=" + dir + "/no-print-service");
		set("HOME=" + home);
		set("TMPDIR=" + home);
		set("FONTCONFIG_FILE=" + fontsconf(dir));
		// Pages on Letter, whatever the locale of the user's session.
		set("WENJU_PAPER=letter");
		for (const std::string &kv : env)
			set(kv);
		return e;
	}

	// Sends sig to a started editor busy with a print job: it ends by that
	// signal within 5 s, and the text it was given (typed "changed " first)
	// is in its rescue file.
	void endsbysignal(pid_t pid, int sig)
	{
		auto sent = std::chrono::steady_clock::now();
		kill(pid, sig);
		int status = finish(pid);
		double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
		EXPECT_EQ(status, 128 + sig) << errors();
		EXPECT_LT(took, 5.0) << "the editor took " << took << " s to end";
		std::string rescue = slurp(dir + "/home/DOC.TXT.rescue");
		EXPECT_EQ(rescue.compare(0, 8, "changed "), 0) << errors();
	}

	// Waits for a started editor, a minute at most, then kills it; gives
	// the exit status, 128 + the signal when it was killed.
	int finish(pid_t pid)
	{
		int st = 0;
		if (pid <= 0)
			return -1;
		for (int waited = 0;; waited++) {
			if (waitpid(pid, &st, WNOHANG) == pid)
				break;
			if (waited == 60000) {
				bool started = ran(pid);
				kill(pid, SIGKILL);
				waitpid(pid, &st, 0);
				ADD_FAILURE() << (started ? "the editor did not end" : "the editor was never started: its child "
					"process did not reach exec");
				break;
			}
			struct timespec ms = {0, 1000000};
			nanosleep(&ms, 0);
		}
		return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	}

	// Whether the child pid runs a program other than this test's.
	static bool ran(pid_t pid)
	{
		char self[4096], child[4096];
		ssize_t a = readlink("/proc/self/exe", self, sizeof self);
		ssize_t b = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), child, sizeof child);
		return a < 0 || b < 0 || std::string(self, a) != std::string(child, b);
	}

	std::string errors()
	{
		std::string e;
		readfile(dir + "/stderr.txt", &e);
		return e;
	}

	// Runs the editor on DOC.TXT with the script and reads back what it
	// left: exit status, messages, document, printer output, screenshots.
	edrun run(const std::string &script, const std::vector<std::string> &env = {})
	{
		edrun r;
		r.status = finish(start(script, env));
		r.err = errors();
		r.docthere = readfile(docpath, &r.doc);
		readfile(prnpath, &r.printer);
		std::istringstream lines(script);
		std::string line;
		while (std::getline(lines, line))
			if (line.compare(0, 5, "shot ") == 0) {
				std::string shotname = line.substr(5);
				pngshot s;
				std::string path = shotname[0] == '/' ? shotname : dir + "/" + shotname;
				if (!loadshot(path, &s))
					ADD_FAILURE() << "no screenshot " << shotname << "; stderr: " << r.err;
				r.shots.push_back(s);
			}
		return r;
	}
};

// Script steps.
inline std::string key(int n) { return "key " + std::to_string(n) + "\n"; }
inline std::string ext(int n) { return "ext " + std::to_string(n) + "\n"; }
inline std::string text(const std::string &s) { return "text " + s + "\n"; }
inline std::string click(int x, int y, const char *b = "")
{
	return "click " + std::to_string(x) + " " + std::to_string(y) + (*b ? " " : "") + b + "\n";
}
inline std::string shot(const std::string &name) { return "shot " + name + "\n"; }

// A click on menu label n (0 "Save" to 18 "Cnext").
inline std::string menu(int n)
{
	return click(MENUW * (n % MENUCOLS) + MENUW / 4,
		(n < MENUCOLS ? MENUY1 : MENUY2) + BAND / 2 - 1);
}

// A click on text cell (col, row).
inline std::string at(int col, int row)
{
	return click(CELLW * (col - 1) + CELLW / 2, ROWH * row + TEXTTOP + CELLH / 2 - 2);
}

// A click in the middle of picker slot i.
inline std::string slot(int i)
{
	return click(SLOTW * i + SLOTW / 2, PICKERY + CELLH / 2);
}

// A script built step by step, with numbered shots.
struct steps {
	std::string s;
	int shots = 0;
	steps &operator<<(const std::string &t)
	{
		s += t;
		return *this;
	}
	steps &snap()
	{
		s += shot("s" + std::to_string(shots++) + ".png");
		return *this;
	}
};

enum {
	M_SAVE, M_QUIT, M_SEARCH, M_JUMP, M_LEFT, M_RIGHT, M_UP, M_DOWN, M_HOME, M_END,
	M_PGUP, M_PGDN, M_DEL, M_COPY, M_PASTE, M_HPJET, M_EPSON, M_CPREV, M_CNEXT
};
