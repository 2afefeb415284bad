// words.h - the programs' messages in the user's language.
//
// Every message a person reads outside the editor's screen (standard error,
// message boxes, the tools' usage) is looked up in the catalogue "wenju"
// by its English text; under a locale that has no catalogue, or where the
// catalogue lacks it, the English text is the message.  What the editor's
// screen shows (its status line, in its 8x8 ASCII font) is not looked up.
#pragma once

#include <libintl.h>

#define _(s) gettext(s)
#define N_(s) s		// marked for the catalogue; looked up where it is shown

// At a program's start: the locale's messages, in UTF-8 (the rest of the
// locale stays C's), and where the catalogue is: the build tree's copy
// beside a program run from its build folder, else the installed one.  A
// language without a catalogue is English, the system's reasons too.
// self is argv[0], the name the program was started by (0 when it has
// none; the name stays the program's own then).
void wordsinit(const char *self);

// The name the program was started by, without its folder (wenju-convert
// installed, converter in the build folder): the first word of its
// messages, as other programs say theirs.
extern const char *progname;

// Messages made while on is set are English whatever the locale (strerror's
// reasons too): for text that goes where only ASCII can be shown.
void wordsplain(int on);
