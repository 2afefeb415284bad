// pdf_test.cpp - the PDF of a stream when its writes fail: at whatever byte
// the output stops taking them, the document is refused with the reason,
// never finished as if it were whole.
#include "print/pdf.h"
#include "tests/tools/prnview/streams.h"

#include <errno.h>

namespace {

struct sink {
	long room;	// bytes taken before the writes fail; -1: no end
	long got;
};

int tosink(const unsigned char *, unsigned len, void *ctx)
{
	sink *s = (sink *)ctx;
	if (s->room >= 0 && s->got + (long)len > s->room) {
		errno = ENOSPC;
		return -1;
	}
	s->got += len;
	return 0;
}

// The stream's PDF through a sink with room bytes (none fed when it is
// empty); pdfclose's result.
int makepdf(const std::string &stream, long room, long *got, char *why, int whylen)
{
	sink s = {room, 0};
	pdfdoc d;
	if (pdfopen(&d, PRNLETTER, PDFCUT, tosink, &s, "test", why, whylen) < 0)
		return -2;
	int ok = stream.empty() || pdffeed(&d, (const unsigned char *)stream.data(), stream.size(), why, whylen) == 0;
	int n = pdfclose(&d, ok, why, whylen);
	*got = s.got;
	return n;
}

// Cairo writes much of a PDF when it is finished, and does not always tell
// a write there that failed: then the PDF used to be said to be made with
// its end lost, with or without pages, with or without ink.  Every byte of each PDF is tried as the first
// that no longer fits.
TEST(PrnPdf, AFailedWriteAnywhereRefusesThePdf)
{
	textrow px;
	makerow(px, 1);
	const struct {
		const char *name;
		std::string stream;
	} cases[] = {
		{"no page", ""},
		{"blank page", hpinit + "\x0c"},
		{"page with ink", hpinit + hprow(px) + "\x0c"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		char why[300];
		long whole;
		ASSERT_GE(makepdf(c.stream, -1, &whole, why, sizeof why), 0) << why;
		ASSERT_GT(whole, 100);
		for (long room = 0; room < whole; room++) {
			long got;
			why[0] = 0;
			ASSERT_EQ(makepdf(c.stream, room, &got, why, sizeof why), -1) << "room for " << room << " of " << whole;
			EXPECT_LE(got, room);
			EXPECT_NE(strstr(why, "cannot write the PDF: No space left on device"), nullptr) << why;
		}
	}
}

} // namespace
