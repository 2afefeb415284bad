// main.cpp - the editor's entry: load the document, enter graphics mode, run
// the command loop, and write the document back when the user chose Save.
#include "commands/commands.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/replace.h"
#include "platform/video.h"
#include "screen/graph.h"

#include <stdio.h>

int editormain(int argc, char **argv)
{
	if (argc < 2) {
		char usage[600];
		cputs("Chinese Word Processor -- Mobai\r\n\n");
		snprintf(usage, sizeof usage, "Usage: %.500s file\r\n\n", argv[0] ? argv[0] : "editor");
		cputs(usage);
		cputs("file size is limited to 45056 bytes\r\n");
		return 0;
	}
	edinit();
	docname = argv[1];
	coninit();
	if (loaddoc(docname) < 0)
		return 1;
	onend(docrescue);

	int driver = DETECT, mode = 0;
	// The title says how a UTF-8 document will be saved; a long name is
	// cut to leave room for that.
	static char title[300];
	if (docencoding())
		snprintf(title, sizeof title, "%.*s [%s]", fitname(docname, 240), docname, docencoding());
	vtitle(docencoding() ? title : docname);
	registerbgidriver(EGAVGA_driver);
	registerbgidriver(CGA_driver);
	initgraph(&driver, &mode, "");
	rowcount = (short)((getmaxy() - TEXTTOP) / ROWH);
	loadconfig();
	short result = editloop();
	dclose(&fontfile);

	// The document is written before the screen is given up, so that
	// nothing that goes wrong with the display on the way out can take
	// the edits with it.
	int saved = result == 0 && textend > textstart ? savedoc(docname) : 0;
	if (saved < 0)
		valert(savewhy());
	if (result == 0 && textend == textstart) {
		char msg[600];
		snprintf(msg, sizeof msg, "%.500s: %s\n", docname, emptynote);
		cputs(msg);
	}
	closegraph();
	return saved < 0 ? 1 : 0;
}

int main(int argc, char **argv)
{
	return editormain(argc, argv);
}
