// The text area, the picker row, the status line and the underline, pixel
// by pixel on the framebuffer.
#include "screentest.h"

namespace {

textpos top(void)
{
	textpos p = {1, 0, textstart};
	return p;
}

// Cell (col, row) holds the one character ch in its lower half.
int cellbad(int col, int row, unsigned char ch, int c = 3)
{
	int x = 8 * (col - 1), y = 24 * row + 104;
	return mismatches(x, y, x + 7, y + 7, [](int, int) { return 0; }) +
	       mismatches(x, y + 8, x + 7, y + 15,
		       [&](int xx, int yy) { return shapeat(x, y + 8, ch, xx, yy) ? c : 0; });
}

TEST_F(Screen, PickerShowsItsPageAndBlankSlotsPastTheFont)
{
	start();
	showpicker(32);
	for (int i = 0; i < PICKERSLOTS; i++)
		EXPECT_EQ(glyphbad(16 * i, 44, 32 + i), 0) << "slot " << i;
	showpicker(6390);
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(glyphbad(16 * i, 44, 6390 + i), 0) << "slot " << i;
	EXPECT_EQ(mismatches(160, 44, 639, 59, [](int, int) { return 0; }), 0);
}

TEST_F(Screen, AsciiStandsInTheLowerHalfOfItsCell)
{
	start();
	paint(0, 104, 639, 479, 5);
	settext(std::string("A\t\0z", 4));	// a tab is the font's shape 9; 0 is blank
	rowcount = 1;
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'A'), 0);
	EXPECT_EQ(cellbad(2, 0, 9), 0);
	EXPECT_EQ(cellbad(3, 0, ' '), 0);
	EXPECT_EQ(cellbad(4, 0, 'z'), 0);
	// The end of the text clears the rest of its row, and nothing else.
	EXPECT_EQ(mismatches(32, 104, 639, 119, [](int, int) { return 0; }), 0);
	EXPECT_EQ(mismatches(0, 120, 639, 479, [](int, int) { return 5; }), 0);
}

TEST_F(Screen, GlyphsCoverTwoCells)
{
	start();
	paint(0, 104, 639, 479, 5);
	// B0 A1 is glyph 658; A1 A1 shares the slot of A9 A1, glyph 0.
	settext("x\xb0\xa1\xa1\xa1\n\n\x80\x80\xb0\xc5");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'x'), 0);
	EXPECT_EQ(glyphbad(8, 104, 658), 0);
	EXPECT_EQ(glyphbad(24, 104, 0), 0);
	EXPECT_EQ(mismatches(0, 152, 15, 167, [](int, int) { return 0; }), 0);	// 80 80 names no glyph
	EXPECT_EQ(glyphbad(16, 152, 694), 0);
	// Each glyph drawn is one font read and leaves its bitmap in glyphbuf.
	for (int j = 0; j < GLYPHBYTES; j++)
		EXPECT_EQ(glyphbuf[j], fontbyte(694, j));
}

TEST_F(Screen, LineFeedsAndTheEndClearToTheRightEdge)
{
	start();
	paint(0, 104, 639, 479, 5);
	settext("ab\ncd");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'a') + cellbad(2, 0, 'b'), 0);
	EXPECT_EQ(mismatches(16, 104, 639, 119, [](int, int) { return 0; }), 0);
	EXPECT_EQ(cellbad(1, 1, 'c') + cellbad(2, 1, 'd'), 0);
	for (int r = 1; r < 15; r++)
		EXPECT_EQ(mismatches(r == 1 ? 16 : 0, 24 * r + 104, 639, 24 * r + 119,
				  [](int, int) { return 0; }),
			0) << "row " << r;
	// The pixel rows between text rows belong to the underline alone.
	for (int r = 0; r < 15; r++)
		EXPECT_EQ(mismatches(0, 24 * r + 120, 639, 24 * r + 127,
				  [](int, int) { return 5; }),
			0) << "gap under row " << r;
	EXPECT_EQ(p.row, 15);
	EXPECT_EQ(p.col, 3);
	EXPECT_EQ(p.ptr, textend);
}

TEST_F(Screen, CellEightyKeepsItsPixelsWhenARowWraps)
{
	start();
	paint(0, 104, 639, 479, 5);
	settext(std::string(80, 'x'));
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(79, 0, 'x'), 0);
	EXPECT_EQ(mismatches(632, 104, 639, 119, [](int, int) { return 5; }), 0);
	EXPECT_EQ(cellbad(1, 1, 'x'), 0);
	EXPECT_EQ(mismatches(8, 128, 639, 143, [](int, int) { return 0; }), 0);
}

TEST_F(Screen, CellsReplaceWhatTheyCover)
{
	start();
	settext("\xb0\xa1");
	textpos p = top();
	drawfrom(&p);
	settext("ab");
	p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'a') + cellbad(2, 0, 'b'), 0);
	settext("\xb0\xa1");
	p = top();
	drawfrom(&p);
	EXPECT_EQ(glyphbad(0, 104, 658), 0);
}

TEST_F(Screen, DrawingStopsAtTheBottomRow)
{
	start();
	settext("");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(p.row, rowcount);
	EXPECT_EQ(p.col, 1);
	EXPECT_EQ(p.ptr, textstart);

	// Already below: nothing is drawn and p stays.
	paint(0, 104, 639, 479, 5);
	settext("abc");
	p = {2, 15, textstart + 1};
	drawfrom(&p);
	EXPECT_EQ(p.row, 15);
	EXPECT_EQ(p.col, 2);
	EXPECT_EQ(p.ptr, textstart + 1);
	EXPECT_EQ(mismatches(0, 104, 639, 479, [](int, int) { return 5; }), 0);

	// A text longer than the view leaves p on the first character that
	// did not fit, and draws nothing below the last row.
	rowcount = 2;
	settext(std::string(200, 'x'));
	p = top();
	drawfrom(&p);
	EXPECT_EQ(p.row, 2);
	EXPECT_EQ(p.col, 1);
	EXPECT_EQ(p.ptr, textstart + 158);
	EXPECT_EQ(cellbad(79, 1, 'x'), 0);
	EXPECT_EQ(mismatches(0, 152, 639, 479, [](int, int) { return 5; }), 0);
}

TEST_F(Screen, TheUnderlineMovesByXor)
{
	start();
	paint(0, 146, 639, 146, 5);
	textpos a = {3, 1, textstart};
	drawcursor(&a);
	auto at = [](int y, int l, int r) {
		return [=](int x, int yy) { return yy == y && x >= l && x <= r ? 14 ^ 5 : 5; };
	};
	EXPECT_EQ(mismatches(0, 146, 639, 146, at(146, 16, 24)), 0);
	EXPECT_EQ(undercol, 3);
	EXPECT_EQ(undery, 146);
	drawcursor(&a);	// the same place: it stays
	EXPECT_EQ(mismatches(0, 146, 639, 146, at(146, 16, 24)), 0);
	textpos b = {5, 2, textstart};
	drawcursor(&b);
	EXPECT_EQ(mismatches(0, 146, 639, 146, [](int, int) { return 5; }), 0);
	EXPECT_EQ(mismatches(0, 170, 639, 170,
			  [](int x, int) { return x >= 32 && x <= 40 ? 14 : 0; }),
		0);
	// The colour is back at 3 for the text that follows.
	settext("q");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'q'), 0);
}

TEST_F(Screen, StatusLineShowsTheNameInBrown)
{
	start();
	EXPECT_EQ(textbad(0, 0, "DOC.TXT", 6, 0), 0);
	showstatus("Jump to %: ");
	EXPECT_EQ(textbad(0, 0, "Jump to %: ", 6, 0), 0);
	showstatus(0);
	EXPECT_EQ(textbad(0, 0, "DOC.TXT", 6, 0), 0);
	EXPECT_EQ(mismatches(56, 0, 639, 7, [](int, int) { return 0; }), 0);
}

TEST_F(Screen, ALongNameLeavesItsTailRightOfTheClearedBox)
{
	static const char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
	ASSERT_EQ(strlen(name), 50u);
	docname = name;
	start();
	EXPECT_EQ(textbad(0, 0, name, 6, 0), 0);
	unsigned char tail[8][80];
	int lit = 0;
	for (int y = 0; y < 8; y++)
		for (int x = 320; x < 400; x++)
			lit += (tail[y][x - 320] = (unsigned char)px(x, y)) == 6;
	EXPECT_GT(lit, 0);
	showstatus("One char search: ");
	EXPECT_EQ(textbad(0, 0, "One char search: ", 6, 0), 0);
	EXPECT_EQ(mismatches(136, 0, 320, 7, [](int, int) { return 0; }), 0);
	EXPECT_EQ(mismatches(321, 0, 399, 7, [&](int x, int y) { return tail[y][x - 320]; }), 0);
}

TEST_F(Screen, TwoColourModesDrawInOne)
{
	start("mcga");
	settext("A\xb0\xa1");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'A', 1), 0);
	EXPECT_EQ(glyphbad(8, 104, 658, 1), 0);
	textpos a = {2, 0, textstart + 1};
	drawcursor(&a);
	EXPECT_EQ(mismatches(0, 122, 639, 122, [](int x, int) { return x >= 8 && x <= 16; }), 0);
	textpos b = {1, 0, textstart};
	drawcursor(&b);
	EXPECT_EQ(mismatches(0, 122, 639, 122, [](int x, int) { return x <= 8; }), 0);
	EXPECT_EQ(textbad(0, 0, "DOC.TXT", 1, 0), 0);
}

}	// namespace
