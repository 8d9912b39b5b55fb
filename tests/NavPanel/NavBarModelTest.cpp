// The classic bar's layout against a model written from its description,
// over random skins: the buttons' cell sized by its margins and buttons, its
// column and row taking that size, cells placed by the widths of the first row
// and the heights of the first column, buttons in a row from the margins.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kxNavTestSupport.h"

namespace {

using TRng = std::mt19937;

// Both ends are included, and lo must not exceed hi. The engine gives the same numbers for a seed
// everywhere, but the distribution may turn them into different values in another standard
// library.
int32_t Pick(TRng& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

struct TModelButton {
  int32_t Width, Height, Space;
  int32_t Left = 0, Top = 0;
};

// A skin and its expected layout in one. Widths and Heights first hold the sizes written into the
// skin; Lay then overwrites them with the final ones. So Text must be taken before Lay, and X and
// Y are valid after it.
struct TModelSkin {
  int32_t Cols, Rows, ObjectCol, ObjectRow;
  int32_t Left, Top, Right, Bottom;
  std::vector<int32_t> Widths, Heights;  // per cell, row by row
  std::vector<TModelButton> Buttons;

  // Columns and rows count from 1: with Cols = 4, cell (3:2) is entry (2 - 1) * 4 + 3 - 1 = 6.
  int32_t& W(int32_t col, int32_t row) { return Widths[static_cast<size_t>((row - 1) * Cols + col - 1)]; }
  int32_t& H(int32_t col, int32_t row) { return Heights[static_cast<size_t>((row - 1) * Cols + col - 1)]; }

  std::string Text() const {
    // One name per button, all different, because a repeated section adds no button. The list
    // limits a skin to seven buttons; RandomSkin makes at most four.
    static const char* const names[] = {"home", "backward", "forward", "pause", "print", "help", "exit"};
    std::string s = "[Common]\r\nColsCount=" + std::to_string(Cols) + "\r\nRowsCount=" + std::to_string(Rows) +
                    "\r\n[CellWithObjects]\r\nCell=" + std::to_string(ObjectCol) + "," + std::to_string(ObjectRow) +
                    "\r\nLeftOffset=" + std::to_string(Left) + "\r\nTopOffset=" + std::to_string(Top) +
                    "\r\nRightOffset=" + std::to_string(Right) + "\r\nBottomOffset=" + std::to_string(Bottom) + "\r\n";
    for (int32_t row = 1; row <= Rows; ++row)
      for (int32_t col = 1; col <= Cols; ++col) {
        const size_t k = static_cast<size_t>((row - 1) * Cols + col - 1);
        // The origin 1,2 is not zero on purpose: it selects a part of the picture and must not
        // affect the layout.
        s += "[Cell(" + std::to_string(col) + ":" + std::to_string(row) + ")]\r\nBounds=1,2," +
             std::to_string(Widths[k]) + "," + std::to_string(Heights[k]) + "\r\nflnm_Texture=cell.bmp\r\n";
      }
    s += "[Objects]\r\nCount=" + std::to_string(Buttons.size()) + "\r\n";
    for (size_t i = 0; i < Buttons.size(); ++i) {
      s += "[Object" + std::to_string(i + 1) + "]\r\nSpace=" + std::to_string(Buttons[i].Space) + "\r\n";
      s += std::string("[Action-") + names[i] + "]\r\nBgTextureNormalBounds=3,0," + std::to_string(Buttons[i].Width) +
           "," + std::to_string(Buttons[i].Height) + "\r\nflnm_BgTextureNormal=bg.bmp\r\n" +
           "BtnTextureNormalBounds=0,0,2,2\r\nflnm_BtnTextureNormal=btn.bmp\r\n";
    }
    return s;
  }

  // The layout as described; the bar's size.
  void Lay(int32_t& barWidth, int32_t& barHeight) {
    int32_t width = Left + Right, height = Top + Bottom;
    W(ObjectCol, ObjectRow) = width;
    H(ObjectCol, ObjectRow) = height;
    // Without buttons the margins size the one cell and the rest of its column and row keep their
    // own sizes. If that cell lies in row 2, the bar's width, summed over row 1, does not include
    // it.
    if (!Buttons.empty()) {
      // Space is added after the last button too, while the height below comes from the first
      // button alone.
      for (const TModelButton& b : Buttons) width += b.Width + b.Space;
      height += Buttons[0].Height;
      for (int32_t row = 1; row <= Rows; ++row) W(ObjectCol, row) = width;
      for (int32_t col = 1; col <= Cols; ++col) H(col, ObjectRow) = height;
    }
    barWidth = barHeight = 0;
    // Summed after the overwriting above, so that the buttons' cell counts with its final size.
    for (int32_t col = 1; col <= Cols; ++col) barWidth += W(col, 1);
    for (int32_t row = 1; row <= Rows; ++row) barHeight += H(1, row);
  }
  int32_t X(int32_t col) {
    int32_t x = 0;
    for (int32_t c = 1; c < col; ++c) x += W(c, 1);
    return x;
  }
  int32_t Y(int32_t row) {
    int32_t y = 0;
    for (int32_t r = 1; r < row; ++r) y += H(1, r);
    return y;
  }
};

// Sizes, margins and spaces may be 0 and there may be no buttons, so the empty cases come up as
// well.
TModelSkin RandomSkin(TRng& rng) {
  TModelSkin m;
  m.Cols = Pick(rng, 1, 4);
  m.Rows = Pick(rng, 1, 3);
  m.ObjectCol = Pick(rng, 1, m.Cols);
  m.ObjectRow = Pick(rng, 1, m.Rows);
  m.Left = Pick(rng, 0, 5);
  m.Top = Pick(rng, 0, 5);
  m.Right = Pick(rng, 0, 5);
  m.Bottom = Pick(rng, 0, 5);
  for (int32_t k = 0; k < m.Cols * m.Rows; ++k) {
    m.Widths.push_back(Pick(rng, 0, 9));
    m.Heights.push_back(Pick(rng, 0, 9));
  }
  // The values in braces are evaluated from left to right, so width, height and space take their
  // random numbers in a fixed order.
  for (int32_t i = Pick(rng, 0, 4); i > 0; --i) m.Buttons.push_back({Pick(rng, 0, 8), Pick(rng, 0, 8), Pick(rng, 0, 4)});
  return m;
}

TEST(NavBarModel, LayoutFollowsTheModelOverRandomSkins) {
  // The fixed seed repeats the same skins on every run of one build.
  TRng rng(165);
  for (int run = 0; run < 400; ++run) {
    TModelSkin m = RandomSkin(rng);
    TNavBarRig rig;
    rig.Load(m.Text());
    TNavBar* bar = rig.Bar.Get();
    // Kept for the failure messages, and taken before Lay changes the sizes it is written from.
    const std::string skin = m.Text();
    int32_t barWidth = 0, barHeight = 0;
    m.Lay(barWidth, barHeight);
    ASSERT_EQ(bar->Objects()->Count, static_cast<int32_t>(m.Buttons.size())) << skin;
    EXPECT_EQ(bar->BarWidth, barWidth) << skin;
    EXPECT_EQ(bar->BarHeight, barHeight) << skin;
    for (int32_t row = 1; row <= m.Rows; ++row)
      for (int32_t col = 1; col <= m.Cols; ++col) {
        const TNavCell* cell = bar->Cells()->GetCell(col, row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->X, m.X(col)) << col << ":" << row << "\n" << skin;
        EXPECT_EQ(cell->Y, m.Y(row)) << col << ":" << row << "\n" << skin;
        EXPECT_EQ(cell->Width, m.W(col, row)) << col << ":" << row << "\n" << skin;
        EXPECT_EQ(cell->Height, m.H(col, row)) << col << ":" << row << "\n" << skin;
      }
    // Follows the row of buttons from the cell's left edge plus its margin, moving on by width and
    // space.
    int32_t left = m.X(m.ObjectCol) + m.Left;
    for (size_t i = 0; i < m.Buttons.size(); ++i) {
      const TNavObject* o = bar->Objects()->GetObject(static_cast<int32_t>(i));
      EXPECT_EQ(o->Left, left) << i << "\n" << skin;
      EXPECT_EQ(o->Top, m.Y(m.ObjectRow) + m.Top) << i << "\n" << skin;
      EXPECT_EQ(o->Width, m.Buttons[i].Width);
      EXPECT_EQ(o->Height, m.Buttons[i].Height);
      left += m.Buttons[i].Width + m.Buttons[i].Space;
    }
    // The EXPECT checks above report all mismatches of one skin; the test then stops, so that
    // later skins do not bury them.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
