// why.cpp - the one way a failure's reason is written.
#include "words/why.h"

#include <stdarg.h>
#include <stdio.h>

void setwhy(char *why, int whylen, const char *fmt, ...)
{
	if (!why || whylen <= 0)
		return;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(why, whylen, fmt, ap);
	va_end(ap);
}
