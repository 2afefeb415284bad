// main.cpp - the editor's entry: load the document, enter graphics mode, run
// the command loop, and write the document back when the user chose Save.
//
// Only here does the editor end: the layers below return what went wrong,
// or hand it to stopped or rescued, and the run ends here with the message
// and the status that the failure calls for.
#include "commands/commands.h"
#include "dos/console.h"
#include "dos/ending.h"
#include "gb/names.h"
#include "wholefile/wholefile.h"
#include "window/video.h"
#include "screen/graph.h"
#include "words/words.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef WENJU_VERSION
#define WENJU_VERSION "unknown"
#endif

// --help and --version, on the standard output as such answers go, under
// the name the editor was started by; a document of such a name is opened
// as ./--help.
static int answered(const char *arg)
{
	if (strcmp(arg, "--version") == 0) {
		printf("%s (Wenju) %s\n", progname, WENJU_VERSION);
		return 1;
	}
	if (strcmp(arg, "--help") != 0)
		return 0;
	printf(_("Usage: %s FILE\n"
		"Edits FILE, a text of ASCII and GB 2312 characters of at most 45,055 bytes,\n"
		"in a window, or from an event script without one.\n"
		"  --help     shows this text\n"
		"  --version  shows the version\n"
		"  --alert TEXT  tells TEXT as a failure that ends the editor (for its\n"
		"             launcher)\n"
		"The settings are WENJU.INI and the environment variables WENJU_VIDEO,\n"
		"WENJU_SCALE, WENJU_ADAPTER, WENJU_MOUSE, WENJU_SCRIPT, WENJU_PRINTER,\n"
		"WENJU_PRINTER_TIMEOUT, WENJU_PAPER and WENJU_ENCODING (the manual page tells\n"
		"them); LC_PAPER chooses the paper when WENJU_PAPER is not set.\n"
		"WENJU.INI is looked for in the current folder, then in XDG_CONFIG_HOME\n"
		"(~/.config) and beside the program; a failed save is kept in HOME (or\n"
		"TMPDIR); LANG and LC_MESSAGES choose the language of the messages.\n"
		"The window opens on DISPLAY or WAYLAND_DISPLAY (SDL_VIDEODRIVER and\n"
		"SDL_FRAMEBUFFER_ACCELERATION are SDL's) and reaches the input method that\n"
		"SDL_IM_MODULE or XMODIFIERS names on the session bus\n"
		"(DBUS_SESSION_BUS_ADDRESS or XDG_RUNTIME_DIR/bus); its message boxes are\n"
		"the dialog program on PATH that XDG_CURRENT_DESKTOP calls for.\n"
		"CUPS_SERVER names the print service, PRINTER or LPDEST its default printer.\n"), progname);
	return 1;
}

// The run cannot go on (console.h): the input ran out or the script is
// unusable (status 2), the graphics library was used without a mode (255),
// the window's pixels or its display were lost (1), or, at once, the
// window was destroyed from outside (1).
static void stopped(const char *msg, int status)
{
	if (!msg) {
		fflush(stderr);
		_Exit(status);
	}
	cputs(msg);
	exit(status);
}

// Ended from outside (ending.h): the edits go to a rescue file first, and
// where they went is said.
static void rescued(const char *cause)
{
	const char *msg = docrescue(cause);
	if (msg) {
		cputs(msg);
		cputs("\n");
	}
}

// A failure that ends the editor: on standard error, and in a message box
// when started from a menu.  The exit status 1.
static int told(const char *msg)
{
	cputs(msg);
	cputs("\n");
	valert(msg);
	return 1;
}

// Without a document, the usage; a name that is empty is refused with it.
// The usage is the old program's, in its words: its "limited to 45056
// bytes" is kept as it was, though the text holds at most TEXTCAP (45,055)
// bytes, as --help says.
static int usage(int argc, char **argv)
{
	static_assert(TEXTCAP + 1 == 45056 && TEXTCAP == 45055, "the usage texts name the limit");
	char line[600];
	cputs(_("Chinese Word Processor -- Mobai\r\n\n"));
	snprintf(line, sizeof line, _("Usage: %.500s file\r\n\n"), argv[0] ? argv[0] : "editor");
	cputs(line);
	cputs(_("file size is limited to 45056 bytes\r\n"));
	if (argc < 2)
		return 0;
	// An empty name names no file: a Save would have nowhere to go.
	const char *empty = _("the file name is empty: give the name of a file\n");
	cputs(empty);
	valert(empty);
	return 1;
}

// The input and the document, before the screen changes: 0, or the exit
// status with the failure told.
static int load(const char *name)
{
	edinit();
	docname = name;
	if (coninit() < 0)
		return 2;	// the event script: its faults have been said
	if (loaddoc(docname) < 0)
		return told(loadwhy());
	onend(rescued);
	textglyphs();	// the characters the font cannot hold, from the desktop's fonts
	return 0;
}

// The title says how a UTF-8 document will be saved; a long name is cut
// to leave room for that.  It shows the name's characters as the desktop
// writes them, a name in GB bytes too.
static void titled(void)
{
	static char name[251], title[300];
	nameutf8(docname, name, sizeof name);
	if (docencoding())
		snprintf(title, sizeof title, "%.*s [%s]", fitname(name, 240), name, docencoding());
	vtitle(docencoding() ? title : name);
}

// Graphics mode, WENJU.INI with its font, and the screen's frame: 0, or
// the exit status with the failure told.
static int openscreen(void)
{
	int driver = DETECT, mode = 0;
	titled();
	registerbgidriver(EGAVGA_driver);
	registerbgidriver(CGA_driver);
	initgraph(&driver, &mode, "");
	// No window, or a setting of the screen that is wrong: said in one
	// line.  An adapter that cannot be entered is left to the graphics
	// library's own message at the first drawing, as before.
	if (driver < 0 && *grwhy()) {
		char msg[300];
		snprintf(msg, sizeof msg, "%s\n", grwhy());
		cputs(msg);
		valert(msg);
		return 1;
	}
	rowcount = (short)((getmaxy() - TEXTTOP) / ROWH);
	// A missing WENJU.INI or font ends the run with the old editor's
	// message.  readini's first drawing is the first use of the screen:
	// an adapter that could not be entered stops the run there.
	static char inimsg[INIMSGCAP];
	if (readini(inimsg, sizeof inimsg) < 0) {
		closegraph();
		cputs(inimsg);
		valert(inimsg);
		return 1;
	}
	drawframe();
	return 0;
}

// After the loop: the document written when the user chose Save (result
// 0), before the screen is given up, so that nothing that goes wrong with
// the display on the way out can take the edits with it.  The exit status.
static int save(short result)
{
	int saved = result == 0 && textend > textstart ? savedoc(docname) : 0;
	if (saved < 0)
		told(savewhy());
	if (result == 0 && textend == textstart) {
		char msg[600];
		snprintf(msg, sizeof msg, "%.500s: %s\n", docname, _(emptynote));
		cputs(msg);
	}
	closegraph();
	return saved < 0 ? 1 : 0;
}

int editormain(int argc, char **argv)
{
	wordsinit(argc > 0 ? argv[0] : 0);
	onstop(stopped);
	if (argc >= 2 && answered(argv[1]))
		return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
	// The launcher's failures, told as the editor tells its own.
	if (argc == 3 && strcmp(argv[1], "--alert") == 0)
		return told(argv[2]);
	if (argc < 2 || !argv[1][0])
		return usage(argc, argv);
	int r = load(argv[1]);
	if (r == 0)
		r = openscreen();
	if (r != 0)
		return r;
	short result = editloop();
	dclose(&fontfile);
	return save(result);
}

int main(int argc, char **argv)
{
	return editormain(argc, argv);
}
