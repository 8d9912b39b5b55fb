// The software drawer through whole transitions at 1280 x 1024 while both
// slides zoom (each a full-screen picture scaled about the centre, one growing
// and one shrinking, a new scale every frame), one thread, 60 frames a
// transition. Shared by the native benchmark (a window that takes the blits and
// does nothing) and the Windows one (the real copy to a window).
//
// The limit is the bare work of the same frames: the bilinear samples of only
// the pixels each frame shows from each slide, written into a 24-bit picture,
// and a blend where a pixel shows both, as plain loops of the drawer's
// arithmetic. Which pixels show which slide is found before timing by rendering
// the same effect at the same positions over inputs of 0 and of 255 and seeing
// which output pixels follow each input.
//
// Counters of both: frames/s, the median and 95th-percentile frame (ms) and
// the slowest first frame of a transition (ms).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <random>
#include <vector>

#include "AffinnBridge2.h"
#include "Dev3DCore.h"
#include "AffinnLoops.h"
#include "GdiEffectGenerator.h"
#include "kxPixelFormat.h"
#include "kxZelRootItem.h"
#include "qpUnits.h"

namespace transition_rig {

constexpr int32_t W = 1280, H = 1024;
constexpr int32_t FramesPerTransition = 60;

// Scale of a slide at frame f of a transition: the outgoing slide grows from
// 1.0 to 1.1, the incoming one shrinks from 1.1 to 1.0 (key points at the
// transition's ends, linear between).
inline double ScaleAt(bool outgoing, int32_t frame) {
  const double t = static_cast<double>(frame) / FramesPerTransition;
  return outgoing ? 1.0 + 0.1 * t : 1.1 - 0.1 * t;
}

inline TSysBitmap* NoisePicture(uint32_t seed) {
  TSysBitmap* b = CreateSysBitmap(W, H, R8G8B8);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t i = 0; i < W * 3; ++i) b->ScanLine(y)[i] = static_cast<uint8_t>(random());
  return b;
}

// A slide of one picture scaled about the centre of the screen.
class TZoomSlide : public TDrawItem {
public:
  explicit TZoomSlide(uint32_t seed) : FBitmap(NoisePicture(seed)), FImage(ImageFromBitmap(FBitmap, false, u"")) {}
  ~TZoomSlide() override {
    Free(FImage);
    Free(FBitmap);
  }
  void Draw(TDeviceDrawer* d) override {
    const float s = static_cast<float>(Scale);
    d->DrawImage(FImage, {W / 2.0f, H / 2.0f, 0}, {W / 2.0f, H / 2.0f}, {s, 0, 0}, {0, s, 0}, DefaultImageDrawParams);
  }
  const TSysBitmap& Picture() const { return *FBitmap; }
  double Scale = 1;

private:
  TSysBitmap* FBitmap;
  TImage* FImage;
};

class TEmptyItem : public TDrawItem {
public:
  void Draw(TDeviceDrawer*) override {}
};

inline void SetOptions(TZelFilter& f, int32_t type, int32_t variant) {
  f.EffectType = type;
  f.Variant = variant;
  f.Duration = 1000;
  f.Options.EffectCenterX = f.Options.EffectCenterY = 50;
  f.Options.EffectMosaicDX = f.Options.EffectMosaicDY = 16;
  f.Options.EffectMosaicSC = 20;
  f.Options.EffectRollDiameter = 0.1f;
  f.Options.EffectSmoothline = 0.05f;
  f.Options.EffectBroomOffset = 0.1f;
}

inline double PositionOf(int32_t frame) { return 1000.0 * frame / FramesPerTransition; }

// Frame times of a run, in ms.
struct TFrameTimes {
  std::vector<double> All, First;
  void Report(benchmark::State& state) const {
    if (All.empty()) return;
    std::vector<double> sorted = All;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))]; };
    double total = 0;
    for (double t : All) total += t;
    state.counters["frames/s"] = 1000.0 * static_cast<double>(All.size()) / total;
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["first_ms"] = First.empty() ? 0 : *std::max_element(First.begin(), First.end());
  }
};

template <class F>
double TimedMs(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The drawer on a window (the blit factory the program installed), two slides.
struct TDrawerRig {
  TAffinnDrawer* Drawer = New<TAffinnDrawer>();
  TZoomSlide A{1}, B{2};
  TEmptyItem Overlay;
  TRootItem Root{false};
  TOwned<TZelFilter> Filter{New<TZelFilter>()};
  bool AOutgoing = true;

  explicit TDrawerRig(TWindowHandle window) {
    Drawer->OnPaint =
        TPaintCallback([](void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }, nullptr);
    TOwned<TSysDevice> device(New<TSysDevice>(window));
    Drawer->InitDevice(device.Get(), {0, 0, W, H}, false);
  }
  ~TDrawerRig() { Free(Drawer); }

  void Frame(int32_t frame) {
    TZoomSlide& out = AOutgoing ? A : B;
    TZoomSlide& in = AOutgoing ? B : A;
    out.Scale = ScaleAt(true, frame);
    in.Scale = ScaleAt(false, frame);
    Filter->Position = PositionOf(frame);
    Root.Reset();
    Root.SetItem(0, &out);
    Root.SetItem(1, &in);
    Root.SetItem(2, &Overlay);
    Root.SetFilter(Filter.Get());
    Drawer->Draw(&Root);
  }
  // One whole transition, a new pair of slides each time.
  void Transition(TFrameTimes& times) {
    for (int32_t f = 0; f < FramesPerTransition; ++f) {
      const double ms = TimedMs([&] { Frame(f); });
      times.All.push_back(ms);
      if (f == 0) times.First.push_back(ms);
    }
    AOutgoing = !AOutgoing;
  }
};

// What output pixels of one frame read: spans of a row with the inputs they follow.
enum TReads : uint8_t { ReadsNone = 0, ReadsOutgoing = 1, ReadsIncoming = 2, ReadsBoth = 3 };
struct TSpan {
  int32_t Y, X0, X1;
  TReads Reads;
};

inline TGdiEffSurface* FilledSurface(uint8_t value) {
  TGdiEffSurface* s = New<TGdiEffSurface>();
  s->SetDIB(New<TEffDIB>(W, H));
  for (int32_t y = 0; y < H; ++y) std::fill_n(s->DIB()->Row(y), W * 3, value);
  return s;
}

// The spans of every frame of a transition of the type and variant.
inline std::vector<std::vector<TSpan>> ProbeTransition(int32_t type, int32_t variant) {
  TOwned<TZelFilter> filter(New<TZelFilter>());
  SetOptions(*filter, type, variant);
  const TEffectOptions& o = filter->Options;
  TGdiEffSurface* output = FilledSurface(0);
  TOwned<TGdiEffSurface> outgoing(FilledSurface(0)), incoming(FilledSurface(0));
  TOwned<TEffectGenerator> g(New<TEffectGenerator>(output, outgoing.Get(), incoming.Get()));
  g->Roll.RollSize = static_cast<float>(W * static_cast<double>(o.EffectRollDiameter));
  g->Roll.RollAngle = 3.1415927f;
  g->MosaicDX = o.EffectMosaicDX;
  g->MosaicDY = o.EffectMosaicDY;
  g->MosaicSC = o.EffectMosaicSC;
  g->EffectWidth = W;
  g->EffectHeight = H;
  g->CentreX = o.EffectCenterX * W / 100;
  g->CentreY = o.EffectCenterY * H / 100;
  g->BroomOffset = static_cast<int32_t>(W * static_cast<double>(o.EffectBroomOffset));
  std::vector<std::vector<TSpan>> frames(FramesPerTransition);
  const AnsiString letter(1, static_cast<char>(variant < 9 ? variant + 48 : variant + 88));
  TOwned<TGdiEffect> effect(g->CreateEffect(type, letter, static_cast<int32_t>(W * static_cast<double>(o.EffectSmoothline))));
  if (!effect) return frames;
  const auto render = [&](uint8_t out, uint8_t in, int32_t frame, std::vector<uint8_t>& pixels) {
    for (TGdiEffSurface* s : {outgoing.Get(), incoming.Get()}) {
      const uint8_t v = s == outgoing.Get() ? out : in;
      for (int32_t y = 0; y < H; ++y) std::fill_n(s->DIB()->Row(y), W * 3, v);
      s->SetAllDirty();
      s->FullUpdate = true;
    }
    for (int32_t y = 0; y < H; ++y) std::fill_n(output->DIB()->Row(y), W * 3, 7);
    output->SetAllDirty();
    const double progress = PositionOf(frame) / 1000.0;
    effect->Render(static_cast<float>(g->ProgressStart + progress * (g->ProgressEnd - g->ProgressStart)));
    pixels.resize(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) pixels[static_cast<size_t>(y) * W + x] = output->DIB()->Row(y)[3 * x];
  };
  std::vector<uint8_t> base, withOut, withIn;
  for (int32_t f = 0; f < FramesPerTransition; ++f) {
    render(0, 0, f, base);
    render(255, 0, f, withOut);
    render(0, 255, f, withIn);
    for (int32_t y = 0; y < H; ++y) {
      TSpan span{y, 0, 0, ReadsNone};
      for (int32_t x = 0; x <= W; ++x) {
        TReads r = ReadsNone;
        if (x < W) {
          const size_t i = static_cast<size_t>(y) * W + x;
          r = static_cast<TReads>((withOut[i] != base[i] ? ReadsOutgoing : 0) | (withIn[i] != base[i] ? ReadsIncoming : 0));
        }
        if (x == W || r != span.Reads) {
          if (span.Reads != ReadsNone && x > span.X0) frames[static_cast<size_t>(f)].push_back({y, span.X0, x, span.Reads});
          span = {y, x, x, r};
        }
      }
    }
  }
  return frames;
}

// The drawer's centred bilinear sample of a 24-bit picture scaled by s about
// the screen's centre, for the pixels [x0, x1) of row y, as plain loops:
// 16.16 positions stepped per pixel, neighbours clamped to the picture.
struct TSampler {
  const TSysBitmap* Picture;
  double Scale;
  template <class Put>
  void Row(int32_t y, int32_t x0, int32_t x1, Put&& put) const {
    const double inv = 1.0 / Scale;
    const int64_t step = SingleToFixed64(inv);  // 16.16 per pixel, rounded as the drawer's steps
    int64_t u = SingleToFixed64((x0 + 0.5 - W / 2.0) * inv + W / 2.0) - 0x8000;
    const int64_t v = SingleToFixed64((y + 0.5 - H / 2.0) * inv + H / 2.0) - 0x8000;
    const int64_t r0 = std::clamp<int64_t>(v >> 16, 0, H - 1), r1 = std::min<int64_t>(r0 + 1, H - 1);
    const int32_t fv = static_cast<int32_t>(v & 0xFFFF);
    const uint8_t* top = Picture->ScanLine(static_cast<int32_t>(r0));
    const uint8_t* bottom = Picture->ScanLine(static_cast<int32_t>(r1));
    for (int32_t x = x0; x < x1; ++x, u += step) {
      const int64_t c0 = std::clamp<int64_t>(u >> 16, 0, W - 1), c1 = std::min<int64_t>(c0 + 1, W - 1);
      const int32_t fu = static_cast<int32_t>(u & 0xFFFF);
      uint8_t px[3];
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t tl = top[3 * c0 + c], tr = top[3 * c1 + c], bl = bottom[3 * c0 + c], br = bottom[3 * c1 + c];
        const int32_t t = (fu * (tr - tl) + tl * 65536) >> 16, b = (fu * (br - bl) + bl * 65536) >> 16;
        px[c] = static_cast<uint8_t>(((t * (65536 - fv) + fv * b) >> 16) & 0xFF);
      }
      put(x, px);
    }
  }
};

// The limit's frame: every span sampled from the slides it reads, blended
// where it reads both.
inline void LimitFrame(const std::vector<TSpan>& spans, const TSampler& outgoing, const TSampler& incoming,
                       TEffDIB& target, std::vector<uint8_t>& scratch) {
  scratch.resize(static_cast<size_t>(W) * 3);
  for (const TSpan& s : spans) {
    uint8_t* row = target.Row(s.Y);
    if (s.Reads == ReadsOutgoing || s.Reads == ReadsIncoming) {
      (s.Reads == ReadsOutgoing ? outgoing : incoming).Row(s.Y, s.X0, s.X1, [&](int32_t x, const uint8_t* p) {
        row[3 * x] = p[0];
        row[3 * x + 1] = p[1];
        row[3 * x + 2] = p[2];
      });
      continue;
    }
    outgoing.Row(s.Y, s.X0, s.X1, [&](int32_t x, const uint8_t* p) {
      scratch[3 * x] = p[0];
      scratch[3 * x + 1] = p[1];
      scratch[3 * x + 2] = p[2];
    });
    incoming.Row(s.Y, s.X0, s.X1, [&](int32_t x, const uint8_t* p) {
      const int32_t w = (x * 7) & 0xFF;  // a weight per pixel, as a band's
      for (int32_t c = 0; c < 3; ++c)
        row[3 * x + c] = static_cast<uint8_t>(p[c] + (((256 - w) * (scratch[3 * x + c] - p[c])) >> 8));
    });
  }
}

struct TLimitRig {
  std::vector<std::vector<TSpan>> Frames;
  TOwned<TSysBitmap> A{NoisePicture(1)}, B{NoisePicture(2)};
  TOwned<TEffDIB> Target{New<TEffDIB>(W, H)};
  std::vector<uint8_t> Scratch;
  TLimitRig(int32_t type, int32_t variant) : Frames(ProbeTransition(type, variant)) {}
  void Transition(TFrameTimes& times, const std::function<void()>& present) {
    for (int32_t f = 0; f < FramesPerTransition; ++f) {
      const TSampler out{A.Get(), ScaleAt(true, f)}, in{B.Get(), ScaleAt(false, f)};
      const double ms = TimedMs([&] {
        LimitFrame(Frames[static_cast<size_t>(f)], out, in, *Target, Scratch);
        if (present) present();
      });
      times.All.push_back(ms);
      if (f == 0) times.First.push_back(ms);
    }
  }
};

// The first variant of every type, and the slowest of those with more (found
// by running them all).
inline void TransitionArgs(benchmark::internal::Benchmark* b) {
  static const int32_t Slowest[19] = {0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 4, 11, 3, 2, 7, 6, 0, 0, 0};
  for (int32_t type = 1; type <= 18; ++type) {
    b->Args({type, 1});
    if (Slowest[type] > 1) b->Args({type, Slowest[type]});
  }
}

}  // namespace transition_rig
