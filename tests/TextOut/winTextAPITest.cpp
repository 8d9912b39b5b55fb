/*
 * Checks the font calls made through GDI: which characters a font's coverage holds, which glyph
 * ranges are accepted for ABC widths, and how a face name and a size reach the font that is
 * created.
 */
#include "winTextAPI.h"

#include <gtest/gtest.h>

#include "winFontUtils.h"

namespace {

TEST(FontCoverage, LiberationSansHasLatinAndGreekButNotArabic) {
  TFontParams params;
  params.Face = u"Liberation Sans";
  params.Size = 10;
  TBitSet* coverage = New<TBitSet>();
  ASSERT_TRUE(GetFontCoverage(params, *coverage));
  EXPECT_EQ(coverage->Count(), 65536);
  for (int32_t c : {0x41, 0x7A, 0xE9, 0x3B1, 0x416}) EXPECT_TRUE(coverage->GetBit(c)) << std::hex << c;
  for (int32_t c : {0x627, 0x915, 0x4E00}) EXPECT_FALSE(coverage->GetBit(c)) << std::hex << c;
  TCommonObject::Free(coverage);
}

TEST(FontCoverage, AbcWidthsOutsideTheGlyphsAreRefused) {
  HDC dc = GetDC(nullptr);
  TFontParams params;
  params.Face = u"Liberation Sans";
  params.Size = 10;
  {
    // This block ends before ReleaseDC, so the font leaves the device context while that is still
    // held.
    TSelectedFont font(dc, FontFromParams(params));
    const std::vector<uint16_t> glyphs{36, 37, 38};
    ABC widths[3] = {};
    // Indexes 1 and 2 of three glyphs fit; below, a start of -1, 2 + 2 past the end and a count of
    // -1 do not.
    EXPECT_TRUE(CheckedGetCharABCWidthsI(dc, glyphs, 1, 2, widths));
    EXPECT_GT(widths[0].abcB, 0u);
    EXPECT_FALSE(CheckedGetCharABCWidthsI(dc, glyphs, -1, 1, widths));
    EXPECT_FALSE(CheckedGetCharABCWidthsI(dc, glyphs, 2, 2, widths));
    EXPECT_FALSE(CheckedGetCharABCWidthsI(dc, glyphs, 0, -1, widths));
  }
  ReleaseDC(nullptr, dc);
}

TEST(FontCoverage, LongFaceNamesAreCutForGdi) {
  const WideString face = u"Liberation Sans" + WideString(40, u'x');
  HFONT font = CreateFontFromParams(face, 96, 0, 10);
  ASSERT_NE(font, nullptr);
  LOGFONTW logFont;
  ASSERT_EQ(GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
  // lfFaceName has 32 places, one of them for the terminator, so 31 of the 55 characters remain.
  EXPECT_EQ(WideString(reinterpret_cast<const char16_t*>(logFont.lfFaceName)), face.substr(0, 31));
  // 10 points at 96 dpi are 13.3 pixels; the minus sign asks for character height, not cell
  // height.
  EXPECT_EQ(logFont.lfHeight, -13);
  DeleteObject(font);
}

}  // namespace
