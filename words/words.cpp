// words.cpp - the locale and the catalogue's folder.
#include "words/words.h"

#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The catalogue's folder relative to the installed program's folder (set
// by the build from the install layout), and the build tree's, relative to
// the build folder where the programs are made.
#ifndef WENJU_LOCALEREL
#define WENJU_LOCALEREL "../share/locale"
#endif
#define WENJU_BUILDLOCALE "share/locale"

const char *progname = "wenju";

void wordsinit(const char *self)
{
	if (self && *self) {
		const char *slash = strrchr(self, '/');
		if (!slash || slash[1])
			progname = slash ? slash + 1 : self;
	}
	// Only the messages: the character type stays C's, as the window
	// system and the libraries were always called under it.  The
	// messages come in UTF-8, what the desktop and its message boxes
	// take, the system's reasons (libc's) too.
	setlocale(LC_MESSAGES, "");
	bind_textdomain_codeset("wenju", "UTF-8");
	bind_textdomain_codeset("libc", "UTF-8");
	char dir[PATH_MAX + 32];
	ssize_t n = readlink("/proc/self/exe", dir, PATH_MAX);
	char *slash = n > 0 ? (char *)memrchr(dir, '/', n) : 0;
	if (!slash) {
		setlocale(LC_MESSAGES, "C");
		return;
	}
	struct stat st;
	snprintf(slash + 1, sizeof dir - (slash + 1 - dir), "%s", WENJU_BUILDLOCALE);
	if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
		snprintf(slash + 1, sizeof dir - (slash + 1 - dir), "%s", WENJU_LOCALEREL);
	bindtextdomain("wenju", dir);
	textdomain("wenju");
	// A language the catalogue lacks is English throughout, the system's
	// reasons (strerror's) too, as before there were catalogues; the
	// header entry is there only when a catalogue was found.
	if (!*gettext(""))
		setlocale(LC_MESSAGES, "C");
}

void wordsplain(int on)
{
	static locale_t plain;
	if (!plain)
		plain = newlocale(LC_ALL_MASK, "C", (locale_t)0);
	if (plain)
		uselocale(on ? plain : LC_GLOBAL_LOCALE);
}
