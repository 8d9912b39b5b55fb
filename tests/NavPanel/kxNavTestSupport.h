// A classic navigation bar on pictures made in memory, with its callbacks
// recorded, for the tests of the bar, the panel and the overlay.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "NavBar2.h"
#include "SysBitmap.h"
#include "kxShowSettings.h"

// A bitmap of w x h whose pixel (x, y) is pixel(x, y) (A8R8G8B8).
inline TSysBitmap* MakeNavBitmap(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& pixel) {
  TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(b->ScanLine(y))[x] = pixel(x, y);
  return b;
}

inline uint32_t NavPixel(const TSysBitmap* b, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(b->ScanLine(y))[x];
}

// The state colours of the tiny skin's pictures.
constexpr uint32_t BgColors[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
constexpr uint32_t BtnColors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
constexpr uint32_t PlayColor = 0xFF00FFFF;
constexpr uint32_t CellColors[4] = {0xFF111111, 0xFF222222, 0xFF333333, 0xFF444444};  // (0,0) (1,0) (0,1) (1,1)

// The pictures of the tiny skin: "bg.bmp" 16 x 4 (four 4 x 4 state blocks),
// "btn.bmp" 8 x 2 (four 2 x 2 state blocks), "play.bmp" 2 x 2, "cell.bmp" 2 x 2.
inline std::map<WideString, std::function<TSysBitmap*()>> TinySkinPictures() {
  return {
      {u"bg.bmp", [] { return MakeNavBitmap(16, 4, [](int32_t x, int32_t) { return BgColors[x / 4]; }); }},
      {u"btn.bmp", [] { return MakeNavBitmap(8, 2, [](int32_t x, int32_t) { return BtnColors[x / 2]; }); }},
      {u"play.bmp", [] { return MakeNavBitmap(2, 2, [](int32_t, int32_t) { return PlayColor; }); }},
      {u"cell.bmp", [] { return MakeNavBitmap(2, 2, [](int32_t x, int32_t y) { return CellColors[y * 2 + x]; }); }},
  };
}

// The action section of a button of the tiny skin.
inline std::string TinyAction(const std::string& name, const std::string& extra = "") {
  return "[Action-" + name +
         "]\r\n"
         "BgTextureNormalBounds=0,0,4,4\r\nBgTextureHoverBounds=4,0,4,4\r\n"
         "BgTexturePressedBounds=8,0,4,4\r\nBgTextureDisabledBounds=12,0,4,4\r\n"
         "flnm_BgTextureNormal=bg.bmp\r\n"
         "BtnTextureNormalBounds=0,0,2,2\r\nBtnTextureHoverBounds=2,0,2,2\r\n"
         "BtnTexturePressedBounds=4,0,2,2\r\nBtnTextureDisabledBounds=6,0,2,2\r\n"
         "flnm_BtnTextureNormal=btn.bmp\r\n" +
         extra;
}

// The tiny skin: one cell of "cell.bmp" with margins of 1 around count
// buttons of 4 x 4 whose pictures are 2 x 2; object sections as given.
inline std::string TinySkin(int32_t count, const std::string& objects = "[Object1]\r\nShiftPressed=1\r\n",
                            const std::string& actions = TinyAction("home") + TinyAction("forward") +
                                                         TinyAction("pause")) {
  return "[Common]\r\nColsCount=1\r\nRowsCount=1\r\n"
         "[CellWithObjects]\r\nCell=1,1\r\nLeftOffset=1\r\nTopOffset=1\r\nRightOffset=1\r\nBottomOffset=1\r\n"
         "[Cell(1:1)]\r\nBounds=0,0,2,2\r\nflnm_Texture=cell.bmp\r\n"
         "[Objects]\r\nCount=" +
         std::to_string(count) + "\r\n" + objects + actions;
}

// A TNavBar whose pictures come from Pictures and whose callbacks are recorded.
class TNavBarRig {
public:
  TNavBarRig() : Bar(New<TNavBar>()), Pictures(TinySkinPictures()) {
    Bar->LoadBitmap = TNavBarLoadBitmapEvent::Of<&TNavBarRig::LoadPicture>(this);
    Bar->OnChanged = TNavBarChangedEvent::Of<&TNavBarRig::Changed>(this);
    Bar->OnButton = TNavBarButtonEvent::Of<&TNavBarRig::Button>(this);
  }

  // Loads the skin and shows the first count of its names (all: -1).
  void Load(const std::string& skin, int32_t count = -1, const WideString& folder = WideString()) {
    Bar->LoadSkin(NewSettings(skin), folder);
    std::vector<int32_t> indexes;
    const int32_t n = count < 0 ? static_cast<int32_t>(Bar->ObjectNames.size()) : count;
    for (int32_t i = 0; i < n; ++i) indexes.push_back(i);
    Bar->SetButtons(indexes.data(), n);
  }
  void WithIsPlaying() { Bar->IsPlaying = TNavBarIsPlayingEvent::Of<&TNavBarRig::Playing>(this); }
  // One mouse event: kind 0 move, 1 down, 2 up.
  void Mouse(int32_t kind, int32_t x, int32_t y, uint8_t state = 0, int32_t button = 1) {
    Bar->MouseEvent(button, state, x, y, kind);
  }

  TOwned<TNavBar> Bar;
  std::map<WideString, std::function<TSysBitmap*()>> Pictures;
  std::vector<WideString> Requested;
  std::vector<TRect> ChangedRects;
  std::vector<int32_t> Clicks;
  bool IsPlaying = true;

private:
  void LoadPicture(TCustomNavBar*, const WideString& name, TSysBitmap*& bitmap) {
    Requested.push_back(name);
    auto found = Pictures.find(name);
    if (found != Pictures.end()) bitmap = found->second();
  }
  void Changed(TCustomNavBar*, const TRect& rect) { ChangedRects.push_back(rect); }
  void Button(TCustomNavBar*, int32_t index) { Clicks.push_back(index); }
  bool Playing(TCustomNavBar*) { return IsPlaying; }
};
