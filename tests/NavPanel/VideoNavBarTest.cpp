// The video-style bar on a skin of solid pictures made in memory: its layout,
// the time text in order (through a digit maker that counts and colours each
// digit), the sliders and their drags, the buttons and their states, and the
// skins that would divide by zero, never end their halving or name no folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VideoNavBar.h"
#include "ZelNavigationPanel3.h"
#include "kxTestHost.h"
#include "kxVideoBarRig.h"

TEST(TVideoNavBar, LaysTheStripOutAndReservesHoursForLongShows) {
  struct TCase {
    double Duration;
    int32_t TrackRight;
    bool Hours;
  } cases[] = {{3599999, 344 - 2 * 12, false}, {3600000, 344 - 2 * 18, true}};
  for (const TCase& c : cases) {
    TVideoBarRig rig;
    rig.Duration = c.Duration;
    rig.Load();
    const auto l = rig.Bar->Layout();
    EXPECT_EQ(rig.Bar->ShowHours, c.Hours);
    EXPECT_EQ(l.TrackLeft, 2 + 10 * 3 + 3);
    EXPECT_EQ(l.VolumeRight, 398);
    EXPECT_EQ(l.VolumeLeft, 358);
    EXPECT_EQ(l.SoundLeft, 346);
    EXPECT_EQ(l.DigitsRight, 344);
    EXPECT_EQ(l.TrackRight, c.TrackRight);
    ASSERT_NE(rig.Bar->Bitmap(), nullptr);
    EXPECT_EQ(rig.Bar->BitmapSize(), (TSize{400, 20}));
    // Playing: the pause part, then backward and forward, the sound-on part.
    EXPECT_EQ(rig.Pixel(3), PartColor(0, 1));
    EXPECT_EQ(rig.Pixel(13), PartColor(0, 4));
    EXPECT_EQ(rig.Pixel(23), PartColor(0, 5));
    EXPECT_EQ(rig.Pixel(347), PartColor(0, 2));
    EXPECT_EQ(rig.Pixel(0), BackColor);
  }
}

TEST(TVideoNavBar, TimeTextDigitsInOrder) {
  using V = std::vector<int32_t>;
  const int32_t c = DigitColon, s = DigitSlash;
  EXPECT_EQ(TimeTextDigits(65000, 600000, false), (V{0, 1, c, 0, 5, s, 1, 0, c, 0, 0}));
  EXPECT_EQ(TimeTextDigits(3599999, 3599999, false), (V{5, 9, c, 5, 9, s, 5, 9, c, 5, 9}));
  EXPECT_EQ(TimeTextDigits(3725999, 3600000, true), (V{0, 1, c, 0, 2, c, 0, 5, s, 0, 1, c, 0, 0, c, 0, 0}));
  EXPECT_EQ(TimeTextDigits(101.0 * 3600000, 3600000, true).front(), 0);  // hours taken modulo 100
  EXPECT_DOUBLE_EQ(ShownPosition(605000, 600000), 5000);
  EXPECT_DOUBLE_EQ(ShownPosition(1200000, 600000), 600000);
  EXPECT_DOUBLE_EQ(ShownPosition(5000, 0), 0);
}

TEST(TVideoNavBar, PaintsTheDigitsOfThePositionOnce) {
  TVideoBarRig rig;
  rig.Load();
  rig.Bar->Update(65000);
  const int32_t c = DigitColon, s = DigitSlash;
  EXPECT_EQ(rig.ShownDigits(), (std::vector<int32_t>{0, 1, c, 0, 5, s, 1, 0, c, 0, 0}));
  EXPECT_EQ(rig.DigitsMade, DigitCount);
  // A looping show: shown within its duration; the pictures are not made again.
  rig.Bar->Update(605000);
  EXPECT_EQ(rig.ShownDigits(), (std::vector<int32_t>{0, 0, c, 0, 5, s, 1, 0, c, 0, 0}));
  EXPECT_EQ(rig.DigitsMade, DigitCount);
  const auto l = rig.Bar->Layout();
  EXPECT_EQ(rig.Bar->TrackSliderX(), 2 + static_cast<int32_t>((l.TrackRight - 4 - l.TrackLeft) * 5000.0 / 600000 +
                                                               l.TrackLeft));
  EXPECT_EQ(rig.Pixel(rig.Bar->TrackSliderX()), SliderColor);
}

TEST(TVideoNavBar, AClickOnTheTrackSeeksThereAndADragKeepsItsGrab) {
  TVideoBarRig rig;
  rig.Load();
  rig.Bar->Update(0);
  const auto l = rig.Bar->Layout();
  const double span = l.TrackRight - l.TrackLeft - 4;
  // Away from the slider: the point clicked.
  rig.Mouse(1, 200);
  EXPECT_EQ(rig.Clicks, std::vector<int32_t>{-1});  // paused for the drag
  rig.Mouse(2, 200);
  EXPECT_EQ(rig.Clicks, (std::vector<int32_t>{-1, -1}));  // and playing again
  ASSERT_EQ(rig.Seeks.size(), 1u);
  EXPECT_DOUBLE_EQ(rig.Seeks[0], 600000 * (200 - l.TrackLeft - 2) / span);
  // On the slider, one pixel right of its centre: the drag keeps that offset.
  rig.Bar->Update(rig.Seeks[0]);
  const int32_t x = rig.Bar->TrackSliderX();
  rig.Mouse(1, x + 1);
  rig.Mouse(0, x + 51);
  ASSERT_EQ(rig.Seeks.size(), 2u);
  EXPECT_DOUBLE_EQ(rig.Seeks[1], 600000 * (x + 50 - l.TrackLeft - 2) / span);
  rig.Mouse(2, x + 51);
  // While paused, the press leaves the show paused.
  rig.IsPlaying = false;
  rig.Bar->Update(1000);
  rig.Clicks.clear();
  rig.Mouse(1, 100);
  rig.Mouse(2, 100);
  EXPECT_TRUE(rig.Clicks.empty());
  EXPECT_TRUE(rig.Bar->Paused);
}

// The sliders reach exactly the ends of their tracks, whatever their width: an
// odd-width slider stopped one pixel past them asked for a time beyond the show
// and a volume above full.
TEST(TVideoNavBar, SlidersOfEveryWidthStopAtTheEndsOfTheirTracks) {
  for (int32_t width : {4, 5, 7}) {
    TVideoBarRig rig;
    rig.Pictures[u"slider.bmp"] = [width] {
      return MakeNavBitmap(width, 4, [](int32_t, int32_t) { return SliderColor; });
    };
    rig.Load();
    rig.Bar->Update(0);
    const auto l = rig.Bar->Layout();
    ASSERT_EQ(l.Sw, width);
    for (int32_t x : {l.TrackRight, l.TrackLeft}) {
      rig.Mouse(1, x);
      rig.Mouse(2, x);
    }
    EXPECT_EQ(rig.Seeks, (std::vector<double>{600000, 0})) << "slider " << width;
    for (int32_t x : {l.VolumeRight, l.VolumeLeft}) {
      rig.Mouse(1, x);
      rig.Mouse(2, x);
    }
    ASSERT_FALSE(rig.Volumes.empty());
    EXPECT_EQ(*std::max_element(rig.Volumes.begin(), rig.Volumes.end()), 1.0) << "slider " << width;
    EXPECT_EQ(rig.Volumes.back(), 0.0) << "slider " << width;
  }
}

TEST(TVideoNavBar, TheSoundButtonMutesAndRestores) {
  TVideoBarRig rig;
  rig.Load();
  const int32_t sound = rig.Bar->Layout().SoundLeft + 5;
  rig.Mouse(1, sound);
  EXPECT_EQ(rig.Pixel(sound), PartColor(2, 3));  // clicked, sound off
  rig.Mouse(2, sound);
  EXPECT_EQ(rig.Pixel(sound), PartColor(0, 3));
  rig.Mouse(1, sound);
  rig.Mouse(2, sound);
  EXPECT_EQ(rig.Volumes, (std::vector<double>{0, 0.5}));
  EXPECT_EQ(rig.Pixel(sound), PartColor(0, 2));
  // The volume track: a click sets the volume of the point.
  const auto l = rig.Bar->Layout();
  rig.Mouse(1, l.VolumeLeft + 2);
  rig.Mouse(2, l.VolumeLeft + 2);
  EXPECT_EQ(rig.Volumes.back(), 0);
  EXPECT_EQ(rig.Pixel(sound), PartColor(0, 3));  // at 0 the sound button shows off
}

TEST(TVideoNavBar, HoverFollowsTheMouseUnlessAButtonIsHeld) {
  TVideoBarRig rig;
  rig.Load();
  rig.Mouse(0, 15);
  EXPECT_EQ(rig.Bar->StateOf(2), bs_Hover);
  EXPECT_EQ(rig.Pixel(15), PartColor(1, 4));
  rig.Mouse(1, 25);
  EXPECT_EQ(rig.Bar->StateOf(3), bs_Click);
  EXPECT_EQ(rig.Clicks, std::vector<int32_t>{1});  // the slot of the shown button
  rig.Mouse(0, 5);                                 // held: no hover
  EXPECT_EQ(rig.Bar->StateOf(0), bs_Normal);
  EXPECT_EQ(rig.Bar->StateOf(3), bs_Click);
  rig.Mouse(2, 5);
  EXPECT_EQ(rig.Bar->StateOf(3), bs_Normal);
  // The shown buttons end before the gap to the track.
  const int32_t end = rig.Bar->Layout().TrackLeft - rig.Bar->ButtonsTrackSpace;
  rig.Clicks.clear();
  rig.Mouse(1, end - 1);
  rig.Mouse(2, end - 1);
  rig.Mouse(1, end);
  rig.Mouse(2, end);
  EXPECT_EQ(rig.Clicks, std::vector<int32_t>{1});
}

TEST(TVideoNavBar, OnlyTheButtonShownGivesItsSlot) {
  TVideoBarRig rig;
  rig.Load(VideoBarSkin(), {1});  // forward alone
  rig.Mouse(1, 15);
  EXPECT_EQ(rig.Clicks, std::vector<int32_t>{0});
  EXPECT_EQ(rig.Bar->StateOf(3), bs_Click);
  EXPECT_EQ(rig.Pixel(15), PartColor(2, 5));
}

TEST(TVideoNavBar, SkinsThatCannotBeLaidOutStillEnd) {
  {  // A narrow bar: the halving stops at its bound.
    TVideoBarRig rig;
    rig.Load();
    rig.Bar->SetWidth(60);
    rig.Bar->SetScale(1);
    EXPECT_GE(rig.Bar->Scale, MinBarScale);
    EXPECT_LT(rig.Bar->Scale, 1);
  }
  {  // No bar height: the skin's pixel sizes stay.
    TVideoBarRig rig;
    rig.Load(VideoBarSkin("TrackHeight=6\r\nBtnSize=10,10\r\nDigitSize=2,8\r\nVolumeControlLength=40\r\n"));
    rig.Bar->SetHeight(40);
    EXPECT_EQ(rig.Bar->Scale, 1);
    EXPECT_EQ(rig.Bar->Bitmap(), nullptr);  // nothing to draw into
    rig.Mouse(1, 100);
    rig.Mouse(2, 100);
  }
  {  // No button size: clicks and hovers find no button.
    TVideoBarRig rig;
    rig.Load(VideoBarSkin("BarSize=400,20\r\nTrackHeight=6\r\nBtnSize=0,0\r\nVolumeControlLength=40\r\n"));
    for (int32_t x : {0, 1, 2, 5, 12, 399}) {
      rig.Mouse(0, x);
      rig.Mouse(1, x, 10);
      rig.Mouse(2, x, 10);
    }
    EXPECT_TRUE(rig.Clicks.empty() || rig.Clicks == std::vector<int32_t>(rig.Clicks.size(), -1));
  }
  {  // A slider as wide as the volume track: the drag does nothing.
    TVideoBarRig rig;
    rig.Pictures[u"slider.bmp"] = [] { return MakeNavBitmap(40, 4, [](int32_t, int32_t) { return SliderColor; }); };
    rig.Load();
    const auto l = rig.Bar->Layout();
    rig.Volumes.clear();
    rig.Mouse(1, l.VolumeLeft + 10);
    rig.Mouse(2, l.VolumeLeft + 10);
    EXPECT_TRUE(rig.Volumes.empty());
  }
}

TEST(TVideoNavBar, PicturesComeFromTheSkinFolderOrTheRoot) {
  struct TCase {
    const char16_t* Folder;
    const char16_t* Expected;
  } cases[] = {{u"", u"back.bmp"}, {u"skins\\", u"skins\\back.bmp"}, {u"skins", u"skins\\back.bmp"},
               {u"nav/", u"nav/back.bmp"}};
  for (const TCase& c : cases) {
    TVideoBarRig rig;
    rig.Load(VideoBarSkin(), {0, 1}, c.Folder);
    ASSERT_FALSE(rig.Requested.empty());
    EXPECT_EQ(rig.Requested[0], c.Expected);
    EXPECT_EQ(rig.Bar->ObjectNames, (std::vector<WideString>{u"backward", u"forward"}));
  }
}

TEST(TVideoNavBar, IsTheBarOfVideoPanelsAtTheShowsRoot) {
  std::unique_ptr<TCustomNavBar, void (*)(TCustomNavBar*)> made(NavBarFactory(u"video"),
                                                                 [](TCustomNavBar* b) { Free(b); });
  EXPECT_NE(dynamic_cast<TVideoNavBar*>(made.get()), nullptr);
  std::unique_ptr<TCustomNavBar, void (*)(TCustomNavBar*)> classic(NavBarFactory(u""),
                                                                    [](TCustomNavBar* b) { Free(b); });
  EXPECT_EQ(dynamic_cast<TVideoNavBar*>(classic.get()), nullptr);

  // A panel settings file at the show's root that is also the skin.
  TTestHost host;
  std::string text = VideoBarSkin();
  text.replace(text.find("[Common]\r\n"), 10, "[Common]\r\nVideoStyle=1\r\n");
  host.Source()->Files[u"panel.ini"] = TBytes(text.begin(), text.end());
  host.Pictures[u"back.bmp"] = [] { return MakeNavBitmap(4, 4, [](int32_t, int32_t) { return BackColor; }); };
  TOwned<TNavPanel> panel(New<TNavPanel>());
  panel->Accessor = host.Host->Accessor();
  panel->SetLayout({0, 100}, {0, 100}, {0, 0, 800, 600}, 10);
  panel->Load(u"panel.ini", true, 1, 60000);
  ASSERT_NE(dynamic_cast<TVideoNavBar*>(panel->Bar()), nullptr);
  EXPECT_EQ(static_cast<TVideoNavBar*>(panel->Bar())->Folder, u"");
}
