/*
 * Checks how a dialog is described in memory and where it is put on the screen. The first tests
 * write a header and items into a stream, then compare the copied bytes at fixed offsets, because
 * the layout carries no field names that could reveal a shift. The others pass plain numbers to
 * the functions that choose style bits, font and position, so no window is needed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kxDialogTemplate.h"

namespace {

std::vector<uint8_t> BytesOf(TDialogStream& stream) {
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

// Joins the bytes low one first, so the offset need not be aligned: C5 09 gives 0x09C5.
uint16_t WordAt(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t DWordAt(const std::vector<uint8_t>& b, size_t at) { return WordAt(b, at) | static_cast<uint32_t>(WordAt(b, at + 2)) << 16; }

TEST(DialogTemplate, AnEmptyDialogIsItsHeaderCaptionAndFont) {
  TDialogStream stream;
  WriteDialogHeader(stream, 0, TRect{1, 2, 261, 100}, u"Ab", 8, u"F");
  // The rectangle is stored as a position and a size: 261 - 1 = 260, written as 4, 1 (0x0104), and
  // 100 - 2 = 98. Texts are 16-bit units ended by a zero unit.
  const std::vector<uint8_t> expected = {
      0xC5, 0x09, 0xC8, 0x94,  // style
      0, 0, 0, 0,              // extended style
      0, 0,                    // no items
      1, 0, 2, 0, 4, 1, 98, 0,  // left 1, top 2, width 260, height 98
      0, 0, 0, 0,              // menu, class
      'A', 0, 'b', 0, 0, 0,    // caption
      8, 0,                    // font size
      'F', 0, 0, 0,            // face
  };
  EXPECT_EQ(BytesOf(stream), expected);
}

TEST(DialogTemplate, ItemsStartOnFourByteBoundariesAfterCaptionsOfEitherLength) {
  // The header takes 22 fixed bytes, the caption with its zero, 2 for the font size and 30 for the
  // face. The four captions thus end it at 56, 58, 60 and 62, so both the aligned case and the one
  // with two padding bytes occur.
  for (const char16_t* caption : {u"", u"A", u"Ab", u"Abc"}) {
    SCOPED_TRACE(testing::Message() << "caption length " << std::char_traits<char16_t>::length(caption));
    TDialogStream stream;
    WriteDialogHeader(stream, 2, TRect{0, 0, 10, 10}, caption, 9, u"MS Shell Dlg 2");
    const int64_t headerEnd = stream.GetSize();
    WriteDialogItem(stream, {.Style = 0x50010001, .Left = 3, .Top = 4, .Width = 50, .Height = 14, .Id = 1,
                             .ClassAtom = DlgClass::Button, .Text = u"OK"});
    WriteDialogItem(stream, {.Style = 0x50000000, .Id = 0, .ClassAtom = DlgClass::Static, .Text = u""});
    const std::vector<uint8_t> b = BytesOf(stream);
    // Rounds up to a multiple of four: (58 + 3) / 4 * 4 = 60, while 56 stays 56.
    const size_t first = (headerEnd + 3) / 4 * 4;
    for (size_t i = headerEnd; i < first; ++i) EXPECT_EQ(b[i], 0) << "padding byte " << i;
    EXPECT_EQ(DWordAt(b, first), 0x50010001u);
    EXPECT_EQ(DWordAt(b, first + 4), 0u);
    EXPECT_EQ(WordAt(b, first + 8), 3);
    EXPECT_EQ(WordAt(b, first + 10), 4);
    EXPECT_EQ(WordAt(b, first + 12), 50);
    EXPECT_EQ(WordAt(b, first + 14), 14);
    EXPECT_EQ(WordAt(b, first + 16), 1);       // id
    EXPECT_EQ(WordAt(b, first + 18), 0xFFFF);  // predefined class
    EXPECT_EQ(WordAt(b, first + 20), 0x0080);
    EXPECT_EQ(WordAt(b, first + 22), 'O');
    EXPECT_EQ(WordAt(b, first + 24), 'K');
    EXPECT_EQ(WordAt(b, first + 26), 0);
    EXPECT_EQ(WordAt(b, first + 28), 0);  // creation data
    // 30 bytes: the second item starts after 2 bytes of padding, its text is just the 0 unit.
    const size_t second = first + 32;
    EXPECT_EQ(DWordAt(b, second), 0x50000000u);
    EXPECT_EQ(WordAt(b, second + 20), 0x0082);
    EXPECT_EQ(WordAt(b, second + 22), 0);
    EXPECT_EQ(WordAt(b, second + 24), 0);
    // The last item gets no padding: 18 + 4 for the class + 2 for the text + 2 for the creation
    // data = 26.
    EXPECT_EQ(b.size(), second + 26);
    EXPECT_EQ(WordAt(b, 8), 2);
  }
}

TEST(DialogTemplate, ControlStyles) {
  // The flag adds the tab stop bit 0x00010000 to the child and visible bits, 0x50000000, which
  // every control gets.
  EXPECT_EQ(DialogItemStyle(DialogButtonStyle(false), true), 0x50010000u);
  EXPECT_EQ(DialogItemStyle(DialogButtonStyle(true), true), 0x50010001u);
  EXPECT_EQ(DialogItemStyle(DialogCheckBoxStyle(), true), 0x50010003u);
  EXPECT_EQ(DialogItemStyle(0, false), 0x50000000u);  // a static text

  struct TCase {
    TDialogEditFlags Flags;
    uint32_t Style;
    uint32_t ExStyle;
  };
  // The edge is on unless switched off, as the empty flags show. Word wrap drops the sideways auto
  // scroll but does not set the multi-line bit by itself.
  const TCase cases[] = {
      {{}, 0x048000C0, 0x200},                                      // clip siblings, border, auto scrolls
      {{.Password = true}, 0x048000E0, 0x200},                      // ES_PASSWORD
      {{.MultiLine = true, .ReadOnly = true}, 0x048008C4, 0x200},   // ES_MULTILINE, ES_READONLY
      {{.ClientEdge = false, .WordWrap = true}, 0x04800040, 0},    // no ES_AUTOHSCROLL, no edge
      {{.ScrollBars = ssVertical}, 0x04A000C0, 0x200},
      {{.ScrollBars = ssHorizontal}, 0x049000C0, 0x200},
      {{.ScrollBars = ssBoth}, 0x04B000C0, 0x200},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DialogEditStyle(c.Flags), c.Style);
    EXPECT_EQ(DialogEditExStyle(c.Flags), c.ExStyle);
  }
}

TEST(DialogTemplate, FontSizeByPixelsPerInch) {
  // The size follows the vertical resolution, 8 * 144 / 96 = 12, except that 120 across gives 9
  // whatever the vertical value is.
  EXPECT_EQ(DialogFontSize(96, 96), 8);
  EXPECT_EQ(DialogFontSize(120, 120), 9);  // not 10: the rule at 120 across
  EXPECT_EQ(DialogFontSize(120, 144), 9);
  EXPECT_EQ(DialogFontSize(144, 144), 12);
  EXPECT_EQ(DialogFontSize(96, 144), 12);
  EXPECT_EQ(DialogFontSize(96, 120), 10);
  EXPECT_EQ(DialogFontFace(true), u"MS Shell Dlg 2");
  EXPECT_EQ(DialogFontFace(false), u"MS Shell Dlg");
}

TEST(DialogPlacement, CentresInTheWorkAreaAndKeepsInsideIt) {
  const TRect primary{0, 0, 1280, 1000};
  const TRect leftMonitor{-1024, 100, 0, 868};  // a work area left of and below the primary's top
  const TRect dialog{500, 500, 760, 598};       // 260 x 98
  struct TCase {
    TRect WorkArea;
    TRect Window;
    TPoint Expected;
  };
  // Just the window's size counts, not its old place: (1280 - 260) / 2 = 510 and (1000 - 98) / 2 =
  // 451. On the left monitor the oversized window would start at -1024 - 488, so it is moved back
  // to the area's left edge.
  const TCase cases[] = {
      {primary, dialog, {510, 451}},
      {leftMonitor, dialog, {-1024 + 382, 100 + 335}},
      {leftMonitor, TRect{0, 0, 2000, 2000}, {-1024, 100}},  // larger: its top-left corner in the area
      {primary, TRect{0, 0, 2000, 2000}, {0, 0}},
  };
  for (const TCase& c : cases) {
    TPoint p;
    ASSERT_TRUE(PlaceDialog(dpWorkArea, c.Window, nullptr, nullptr, c.WorkArea, p));
    EXPECT_EQ(p, c.Expected);
  }
}

TEST(DialogPlacement, OverTheOwnerOrLeftAlone) {
  const TRect workArea{-1024, 100, 0, 868};
  const TRect ownerWindow{-900, 200, -300, 700};
  const TRect ownerClient{0, 0, 590, 470};
  const TRect dialog{0, 0, 261, 99};
  TPoint p;
  // The owner's window gives the corner and its client area the size to centre in.
  ASSERT_TRUE(PlaceDialog(dpOwner, dialog, &ownerWindow, &ownerClient, workArea, p));
  EXPECT_EQ(p, (TPoint{-900 + 164, 200 + 185}));  // (590 - 261) / 2 and (470 - 99) / 2, cut
  // An owner far right of its work area: kept inside it.
  const TRect farOwner{-200, 700, 400, 1200};
  // Centring gives (-36, 885), which passes the right and bottom edges, so the dialog is moved
  // back until it touches both.
  ASSERT_TRUE(PlaceDialog(dpOwner, dialog, &farOwner, &ownerClient, workArea, p));
  EXPECT_EQ(p, (TPoint{-261, 868 - 99}));
  const TRect emptyClient{0, 0, 0, 0};
  // False means that there is no position to apply: the owner has no client area, there is no
  // owner, or the placement is left to the system.
  EXPECT_FALSE(PlaceDialog(dpOwner, dialog, &ownerWindow, &emptyClient, workArea, p));
  EXPECT_FALSE(PlaceDialog(dpOwner, dialog, nullptr, nullptr, workArea, p));
  EXPECT_FALSE(PlaceDialog(dpSystem, dialog, &ownerWindow, &ownerClient, workArea, p));
}

}  // namespace
