// The video bar's time drawn with the program's own digit maker, whose
// digits are the system font's outlines: every digit picture has ink (white
// on transparent) at the height asked for, the digits differ, and the bar
// shows a time in ink over its background that changes with the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "VideoNavBar.h"
#include "kxUTF8.h"
#include "kxVideoBarRig.h"

namespace {

struct TInk {
  int64_t Mass = 0;      // the alpha of every pixel, added up
  int32_t Opaque = 0;    // pixels of alpha 255
  int32_t Clear = 0;     // pixels of alpha 0
  int32_t NotWhite = 0;  // pixels with alpha whose colour is not white
};

TInk InkOf(TDirectBitmap& picture) {
  TInk ink;
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const uint32_t p = reinterpret_cast<const uint32_t*>(picture.Row(y))[x];
      const uint32_t alpha = p >> 24;
      ink.Mass += alpha;
      ink.Opaque += alpha == 255;
      ink.Clear += alpha == 0;
      ink.NotWhite += alpha != 0 && (p & 0xFFFFFF) != 0xFFFFFF;
    }
  return ink;
}

}  // namespace

// The text producer keeps a pixel of room on every side of the text; small
// digits are all edge, so only large ones have wholly opaque ink.
TEST(TVideoNavBarDigits, EveryDigitPictureHasInkAtItsHeight) {
  const char16_t* texts[DigitCount] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u":", u" / "};
  for (const int32_t height : {8, 16, 40}) {
    std::vector<int64_t> mass;
    for (const char16_t* text : texts) {
      SCOPED_TRACE(testing::Message() << "\"" << WideToUTF8(text) << "\" at height " << height);
      TOwned<TDirectBitmap> picture(ProduceDigitPicture(text, height));
      ASSERT_TRUE(picture);
      EXPECT_GE(picture->Height(), height);
      EXPECT_LE(picture->Height(), height + 2);
      EXPECT_GT(picture->Width(), 0);
      const TInk ink = InkOf(*picture);
      EXPECT_GT(ink.Mass, 0);
      EXPECT_GT(ink.Clear, 0);
      EXPECT_EQ(ink.NotWhite, 0);
      if (height == 40) {
        EXPECT_GT(ink.Opaque, 0);
      }
      mass.push_back(ink.Mass);
    }
    EXPECT_GT(mass[8], mass[1]) << height;  // an 8 has more ink than a 1
    EXPECT_GT(mass[0], mass[DigitColon]) << height;
  }
}

TEST(TVideoNavBarDigits, TheBarShowsTheTimeInInk) {
  TVideoBarRig rig;
  rig.Bar->DigitMaker = ProduceDigitPicture;
  rig.Load(VideoBarSkin("BarSize=400,24\r\nTrackHeight=6\r\nBtnSize=10,10\r\nDigitSize=8,14\r\nVolumeControlLength=40\r\n"
                        "LeftSpace=2\r\nButtonsTrackSpace=3\r\nTrackDigitsSpace=2\r\nDigitsSoundBtnSpace=2\r\n"
                        "SoundBtnTrackSpace=2\r\nRightSpace=2\r\n"));
  const auto l = rig.Bar->Layout();
  // The time text's pixels that are lighter than the background.
  const auto inkedPixels = [&] {
    std::vector<bool> inked;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = l.TrackRight; x < l.SoundLeft; ++x) {
        const uint32_t p = rig.Pixel(x, y);
        inked.push_back(p != BackColor && (p & 0xFF) > 0x80 && (p >> 8 & 0xFF) > 0x80 && (p >> 16 & 0xFF) > 0x80);
      }
    return inked;
  };
  const auto count = [](const std::vector<bool>& v) { return static_cast<int32_t>(std::count(v.begin(), v.end(), true)); };
  rig.Bar->Update(65000);
  const std::vector<bool> at65 = inkedPixels();
  EXPECT_GT(count(at65), 40);  // eleven characters of 14 pixels
  rig.Bar->Update(605000);  // "00:05 / 10:00": one digit changes
  const std::vector<bool> at5 = inkedPixels();
  EXPECT_GT(count(at5), 40);
  EXPECT_NE(at65, at5);
  rig.Bar->Update(65000);
  EXPECT_EQ(inkedPixels(), at65);
}
