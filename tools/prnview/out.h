// out.h - prnview's output files, written so that nothing is lost.
//
// A regular file is written beside itself under a temporary name and put in
// place with a rename once it is whole, so that a failure leaves the old one
// as it was; a file the user may not write is refused, as the editor's Save
// refuses it.  A name that is not a regular file (a device, a named pipe) is
// written in place, never renamed over; a folder or a socket is refused.
// A symbolic link is followed to its target (a dangling one to where its
// target would be), except another user's link in a shared sticky folder
// such as /tmp, as the editor's Save follows names.
// A new file is created 0600 when the stream it shows is private (not
// readable by others), else as the umask says; a replaced file keeps its
// mode, made private likewise.  The name - is the standard output.
#pragma once

#include <stdio.h>

struct outfile {
	FILE *f;
	char path[4096];	// its name, as given (for messages)
	int dir;		// the folder that the name leads to, or -1
	char last[256];		// the file's name in that folder, links followed
	char tmp[256];		// the temporary name there, or "" when written in place
};

int outopen(outfile *o, const char *path, int private_, char *why, int whylen);	// 0, or -1 with why
int outclose(outfile *o, int ok, char *why, int whylen);	// puts it in place when ok; 0, or -1 with why
