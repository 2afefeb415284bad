// ending.h - the editor ended from outside: a hang-up (SIGHUP), a request
// to terminate (SIGTERM), an interrupt from the terminal (SIGINT) or the
// loss of the display.  It ends as before, but first the editor is called
// back, so that it can keep what would be lost.
#pragma once

// cause tells how: "ended by SIGTERM", "the display was lost".
typedef void (*endproc)(const char *cause);

// Installs the handlers of the three signals (a signal that was ignored
// when the program started, as under nohup, stays ignored) and the
// procedure.  The procedure runs once, in the program's own flow, never in
// the middle of a change to the text: after a signal, when the editor next
// waits for input, or while a print waits for its printer; after the loss of the
// display, when it is noticed, which is only when the editor waits,
// presents the picture or shows the pointer.  It runs with the three
// signals held, so that a second one cannot stop it halfway; then the
// program ends as it would have without it: by the signal that came, or
// through the display library's own handler.
void onend(endproc p);
