// config_fuzz.cpp - WENJU.INI and a font file of any length, through
// readini and drawframe.
//
// Input: byte 0 flags (bit 0: WENJU.INI exists; bit 1: its first line is
// the font's name, put before the rest; bits 2-4: the adapter), byte 1 the
// length of the font's name, bytes 2-4 the font's length, the rest the
// body of WENJU.INI.  readini refuses a missing or unusable file with a
// message; the harness checks it against the one the files call for, and
// that nothing is said on the console either way.
#include "commands/commands.h"
#include "dos/console.h"
#include "screen/graph.h"
#include "tests/fuzz/common.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char said[16384];
static char xdg[4096];
static size_t saidlen;

extern "C" decltype(cputs) __wrap_cputs;
extern "C" void __wrap_cputs(const char *s)
{
	size_t n = strlen(s);
	if (n > sizeof said - 1 - saidlen)
		n = sizeof said - 1 - saidlen;
	memcpy(said + saidlen, s, n);
	saidlen += n;
	said[saidlen] = 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setenv("WENJU_VIDEO", "none", 1);
	// The user's configuration folder is an empty one of the harness's.
	snprintf(xdg, sizeof xdg, "%s/config", fuzzdir());
	setenv("XDG_CONFIG_HOME", xdg, 1);
	return 0;
}

static const char *const adapternames[] = {"vga", "mcga", "ega", "ega64", "cga"};

// The font path as readini must see it: the text-mode stream (carriage
// returns dropped, cut at the first Ctrl-Z), its first line of at most 79
// bytes without the line feed, up to a zero byte as a C string stops.
static void expectedpath(const unsigned char *ini, size_t n, char *path)
{
	size_t k = 0;
	for (size_t i = 0; i < n && k < 79; i++) {
		if (ini[i] == 0x1A)
			break;
		if (ini[i] == '\r')
			continue;
		path[k++] = (char)ini[i];
		if (ini[i] == '\n')
			break;
	}
	path[k] = 0;
	if (k && path[k - 1] == '\n')
		path[k - 1] = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	if (size < 5)
		return 0;
	int flags = data[0];
	int namelen = data[1] % 100 + 1;
	long fontlen = data[2] | data[3] << 8 | (long)(data[4] & 0x3F) << 16;
	data += 5;
	size -= 5;

	// The font: only its length matters to readini, so it is sparse.
	char fontname[128];
	memset(fontname, 'F', namelen);
	fontname[namelen] = 0;
	putfile(fontname, "", 0);
	if (truncate(fontname, fontlen) < 0)
		fuzzfail("cannot size the font");

	static unsigned char ini[70000];
	size_t inilen = 0;
	if (flags & 2) {
		memcpy(ini, fontname, namelen);
		inilen = namelen;
	}
	if (size > sizeof ini - inilen)
		size = sizeof ini - inilen;
	memcpy(ini + inilen, data, size);
	inilen += size;
	unlink("WENJU.INI");
	if (flags & 1)
		putfile("WENJU.INI", ini, inilen);

	char path[80];
	if (flags & 1)
		expectedpath(ini, inilen, path);
	else
		path[0] = 0;
	struct stat st;
	int fontok = (flags & 1) && path[0] && stat(path, &st) == 0 &&
		access(path, R_OK) == 0 && st.st_size >= GLYPHBYTES;

	edinit();
	setenv("WENJU_ADAPTER", adapternames[(flags >> 2 & 7) % 5], 1);
	int driver = DETECT, mode = 0;
	registerbgidriver(EGAVGA_driver);
	registerbgidriver(CGA_driver);
	initgraph(&driver, &mode, "");
	if (driver < 0)
		fuzzfail("no graphics mode");
	rowcount = (short)((getmaxy() - TEXTTOP) / ROWH);
	saidlen = 0;
	said[0] = 0;
	docname = "DOC.TXT";

	static char refused[INIMSGCAP];
	if (readini(refused, sizeof refused) == 0) {
		drawframe();
		if (!fontok)
			fuzzfail("readini went on without a usable font \"%s\"", path);
		if (fontfile.fd < 0)
			fuzzfail("readini returned with the font closed");
		long want = st.st_size / GLYPHBYTES > 32767 ? 32767 : st.st_size / GLYPHBYTES;
		if (glyphcount != want)
			fuzzfail("glyphcount %d for a font of %ld bytes", glyphcount, (long)st.st_size);
		if (saidlen)
			fuzzfail("readini wrote \"%s\" and went on", said);
		dclose(&fontfile);
		closegraph();
	} else {
		// Without a WENJU.INI the message goes on to name the other
		// folders looked in, the user's first.
		char msg[4500];
		if (*path)
			snprintf(msg, sizeof msg, "WENJU.INI or %s not found\r\n", path);
		else
			snprintf(msg, sizeof msg, "WENJU.INI not found\r\n");
		if (!(flags & 1))
			snprintf(msg + strlen(msg), sizeof msg - strlen(msg),
			    "looked for WENJU.INI in the current folder, in %s/wenju/, in ", xdg);
		if (fontok)
			fuzzfail("readini refused the font \"%s\"", path);
		if (saidlen)
			fuzzfail("readini wrote \"%s\" on the console", said);
		// The old editor's line, then one that tells which file failed.
		size_t n = strlen(msg), len = strlen(refused);
		if (strncmp(refused, msg, n) != 0 || len < n + 3 || strstr(refused + n, " in ") == 0 ||
			strcmp(refused + len - 2, "\r\n") != 0 || memchr(refused + n, '\n', len - n - 1))
			fuzzfail("message \"%s\", not \"%s\" and one line more", refused, msg);
		closegraph();
		if (fontfile.fd >= 0)
			fuzzfail("the font was left open");
	}
	unlink(fontname);
	return 0;
}
