/*
 * Tests of the classic bar from skin text to pixels and clicks. A TNavBarRig holds the bar, feeds
 * it a skin and pictures, passes mouse events in, and collects the changed rectangles, the clicks
 * and the picture names asked for. Drawing is checked in two ways: against TinyModel, which works
 * out a pixel from the button states alone, or against the bar itself after Invalidate over its
 * whole area and Redraw. Looks set before Load show in the first drawing; a state set by hand
 * reaches the bitmap with the next Redraw.
 */
#include "NavBar2.h"

#include <gtest/gtest.h>

#include "kxHSL.h"
#include "kxNavTestSupport.h"

namespace {

// What the tiny skin's bar of n buttons shows: the button backgrounds in
// their states' colours, their 2 x 2 pictures centred (moved by shift while
// pressed; the play colour where play says so), the cell tiled around them
// with the background on, transparent black without.
uint32_t TinyModel(int32_t x, int32_t y, const std::vector<uint8_t>& states, bool background, int32_t shift = 0,
                   bool play = false) {
  // Button i covers the four columns from 1 + 4 * i in rows 1 to 4, and the picture is tested
  // before the background because it lies on top. Pixel (6, 2) misses button 0 (columns 1 to 4);
  // for button 1 left is 5, so the picture starts at (6, 2) and gives the colour.
  for (size_t i = 0; i < states.size(); ++i) {
    const int32_t left = 1 + 4 * static_cast<int32_t>(i);
    // The shift moves the picture alone; the background rectangle below ignores it. With shift 1
    // button 0 has its picture at (3, 3) to (4, 4), still within its 4 x 4 pixels.
    const int32_t s = states[i] == nbsPressed ? shift : 0;
    const int32_t px = left + 1 + s, py = 2 + s;
    if (x >= px && x < px + 2 && y >= py && y < py + 2) return play ? PlayColor : BtnColors[states[i]];
    if (x >= left && x < left + 4 && y >= 1 && y < 5) return BgColors[states[i]];
  }
  // The 2 x 2 pattern is counted from the bar's own corner, so its phase runs on across the
  // buttons: (9, 5) takes entry 1 * 2 + 1 = 3.
  return background ? CellColors[(y % 2) * 2 + x % 2] : 0;
}

// Compares the whole bitmap with TinyModel. The ASSERT macros return from this helper, not from
// the test that calls it, so a test goes on after a mismatch here.
void ExpectTiny(const TNavBar* bar, const std::vector<uint8_t>& states, bool background, int32_t shift = 0,
                bool play = false) {
  const TSysBitmap* b = bar->Bitmap();
  ASSERT_NE(b, nullptr);
  // The one-pixel margins on both sides make the 2. The size is checked first because the loops
  // below read pixels by these dimensions.
  ASSERT_EQ(b->Width(), 2 + 4 * static_cast<int32_t>(states.size()));
  ASSERT_EQ(b->Height(), 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      ASSERT_EQ(NavPixel(b, x, y), TinyModel(x, y, states, background, shift, play)) << "at " << x << "," << y;
}

}  // namespace

// A section is taken when "Action-" matches in any case and the rest is a known name. The second
// home section adds no second button, "Action-unknown" is dropped, and "Actions-pause" fails on
// the prefix.
TEST(TNavBar, TakesActionSectionsWithThePrefixInAnyCaseAndTheNameExactly) {
  TNavBarRig rig;
  rig.Load("[action-home]\r\n[Action-Home]\r\n[ACTION-forward]\r\n[Action-unknown]\r\n[Actions-pause]\r\n"
           "[Action-exit]\r\n[Common]\r\n[CellWithObjects]\r\nCell=1,1\r\n");
  EXPECT_EQ(rig.Bar->ObjectNames, (std::vector<WideString>{u"home", u"forward", u"exit"}));
}

TEST(TNavBar, ShowsAtMostTheSkinsCountOfButtons) {
  // The result is the smaller of the two counts, and a negative count gives 0. The first entry
  // alone names std::tuple: the list's element type is deduced from it and the other braced
  // entries convert to that type.
  for (const auto& [skinCount, shown, expected] : {std::tuple{5, 3, 3}, {2, 3, 2}, {-3, 3, 0}, {3, 0, 0}}) {
    TNavBarRig rig;
    rig.Load(TinySkin(skinCount), shown);
    EXPECT_EQ(rig.Bar->Objects()->Count, expected) << skinCount << " " << shown;
    // Without buttons the two margin columns remain, so the bar is 2 pixels wide rather than
    // empty.
    EXPECT_EQ(rig.Bar->BarWidth, 2 + 4 * expected);
  }
}

// The cell sizes in this skin are chosen to differ from the final ones, so that a size taken from
// the wrong cell or button shows up in the sums.
TEST(TNavBar, LaysOutTheGridAroundTheButtons) {
  TNavBarRig rig;
  std::string skin =
      "[Common]\r\nColsCount=3\r\nRowsCount=2\r\n"
      "[CellWithObjects]\r\nCell=2,1\r\nLeftOffset=2\r\nTopOffset=1\r\nRightOffset=3\r\nBottomOffset=4\r\n"
      "[Cell(1:1)]\r\nBounds=0,0,5,3\r\n[Cell(2:1)]\r\nBounds=0,0,1,1\r\n[Cell(3:1)]\r\nBounds=0,0,7,3\r\n"
      "[Cell(1:2)]\r\nBounds=0,0,5,2\r\n[Cell(2:2)]\r\nBounds=0,0,1,2\r\n[Cell(3:2)]\r\nBounds=0,0,7,2\r\n"
      "[Objects]\r\nCount=3\r\n[Object1]\r\nSpace=1\r\n[Object2]\r\nSpace=2\r\n[Object3]\r\nSpace=0\r\n"
      "[Action-home]\r\nBgTextureNormalBounds=0,0,4,5\r\nBtnTextureNormalBounds=0,0,1,1\r\n"
      "[Action-forward]\r\nBgTextureNormalBounds=0,0,6,9\r\nBtnTextureNormalBounds=0,0,1,1\r\n"
      "[Action-exit]\r\nBgTextureNormalBounds=0,0,3,1\r\nBtnTextureNormalBounds=0,0,1,1\r\n";
  rig.Load(skin);
  TNavBar* bar = rig.Bar.Get();
  // The buttons' cell: 2 + 3 + (4 + 1) + (6 + 2) + (3 + 0) wide, 1 + 4 + 5 (the first button) high.
  EXPECT_EQ(bar->BarWidth, 5 + 21 + 7);
  // Row 1 takes its height from the first button (5), although the second is 9 high; row 2 adds
  // the 2 of its Bounds.
  EXPECT_EQ(bar->BarHeight, 10 + 2);
  // Column 3 starts at 5 + 21 = 26, after the widened buttons' column.
  const int32_t xs[3] = {0, 5, 26}, ys[2] = {0, 10};
  for (int32_t col = 1; col <= 3; ++col)
    for (int32_t row = 1; row <= 2; ++row) {
      const TNavCell* cell = bar->Cells()->GetCell(col, row);
      EXPECT_EQ(cell->X, xs[col - 1]);
      EXPECT_EQ(cell->Y, ys[row - 1]);
      // Cell (2:2) asks for a width of 1 but is stretched to its column's 21.
      if (col == 2) {
        EXPECT_EQ(cell->Width, 21);
      }
      // Likewise cells (1:1) and (3:1) ask for a height of 3 and get the row's 10.
      if (row == 1) {
        EXPECT_EQ(cell->Height, 10);
      }
    }
  // The row starts at the cell's X plus LeftOffset, 5 + 2 = 7, and each step adds a button's width
  // and its Space: 7 + 4 + 1 = 12, then 12 + 6 + 2 = 20.
  const int32_t lefts[3] = {7, 12, 20};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bar->Objects()->GetObject(i)->Left, lefts[i]);
    EXPECT_EQ(bar->Objects()->GetObject(i)->Top, 1);
  }
  // Columns and rows count from 1, so column 4 of 3 and row 0 are both outside the grid and give
  // null.
  EXPECT_EQ(bar->Cells()->GetCell(4, 1), nullptr);
  EXPECT_EQ(bar->Cells()->GetCell(1, 0), nullptr);
}

TEST(TNavBar, DrawsTheGoldenTinySkin) {
  TNavBarRig rig;
  rig.Load(TinySkin(2), 2);
  TNavBar* bar = rig.Bar.Get();
  ExpectTiny(bar, {nbsNormal, nbsNormal}, false);
  // Load draws the bar once and reports it whole; the later checks look at the newest rectangle.
  ASSERT_EQ(rig.ChangedRects.size(), 1u);
  EXPECT_EQ(rig.ChangedRects[0], (TRect{0, 0, 10, 6}));

  // The first argument of Mouse is the kind of event: 0 a move, 1 a press, 2 a release. Point (2,
  // 2) lies in button 0.
  rig.Mouse(0, 2, 2);
  ExpectTiny(bar, {nbsHover, nbsNormal}, false);
  EXPECT_EQ(rig.ChangedRects.back(), (TRect{1, 1, 5, 5})) << "only the button changed";

  // Pressed: the picture moves by ShiftPressed (1) to the right and down.
  rig.Mouse(1, 2, 2, 16);
  ExpectTiny(bar, {nbsPressed, nbsNormal}, false, 1);
  EXPECT_EQ(rig.ChangedRects.back(), (TRect{1, 1, 5, 5})) << "the moved picture stays inside the button";

  // The release over the pressed button counts as a click, recorded by the button's index, and
  // leaves the button in hover because the pointer is still on it.
  rig.Mouse(2, 2, 2);
  ExpectTiny(bar, {nbsHover, nbsNormal}, false);
  EXPECT_EQ(rig.Clicks, std::vector<int32_t>{0});

  // SetState needs no Invalidate before Redraw: the new state alone is enough for the button to be
  // drawn again.
  bar->SetState(bar->Objects()->GetObject(1), nbsDisabled);
  bar->Redraw();
  ExpectTiny(bar, {nbsHover, nbsDisabled}, false);
}

TEST(TNavBar, TilesTheCellsOnlyWithTheBackgroundOn) {
  TNavBarRig rig;
  // The flag is set before Load so that the first drawing already contains the cells.
  rig.Bar->ShowBackground = true;
  rig.Load(TinySkin(3), 3);
  ExpectTiny(rig.Bar.Get(), {nbsNormal, nbsNormal, nbsNormal}, true);
  // A hover redraw keeps the cells around the button.
  rig.Mouse(0, 6, 3);
  ExpectTiny(rig.Bar.Get(), {nbsNormal, nbsHover, nbsNormal}, true);
}

TEST(TNavBar, CutsGreyAndDisabledPicturesOut) {
  TNavBarRig rig;
  // Half-transparent pictures: the disabled cut-out quarters the alpha.
  rig.Pictures[u"bg.bmp"] = [] { return MakeNavBitmap(16, 4, [](int32_t, int32_t) { return 0xFF306090u; }); };
  rig.Pictures[u"btn.bmp"] = [] { return MakeNavBitmap(8, 2, [](int32_t, int32_t) { return 0x00000000u; }); };
  // Button 0 greys its normal picture and button 1 its disabled one, so every check of a changed
  // picture has an unchanged counterpart in the other button.
  rig.Load(TinySkin(2, "[Object1]\r\nGrayNormal=1\r\n[Object2]\r\nGrayDisabled=1\r\n"), 2);
  TNavBar* bar = rig.Bar.Get();
  const uint32_t grey = 0xFF606060;  // (0x30 + 0x60 + 0x90) / 3
  // Points (1, 1) and (5, 1) are the buttons' top left corners, outside the centred 2 x 2
  // pictures, so they show the background picture alone.
  EXPECT_EQ(NavPixel(bar->Bitmap(), 1, 1), grey) << "grey normal picture";
  EXPECT_EQ(NavPixel(bar->Bitmap(), 5, 1), 0xFF306090u) << "plain normal picture";
  bar->SetState(bar->Objects()->GetObject(0), nbsDisabled);
  bar->SetState(bar->Objects()->GetObject(1), nbsDisabled);
  bar->Redraw();
  EXPECT_EQ(NavPixel(bar->Bitmap(), 1, 1), 0xFF306090u) << "plain disabled picture";
  // The alpha drops from 0xFF to 0xFF / 4 = 0x3F and the colour turns grey. The value arrives
  // unmixed because the bar's background is off and nothing lies beneath.
  EXPECT_EQ(NavPixel(bar->Bitmap(), 5, 1), 0x3F606060u) << "disabled cut-out";
  // Each cut-out is made once per rectangle and kind.
  const TBmpCacheItem* bg = bar->BitmapCache()->GetItem(u"bg.bmp");
  // The key is the source rectangle's left, top, right and bottom run together, then the kind: 0,
  // 0, 4, 4 with G, and 12, 0, 16, 4 with D for the disabled picture, the last of the four in the
  // strip. The plain pictures add no entry.
  EXPECT_EQ(bg->Derived.size(), 2u);
  EXPECT_EQ(bg->Derived.count(u"0044G"), 1u);
  EXPECT_EQ(bg->Derived.count(u"120164D"), 1u);
}

TEST(TNavBar, ShiftsTheHueWithWrappingDegrees) {
  // Draws a fresh bar with the given hue and moves onto button 0, so the pixels returned come from
  // the first drawing and from the redraw of one button. They are stored row by row, pixel (x, y)
  // at y * 10 + x.
  auto draw = [](int32_t hue) {
    TNavBarRig rig;
    rig.Bar->Hue = hue;
    rig.Bar->ShowBackground = true;
    rig.Load(TinySkin(2), 2);
    rig.Mouse(0, 2, 2);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 10; ++x) pixels.push_back(NavPixel(rig.Bar->Bitmap(), x, y));
    return pixels;
  };
  const std::vector<uint32_t> plain = draw(0), minus30 = draw(-30), plus330 = draw(330);
  // -30 and 330 are the same angle on a circle of 360 degrees.
  EXPECT_EQ(minus30, plus330);
  // Without this check a bar that ignored Hue would pass the comparison above.
  EXPECT_NE(minus30, plain);
  // The same as shifting the plain bar afterwards.
  TOwned<TSysBitmap> reference(MakeNavBitmap(10, 6, [&](int32_t x, int32_t y) { return plain[y * 10 + x]; }));
  // AdjustHSL changes the bitmap in place; here it shifts the hue by 330 and leaves the other two
  // amounts at 0.
  AdjustHSL(reference.Get(), {0, 0, 10, 6}, nullptr, 330, 0, 0);
  for (int32_t i = 0; i < 60; ++i) EXPECT_EQ(NavPixel(reference.Get(), i % 10, i / 10), minus30[i]) << i;
}

TEST(TNavBar, ShowsPlayPicturesWhileNotPlayingAndRedrawsOnlyOnAChange) {
  TNavBarRig rig;
  rig.WithIsPlaying();
  // Set before Load, so that the first drawing already asks for the play picture.
  rig.IsPlaying = false;
  rig.Load(TinySkin(1, "", TinyAction("pause", "flnm_BtnTextureNormalPlay=play.bmp\r\n")), 1);
  TNavBar* bar = rig.Bar.Get();
  EXPECT_TRUE(bar->Objects()->GetObject(0)->HasPlayTextures);
  ExpectTiny(bar, {nbsNormal}, false, 0, true);
  // Redraws are counted from here, through the number of rectangles reported.
  const size_t drawn = rig.ChangedRects.size();
  bar->Update(0);
  EXPECT_EQ(rig.ChangedRects.size(), drawn + 1) << "the first update redraws";
  bar->Update(40);
  EXPECT_EQ(rig.ChangedRects.size(), drawn + 1) << "no change, no redraw";
  // Changing the flag draws nothing by itself; the bar notices it in the next Update and redraws
  // the button, not the whole bar.
  rig.IsPlaying = true;
  bar->Update(80);
  ASSERT_EQ(rig.ChangedRects.size(), drawn + 2);
  EXPECT_EQ(rig.ChangedRects.back(), (TRect{1, 1, 5, 5}));
  ExpectTiny(bar, {nbsNormal}, false);
}

TEST(TNavBar, ClicksOnlyWhenPressAndReleaseMeetOnOneButton) {
  // One mouse event; the fields go to TNavBarRig::Mouse in this order.
  struct TStep {
    int32_t Kind, X, Y;
    uint8_t State;
    int32_t Button;
  };
  // Clicks lists the expected button indexes, and an empty list means that no click may come.
  // States gives the buttons' states after the last step, by index.
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<int32_t> Clicks;
    std::vector<uint8_t> States;
  };
  // Buttons A [1, 5) and B [5, 9) of a bar 10 x 6; (20, 3) lies outside it.
  const TCase cases[] = {
      {"press and release on A", {{0, 2, 2, 0, 1}, {1, 2, 2, 16, 1}, {2, 2, 2, 0, 1}}, {0}, {nbsHover, nbsNormal}},
      {"press on B", {{0, 6, 2, 0, 1}, {1, 6, 2, 16, 1}, {2, 7, 3, 0, 1}}, {1}, {nbsNormal, nbsHover}},
      {"press on A, release outside",
       {{0, 2, 2, 0, 1}, {1, 2, 2, 16, 1}, {0, 20, 3, 16, 1}, {2, 20, 3, 0, 1}},
       {},
       {nbsNormal, nbsNormal}},
      {"press on A, release on B",
       {{0, 2, 2, 0, 1}, {1, 2, 2, 16, 1}, {0, 6, 2, 16, 1}, {2, 6, 2, 0, 1}},
       {},
       {nbsNormal, nbsHover}},
      {"press in the margin, release on A",
       {{0, 0, 0, 0, 1}, {1, 0, 0, 16, 1}, {0, 2, 2, 16, 1}, {2, 2, 2, 0, 1}},
       {},
       {nbsHover, nbsNormal}},
      {"press outside, release on A", {{1, 20, 3, 16, 1}, {2, 2, 2, 0, 1}}, {}, {nbsHover, nbsNormal}},
      {"right button", {{0, 2, 2, 0, 1}, {1, 2, 2, 32, 2}, {2, 2, 2, 0, 2}}, {}, {nbsHover, nbsNormal}},
  };
  for (const TCase& c : cases) {
    TNavBarRig rig;
    rig.Load(TinySkin(2), 2);
    // The steps of a case run on one bar in order, since a click depends on where the press before
    // it began. A new rig for every case keeps a press from leaking into the next.
    for (const TStep& s : c.Steps) rig.Mouse(s.Kind, s.X, s.Y, s.State, s.Button);
    EXPECT_EQ(rig.Clicks, c.Clicks) << c.Name;
    for (size_t i = 0; i < c.States.size(); ++i)
      EXPECT_EQ(rig.Bar->Objects()->GetObject(static_cast<int32_t>(i))->State, c.States[i]) << c.Name << " " << i;
    // Whatever the outcome, the release must end the press; an index left here would let a later
    // release count as a click.
    EXPECT_EQ(rig.Bar->PressedObject, -1) << c.Name;
  }
}

TEST(TNavBar, AButtonHeldFromOutsideChangesNothingOverTheBar) {
  TNavBarRig rig;
  rig.Load(TinySkin(2), 2);
  const size_t drawn = rig.ChangedRects.size();
  // The moves carry the held-button state 16 without a press having reached the bar. The same move
  // with state 0 would put button 0 into hover.
  rig.Mouse(0, 2, 2, 16);
  rig.Mouse(0, 6, 2, 16);
  EXPECT_EQ(rig.Bar->Objects()->GetObject(0)->State, nbsNormal);
  EXPECT_EQ(rig.Bar->Objects()->GetObject(1)->State, nbsNormal);
  EXPECT_EQ(rig.ChangedRects.size(), drawn);
  EXPECT_FALSE(rig.Bar->HoverActive);
}

TEST(TNavBar, LoadsPicturesOnceFromTheFolder) {
  TNavBarRig rig;
  // The rig looks pictures up by their full name, so the folder goes in front of each key just as
  // Load is expected to put it in front of the skin's names.
  for (auto& [name, make] : TinySkinPictures()) rig.Pictures[u"skins/blue/" + name] = make;
  rig.Load(TinySkin(3), 3, u"skins/blue/");
  // Three buttons share btn.bmp and bg.bmp, yet each file is asked for once. The comparison also
  // fixes the order: the cell's picture, then the button's, then its background.
  EXPECT_EQ(rig.Requested, (std::vector<WideString>{u"skins/blue/cell.bmp", u"skins/blue/btn.bmp", u"skins/blue/bg.bmp"}));
  ExpectTiny(rig.Bar.Get(), {nbsNormal, nbsNormal, nbsNormal}, false);
}

TEST(TNavBar, ReportsMalformedSkins) {
  struct TCase {
    std::string Skin;
    const char* Message;
  };
  // The messages are compared letter by letter. A missing Bounds field counts as 0 values. In the
  // last case the width is 2 + 3 * 4 + 2 * 2000000000 = 4000000014, beyond the int32_t limit of
  // 2147483647, so the sum must be formed in a wider type for the message to come out right.
  const TCase cases[] = {
      {TinySkin(1, "", "[Action-home]\r\nBtnTextureNormalBounds=0,0,2,2\r\nBgTextureNormalBounds=0,0,20\r\n"),
       "Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But ZEL found only 3 values."},
      {TinySkin(1, "", "[Action-home]\r\nBgTextureNormalBounds=0,0,4,4\r\n"),
       "Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But ZEL found only 0 values."},
      {"[Common]\r\nColsCount=1\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=1,1\r\n[Cell(1:1)]\r\nBounds=0,0,2\r\n",
       "Incorrect number of parameters in field \"Bounds\" in [Cell(1:1)]"},
      {"[Common]\r\nColsCount=1\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=1\r\n",
       "Incorrect number of parameters in field \"Cell\""},
      {"[Common]\r\nColsCount=3\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=5,5\r\n",
       "The buttons' cell (5:5) lies outside the grid of 3 x 1 cells"},
      {"[Common]\r\nColsCount=100000\r\nRowsCount=100000\r\n[CellWithObjects]\r\nCell=1,1\r\n",
       "The skin's grid of 100000 x 100000 cells exceeds 4096 cells"},
      {TinySkin(3, "[Object1]\r\nSpace=2000000000\r\n[Object2]\r\nSpace=2000000000\r\n"),
       "The navigation bar of 4000000014 x 6 pixels is too large"},
  };
  for (const TCase& c : cases) {
    TNavBarRig rig;
    try {
      rig.Load(c.Skin);
      // Reached when Load returns without throwing.
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const ENavSkinError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(TNavBar, SurvivesHostileSkins) {
  // These skins have odd values but must load without an exception; one thrown by Load would fail
  // the test, as nothing catches it here. By the rule of SplitNavList the quoted "0,0" is one
  // value, so that Bounds has four values and passes the count, though not all are numbers.
  const std::string hostile[] = {
      // Negative counts and sizes.
      "[Common]\r\nColsCount=-5\r\nRowsCount=2\r\n[CellWithObjects]\r\nCell=1,1\r\n",
      TinySkin(2, "[Object1]\r\nSpace=-50\r\nShiftPressed=-9\r\n",
               "[Action-home]\r\nBgTextureNormalBounds=0,0,-4,-4\r\nflnm_BgTextureNormal=bg.bmp\r\n"
               "BtnTextureNormalBounds=-3,-3,2,2\r\nflnm_BtnTextureNormal=btn.bmp\r\n" +
                   TinyAction("forward")),
      // Bounds outside the picture, or reaching out of it.
      TinySkin(2, "", "[Action-home]\r\nBgTextureNormalBounds=100,100,4,4\r\nflnm_BgTextureNormal=bg.bmp\r\n"
                      "BtnTextureNormalBounds=6,0,40,40\r\nflnm_BtnTextureNormal=btn.bmp\r\n" + TinyAction("forward")),
      // A repeat cell without width, huge margins, a missing picture.
      "[Common]\r\nColsCount=2\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=2,1\r\nLeftOffset=3\r\nTopOffset=3\r\n"
      "[Cell(1:1)]\r\nTextureType=Repeat\r\nBounds=0,0,0,5\r\nflnm_Texture=cell.bmp\r\n"
      "[Cell(2:1)]\r\nBounds=1,1,5,5\r\nflnm_Texture=missing.bmp\r\n[Objects]\r\nCount=1\r\n" +
          TinyAction("home"),
      // Quoted commas and bad numbers.
      TinySkin(1, "", "[Action-home]\r\nBgTextureNormalBounds=\"0,0\",x,4,4\r\nflnm_BgTextureNormal=bg.bmp\r\n"
                      "BtnTextureNormalBounds=a,b,c,d\r\nflnm_BtnTextureNormal=btn.bmp\r\n"),
  };
  for (const std::string& skin : hostile) {
    TNavBarRig rig;
    rig.Bar->ShowBackground = true;
    // More than one full turn backwards, to exercise the wrapping of the angle.
    rig.Bar->Hue = -400;
    rig.Load(skin);
    // The points run from (-3, -1) to (12, 6), as x / 2 rounds towards zero, so they fall on both
    // sides of the bar's edges. A move, a press and a release happen at each.
    for (int32_t x = -3; x < 14; x += 3)
      for (int32_t kind = 0; kind < 3; ++kind) rig.Mouse(kind, x, x / 2, kind == 1 ? 16 : 0);
    rig.Bar->Update(0);
    // A skin may leave the bar without a bitmap; if there is one, it must match the size the bar
    // reports.
    if (rig.Bar->Bitmap()) {
      EXPECT_EQ(rig.Bar->Bitmap()->Width(), rig.Bar->BarWidth);
      EXPECT_EQ(rig.Bar->Bitmap()->Height(), rig.Bar->BarHeight);
    }
  }
}

TEST(TNavBar, SplitsListsAtCommasOutsideQuotes) {
  // Blanks around a value are trimmed, while the quotes stay part of it.
  EXPECT_EQ(SplitNavList(u" 1, \"a,b\" ,3 "), (std::vector<WideString>{u"1", u"\"a,b\"", u"3"}));
  // An empty place between two commas counts as a value, but an empty text has none, not one empty
  // value.
  EXPECT_EQ(SplitNavList(u"a,,b"), (std::vector<WideString>{u"a", u"", u"b"}));
  EXPECT_TRUE(SplitNavList(u"").empty());
}

TEST(NavBarFactory, MakesAClassicBarOfAnyKind) {
  ASSERT_NE(NavBarFactory, nullptr);
  for (const WideString& kind : {WideString(), WideString(u"classic")}) {
    // The caller owns the bar that the factory returns, hence the TOwned.
    TOwned<TCustomNavBar> bar(NavBarFactory(kind));
    EXPECT_NE(dynamic_cast<TNavBar*>(bar.Get()), nullptr);
  }
}

TEST(TNavBar, RedrawsAllThatAStateChangeTouches) {
  // Pictures wider than their buttons (they reach into the neighbours), and
  // two buttons with play pictures: after each event the bar equals itself
  // drawn whole.
  const std::string wide = "BtnTextureNormalBounds=0,0,6,2\r\nBtnTextureHoverBounds=2,0,6,2\r\n"
                           "BtnTexturePressedBounds=1,0,6,2\r\nflnm_BtnTextureNormal=btn.bmp\r\n";
  const std::string skins[] = {
      TinySkin(3, "[Object1]\r\nShiftPressed=-2\r\n[Object2]\r\nShiftPressed=3\r\n",
               TinyAction("home", wide) + TinyAction("forward", wide) + TinyAction("pause", wide)),
      TinySkin(3, "", TinyAction("home", "flnm_BtnTextureNormalPlay=play.bmp\r\n") + TinyAction("forward") +
                          TinyAction("pause", "flnm_BtnTextureNormalPlay=play.bmp\r\n")),
      // A play picture larger than its 1 x 1 button, whose plain picture is missing.
      TinySkin(3, "",
               "[Action-home]\r\nBgTextureNormalBounds=0,0,1,1\r\nflnm_BgTextureNormal=bg.bmp\r\n"
               "BtnTextureNormalBounds=0,0,2,2\r\nflnm_BtnTextureNormalPlay=play.bmp\r\n" +
                   TinyAction("forward") + TinyAction("pause")),
  };
  for (const std::string& skin : skins) {
    TNavBarRig rig;
    rig.WithIsPlaying();
    rig.Load(skin, 3);
    // The first Update redraws in any case; doing it here keeps that redraw from hiding a stale
    // pixel in the steps.
    rig.Bar->Update(0);
    // Kind, x, y and state: hover over buttons 0 and 1, press button 1, drag to button 2 and back,
    // release, move to button 2, then leave the 14 pixel wide bar.
    const int32_t steps[][4] = {{0, 2, 2, 0}, {0, 6, 2, 0}, {1, 6, 2, 16}, {0, 10, 3, 16}, {0, 6, 3, 16}, {2, 6, 3, 0},
                                {0, 11, 2, 0}, {0, 30, 2, 0}};
    for (const auto& s : steps) {
      rig.Mouse(s[0], s[1], s[2], static_cast<uint8_t>(s[3]));
      // Flipped at every step, so that a change of state and a change of play pictures meet in one
      // redraw.
      rig.IsPlaying = !rig.IsPlaying;
      rig.Bar->Update(0);
      const int32_t w = rig.Bar->BarWidth, h = rig.Bar->BarHeight;
      // The pixels as the partial redraws left them, copied before the whole redraw below
      // overwrites the bitmap.
      std::vector<uint32_t> pieces;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) pieces.push_back(NavPixel(rig.Bar->Bitmap(), x, y));
      rig.Bar->Invalidate({0, 0, w, h});
      rig.Bar->Redraw();
      for (int32_t i = 0; i < w * h; ++i)
        ASSERT_EQ(NavPixel(rig.Bar->Bitmap(), i % w, i / w), pieces[static_cast<size_t>(i)]) << i;
    }
  }
}

// A redraw of one button copies the button's state from pictures it keeps:
// after every state of every button, the bar equals itself drawn whole, also
// once the hue, the background, the play state, the skin or the bar's size
// changed since the pictures were made.
TEST(TNavBar, CopiesButtonStatesFromPicturesThatFollowTheLookTheSkinAndTheSize) {
  TNavBarRig rig;
  rig.WithIsPlaying();
  TNavBar* bar = rig.Bar.Get();
  // Goes through the states button by button and compares the bar after each redraw with the same
  // bar drawn whole. The whole redraw at the start brings the bitmap to the current look, as
  // otherwise the untouched buttons would still show the old one.
  auto expectEveryStateAsDrawnWhole = [&](const char* what) {
    bar->Invalidate({0, 0, bar->BarWidth, bar->BarHeight});
    bar->Redraw();
    for (int32_t i = 0; i < bar->Objects()->Count; ++i)
      for (const uint8_t state : {nbsHover, nbsPressed, nbsNormal, nbsDisabled, nbsHover, nbsNormal}) {
        bar->SetState(bar->Objects()->GetObject(i), state);
        bar->Redraw();
        const int32_t w = bar->BarWidth, h = bar->BarHeight;
        std::vector<uint32_t> copied;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) copied.push_back(NavPixel(bar->Bitmap(), x, y));
        bar->Invalidate({0, 0, w, h});
        bar->Redraw();
        for (int32_t p = 0; p < w * h; ++p)
          ASSERT_EQ(NavPixel(bar->Bitmap(), p % w, p / w), copied[static_cast<size_t>(p)])
              << what << ": button " << i << " state " << int(state) << " pixel " << p % w << "," << p / w;
      }
  };
  rig.Bar->ShowBackground = true;
  rig.Load(TinySkin(3), 3);
  expectEveryStateAsDrawnWhole("first skin");
  // Nothing has changed since the call before, so this run meets pictures that were already made.
  expectEveryStateAsDrawnWhole("pictures kept");
  bar->Hue = -30;
  expectEveryStateAsDrawnWhole("hue");
  bar->ShowBackground = false;
  expectEveryStateAsDrawnWhole("no background");

  // Other background pictures (half transparent over the cells), and play pictures.
  rig.Pictures[u"bg2.bmp"] = [] {
    // The added value is at most 15 * 9 + 3 = 138, so it stays within the lowest byte, and it
    // differs for every pixel, which makes a copy from the wrong place visible.
    return MakeNavBitmap(16, 4, [](int32_t x, int32_t y) { return 0x80402000u + static_cast<uint32_t>(x * 9 + y); });
  };
  auto otherBackground = [](std::string action) {
    // Replaces the first "bg.bmp" in the section. The name must be there: if find returned npos,
    // replace would throw.
    return action.replace(action.find("bg.bmp"), 6, "bg2.bmp");
  };
  bar->ShowBackground = true;
  // Loaded into the same bar, so pictures kept from the first skin must not show up again.
  rig.Load(TinySkin(3, "[Object2]\r\nShiftPressed=1\r\n",
                    otherBackground(TinyAction("home")) +
                        otherBackground(TinyAction("forward", "flnm_BtnTextureNormalPlay=play.bmp\r\n")) +
                        otherBackground(TinyAction("pause"))),
           3);
  expectEveryStateAsDrawnWhole("second skin");
  rig.IsPlaying = false;
  expectEveryStateAsDrawnWhole("play pictures");
  // The skin has three buttons but two are shown, which shrinks the bar from 14 to 2 + 4 * 2 = 10
  // pixels.
  rig.Load(TinySkin(3), 2);
  ASSERT_EQ(bar->BarWidth, 10);
  expectEveryStateAsDrawnWhole("two buttons");
}
