// out.h - prnview's output files, written whole as every program here
// writes its files (wholefile.h): a failure leaves the old file as it was,
// a file the user may not write is refused, a device or a named pipe is
// written as it stands, a folder or a socket is refused, and the name is
// followed as the editor's Save follows it.  A file is made private (0600,
// or its mode cut to its owner's) when the stream it shows is private (not
// readable by others).  The name - is the standard output.
#pragma once

#include "wholefile/wholefile.h"

#include <stdio.h>

struct outfile {
	FILE *f;
	char path[4096];	// its name, as given (for messages)
	fileid id;		// where the name led; id.dir -1 for the standard output
	wfile w;
};

int outopen(outfile *o, const char *path, int private_, char *why, int whylen);	// 0, or -1 with why
int outclose(outfile *o, int ok, char *why, int whylen);	// puts it in place when ok; 0, or -1 with why
