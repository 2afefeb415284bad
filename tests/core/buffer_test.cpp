// Text buffer: the 79-column flow, motions and edits at their edges.
#include "core/core.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string.h>
#include <string>

namespace {

// Puts s into the buffer with the cursor at the start.
void settext(const std::string &s)
{
	textinit();
	memcpy(textstart, s.data(), s.size());
	textend = textstart + s.size();
}

textpos at(long off)
{
	textpos p = {1, 0, textstart};
	while (p.ptr < textstart + off)
		movenext(&p);
	return p;
}

#define EXPECT_POS(p, c, r, off)                         \
	do {                                             \
		EXPECT_EQ((p).col, c);                   \
		EXPECT_EQ((p).row, r);                   \
		EXPECT_EQ((p).ptr - textstart, off);     \
	} while (0)

const std::string HZ = "\xB0\xA1";	// one two-byte character

TEST(Buffer, EmptyTextMotionsDoNothing)
{
	settext("");
	void (*ops[])(textpos *) = {movenext, moveprev, lineup, linedown, deletechar};
	for (auto op : ops) {
		textpos p = cursor;
		op(&p);
		EXPECT_POS(p, 1, 0, 0);
	}
	gotocell(40, 5, 15);
	EXPECT_POS(cursor, 1, 0, 0);
	EXPECT_EQ(textend, textstart);
	EXPECT_EQ(textbuf[0], '\n');
}

TEST(Buffer, RowWrapsAfterColumn79)
{
	settext("");
	unsigned char a = 'a';
	for (int i = 0; i < 78; i++)
		insertbytes(&cursor, &a, 1);
	EXPECT_POS(cursor, 79, 0, 78);
	insertbytes(&cursor, &a, 1);	// the 79th stands in column 79
	EXPECT_POS(cursor, 1, 1, 79);
	EXPECT_POS(at(78), 79, 0, 78);
}

TEST(Buffer, TwoByteCharacterNearTheRowEnd)
{
	struct { int before; int col; } cases[] = {{78, 79}, {77, 78}};
	for (auto &c : cases) {
		settext(std::string(c.before, 'x'));
		textpos p = at(c.before);
		ASSERT_EQ(p.col, c.col);
		insertbytes(&p, (const unsigned char *)HZ.data(), 2);
		EXPECT_POS(p, 1, 1, c.before + 2);
	}
}

TEST(Buffer, LineOf79ThenLineFeedTakesTwoRows)
{
	settext(std::string(79, 'x') + "\nz");
	EXPECT_POS(at(79), 1, 1, 79);	// the line feed alone on row 1
	EXPECT_POS(at(80), 1, 2, 80);
}

TEST(Buffer, MoveprevAcrossRows)
{
	// wrapped one-byte row, wrapped two-byte row, and after a line feed
	settext(std::string(79, 'x') + "y");
	textpos p = at(79);
	moveprev(&p);
	EXPECT_POS(p, 79, 0, 78);

	settext(std::string(77, 'x') + HZ + "y");	// HZ in 78-79
	p = at(79);
	moveprev(&p);
	EXPECT_POS(p, 78, 0, 77);

	settext(std::string(78, 'x') + HZ + "y");	// HZ in 79-80
	p = at(80);
	moveprev(&p);
	EXPECT_POS(p, 79, 0, 78);

	settext("abc\ndef");
	p = at(4);
	moveprev(&p);
	EXPECT_POS(p, 4, 0, 3);	// onto the line feed
}

TEST(Buffer, LineupAndLinedownOntoShortRows)
{
	std::string longrow(60, 'x');
	settext(longrow + "\n" + "0123456789\n" + longrow);
	textpos p = at(39);	// column 40 of row 0
	linedown(&p);
	EXPECT_POS(p, 11, 1, 71);	// the line feed of the short row
	linedown(&p);
	EXPECT_POS(p, 11, 2, 82);

	p = at(72 + 39);	// column 40 of row 2
	lineup(&p);
	EXPECT_POS(p, 11, 1, 71);

	// linedown never walks into the row after a short row
	settext("x\n\n\nabcdef");
	textpos q = {1, 0, textstart};
	movenext(&q);	// column 2 on row 0
	linedown(&q);
	EXPECT_POS(q, 1, 1, 2);
}

TEST(Buffer, UpDownOverTwoByteCharacter)
{
	// row 1 has a two-byte character in columns 9 and 10
	std::string row0 = std::string(20, 'a') + "\n";
	std::string row1 = std::string(8, 'b') + HZ + std::string(10, 'c') + "\n";
	settext(row0 + row1 + row0);
	textpos p = at(9);	// column 10 on row 0
	linedown(&p);
	EXPECT_POS(p, 11, 1, 21 + 10);
	p = at(42 + 9);	// column 10 on row 2
	lineup(&p);
	EXPECT_POS(p, 9, 1, 21 + 8);
}

TEST(Buffer, LineupOnFirstRowLinedownOnLastRow)
{
	settext("hello\nworld");
	textpos p = at(3);
	lineup(&p);
	EXPECT_POS(p, 1, 0, 0);
	p = at(8);
	linedown(&p);
	EXPECT_POS(p, 6, 1, 11);
}

TEST(Buffer, Gotocell)
{
	std::string t = "short\n" + std::string(8, 'b') + HZ + "tail\n" + "end";
	struct { short c, r; short col, row; long off; } cases[] = {
		{40, 0, 6, 0, 5},	// right of a short row: its line feed
		{3, 0, 3, 0, 2},
		{10, 1, 11, 1, 16},	// right half of a two-byte character
		{9, 1, 9, 1, 14},
		{2, 2, 2, 2, 22},
		{9, 5, 4, 2, 24},	// below the end: the row of the end
		{1, 5, 1, 2, 21},
		{5, 15, 1, 0, 0},	// outside the view: nothing
		{5, -1, 1, 0, 0},
	};
	for (auto &c : cases) {
		settext(t);
		gotocell(c.c, c.r, 15);
		SCOPED_TRACE(testing::Message() << "cell " << c.c << "," << c.r);
		EXPECT_POS(cursor, c.col, c.row, c.off);
	}
}

TEST(Buffer, InsertLineFeedMovesRestOfLine)
{
	settext("abcdef");
	textpos p = at(3);
	unsigned char lf = '\n';
	insertbytes(&p, &lf, 1);
	EXPECT_POS(p, 1, 1, 4);
	EXPECT_POS(redraw, 4, 0, 3);
	EXPECT_EQ(std::string((char *)textstart, textend - textstart), "abc\ndef");
}

TEST(Buffer, DeleteTwoByteCharacter)
{
	settext("a" + HZ + "b");
	textpos p = at(1);
	deletechar(&p);
	EXPECT_EQ(textend - textstart, 2);
	EXPECT_POS(p, 2, 0, 1);
	EXPECT_POS(redraw, 2, 0, 1);
	EXPECT_EQ(textstart[1], 'b');
	deletechar(&p);
	deletechar(&p);	// at the end: nothing
	EXPECT_EQ(textend - textstart, 1);
}

TEST(Buffer, InsertionThatDoesNotFitIsRefusedWhole)
{
	settext(std::string(TEXTCAP - 1, 'x'));
	textpos p = at(0);
	EXPECT_EQ(insertbytes(&p, (const unsigned char *)HZ.data(), 2), -1);
	EXPECT_EQ(textend - textstart, TEXTCAP - 1);
	EXPECT_POS(p, 1, 0, 0);
	EXPECT_EQ(textstart[0], 'x');
	EXPECT_EQ(insertbytes(&p, (const unsigned char *)"y", 1), 0);
	EXPECT_EQ(textend - textstart, TEXTCAP);
}

// Malformed texts come only from loaded files; positions must stay inside.
TEST(Buffer, MalformedTextKeepsPositionsInside)
{
	const char *texts[] = {"ab\xB0", "\xB0", "\xB0\x41z", "\x80\x0a\x80", "\xFF\xFF\xFF"};
	for (const char *t : texts) {
		settext(t);
		textpos p = at(0);
		for (int i = 0; i < 8; i++) {
			movenext(&p);
			ASSERT_LE(p.ptr, textend);
			ASSERT_GE(p.col, 1);
			ASSERT_LE(p.col, 79);
		}
		EXPECT_EQ(p.ptr, textend);
		for (int i = 0; i < 8; i++) {
			moveprev(&p);
			ASSERT_GE(p.ptr, textstart);
		}
		EXPECT_EQ(p.ptr, textstart);
		textpos q = at(strlen(t) - 1);
		long before = textend - textstart;
		deletechar(&q);
		EXPECT_GE(textend - textstart, before - 2);
		EXPECT_GE(textend, textstart);
	}
}

// Texts that are not well formed, as a loaded file may be: from every
// place moveprev moves back (Home, Up and a click above loop on it), the
// start of the text is column 1, and a click on any cell of the view ends
// inside the text.  The fuzz harness found both going round for ever.
TEST(Buffer, MalformedTextsAlwaysWalkBack)
{
	const std::string texts[] = {
		std::string(79, 'x') + "\xB0y",	// a lead byte before ASCII at a row's end
		std::string(78, 'x') + "\xB0y\n\xB0\x41" + std::string(80, 'z'),
		"\xB0",	// a lead byte alone: two cells, and the start still column 1
		"\xB0\x41\xB0\x42z\n\xB0",
		"\x80\x0a\x80\x0a\x80",
		"\xB0" + std::string(200, 'a'),
		std::string(201, '\xB0') + "a" + std::string(81, '\xC1') + "\n" + std::string(3, '\xFF'),
	};
	for (const std::string &t : texts) {
		SCOPED_TRACE(testing::PrintToString(t));
		settext(t);
		for (textpos p = at(0); p.ptr < textend;) {
			movenext(&p);
			textpos q = p;
			moveprev(&q);
			ASSERT_LT(q.ptr, p.ptr) << "back from " << (p.ptr - textstart);
			if (q.ptr == textstart) {
				ASSERT_EQ(q.col, 1);
				ASSERT_EQ(q.row, 0);
			}
		}
		// Back and forth at random, as keys and clicks move.
		srand(5);
		textpos w = at(0);
		for (int i = 0; i < 4000; i++) {
			textpos was = w;
			bool back = rand() % 3;
			if (back)
				moveprev(&w);
			else
				movenext(&w);
			if (back && was.ptr > textstart) {
				ASSERT_LT(w.ptr, was.ptr) << "back from " << (was.ptr - textstart);
			}
			if (w.ptr == textstart) {
				ASSERT_EQ(w.col, 1);
			}
			if (w.ptr == textstart && rand() % 2)
				w = at((long)(rand() % (t.size() + 1)));
		}
		for (short r = 0; r < 15; r++)
			for (short c = 1; c <= 80; c++) {
				settext(t);
				cursor = at(r % 2 ? (long)t.size() : (long)t.size() / 2);
				gotocell(c, r, 15);
				ASSERT_GE(cursor.ptr, textstart);
				ASSERT_LE(cursor.ptr, textend);
				ASSERT_GE(cursor.col, 1);
				ASSERT_LE(cursor.col, 79);
			}
	}
}

TEST(Buffer, LeadByteLastTakesTwoCells)
{
	settext("ab\xB0");
	textpos p = at(3);
	EXPECT_POS(p, 5, 0, 3);
}

}	// namespace

namespace {

// moveprev as the walk is written out: scan back to the line feed, then
// movenext byte by byte.  The buffer's own skips runs of one-byte
// characters; both must agree everywhere.
void slowprev(textpos *p)
{
	if (p->ptr <= textstart)
		return;
	unsigned char *from = p->ptr;
	p->ptr--;
	if ((*p->ptr & 0x80) && p->ptr > textstart) {
		p->ptr--;
		p->col--;
	}
	p->col--;
	if (p->col >= 1) {
		if (p->ptr == textstart)
			p->col = 1;
		return;
	}
	unsigned char *target = p->ptr, *s = target - 1;
	while (*s != '\n')
		s--;
	textpos q = {1, 0, s + 1};
	while (q.ptr < target)
		movenext(&q);
	if (q.ptr >= from) {
		q = {1, 0, s + 1};
		for (;;) {
			textpos k = q;
			movenext(&q);
			if (q.ptr >= from) {
				q = k;
				break;
			}
		}
	}
	p->ptr = q.ptr;
	p->col = q.col;
	p->row--;
}

TEST(Buffer, MoveprevAgreesWithTheByteWalk)
{
	// Long lines of one-byte characters with two-byte characters, line
	// feeds and malformed pairs sprinkled at random.
	srand(7);
	for (int round = 0; round < 40; round++) {
		std::string t;
		int len = 200 + rand() % 3000;
		int hz = rand() % 4, lf = rand() % 3, bad = rand() % 3;
		while ((int)t.size() < len) {
			int r = rand() % 100;
			if (r < hz * 5)
				t += HZ;
			else if (r < hz * 5 + lf)
				t += '\n';
			else if (r < hz * 5 + lf + bad)
				t += (char)(0x80 + rand() % 128);
			else
				t += (char)('a' + rand() % 26);
		}
		settext(t);
		textpos p = at(t.size());
		while (p.ptr > textstart) {
			textpos q = p;
			moveprev(&p);
			slowprev(&q);
			ASSERT_EQ(p.ptr, q.ptr) << "round " << round;
			ASSERT_EQ(p.col, q.col) << "round " << round << " at " << (p.ptr - textstart);
			ASSERT_EQ(p.row, q.row);
		}
	}
}

}	// namespace

namespace {

// moveprev keeps what it learnt of a long line between calls; a change to
// the text anywhere, by an edit or by undo and redo, must not leave it with
// the line as it was.  Back over long lines of two-byte characters with a
// few one-byte ones (which shift every row after them), changing the text
// before the position on the way.
TEST(Buffer, MoveprevAgreesWithTheByteWalkAcrossEdits)
{
	srand(11);
	for (int round = 0; round < 12; round++) {
		std::string t;
		while (t.size() < 4000)
			t += rand() % 10 ? HZ : std::string(1, (char)('a' + rand() % 26));
		if (round % 3 == 0)
			t[1500] = '\n';
		settext(t);
		histinit();
		textpos p = at(t.size());
		for (int k = 0; p.ptr > textstart; k++) {
			textpos q = p;
			moveprev(&p);
			slowprev(&q);
			ASSERT_EQ(p.ptr, q.ptr) << "round " << round << " step " << k;
			ASSERT_EQ(p.col, q.col) << "round " << round << " at " << (p.ptr - textstart);
			ASSERT_EQ(p.row, q.row);
			if (k % 97 != 50)
				continue;
			// One byte in or out early in the line moves every row
			// after.  Two undos in a row can give back the length the
			// text had when moveprev last walked, with other bytes.
			long off = p.ptr - textstart;
			textpos e = at((long)(rand() % (off / 2 + 1)));
			const unsigned char x = 'x';
			switch (k / 97 % 3) {
			case 0:
				histevent(H_TYPE);
				insertbytes(&e, &x, 1);
				histdone();
				break;
			case 1:
				if (*e.ptr & 0x80)
					e = at(e.ptr - textstart + 2);
				histevent(H_DEL);
				deletechar(&e);
				histdone();
				break;
			default:
				undo();
				undo();
			}
			p = at(std::min(off, (long)(textend - textstart)));
		}
	}
}

}	// namespace
