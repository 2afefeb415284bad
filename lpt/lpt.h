// lpt.h - the first parallel port (the BIOS printer service); its names
// begin with lpt.
//
// Each byte goes into a buffered sink that is flushed when the job ends.
// WENJU_PRINTER names the sink:
//   cups, cups:NAME  the print service's default destination, or NAME: the
//                    job goes to it as one PDF of its pages, made as it comes
//   NAME.pdf         a PDF of the job's pages, replaced whole by each job
//   |command         the job's bytes on the command's standard input
//   anything else    a file, to which each job is appended as a spool would
//                    hold it, or a device
// Unset, the job goes to the print service's default destination, or to
// LPT1.PRN in the current folder when there is no service or no default.
// A sink that takes no bytes for WENJU_PRINTER_TIMEOUT seconds (30 by
// default) fails the job, and so does a print service that gives no answer
// for as long to any request, its lookups of the destination included.  A
// private document's job (lptprivate) goes into no file that others may
// read.  A signal that ends the editor (dos/ending.h) ends a
// job at once: the sink is given up as for a failed job, then the editor
// ends as at any other moment.
#pragma once

void lptbegin(void);			// a job starts
// Before the job's first byte, the sink opened: when rows text rows a page
// (HP, or Epson when epson) do not fit the job's sheet (WENJU_PAPER, else
// the locale's LC_PAPER; the print service's default media first), msg
// says so ("100 rows a page do not fit a Letter sheet: 63 do; ...") and 1
// is returned; else 0 and msg is empty.
int lptfit(int epson, int rows, char *msg, int msglen);
void lptputc(int c);			// one byte, status ignored
void lptwrite(const void *b, int n);	// n bytes, as n calls of lptputc
void lptbreak(void);			// a page has ended with the byte just sent
int lptend(char *why, int whylen);	// job done: 0, or -1 when the bytes could not be delivered, and why
// After a job that lptend called done: what the status line says of it,
// given the pages the editor sent ("printed 3 pages to LPT1.PRN"; for the
// print service "sent 3 pages to office (job 7)", and what it says of the
// printer: "; the printer is stopped: media-empty").
void lptreport(int pages, char *msg, int msglen);
const char *lptsink(void);		// WENJU_PRINTER, or LPT1.PRN when it is not set
void lptprivate(int yes);		// a spool file the job creates is its owner's alone (0600), or not (0666 less the umask)
void lpttitle(const char *name);	// the job's title at the print service: the document's name
