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
int cellbad(int col, int row, unsigned char ch, int c = C_TEXT)
{
	int x = CELLW * (col - 1), y = ROWH * row + TEXTTOP, y8 = y + CELLH - CHARH;
	return mismatches(x, y, x + CELLW - 1, y8 - 1, [](int, int) { return C_BACK; }) +
	       mismatches(x, y8, x + CELLW - 1, y + CELLH - 1,
		       [&](int xx, int yy) { return shapeat(x, y8, ch, xx, yy) ? c : C_BACK; });
}

// The top pixel row of text row r, and its last one.
int rowtop(int r)
{
	return ROWH * r + TEXTTOP;
}

int rowbot(int r)
{
	return rowtop(r) + CELLH - 1;
}

TEST_F(Screen, PickerShowsItsPageAndBlankSlotsPastTheFont)
{
	start();
	showpicker(32);
	for (int i = 0; i < PICKERSLOTS; i++)
		EXPECT_EQ(glyphbad(SLOTW * i, PICKERY, 32 + i), 0) << "slot " << i;
	showpicker(6390);
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(glyphbad(SLOTW * i, PICKERY, 6390 + i), 0) << "slot " << i;
	EXPECT_EQ(mismatches(SLOTW * 10, PICKERY, 639, PICKERY + CELLH - 1, [](int, int) { return C_BACK; }), 0);
}

TEST_F(Screen, AsciiStandsInTheLowerHalfOfItsCell)
{
	start();
	paint(0, TEXTTOP, 639, 479, 5);
	settext(std::string("A\t\0z", 4));	// a tab is the font's shape 9; 0 is blank
	rowcount = 1;
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'A'), 0);
	EXPECT_EQ(cellbad(2, 0, 9), 0);
	EXPECT_EQ(cellbad(3, 0, ' '), 0);
	EXPECT_EQ(cellbad(4, 0, 'z'), 0);
	// The end of the text clears the rest of its row, and nothing else.
	EXPECT_EQ(mismatches(4 * CELLW, rowtop(0), 639, rowbot(0), [](int, int) { return C_BACK; }), 0);
	EXPECT_EQ(mismatches(0, rowbot(0) + 1, 639, 479, [](int, int) { return 5; }), 0);
}

TEST_F(Screen, GlyphsCoverTwoCells)
{
	start();
	paint(0, TEXTTOP, 639, 479, 5);
	// B0 A1 is glyph 658; A1 A1 shares the slot of A9 A1, glyph 0.
	settext("x\xb0\xa1\xa1\xa1\n\n\x80\x80\xb0\xc5");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'x'), 0);
	EXPECT_EQ(glyphbad(CELLW, rowtop(0), 658), 0);
	EXPECT_EQ(glyphbad(3 * CELLW, rowtop(0), 0), 0);
	EXPECT_EQ(mismatches(0, rowtop(2), GLYPHW - 1, rowbot(2), [](int, int) { return C_BACK; }), 0);	// 80 80 names no glyph
	EXPECT_EQ(glyphbad(2 * CELLW, rowtop(2), 694), 0);
	// Each glyph drawn is one font read and leaves its bitmap in glyphbuf.
	for (int j = 0; j < GLYPHBYTES; j++)
		EXPECT_EQ(glyphbuf[j], fontbyte(694, j));
}

TEST_F(Screen, LineFeedsAndTheEndClearToTheRightEdge)
{
	start();
	paint(0, TEXTTOP, 639, 479, 5);
	settext("ab\ncd");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'a') + cellbad(2, 0, 'b'), 0);
	EXPECT_EQ(mismatches(2 * CELLW, rowtop(0), 639, rowbot(0), [](int, int) { return C_BACK; }), 0);
	EXPECT_EQ(cellbad(1, 1, 'c') + cellbad(2, 1, 'd'), 0);
	for (int r = 1; r < 15; r++)
		EXPECT_EQ(mismatches(r == 1 ? 2 * CELLW : 0, rowtop(r), 639, rowbot(r),
				  [](int, int) { return C_BACK; }),
			0) << "row " << r;
	// The pixel rows between text rows belong to the underline alone.
	for (int r = 0; r < 15; r++)
		EXPECT_EQ(mismatches(0, rowbot(r) + 1, 639, rowtop(r + 1) - 1,
				  [](int, int) { return 5; }),
			0) << "gap under row " << r;
	EXPECT_EQ(p.row, 15);
	EXPECT_EQ(p.col, 3);
	EXPECT_EQ(p.ptr, textend);
}

TEST_F(Screen, CellEightyKeepsItsPixelsWhenARowWraps)
{
	start();
	paint(0, TEXTTOP, 639, 479, 5);
	settext(std::string(80, 'x'));
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(79, 0, 'x'), 0);
	EXPECT_EQ(mismatches(79 * CELLW, rowtop(0), 639, rowbot(0), [](int, int) { return 5; }), 0);
	EXPECT_EQ(cellbad(1, 1, 'x'), 0);
	EXPECT_EQ(mismatches(CELLW, rowtop(1), 639, rowbot(1), [](int, int) { return C_BACK; }), 0);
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
	EXPECT_EQ(glyphbad(0, rowtop(0), 658), 0);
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
	paint(0, TEXTTOP, 639, 479, 5);
	settext("abc");
	p = {2, 15, textstart + 1};
	drawfrom(&p);
	EXPECT_EQ(p.row, 15);
	EXPECT_EQ(p.col, 2);
	EXPECT_EQ(p.ptr, textstart + 1);
	EXPECT_EQ(mismatches(0, TEXTTOP, 639, 479, [](int, int) { return 5; }), 0);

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
	EXPECT_EQ(mismatches(0, rowtop(2), 639, 479, [](int, int) { return 5; }), 0);
}

TEST_F(Screen, TheUnderlineMovesByXor)
{
	start();
	const int u1 = rowtop(1) + UNDERDY, u2 = rowtop(2) + UNDERDY;
	paint(0, u1, 639, u1, 5);
	textpos a = {3, 1, textstart};
	drawcursor(&a);
	auto at = [](int y, int l, int r) {
		return [=](int x, int yy) { return yy == y && x >= l && x <= r ? C_CURSOR ^ 5 : 5; };
	};
	EXPECT_EQ(mismatches(0, u1, 639, u1, at(u1, 2 * CELLW, 3 * CELLW)), 0);
	EXPECT_EQ(undercol, 3);
	EXPECT_EQ(undery, u1);
	drawcursor(&a);	// the same place: it stays
	EXPECT_EQ(mismatches(0, u1, 639, u1, at(u1, 2 * CELLW, 3 * CELLW)), 0);
	textpos b = {5, 2, textstart};
	drawcursor(&b);
	EXPECT_EQ(mismatches(0, u1, 639, u1, [](int, int) { return 5; }), 0);
	EXPECT_EQ(mismatches(0, u2, 639, u2,
			  [](int x, int) { return x >= 4 * CELLW && x <= 5 * CELLW ? C_CURSOR : C_BACK; }),
		0);
	// The colour is back at C_TEXT for the text that follows.
	settext("q");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'q'), 0);
}

TEST_F(Screen, StatusLineShowsTheNameInBrown)
{
	start();
	EXPECT_EQ(textbad(0, 0, "DOC.TXT", C_STATUS, C_BACK), 0);
	showstatus("Jump to %: ");
	EXPECT_EQ(textbad(0, 0, "Jump to %: ", C_STATUS, C_BACK), 0);
	showstatus(0);
	EXPECT_EQ(textbad(0, 0, "DOC.TXT", C_STATUS, C_BACK), 0);
	EXPECT_EQ(mismatches(7 * CELLW, 0, 639, STATUSB, [](int, int) { return C_BACK; }), 0);
}

// The name's characters from the font at half size, one 8x8 cell each
// (a pixel for each 2x2 block, set where any of the four is), '?' for what
// GB 2312 lacks; the line stays 8 pixels high and clears only its box.
TEST_F(Screen, StatusLineShowsTheNamesCharactersAtHalfSize)
{
	start();
	paint(0, 0, 639, TEXTTOP - 1, 5);
	docname = "\xe7\xac\x94/\xb1\xca!\xe5\x80\x91";	// 笔 in UTF-8, 笔 in GB, 們
	showstatus(0);
	const long bi = (0xB1 - 0xA9) * 94 + (0xCA - 0xA1);	// 笔's glyph
	auto half = [&](int x0) {
		return [=](int x, int y) {
			int k = x - x0, ink = 0;
			for (int dy = 0; dy < 2; dy++)
				for (int dx = 0; dx < 2; dx++) {
					int gx = 2 * k + dx, gy = 2 * y + dy;
					ink |= fontbyte(bi, 2 * gy + gx / 8) & 0x80 >> (gx % 8);
				}
			return ink ? C_STATUS : C_BACK;
		};
	};
	EXPECT_EQ(mismatches(0, 0, 7, STATUSB, half(0)), 0);
	EXPECT_EQ(textbad(8, 0, "/", C_STATUS, C_BACK), 0);
	EXPECT_EQ(mismatches(16, 0, 23, STATUSB, half(16)), 0);
	EXPECT_EQ(textbad(24, 0, "!?", C_STATUS, C_BACK), 0);
	EXPECT_EQ(mismatches(40, 0, STATUSR, STATUSB, [](int, int) { return C_BACK; }), 0);
	EXPECT_EQ(mismatches(STATUSR + 1, 0, 639, STATUSB, [](int, int) { return 5; }), 0);
	EXPECT_EQ(mismatches(0, STATUSB + 1, 639, MENUY1 - 1, [](int, int) { return 5; }), 0);
}

TEST_F(Screen, ALongNameLeavesItsTailRightOfTheClearedBox)
{
	static const char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
	ASSERT_EQ(strlen(name), 50u);
	docname = name;
	start();
	EXPECT_EQ(textbad(0, 0, name, C_STATUS, C_BACK), 0);
	unsigned char tail[STATUSB + 1][80];
	int lit = 0;
	for (int y = 0; y <= STATUSB; y++)
		for (int x = STATUSR; x < STATUSR + 80; x++)
			lit += (tail[y][x - STATUSR] = (unsigned char)px(x, y)) == C_STATUS;
	EXPECT_GT(lit, 0);
	showstatus("One char search: ");
	EXPECT_EQ(textbad(0, 0, "One char search: ", C_STATUS, C_BACK), 0);
	EXPECT_EQ(mismatches(17 * CELLW, 0, STATUSR, STATUSB, [](int, int) { return C_BACK; }), 0);
	EXPECT_EQ(mismatches(STATUSR + 1, 0, STATUSR + 79, STATUSB,
			  [&](int x, int y) { return tail[y][x - STATUSR]; }),
		0);
}

TEST_F(Screen, TwoColourModesDrawInOne)
{
	start("mcga");
	settext("A\xb0\xa1");
	textpos p = top();
	drawfrom(&p);
	EXPECT_EQ(cellbad(1, 0, 'A', 1), 0);
	EXPECT_EQ(glyphbad(CELLW, rowtop(0), 658, 1), 0);
	textpos a = {2, 0, textstart + 1};
	drawcursor(&a);
	int u = rowtop(0) + UNDERDY;
	EXPECT_EQ(mismatches(0, u, 639, u, [](int x, int) { return x >= CELLW && x <= 2 * CELLW; }), 0);
	textpos b = {1, 0, textstart};
	drawcursor(&b);
	EXPECT_EQ(mismatches(0, u, 639, u, [](int x, int) { return x <= CELLW; }), 0);
	EXPECT_EQ(textbad(0, 0, "DOC.TXT", 1, C_BACK), 0);
}

// Event scripts click at these pixels and stored screenshots hold them, so
// the screen's layout is checked here at its pixel positions, as numbers,
// once: the rest of the tests name the places.
TEST_F(Screen, LayoutStaysAtItsPixels)
{
	start("vga", "\nA\xb0\xa1");
	showpicker(0);
	settext("ab\n\xb0\xa1");
	textpos p = top();
	drawfrom(&p);
	textpos c = {2, 1, textstart + 4};
	drawcursor(&c);
	EXPECT_EQ(textbad(0, 0, "DOC.TXT", 6, 0), 0);
	EXPECT_EQ(textbad(0, 16, "Save", 7, 0) + textbad(576, 16, "End", 7, 0), 0);
	EXPECT_EQ(textbad(0, 24, "Pgup", 7, 0) + textbad(512, 24, "Cnext", 7, 0), 0);
	EXPECT_EQ(glyphbad(0, 44, 0) + glyphbad(624, 44, 39), 0);
	EXPECT_EQ(textbad(0, 112, "a", 3, 0) + textbad(8, 112, "b", 3, 0), 0);
	EXPECT_EQ(glyphbad(0, 128, 658), 0);
	const struct {
		int x, y, colour;
	} probes[] = {
		{0, 36, 1}, {639, 36, 1}, {0, 35, 0}, {0, 37, 0}, {0, 68, 1}, {0, 100, 1},
		{0, 460, 1}, {0, 461, 0},			// under the 15th text row
		{65, 72, 2}, {65, 95, 2}, {65, 71, 0}, {65, 96, 0},	// the mark of B0 A1
		{7, 146, 0}, {8, 146, 14}, {16, 146, 14}, {17, 146, 0}, {8, 145, 0}, {8, 147, 0},
	};
	for (const auto &q : probes)
		EXPECT_EQ(px(q.x, q.y), q.colour) << "pixel " << q.x << "," << q.y;
}

}	// namespace
