// job.h - the printer port's job as the port's files share it: the port
// itself (port.cpp), the files, devices and PDF files it writes (sinks.cpp),
// the print command (command.cpp) and the print service (cups.cpp).
// Inside the printer port only.
#pragma once

#include "print/pdf.h"

#include <sys/types.h>

enum { LPTBUF = 64 * 1024, FAILCAP = 400 };

// What the job goes to, once its sink is open.
enum { SNONE, SFILE, SCMD, SPDF, SCUPS };
extern int lptto;

extern int lptfd;		// the sink, once opened: the file, or the command's standard input
extern char lptfail[FAILCAP];	// why this job failed; empty while it has not
extern int lptbroken;		// lptfail is only that the pipe broke: the command may say more
extern char lptname[4096];	// the sink's name, for the message
extern char lpttitlebuf[256];	// the job's title at the print service
extern long lptwait;		// the time-out, in milliseconds
extern mode_t lptnew;		// the permissions a spool file or a PDF file is created with

// port.cpp
long long jobnow(void);			// the monotonic clock, in milliseconds
void jobnap(long ms);
void jobfail(const char *fmt, ...)	// only the first failure of a job counts
	__attribute__((format(printf, 1, 2)));
void jobstop(void);			// a signal has come: the job ends as a failed one, then the editor
int startpdf(pdfwritefn to);		// the PDF of the job's pages begins, on the job's paper, its bytes going to to
extern const char *lptmedia;		// the print service's default media for the job (before startpdf), or 0

// sinks.cpp: a spool file or a device, and a PDF file.
void fileopen(const char *name);
void filebegin(void);		// a job starts: no file of it yet
void fileclose(void);		// the file given up, or cut back and removed after a failure
extern int pdftmp;		// the PDF file's descriptor while it is written, else -1
void pdffileopen(void);
void pdffileput(int ok);	// the PDF file in its place (ok), or the old one kept

// command.cpp: a print command.
void cmdopen(const char *cmd);
void cmdend(int stop);		// its input closed, then it is given the time-out to end (or stopped)
int cmdrunning(void);
void cmdbegin(void);		// a job starts: nothing heard from a command yet
int cmdwait(int fd, long long deadline);	// fd takes bytes (1) or the deadline has passed (0)
void cmdpasson(void);		// what it wrote goes on to the editor's standard error, without waiting

// cups.cpp: the print service.
int cupsopen(const char *name, int dflt);	// 0, or -1: no service or no default, with dflt
void cupsdone(int ok);		// the job whole at the service (ok), or cancelled there
void cupsdrop(void);		// the connection closed, the destination forgotten
int cupsjobid(void);		// the service's number of the job, 0 before it has one
const char *cupsnote(void);	// what the service says of the printer that has the job ("the printer is stopped: ..."), or ""
void cupsbegin(void);		// a job starts
