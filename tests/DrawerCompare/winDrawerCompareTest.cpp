// The Direct3D drawer (under Wine: Mesa's llvmpipe) and the software drawer
// draw the same slides and transitions, each on a window of its own, and are
// read back alike: by CopyToBitmap in capture mode, and from the screen by
// BitBlt after presenting.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "AffinnBridge2.h"
#include "DrawManager3D.h"
#include "kxDrawerTestSlide.h"
#include "kxZelRootItem.h"
#include "winApplication.h"
#include "winTestWindow.h"

namespace {

struct TNothing : TDrawItem {
  void Draw(TDeviceDrawer*) override {}
};

// A frame read back: 0x00RRGGBB per pixel, rows top down.
struct TFrame {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int32_t x, int32_t y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
  bool operator==(const TFrame&) const = default;
};

TFrame FromBitmap(const TSysBitmap& bitmap) {
  TFrame frame{bitmap.Width(), bitmap.Height(), {}};
  frame.Pixels.reserve(static_cast<size_t>(frame.Width) * frame.Height);
  for (int32_t y = 0; y < frame.Height; ++y)
    for (int32_t x = 0; x < frame.Width; ++x) frame.Pixels.push_back(PixelAt(bitmap, x, y) & 0xFFFFFF);
  return frame;
}

// The window's client area as the screen shows it, in one BitBlt.
TFrame FromScreen(HWND window, int32_t w, int32_t h) { return TFrame{w, h, ReadScreenArea(window, w, h)}; }

// One drawer on a window of its own.
struct TDrawerOnWindow {
  int32_t Width, Height;
  TTestWindow Window;
  TOwned<TSysDevice> Device;
  TOwned<TDeviceDrawer> Drawer;
  TRootItem Root{false};
  TNothing Overlay;

  static int32_t PaintOk(void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }
  TDrawerOnWindow(int32_t left, const TSize& size, TDeviceDrawer* drawer)
      : Width(size.Width), Height(size.Height), Window(left, 0, size.Width, size.Height), Drawer(drawer) {
    Device = TOwned<TSysDevice>(New<TSysDevice>(Window.Handle()));
    Drawer->OnPaint = TPaintCallback(&PaintOk, nullptr);
    Drawer->InitDevice(Device.Get(), {0, 0, Width, Height}, false);
  }
  ~TDrawerOnWindow() { Drawer.Reset(); }
  void Compose(TDrawItem* first, TDrawItem* second, TZelFilter* filter) {
    Root.Reset();
    Root.SetItem(0, first);
    if (second) Root.SetItem(1, second);
    Root.SetItem(second ? 2 : 1, &Overlay);
    Root.SetFilter(filter);
  }
  TFrame Capture(TDrawItem* first, TDrawItem* second = nullptr, TZelFilter* filter = nullptr) {
    Compose(first, second, filter);
    TOwned<TImage> shot(CaptureFrame(Drawer.Get(), &Root));
    const TSysBitmap* bitmap = shot ? dynamic_cast<TSysBitmap*>(shot->Store()->GetBitmap(0)) : nullptr;
    EXPECT_TRUE(bitmap);
    return bitmap ? FromBitmap(*bitmap) : TFrame{Width, Height, std::vector<uint32_t>(static_cast<size_t>(Width) * Height)};
  }
  // The item presented, and the window read back once it shows the frame
  // expected, a few seconds at most: the device presents on a thread of its
  // own, and GDI's drawing reaches the screen when messages are handled. A
  // paint of the window's own that came between is answered as the player
  // answers it: the whole window drawn again.
  TFrame Present(TDrawItem* item, const TFrame& expected) {
    Compose(item, nullptr, nullptr);
    TFrame shown;
    for (int32_t attempt = 0; attempt < 20; ++attempt) {
      Window.Settle();
      if (attempt > 0) Drawer->Invalidate(Drawer->DeviceRect);
      Drawer->Draw(&Root);
      GdiFlush();
      for (int32_t look = 0; look < 4 && shown != expected; ++look) {
        TTestWindow::Pump();
        Sleep(50);
        shown = FromScreen(Window.Handle(), Width, Height);
      }
      if (shown == expected) break;
    }
    return shown;
  }
};

// Both drawers, side by side, at the size the test chooses.
struct TDrawerComparison : testing::Test {
  TKxApplication* Application = nullptr;
  TOwned<TD3DApp> App;
  std::unique_ptr<TDrawerOnWindow> Direct, Software;

  void Open(const TSize& size) {
    Application = CreateApplication();
    Application->Initialize();
    App = TOwned<TD3DApp>(New<TD3DApp>());
    ASSERT_TRUE(TD3DApp::IsUsable(App.Get()));
    Direct = std::make_unique<TDrawerOnWindow>(0, size, New<TD3DDrawer>(App.Get()));
    Software = std::make_unique<TDrawerOnWindow>(size.Width, size, New<TAffinnDrawer>());
    ASSERT_TRUE(Direct->Drawer->DeviceReady);
    ASSERT_TRUE(Software->Drawer->DeviceReady);
  }
  void TearDown() override {
    Direct.reset();
    Software.reset();
    App.Reset();
    if (Application && !Application->IsFinalized()) Application->Finalize();
    Free(Application);
  }
};

// How far two frames of a plain slide are apart, outlines and video apart.
struct TPlainDifference {
  int64_t Compared = 0, Beyond6 = 0, Sum = 0;
  int32_t WorstOnOutlines = 0, WorstOnSpriteOutline = 0;
  TPoint WorstAt{};  // where the outlines differ most
  double Mean() const { return Compared ? static_cast<double>(Sum) / static_cast<double>(Compared) : 0; }
  double ShareBeyond6() const { return Compared ? static_cast<double>(Beyond6) / static_cast<double>(Compared) : 0; }
};

TPlainDifference CompareSlide(const TDrawerTestSlide& slide, const TFrame& a, const TFrame& b) {
  TPlainDifference d;
  for (int32_t y = 0; y < a.Height; ++y)
    for (int32_t x = 0; x < a.Width; ++x) {
      if (slide.InVideo(x, y)) continue;
      const int32_t distance = ChannelDistance(a.At(x, y), b.At(x, y));
      if (slide.NearSpriteOutline(x, y, 2)) {
        d.WorstOnSpriteOutline = std::max(d.WorstOnSpriteOutline, distance);
        continue;
      }
      if (slide.NearOutline(x, y, 2)) {
        if (distance > d.WorstOnOutlines) d.WorstOnOutlines = distance, d.WorstAt = {x, y};
        continue;
      }
      ++d.Compared;
      d.Sum += distance;
      d.Beyond6 += distance > 6;
    }
  return d;
}

// Plain frames agree: within 6 per channel on 99 % of the pixels, a mean
// difference of at most 2.
void ExpectPlainAgreement(const TFrame& a, const TFrame& b, const std::string& where) {
  int64_t beyond = 0, sum = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) {
    const int32_t d = ChannelDistance(a.Pixels[i], b.Pixels[i]);
    sum += d;
    beyond += d > 6;
  }
  const double n = static_cast<double>(a.Pixels.size());
  EXPECT_LE(static_cast<double>(beyond) / n, 0.01) << where;
  EXPECT_LE(static_cast<double>(sum) / n, 2) << where;
}

int32_t WorstDistance(const TFrame& a, const TFrame& b) {
  int32_t worst = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) worst = std::max(worst, ChannelDistance(a.Pixels[i], b.Pixels[i]));
  return worst;
}

TEST_F(TDrawerComparison, TheTestSlideAtFixedFramesAgrees) {
  Open({TDrawerTestSlide::Width, TDrawerTestSlide::Height});
  TDrawerTestSlide slide;
  for (int32_t frame = 0; frame < 3; ++frame) {
    slide.FrameNumber = frame;
    const TFrame direct = Direct->Capture(&slide);
    EXPECT_TRUE(slide.VideoDrawn) << "the Direct3D drawer makes video frames";
    const TFrame software = Software->Capture(&slide);
    EXPECT_FALSE(slide.VideoDrawn) << "the software drawer draws no video";
    const TPlainDifference d = CompareSlide(slide, direct, software);
    EXPECT_LE(d.ShareBeyond6(), 0.01) << "frame " << frame;
    EXPECT_LE(d.Mean(), 2) << "frame " << frame;
    EXPECT_LE(d.WorstOnOutlines, 64) << "frame " << frame << " at " << d.WorstAt.X << ", " << d.WorstAt.Y << std::hex
                                     << ": " << direct.At(d.WorstAt.X, d.WorstAt.Y) << " and "
                                     << software.At(d.WorstAt.X, d.WorstAt.Y);
    // The sprite's edge: up to about half the contrast of the frame's edge
    // with the background (the fade of half a texel against none).
    EXPECT_LE(d.WorstOnSpriteOutline, 128) << "frame " << frame;
    // What each drawer presents is what it captures.
    EXPECT_LE(WorstDistance(Direct->Present(&slide, direct), direct), 1) << "frame " << frame;
    EXPECT_LE(WorstDistance(Software->Present(&slide, software), software), 1) << "frame " << frame;
  }
}

// --- Transitions ---------------------------------------------------------------------------

// The transitions are compared on a smaller screen, which keeps the run short.
constexpr int32_t TW = 320, TH = 240, CellSide = 8, CellsX = TW / CellSide, CellsY = TH / CellSide;

// The slide an 8 x 8 cell shows wholly, or Neither where it shows a blend or both.
std::vector<TSlideHue> Cells(const TFrame& frame) {
  std::vector<TSlideHue> cells(static_cast<size_t>(CellsX) * CellsY);
  for (int32_t cy = 0; cy < CellsY; ++cy)
    for (int32_t cx = 0; cx < CellsX; ++cx) {
      TSlideHue hue = HueOf(frame.At(cx * CellSide, cy * CellSide));
      for (int32_t y = 0; y < CellSide && hue != TSlideHue::Neither; ++y)
        for (int32_t x = 0; x < CellSide; ++x)
          if (HueOf(frame.At(cx * CellSide + x, cy * CellSide + y)) != hue) {
            hue = TSlideHue::Neither;
            break;
          }
      cells[static_cast<size_t>(cy) * CellsX + cx] = hue;
    }
  return cells;
}

// True when a cell within the reach (in pixels between the cells' edges) of
// the cell shows something else: the front passes near it.
bool FrontNear(const std::vector<TSlideHue>& cells, int32_t cx, int32_t cy, int32_t reach) {
  const TSlideHue here = cells[static_cast<size_t>(cy) * CellsX + cx];
  if (here == TSlideHue::Neither) return true;
  const int32_t n = (reach + CellSide - 1) / CellSide;
  for (int32_t y = std::max(cy - n, 0); y <= std::min(cy + n, CellsY - 1); ++y)
    for (int32_t x = std::max(cx - n, 0); x <= std::min(cx + n, CellsX - 1); ++x)
      if (cells[static_cast<size_t>(y) * CellsX + x] != here) return true;
  return false;
}

// The cells where the two frames show different slides although neither
// frame's front passes within the reach.
std::vector<TPoint> CellsApart(const TFrame& a, const TFrame& b, int32_t reach) {
  const std::vector<TSlideHue> ca = Cells(a), cb = Cells(b);
  std::vector<TPoint> apart;
  for (int32_t cy = 0; cy < CellsY; ++cy)
    for (int32_t cx = 0; cx < CellsX; ++cx) {
      const size_t i = static_cast<size_t>(cy) * CellsX + cx;
      if (ca[i] != cb[i] && !(FrontNear(ca, cx, cy, reach) && FrontNear(cb, cx, cy, reach)))
        apart.push_back({cx * CellSide, cy * CellSide});
    }
  return apart;
}

// The variants each type has in both catalogues, and how its frames in the
// middle of the run are compared.
enum class TMiddle : uint8_t {
  Cells,  // 8 x 8 cells away from the front show the same slide
  Plain,  // the cross-fade: the whole frame as a plain frame
  Ends,   // only the ends: the two drawers make different effects of the type
};
struct TTypeCase {
  int32_t Type;
  int32_t Variants;
  TMiddle Middle;
};
constexpr TTypeCase TypeCases[] = {
    {1, 1, TMiddle::Ends},   {2, 1, TMiddle::Plain},   {3, 2, TMiddle::Cells},  {4, 2, TMiddle::Cells},
    {5, 2, TMiddle::Cells},  {6, 2, TMiddle::Ends},    {7, 4, TMiddle::Cells},  {8, 4, TMiddle::Cells},
    {9, 4, TMiddle::Cells},  {10, 4, TMiddle::Cells},  {11, 16, TMiddle::Cells}, {12, 4, TMiddle::Cells},
    {13, 4, TMiddle::Cells}, {14, 8, TMiddle::Cells},  {15, 8, TMiddle::Ends},  {16, 2, TMiddle::Ends},
    {17, 2, TMiddle::Ends},
};

// A transition as a show has it: one filter for each slide change.
TZelFilter* TransitionFilter(int32_t type, int32_t variant) {
  TZelFilter* filter = New<TZelFilter>();
  filter->EffectType = type;
  filter->Variant = variant;
  filter->Duration = 1000;
  filter->Options.EffectSmoothline = 0.02f;
  filter->Options.EffectCenterX = filter->Options.EffectCenterY = 50;
  filter->Options.EffectMosaicDX = filter->Options.EffectMosaicDY = 8;
  filter->Options.EffectRollDiameter = 0.1f;
  filter->Options.EffectSwapDepth = 4;
  filter->Options.EffectSwapWidth = 1;
  filter->Options.EffectSwapMaxAngle = 60;
  filter->Options.EffectFlipCurving = 0.5f;
  return filter;
}

TEST_F(TDrawerComparison, EveryTransitionTypeShowsTheSameSlidesAwayFromItsFront) {
  // Compared at their ends only, since the two drawers make different
  // effects of them: the mosaic (each shuffles its cells in its own order),
  // the rectangle (in software its sides keep one distance from the screen's,
  // on Direct3D it keeps the screen's aspect), the flip and the swap of slides
  // in depth (16, 17: a cross-fade in software), and the diagonal roll (15:
  // the software roll lays its diagonal pages out in whole 45-degree lines,
  // and the edge of its page lies a few cells from the Direct3D page's). The
  // swap does not start with the old slide on Direct3D, and the software push
  // starts one pixel on (its first frame shows one column of the incoming
  // slide), so those ends are not compared. A roll's front is the page it
  // rolls up: the cells within two of the roll's diameters of it are left out.
  Open({TW, TH});
  TTransitionTestSlide out0(TSlideHue::First, TW, TH), out1(TSlideHue::First, TW, TH);
  TTransitionTestSlide in0(TSlideHue::Second, TW, TH), in1(TSlideHue::Second, TW, TH);
  TDrawItem* const outgoing[2] = {&out0, &out1};
  TDrawItem* const incoming[2] = {&in0, &in1};
  const int32_t reach = static_cast<int32_t>(TW * 0.02f) + 2 + CellSide;
  const int32_t rollReach = reach + 2 * static_cast<int32_t>(TW * 0.1f);
  const TFrame first = Direct->Capture(outgoing[0]), second = Direct->Capture(incoming[0]);
  int32_t pair = 0;
  for (const TTypeCase& c : TypeCases)
    for (int32_t variant = 1; variant <= c.Variants; ++variant) {
      TOwned<TZelFilter> filter(TransitionFilter(c.Type, variant));
      // A new pair of items for each run, as a show has: the software drawer
      // makes its effect when the pair changes.
      pair = 1 - pair;
      TDrawItem* out = outgoing[pair];
      TDrawItem* in = incoming[pair];
      for (TDrawerOnWindow* d : {Direct.get(), Software.get()}) d->Capture(out);
      for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        filter->Position = t * filter->Duration;
        std::ostringstream where;
        where << "type " << c.Type << " variant " << variant << " at " << t;
        const TFrame direct = Direct->Capture(out, in, filter.Get());
        const TFrame software = Software->Capture(out, in, filter.Get());
        if (t == 0 || t == 1) {
          // The ends are plain frames of one slide.
          const TFrame& shown = t == 0 ? first : second;
          if (!(t == 0 && c.Type == 17)) ExpectPlainAgreement(direct, shown, where.str() + " (Direct3D)");
          if (c.Type != 12) ExpectPlainAgreement(software, shown, where.str() + " (software)");
          continue;
        }
        if (c.Middle == TMiddle::Plain) ExpectPlainAgreement(direct, software, where.str());
        if (c.Middle != TMiddle::Cells) continue;
        const std::vector<TPoint> apart = CellsApart(direct, software, c.Type >= 14 ? rollReach : reach);
        EXPECT_TRUE(apart.empty()) << where.str() << ": " << apart.size() << " cells apart, the first at "
                                   << (apart.empty() ? 0 : apart[0].X) << ", " << (apart.empty() ? 0 : apart[0].Y);
      }
    }
}

}  // namespace
