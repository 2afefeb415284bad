// printer.h - the first parallel port (the BIOS printer service).
//
// Each byte goes into a buffered sink that is flushed when the job ends.
// WENJU_PRINTER names the sink: a file, to which each job is appended as a
// spool would hold it, a device, or "|command", which gets the job on its
// standard input; the default is LPT1.PRN in the current directory.  A sink
// that takes no bytes for WENJU_PRINTER_TIMEOUT seconds (30 by default)
// fails the job.
#pragma once

void prnbegin(void);			// a job starts
void prnputc(int c);			// one byte, status ignored
void prnwrite(const void *b, int n);	// n bytes, as n calls of prnputc
int prnend(char *why, int whylen);	// job done: 0, or -1 when the bytes could not be delivered, and why
const char *prnsink(void);
void prnprivate(int yes);		// a spool file the job creates is its owner's alone (0600), or not (0666 less the umask)		// the sink's name: WENJU_PRINTER, or LPT1.PRN
