// The video-style bar on a skin of solid pictures made in memory, with its
// callbacks recorded and a digit maker that counts the digits it makes and
// draws each two pixels wide in a colour of its own, for the bar's tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "VideoNavBar.h"
#include "kxNavTestSupport.h"

inline constexpr uint32_t BackColor = 0xFF202020, LineColor = 0xFF4080C0, SliderColor = 0xFFFFFF00;
// The six button parts of the normal, hover and click strips.
inline uint32_t PartColor(int32_t strip, int32_t part) { return 0xFF000000u | (strip + 1) << 16 | (part + 1) << 4; }
// Digit d is drawn two pixels wide in a colour of its own.
inline uint32_t DigitColor(int32_t d) { return 0xFF800000u | static_cast<uint32_t>(d + 1) * 0x000A0Au; }

// The skin file of those pictures with the pixel positions given.
inline std::string VideoBarSkin(const std::string& pixels = "BarSize=400,20\r\nTrackHeight=6\r\nBtnSize=10,10\r\n"
                                                            "DigitSize=2,8\r\nVolumeControlLength=40\r\n"
                                                            "LeftSpace=2\r\nButtonsTrackSpace=3\r\n"
                                                            "TrackDigitsSpace=2\r\nDigitsSoundBtnSpace=2\r\n"
                                                            "SoundBtnTrackSpace=2\r\nRightSpace=2\r\n") {
  return "[Pixel positions]\r\n" + pixels +
         "[Common]\r\nflnm_back=back.bmp\r\n"
         "[Trackbar]\r\nflnm_Line=line.bmp\r\nflnm_Polzun=slider.bmp\r\n"
         "[Buttons]\r\nflnm_Normal=normal.bmp\r\nflnm_Hover=hover.bmp\r\nflnm_Click=click.bmp\r\n";
}

// A video bar whose pictures come from Pictures, its callbacks recorded.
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
  void Load(const std::string& skin = VideoBarSkin(), std::vector<int32_t> shown = {0, 1}, const WideString& folder = u"") {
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

