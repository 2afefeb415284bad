// why.h - the reason a procedure failed, told in a buffer the caller owns.
#pragma once

// Formats the reason into why (printf-style, cut to whylen).  A null why or
// a whylen of 0 or less: the caller wants no reason, and none is written.
void setwhy(char *why, int whylen, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
