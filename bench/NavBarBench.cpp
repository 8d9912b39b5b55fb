// The navigation bar's hover redraw: the mouse enters one button of a
// seven-button bar (and leaves it again at the next step), so the bar redraws
// that button alone: the first time in each state it clears, tiles its
// background, composites the button's two pictures and shifts the hue there,
// afterwards it copies what that drew. The limit is a copy of the whole bar's
// bitmap, which is what a bar that redrew everything would cost at the least.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "NavBar2.h"
#include "SysBitmap.h"
#include "kxIniFile.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

const char* const Names[7] = {"home", "backward", "forward", "pause", "print", "help", "exit"};

std::string SevenButtonSkin() {
  std::string skin =
      "[Common]\r\nColsCount=3\r\nRowsCount=1\r\n"
      "[CellWithObjects]\r\nCell=2,1\r\nLeftOffset=6\r\nTopOffset=4\r\nRightOffset=6\r\nBottomOffset=4\r\n"
      "[Cell(1:1)]\r\nBounds=0,0,12,40\r\nflnm_Texture=cells.bmp\r\n"
      "[Cell(2:1)]\r\nTextureType=repeat\r\nBounds=12,0,8,40\r\nflnm_Texture=cells.bmp\r\n"
      "[Cell(3:1)]\r\nBounds=20,0,12,40\r\nflnm_Texture=cells.bmp\r\n"
      "[Objects]\r\nCount=7\r\n";
  for (int32_t i = 1; i <= 7; ++i) skin += "[Object" + std::to_string(i) + "]\r\nSpace=4\r\nShiftPressed=1\r\n";
  for (const char* name : Names)
    skin += std::string("[Action-") + name +
            "]\r\nBgTextureNormalBounds=0,0,32,32\r\nBgTextureHoverBounds=32,0,32,32\r\n"
            "BgTexturePressedBounds=64,0,32,32\r\nflnm_BgTextureNormal=bg.bmp\r\n"
            "BtnTextureNormalBounds=0,0,24,24\r\nBtnTextureHoverBounds=24,0,24,24\r\n"
            "BtnTexturePressedBounds=48,0,24,24\r\nflnm_BtnTextureNormal=btn.bmp\r\n";
  return skin;
}

TSysBitmap* Picture(int32_t w, int32_t h) {
  TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(b->ScanLine(y))[x] = (static_cast<uint32_t>(128 + (x * 7 + y) % 128) << 24) |
                                                         (x * 5u << 16) | (y * 9u << 8) | (x ^ y);
  return b;
}

struct TBenchBar {
  TBenchBar() : Bar(New<TNavBar>()) {
    static const bool started = (InitializeUnits(), true);
    (void)started;
    Bar->LoadBitmap = TNavBarLoadBitmapEvent::Of<&TBenchBar::Load>(this);
    Bar->ShowBackground = true;
    Bar->Hue = 30;
    TOwned<TStringStream> stream(New<TStringStream>(SevenButtonSkin()));
    TIniFile* skin = New<TIniFile>();
    skin->LoadFromStream(stream.Get());
    Bar->LoadSkin(skin, WideString());
    const int32_t shown[7] = {0, 1, 2, 3, 4, 5, 6};
    Bar->SetButtons(shown, 7);
  }
  void Load(TCustomNavBar*, const WideString& name, TSysBitmap*& bitmap) {
    if (name == u"cells.bmp") bitmap = Picture(32, 40);
    if (name == u"bg.bmp") bitmap = Picture(96, 32);
    if (name == u"btn.bmp") bitmap = Picture(72, 24);
  }
  TOwned<TNavBar> Bar;
};

void BM_NavBarHoverRedraw(benchmark::State& state) {
  TBenchBar bench;
  TNavBar* bar = bench.Bar.Get();
  // The fourth button's centre, and the bar's top margin above it.
  const TNavObject* button = bar->Objects()->GetObject(3);
  const int32_t x = button->Left + button->Width / 2, y = button->Top + button->Height / 2;
  bool inside = false;
  for (auto _ : state) {
    inside = !inside;
    bar->MouseEvent(1, 0, x, inside ? y : 1, 0);
    benchmark::DoNotOptimize(bar->Bitmap()->ScanLine(y));
  }
  state.counters["bar_pixels"] = static_cast<double>(bar->BarWidth) * bar->BarHeight;
}
BENCHMARK(BM_NavBarHoverRedraw);

void BM_NavBarHoverRedraw_Limit(benchmark::State& state) {
  TBenchBar bench;
  const TSysBitmap* bar = bench.Bar->Bitmap();
  const size_t bytes = static_cast<size_t>(bar->Width()) * bar->Height() * 4;
  std::vector<uint8_t> source(bytes, 1), target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NavBarHoverRedraw_Limit);

}  // namespace
