// model.h - the conversion one byte at a time, as the old format's rule
// says it, to hold the program and its passes against.
#pragma once

#include <string>

// Converts in, starting with *first the first byte of a pair whose second
// byte is still to come (or -1), and leaves there the one still open at
// the end: CRs dropped, the input ended at its first Ctrl-Z, a line feed
// written as CR LF, a pair mapped by its glyph index.
inline std::string
modelfrom(const std::string &in, int *first)
{
	std::string out;
	for (unsigned char b : in) {
		if (b == 0x0d)
			continue;
		if (b == 0x1a)
			break;
		if (*first >= 0) {
			int e = ((b & 0x3f) << 7) | (*first & 0x7f);
			out += (char)(0xa9 + e / 94);
			out += (char)(0xa1 + e % 94);
			*first = -1;
		} else if (b >= 0x80) {
			*first = b;
		} else if (b == '\n') {
			out += "\r\n";
		} else {
			out += (char)b;
		}
	}
	return out;
}

// The whole input's conversion; *cut when it ends inside a pair.
inline std::string
model(const std::string &in, bool *cut)
{
	int first = -1;
	std::string out = modelfrom(in, &first);
	*cut = first >= 0;
	return out;
}
