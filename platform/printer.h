// printer.h - the first parallel port (the BIOS printer service).
//
// Each byte goes into a buffered sink that is flushed when the job ends.
// WENJU_PRINTER names the sink: a file, to which each job is appended as a
// spool would hold it, or a device; the default is LPT1.PRN in the current
// directory.
#pragma once

void prnbegin(void);			// a job starts
void prnputc(int c);			// one byte, status ignored
int prnend(char *why, int whylen);	// job done: 0, or -1 when the bytes could not be delivered
const char *prnsink(void);		// the sink's name: WENJU_PRINTER, or LPT1.PRN
