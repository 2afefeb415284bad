// places.h - where the editor looks for a WENJU.INI when the current folder
// has none: the user's own folder, then the one installed with the program.
#pragma once

enum {
	PLACEMAX = 4096,	// bytes of a folder's path, its '/' and NUL included
	PLACES = 3		// folders configdirs can give
};

// Fills dirs with the folders to look in, in order, each ending in '/':
// $XDG_CONFIG_HOME/wenju/ (or ~/.config/wenju/), then the installed data
// folder found from the program's own location, and the build tree's copy
// beside a program run from its build folder.  Returns how many.
int configdirs(char dirs[PLACES][PLACEMAX]);
