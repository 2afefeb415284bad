// paper.h - which paper the pages of a job stand on: Letter or A4.
//
// The print service's own choice comes first (the default media of the
// job's destination), then WENJU_PAPER ("a4" or "letter", in any case),
// then the paper of the user's locale, as the desktop's programs take it:
// the sheet that LC_PAPER gives (LC_ALL, LC_PAPER or LANG, as setlocale
// reads them), Letter for a locale of Letter-sized paper (en_US, es_MX ...),
// A4 for every other (zh_CN, de_DE, C ...).
#pragma once

// "a4" or "letter", in any case: PRNA4 or PRNLETTER; -1 for any other word.
int paperword(const char *word);
// The paper of a job: media, the destination's default media as the
// service names it ("iso_a4_210x297mm", "na_letter_8.5x11in", "A4"; 0 or ""
// when there is none, or when it is neither A4 nor Letter), then
// WENJU_PAPER, then the locale.  -1 with why when WENJU_PAPER names
// another paper.
int paperchoose(const char *media, char *why, int whylen);
