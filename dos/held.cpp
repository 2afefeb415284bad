// held.cpp - the clipboard outside the window: the text held for the run
// (input.h), which the script's paste step and the editor's Copy and Del
// fill.
#include "input.h"

#include <stdlib.h>
#include <string.h>


static char *held;

const char *deskheld(void)
{
	return held ? held : "";
}

void deskhold(const char *utf8)
{
	char *t = strdup(utf8);
	if (!t)
		return;
	free(held);
	held = t;
}
