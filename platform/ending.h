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

// Inside the platform layer, poll(p, n, ms), but a signal that comes
// before the wait begins ends it as well as one that comes during it (0 is
// returned at once when one has come): a wait for ever misses none.
struct pollfd;
int endwait(struct pollfd *p, int n, int ms);

// Inside the platform layer: the waits call endpoll, which ends the
// program now if a signal has come; endnow runs the procedure for another
// cause and returns, for the caller to end the program.
void endpoll(void);
void endnow(const char *cause);
// Whether a signal has come that endpoll will act on: a wait that must
// give up its work first (the printer's) asks, cleans up, then endpolls.
int endcaught(void);
