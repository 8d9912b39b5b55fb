// The Direct3D drawer's transitions at 1280 x 1024 on the machine's device
// (under Wine: llvmpipe), two full-screen pictures as the slides:
// - BM_WinTransitionFrame/type: one frame of the transition at a few
//   positions in turn; its limit is the plain frame of the same two slides
//   drawn one over the other, and a transition frame may take 2.5 x that.
// - BM_WinEdgeCopy: the edge copy of a slide or push frame alone (the
//   tiles' right columns and bottom rows); its limit is the whole slide
//   frame, of which it may take 10 %.
// Each iteration waits for the device to finish: the transition frames by
// reading the captured frame back, the edge benchmarks by an event query, so
// that neither side of that comparison carries a read-back.
// Every benchmark draws one frame before it starts timing: the first frame of
// a transition builds its effect, the effecter's tiles and the pictures'
// textures, and the device sets up its pipeline for each new kind of draw,
// which together take longer than many frames (over a second under Wine); a
// timed first frame measured the set-up, not the frame. The frames then run a
// fixed number of times, each position twice, so that a loaded machine, where
// one frame can take two seconds, still gives a median of several.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "Dev3DEffects.h"
#include "DrawManager3D.h"
#include "qpUnits.h"
#include "winApplication.h"
#include "winDXDev3D.h"
#include "winDeviceFinish.h"

namespace {

constexpr int32_t Width = 1280, Height = 1024;

void StartUnits() {
  static const bool started = (InitializeUnits(), CreateApplication()->Initialize(), true);
  (void)started;
}

HWND BenchWindow() {
  static HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, Width, Height, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
  return window;
}

TImage* NoisePicture(uint32_t seed) {
  std::mt19937 random(seed);
  TSysBitmap* bitmap = CreateSysBitmap(Width, Height, A8R8G8B8);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t p = 0xFF000000u | (random() & 0xFFFFFF);
      std::memcpy(bitmap->ScanLine(y) + 4 * x, &p, 4);
    }
  return ImageFromBitmap(bitmap, true, u"noise");
}

struct TPictureSlide : TDrawItem {
  explicit TPictureSlide(TImage* image) : Image(image) {}
  void Draw(TDeviceDrawer* drawer) override {
    drawer->DrawImage(Image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams);
  }
  TOwned<TImage> Image;
};

struct TFrameItem : TDrawItem {
  void (*Body)(TD3DDrawer* drawer, void* context) = nullptr;
  void* Context = nullptr;
  void Draw(TDeviceDrawer* drawer) override { Body(static_cast<TD3DDrawer*>(drawer), Context); }
};

int32_t Paint(void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }

struct TBench {
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TD3DDrawer> Drawer{New<TD3DDrawer>(App.Get())};
  TOwned<TSysDevice> Device{New<TSysDevice>(BenchWindow())};
  TPictureSlide A{NoisePicture(1)}, B{NoisePicture(2)};
  TOwned<TSysBitmap> Readback{CreateSysBitmap(Width, Height, A8R8G8B8)};
  TBench() {
    Drawer->OnPaint = TPaintCallback(&Paint, nullptr);
    Drawer->InitDevice(Device.Get(), {0, 0, Width, Height}, false);
    Drawer->Capturing = true;
  }
  // One frame, finished by reading it back.
  void Frame(TFrameItem& item) {
    Drawer->Draw(&item);
    Drawer->CopyToBitmap(Readback.Get());
  }
  // Waits until the device has carried out everything issued so far.
  void Finish() {
    auto* renderer = dynamic_cast<T3DRenderer9*>(Drawer->Screen()->GetRenderer());
    FinishDevice(renderer ? renderer->Device() : nullptr);
  }
};

TBench& Bench() {
  StartUnits();
  static TBench* bench = new TBench();  // lives as long as the program
  return *bench;
}

const double Positions[] = {100, 300, 500, 700, 900};
constexpr int32_t FrameIterations = 10;

void BM_WinTransitionFrame(benchmark::State& state) {
  TBench& b = Bench();
  TOwned<TZelFilter> filter(New<TZelFilter>());
  filter->EffectType = static_cast<int32_t>(state.range(0));
  filter->Variant = 1;
  filter->Duration = 1000;
  filter->Options.EffectCenterX = filter->Options.EffectCenterY = 50;
  filter->Options.EffectMosaicDX = filter->Options.EffectMosaicDY = 16;
  filter->Options.EffectSwapDepth = 4;
  filter->Options.EffectSwapWidth = 1;
  filter->Options.EffectSwapMaxAngle = 60;
  filter->Options.EffectFlipCurving = 0.5f;
  filter->Options.EffectRollDiameter = 0.1f;
  filter->Options.EffectSmoothline = 0.05f;
  struct TContext {
    TBench* Bench;
    TZelFilter* Filter;
  } context{&b, filter.Get()};
  TFrameItem item;
  item.Context = &context;
  item.Body = [](TD3DDrawer* d, void* c) {
    auto* ctx = static_cast<TContext*>(c);
    d->DrawTransition(&ctx->Bench->A, &ctx->Bench->B, ctx->Filter, false);
  };
  filter->Position = Positions[0];
  b.Frame(item);  // the effect, its tiles and the device's pipeline, untimed
  size_t i = 0;
  for (auto _ : state) {
    filter->Position = Positions[i++ % 5];
    b.Frame(item);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WinTransitionFrame)
    ->DenseRange(1, 17)
    ->Iterations(FrameIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same two slides drawn plainly, one over the other.
void BM_WinTransitionFrame_Limit(benchmark::State& state) {
  TBench& b = Bench();
  TFrameItem item;
  item.Context = &b;
  item.Body = [](TD3DDrawer* d, void* c) {
    auto* bench = static_cast<TBench*>(c);
    d->Draw(&bench->A);
    d->Draw(&bench->B);
  };
  b.Frame(item);  // the pictures' textures, untimed
  for (auto _ : state) b.Frame(item);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WinTransitionFrame_Limit)->Iterations(FrameIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

// The letterboxed show of the edge benchmarks: at the full screen every tile
// is drawn to its texture's edges and nothing is copied.
const TRect EdgeView{40, 12, 1240, 1012};

// The edge copies a slide frame makes: the right column and bottom row of the
// drawn area of every tile.
void BM_WinEdgeCopy(benchmark::State& state) {
  TBench& b = Bench();
  b.Drawer->SetViewRect(EdgeView);
  TFrameItem item;
  item.Body = [](TD3DDrawer*, void*) {};
  b.Frame(item);  // the effecter's tiles for the view
  TRenderTargetD3DEffecter* e = b.Drawer->Effecter();
  for (auto _ : state) {
    for (int32_t row = 0; row < e->RowCount(); ++row)
      for (int32_t column = 0; column < e->ColumnCount(); ++column) {
        TEffectTileRecord t;
        e->GetTile(column, row, t);
        const int32_t x = static_cast<int32_t>(t.OriginX), y = static_cast<int32_t>(t.OriginY);
        const TRect& c = e->ClipRect();
        const TRect drawn{std::max(c.Left, x) - x, std::max(c.Top, y) - y,
                          std::min(c.Right, x + t.TextureRect.Right) - x, std::min(c.Bottom, y + t.TextureRect.Bottom) - y};
        e->CopyTileEdges(t.Texture, drawn);
      }
    b.Finish();
  }
  b.Drawer->SetViewRect({});
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WinEdgeCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole slide frame with its edge copy.
void BM_WinEdgeCopy_Limit(benchmark::State& state) {
  TBench& b = Bench();
  TOwned<TZelFilter> filter(New<TZelFilter>());
  filter->EffectType = 13;
  filter->Variant = 1;
  filter->Duration = 1000;
  b.Drawer->SetViewRect(EdgeView);
  TFrameItem item;
  item.Context = filter.Get();
  item.Body = [](TD3DDrawer* d, void* c) { d->DrawTransition(&Bench().A, &Bench().B, static_cast<TZelFilter*>(c), false); };
  filter->Position = Positions[0];
  b.Drawer->Draw(&item);  // the effect and its tiles, untimed
  b.Finish();
  size_t i = 0;
  for (auto _ : state) {
    filter->Position = Positions[i++ % 5];
    b.Drawer->Draw(&item);
    b.Finish();
  }
  b.Drawer->SetViewRect({});
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WinEdgeCopy_Limit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
