// The video-style bar on a skin of solid pictures made in memory: its layout,
// the time text in order (through a digit maker that counts and colours each
// digit), the sliders and their drags, the buttons and their states, and the
// skins that would divide by zero, never end their halving or name no folder.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VideoNavBar.h"
#include "ZelNavigationPanel3.h"
#include "kxNavTestSupport.h"
#include "kxTestHost.h"

namespace {

constexpr uint32_t BackColor = 0xFF202020, LineColor = 0xFF4080C0, SliderColor = 0xFFFFFF00;
// The six button parts of the normal, hover and click strips.
uint32_t PartColor(int32_t strip, int32_t part) { return 0xFF000000u | (strip + 1) << 16 | (part + 1) << 4; }
// Digit d is drawn two pixels wide in a colour of its own.
uint32_t DigitColor(int32_t d) { return 0xFF800000u | static_cast<uint32_t>(d + 1) * 0x000A0Au; }

std::string Skin(const std::string& pixels = "BarSize=400,20\r\nTrackHeight=6\r\nBtnSize=10,10\r\nDigitSize=2,8\r\n"
                                             "VolumeControlLength=40\r\nLeftSpace=2\r\nButtonsTrackSpace=3\r\n"
                                             "TrackDigitsSpace=2\r\nDigitsSoundBtnSpace=2\r\n"
                                             "SoundBtnTrackSpace=2\r\nRightSpace=2\r\n") {
  return "[Pixel positions]\r\n" + pixels +
         "[Common]\r\nflnm_back=back.bmp\r\n"
         "[Trackbar]\r\nflnm_Line=line.bmp\r\nflnm_Polzun=slider.bmp\r\n"
         "[Buttons]\r\nflnm_Normal=normal.bmp\r\nflnm_Hover=hover.bmp\r\nflnm_Click=click.bmp\r\n";
}

class TVideoBarRig {
public:
  TVideoBarRig() : Bar(New<TVideoNavBar>()) {
    Pictures[u"back.bmp"] = [] { return MakeNavBitmap(4, 4, [](int32_t, int32_t) { return BackColor; }); };
    Pictures[u"line.bmp"] = [] { return MakeNavBitmap(4, 2, [](int32_t, int32_t) { return LineColor; }); };
    Pictures[u"slider.bmp"] = [] { return MakeNavBitmap(4, 4, [](int32_t, int32_t) { return SliderColor; }); };
    const char16_t* strips[] = {u"normal.bmp", u"hover.bmp", u"click.bmp"};
    for (int32_t s = 0; s < 3; ++s)
      Pictures[strips[s]] = [s] { return MakeNavBitmap(60, 10, [s](int32_t x, int32_t) { return PartColor(s, x / 10); }); };
    Bar->LoadBitmap = TNavBarLoadBitmapEvent::Of<&TVideoBarRig::LoadPicture>(this);
    Bar->OnButton = TNavBarButtonEvent::Of<&TVideoBarRig::Button>(this);
    Bar->IsPlaying = TNavBarIsPlayingEvent::Of<&TVideoBarRig::Playing>(this);
    Bar->GetDuration = TNavBarDurationEvent::Of<&TVideoBarRig::GetDuration>(this);
    Bar->SeekRequest = TNavBarSeekEvent::Of<&TVideoBarRig::Seek>(this);
    Bar->VolumeChange = TNavBarVolumeEvent::Of<&TVideoBarRig::VolumeTo>(this);
    Bar->DigitMaker = [this](const WideString& text, int32_t height) -> TDirectBitmap* {
      ++DigitsMade;
      const int32_t d = text == u":" ? DigitColon : text == u" / " ? DigitSlash : text[0] - u'0';
      auto* bitmap = New<TDirectBitmap>(2, height, A8R8G8B8);
      bitmap->FillRect({0, 0, 2, height}, DigitColor(d));
      return bitmap;
    };
  }
  void Load(const std::string& skin = Skin(), std::vector<int32_t> shown = {0, 1}, const WideString& folder = u"") {
    Bar->LoadSkin(NewSettings(skin), folder);
    Bar->SetScale(1);
    Bar->SetWidth(400);
    Bar->SetButtons(shown.data(), static_cast<int32_t>(shown.size()));
    Bar->SetVolume(0.5);
  }
  void Mouse(int32_t kind, int32_t x, int32_t y = 10) { Bar->MouseEvent(1, 0, x, y, kind); }
  uint32_t Pixel(int32_t x, int32_t y = 10) { return NavPixel(Bar->Bitmap(), x, y); }
  // The digits of the time text read back from the bar's bitmap: two pixels each, side by side.
  std::vector<int32_t> ShownDigits() {
    const auto l = Bar->Layout();
    int32_t x = l.TrackRight;
    while (x < l.SoundLeft && Pixel(x) == BackColor) ++x;
    std::vector<int32_t> digits;
    for (; x < l.SoundLeft; x += 2) {
      int32_t found = -1;
      for (int32_t d = 0; d < DigitCount; ++d)
        if (Pixel(x) == DigitColor(d) && Pixel(x + 1) == DigitColor(d)) found = d;
      if (found < 0) break;
      digits.push_back(found);
    }
    return digits;
  }

  TOwned<TVideoNavBar> Bar;
  std::map<WideString, std::function<TSysBitmap*()>> Pictures;
  std::vector<WideString> Requested;
  std::vector<int32_t> Clicks;
  std::vector<double> Seeks, Volumes;
  bool IsPlaying = true;
  double Duration = 600000;
  int32_t DigitsMade = 0;

private:
  void LoadPicture(TCustomNavBar*, const WideString& name, TSysBitmap*& bitmap) {
    Requested.push_back(name);
    auto found = Pictures.find(name.substr(name.find_last_of(u"\\/") + 1));
    if (found != Pictures.end()) bitmap = found->second();
  }
  void Button(TCustomNavBar*, int32_t index) { Clicks.push_back(index); }
  bool Playing(TCustomNavBar*) { return IsPlaying; }
  double GetDuration(TCustomNavBar*) { return Duration; }
  void Seek(TCustomNavBar*, double ms) { Seeks.push_back(ms); }
  void VolumeTo(TCustomNavBar*, double v) { Volumes.push_back(v); }
};

}  // namespace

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
  rig.Load(Skin(), {1});  // forward alone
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
    rig.Load(Skin("TrackHeight=6\r\nBtnSize=10,10\r\nDigitSize=2,8\r\nVolumeControlLength=40\r\n"));
    rig.Bar->SetHeight(40);
    EXPECT_EQ(rig.Bar->Scale, 1);
    EXPECT_EQ(rig.Bar->Bitmap(), nullptr);  // nothing to draw into
    rig.Mouse(1, 100);
    rig.Mouse(2, 100);
  }
  {  // No button size: clicks and hovers find no button.
    TVideoBarRig rig;
    rig.Load(Skin("BarSize=400,20\r\nTrackHeight=6\r\nBtnSize=0,0\r\nVolumeControlLength=40\r\n"));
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
    rig.Load(Skin(), {0, 1}, c.Folder);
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
  std::string text = Skin();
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
