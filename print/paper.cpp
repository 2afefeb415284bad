// paper.cpp - the paper of a job, from the print service, the setting or
// the locale.
#include "print/paper.h"
#include "print/pages.h"
#include "words/words.h"

#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

int paperword(const char *word)
{
	return !word ? -1 : !strcasecmp(word, "a4") ? PRNA4 : !strcasecmp(word, "letter") ? PRNLETTER : -1;
}

// A media name of the print service, or a paper's word: PRNA4, PRNLETTER
// or -1.
static int papernamed(const char *name)
{
	// The print service's self-describing names, then the words.
	if (name && !strncmp(name, "iso_a4_", 7))
		return PRNA4;
	if (name && !strncmp(name, "na_letter_", 10))
		return PRNLETTER;
	return paperword(name);
}

// The paper of the locale's LC_PAPER.
static int paperlocale(void)
{
	// The locale that setlocale(LC_PAPER, "") would set, without setting
	// it for the whole program; one that is not installed leaves the
	// program in the C locale, whose paper is A4.
	locale_t l = newlocale(LC_PAPER_MASK, "", (locale_t)0);
	if (!l)
		return PRNA4;
	int height = (int)(long)nl_langinfo_l(_NL_PAPER_HEIGHT, l);	// in millimetres
	int width = (int)(long)nl_langinfo_l(_NL_PAPER_WIDTH, l);
	freelocale(l);
	return height == 279 && width == 216 ? PRNLETTER : PRNA4;
}

int paperchoose(const char *media, char *why, int whylen)
{
	int paper = media && *media ? papernamed(media) : -1;
	if (paper >= 0)
		return paper;
	const char *set = getenv("WENJU_PAPER");
	if (set && *set) {
		paper = paperword(set);
		if (paper < 0)
			snprintf(why, whylen, _("WENJU_PAPER is not a4 or letter: %s"), set);
		return paper;
	}
	return paperlocale();
}
