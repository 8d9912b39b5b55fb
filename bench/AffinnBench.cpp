// The software compositor at 1920 x 1080:
// - a cross-fade frame (an opaque slide and a translucent one over it, both
//   repainted) against memcpy of the frame plus the row blend of the same
//   pixels (limit 1.2 x);
// - a picture turned by 30 degrees through the bilinear loops against the
//   block drawer drawing the same placement (limit 1.2 x);
// - 50 frames of the software drawer in which nothing changed against one
//   frame in which everything did (limit 1 x: an unchanged frame under 2 %).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

#include "AffinnBridge2.h"
#include "AffinnObject.h"
#include "Dev3DCore.h"
#include "SysBilinearDrawer.h"
#include "SysBilinearUtils.h"
#include "kxPixelFormat.h"
#include "kxZelRootItem.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

constexpr int32_t W = 1920, H = 1080;

TSysBitmap* RandomPicture(int32_t w, int32_t h, TCommonPixelFormat* format, uint32_t seed) {
  TSysBitmap* b = CreateSysBitmap(w, h, format);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < w * b->BytesPerPixel(); ++i) b->ScanLine(y)[i] = static_cast<uint8_t>(random());
  return b;
}

TAffinnType* NewTarget() {
  TGdiEffSurface* surface = New<TGdiEffSurface>();
  surface->SetDIB(New<TEffDIB>(W, H));
  return New<TAffinnType>(surface);
}

void BM_CrossFadeFrame(benchmark::State& state) {
  StartUnits();
  TOwned<TAffinnType> target(NewTarget());
  TOwned<TAffinn> a(New<TAffinn>()), b(New<TAffinn>());
  a->SetSource(RandomPicture(W, H, R8G8B8, 1));
  b->SetSource(RandomPicture(W, H, R8G8B8, 2));
  for (TAffinn* e : {a.Get(), b.Get()}) e->SetModes(1, 0);  // the drawer's default filtering
  a->SetOpacity(100);
  int32_t frame = 0;
  for (auto _ : state) {
    b->SetOpacity(++frame % 2 ? 40.0f : 60.0f);
    target->AddItem(a.Get(), {0, 0}, {1, 0}, {0, 1});
    target->AddItem(b.Get(), {0, 0}, {1, 0}, {0, 1});
    target->Compose();
    target->EndFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrossFadeFrame)->Unit(benchmark::kMillisecond);

void BM_CrossFadeFrame_Limit(benchmark::State& state) {
  StartUnits();
  TOwned<TSysBitmap> a(RandomPicture(W, H, R8G8B8, 1)), b(RandomPicture(W, H, R8G8B8, 2));
  TOwned<TEffDIB> out(New<TEffDIB>(W, H));
  int32_t frame = 0;
  for (auto _ : state) {
    const int32_t g = ++frame % 2 ? 102 : 153;
    for (int32_t y = 0; y < H; ++y) {
      std::memcpy(out->Row(y), a->ScanLine(y), W * 3);
      BlendRows(out->Row(y), b->ScanLine(y), out->Row(y), g, W * 3);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CrossFadeFrame_Limit)->Unit(benchmark::kMillisecond);

// 1024 x 768 turned by 30 degrees about the frame's centre.
struct TTurn {
  TPointF Origin, X, Y;
  TTurn() {
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    X = {c, s};
    Y = {-s, c};
    Origin = {960 - (512 * c - 384 * s), 540 - (512 * s + 384 * c)};
  }
};

void BM_RotatedBilinear(benchmark::State& state) {
  StartUnits();
  TOwned<TAffinnType> target(NewTarget());
  TOwned<TAffinn> e(New<TAffinn>());
  e->SetSource(RandomPicture(1024, 768, R8G8B8, 3));
  e->SetModes(1, 0);
  e->SetOpacity(100);
  const TTurn turn;
  for (auto _ : state) {
    target->Surface()->SetAllDirty();
    target->AddItem(e.Get(), turn.Origin, turn.X, turn.Y);
    target->Compose();
    target->EndFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RotatedBilinear)->Unit(benchmark::kMillisecond);

void BM_RotatedBilinear_Limit(benchmark::State& state) {
  StartUnits();
  TOwned<TSysBitmap> src(RandomPicture(1024, 768, R8G8B8, 3));
  TOwned<TSysBitmap> dst(CreateSysBitmap(W, H, R8G8B8));
  TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
  drawer->SetSource(src.Get(), false);
  const TTurn turn;
  drawer->Setup({0, 0, W, H}, turn.Origin, turn.X, turn.Y);
  for (auto _ : state) {
    drawer->Draw(dst.Get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RotatedBilinear_Limit)->Unit(benchmark::kMillisecond);

// A window that takes every blit and does nothing with it.
class TNullWindow : public TBlitTarget {
public:
  bool Blit(const TEffDIB&, const TRect&, int32_t, int32_t) override { return true; }
  bool Fill(const TRect&, TColorTriple) override { return true; }
  static std::unique_ptr<TBlitTarget> Open(TWindowHandle) { return std::make_unique<TNullWindow>(); }
};

// A slide of a full-screen picture, a turned picture, a text-like tinted
// picture and a gradient, with an empty overlay.
class TSlide : public TDrawItem {
public:
  TSlide()
      : FBack(ImageFromBitmap(RandomPicture(W, H, R8G8B8, 4), true, u"")),
        FPhoto(ImageFromBitmap(RandomPicture(640, 480, R8G8B8, 5), true, u"")),
        FText(ImageFromBitmap(RandomPicture(400, 60, A8R8G8B8, 6), true, u"")) {
    FFill.Pattern = 0;
    FFill.Color1 = 0x80FF0000u;
    FFill.Color2 = 0x800000FFu;
    FFill.Width = 300;
    FFill.Height = 200;
  }
  ~TSlide() override {
    Free(FBack);
    Free(FPhoto);
    Free(FText);
  }
  void Draw(TDeviceDrawer* d) override {
    TImageDrawParams p;
    d->DrawImage(FBack, {Shift, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, p);
    p.SmoothEdges = true;
    d->DrawImage(FPhoto, {900, 300, 0}, {320, 240}, {0.9f, 0.3f, 0}, {-0.3f, 0.9f, 0}, p);
    p.SmoothEdges = false;
    p.TintOn = true;
    d->DrawImage(FText, {100, 900, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, p);
    d->DrawGradient({1400, 100, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, FFill);
  }
  float Shift = 0;

private:
  TImage* FBack;
  TImage* FPhoto;
  TImage* FText;
  TShapeFillParams FFill;
};

class TEmpty : public TDrawItem {
public:
  void Draw(TDeviceDrawer*) override {}
};

struct TDrawerRig {
  TAffinnDrawer* Drawer = New<TAffinnDrawer>();
  TSlide Slide;
  TEmpty Overlay;
  TRootItem Root{false};

  TDrawerRig() {
    WindowBlitFactory = &TNullWindow::Open;
    Drawer->OnPaint = TPaintCallback(
        [](void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }, nullptr);
    TOwned<TSysDevice> device(New<TSysDevice>(reinterpret_cast<TWindowHandle>(1)));
    Drawer->InitDevice(device.Get(), {0, 0, W, H}, false);
  }
  ~TDrawerRig() {
    Free(Drawer);
    WindowBlitFactory = nullptr;
  }
  void Frame() {
    Root.Reset();
    Root.SetItem(0, &Slide);
    Root.SetItem(1, &Overlay);
    Drawer->Draw(&Root);
  }
};

void BM_UnchangedFrame(benchmark::State& state) {
  StartUnits();
  TDrawerRig rig;
  rig.Frame();
  for (auto _ : state) {
    for (int32_t i = 0; i < 50; ++i) rig.Frame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond);

// Every frame the background moves by a pixel: all of the slide repaints.
void BM_UnchangedFrame_Limit(benchmark::State& state) {
  StartUnits();
  TDrawerRig rig;
  int32_t frame = 0;
  for (auto _ : state) {
    rig.Slide.Shift = ++frame % 2 ? 1.0f : 0.0f;
    rig.Frame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UnchangedFrame_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
