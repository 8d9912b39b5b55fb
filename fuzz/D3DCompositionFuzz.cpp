// The Direct3D transitions and the masked composition from hostile show data:
// a raw option record (any bits: NaN, infinities, huge counts), effect types
// 0..20 and variants 0..17 over random show, view and screen rectangles and
// positions, through the factory into a grid split as the effecter splits the
// screen; then the drawer on the fake device draws the transition and a
// composed slide whose viewports bring masks and background pictures of 0 to
// 3 pixels. Besides no crash, overrun or hang:
// - the triangles of a frame stay bounded;
// - alpha and colour points lie on the grid, texture points of the slide
//   and push inside their cell's clipped area (a 2-pixel edge shift allowed),
//   3-D destinations within the geometry bounds;
// - the drawer leaves every render target it selected and draws a bounded
//   number of vertices.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Dev3DEffects.h"
#include "DrawManager3D.h"
#include "kxFake3DEngine.h"
#include "kxNinePatchUtils.h"
#include "kxRecordingTiles.h"
#include "kxTinyPictures.h"
#include "qpUnits.h"

namespace {

void Check(bool condition, const char* what, const TPoint3F& p = {}) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s at (%g, %g, %g)\n", what, p.X, p.Y, p.Z);
  __builtin_trap();
}

class TInput {
public:
  TInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  int32_t Int(int32_t lo, int32_t hi) {
    const uint32_t v = static_cast<uint32_t>(Byte()) | static_cast<uint32_t>(Byte()) << 8;
    return lo + static_cast<int32_t>(v % static_cast<uint32_t>(hi - lo + 1));
  }
  float Single() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(Byte()) << (8 * i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  TEffectOptions Options() {
    TEffectOptions o;
    uint8_t raw[sizeof o];
    for (uint8_t& b : raw) b = Byte();
    std::memcpy(&o, raw, sizeof o);
    return o;
  }
  TRect Rect(int32_t maxWidth, int32_t maxHeight) {
    const int32_t l = Int(-100, 300), t = Int(-100, 300);
    return TRect{l, t, l + Int(0, maxWidth), t + Int(0, maxHeight)};
  }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

std::vector<float> Edges(int32_t length, int32_t maxTexture) {
  std::vector<float> edges{0};
  for (int32_t piece : RenderTargetSplit(length, maxTexture)) edges.push_back(edges.back() + static_cast<float>(piece));
  return edges;
}

bool Finite(const TPoint3F& p) { return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z); }

bool Inside(const TPoint3F& p, const TRect& r) {
  constexpr float Shift = 2.01f;
  return p.X >= static_cast<float>(r.Left) - Shift && p.X <= static_cast<float>(r.Right) + Shift &&
         p.Y >= static_cast<float>(r.Top) - Shift && p.Y <= static_cast<float>(r.Bottom) + Shift;
}

void CheckFrame(TRecordingController& c, bool moving) {
  size_t count = 0;
  for (const TRecordedBatch& b : c.Batches) {
    count += b.Triangles.size();
    const TRect cell = c.CellRect(b.Column, b.Row);
    const TRect clipped = IntersectRects(cell, c.Clip);
    for (const TRecordedTriangle& t : b.Triangles)
      for (size_t i = 0; i < 3; ++i) {
        Check(Finite(t.Source[i]) && Finite(t.Destination[i]), "finite points", t.Destination[i]);
        switch (t.Kind) {
          case TTileCall::Alpha:
          case TTileCall::Color: Check(Inside(t.Destination[i], cell), "on the cell", t.Destination[i]); break;
          case TTileCall::Shaded: Check(Inside(t.Source[i], cell), "texture point in the cell", t.Source[i]); break;
          default:
            Check(std::fabs(t.Destination[i].X) <= MaxGeometryExtent && std::fabs(t.Destination[i].Y) <= MaxGeometryExtent,
                  "bounded destination", t.Destination[i]);
        }
        if (moving && !RectIsEmpty(clipped))
          Check(Inside(t.Source[i], clipped), "slide inside the clip", t.Source[i]);
      }
  }
  Check(count <= 4000000, "bounded triangles");
}

void MeshFrames(TInput& in, TDrawFilter* filter, const TRect& screen) {
  const int32_t maxTexture = 256 << in.Int(0, 3);
  TOwned<TRecordingController> c(New<TRecordingController>(Edges(screen.Right, maxTexture), Edges(screen.Bottom, maxTexture)));
  c->Clip = in.Byte() & 1 ? in.Rect(2200, 1400) : screen;
  for (int32_t frame = 0; frame < 4; ++frame) {
    filter->SetPosition(in.Byte() & 1 ? in.Single() : static_cast<float>(in.Int(-100, 3000)));
    c->ClearRecord();
    filter->BuildMesh(c.Get());
    if (in.Byte() & 1) filter->BuildMesh(c.Get());
    CheckFrame(*c, dynamic_cast<TMoveFilter*>(filter) != nullptr);
  }
}

// Backgrounds of 0 to 3 pixels a side; masks of 1 to 3 (a store without pixels
// has no level to read, which is the picture unit's assertion, not a case here).
TImage* TinyPicture(TInput& in, int32_t least) {
  return NewTinyPicture(in.Int(least, 3), in.Int(least, 3), in.Byte());
}

// A slide that draws its viewports' masks, composed off screen.
struct TMaskedSlide : TDrawItem {
  std::vector<TImage*> Pictures;
  std::vector<TViewPortLayer> Layers;
  TImage* Background = nullptr;
  uint32_t Color = 0;
  bool Fill = false;
  void Draw(TDeviceDrawer* drawer) override {
    drawer->DrawViewPort(Content, Layers.data(), static_cast<int32_t>(Layers.size()), Background, Color, Fill);
  }
  TDrawItem* Content = nullptr;
};

struct TPlainItem : TDrawItem {
  void Draw(TDeviceDrawer* drawer) override { drawer->FillRect({0, 0}, {10, 10}, 0xFF00FF00u); }
};

int32_t Paint(void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }

struct TTransitionItem : TDrawItem {
  TDrawItem* First;
  TDrawItem* Second;
  TZelFilter* Filter;
  void Draw(TDeviceDrawer* drawer) override { drawer->DrawTransition(First, Second, Filter, false); }
};

void DrawerFrames(TInput& in, int32_t type, int32_t variant, const TEffectOptions& options) {
  TFake3DRecorderRef recorder = NewFake3DRecorder();
  TFakeEngineScope scope(recorder);
  recorder->WindowSize = {in.Int(1, 700), in.Int(1, 500)};
  recorder->Caps[0]["maxtexwidth"] = 256 << in.Int(0, 3);
  TOwned<TD3DApp> app(New<TD3DApp>());
  TOwned<TD3DDrawer> drawer(New<TD3DDrawer>(app.Get()));
  TOwned<TSysDevice> device(New<TSysDevice>(reinterpret_cast<TWindowHandle>(0x1234)));
  drawer->OnPaint = TPaintCallback(&Paint, nullptr);
  drawer->InitDevice(device.Get(), {0, 0, recorder->WindowSize.Width, recorder->WindowSize.Height}, false);
  if (in.Byte() & 1) drawer->SetViewport(in.Rect(700, 500), {in.Int(0, 700), in.Int(0, 500)});

  TPlainItem content;
  TMaskedSlide slide;
  slide.MaskedComposition = true;
  slide.Content = &content;
  for (int32_t i = in.Int(0, 3); i > 0; --i) {
    slide.Pictures.push_back(TinyPicture(in, 1));
    TViewPortLayer layer;
    layer.Mask = slide.Pictures.back();
    layer.Position = {in.Single(), in.Single(), in.Byte() & 1 ? 0.0f : in.Single()};
    layer.Anchor = {in.Single(), in.Single()};
    layer.XAxis = {in.Byte() & 1 ? 1.0f : in.Single(), 0, 0};
    layer.YAxis = {0, in.Byte() & 1 ? 1.0f : in.Single(), 0};
    layer.Params.MipLevel = in.Int(-2, 40);
    layer.Params.Opacity = in.Single();
    if (in.Byte() & 1) layer.Params.SourceRect = in.Rect(4, 4);
    slide.Layers.push_back(layer);
  }
  slide.Background = in.Byte() & 1 ? TinyPicture(in, 0) : nullptr;
  slide.Color = static_cast<uint32_t>(in.Int(0, 0xFFFF)) << 8;
  slide.Fill = in.Byte() & 1;

  TOwned<TZelFilter> filter(New<TZelFilter>());
  filter->EffectType = type;
  filter->Variant = variant;
  filter->Duration = in.Int(0, 2000);
  filter->Options = options;
  TTransitionItem root;
  root.First = &slide;
  root.Second = &content;
  root.Filter = filter.Get();
  for (int32_t frame = 0; frame < 3; ++frame) {
    filter->Position = in.Byte() & 1 ? in.Single() : static_cast<double>(in.Int(-10, 2100));
    recorder->Draws.clear();
    try {
      drawer->Draw(&root);
    } catch (const EDeviceError&) {
      // A device error of the fake (none is injected) would be the drawer's answer.
    }
    Check(drawer->Screen()->RenderTargetDepth() <= 1, "render targets left");
    size_t vertices = 0;
    for (const TFakeDraw& d : recorder->Draws) vertices += d.Vertices.size();
    Check(vertices <= 20000000, "bounded vertices");
  }
  if (slide.Background) Free(slide.Background);
  for (TImage* p : slide.Pictures) Free(p);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput in(data, size);
  const TEffectOptions options = in.Options();
  const int32_t type = in.Int(0, 20), variant = in.Int(0, 17);
  const TRect screen{0, 0, in.Int(1, 2100), in.Int(1, 1300)};
  const TRect show = in.Rect(2100, 1300);
  const double duration = in.Byte() & 1 ? static_cast<double>(in.Single()) : in.Int(0, 3000);
  TOwned<TDrawFilter> filter(SetupDrawFilter(show, type, variant, duration, options, nullptr));
  Check((type < 1) == !filter, "an effect for every type from 1");
  if (filter) {
    filter->SetViewRect(in.Byte() & 1 ? show : in.Rect(2100, 1300));
    MeshFrames(in, filter.Get(), screen);
  }
  DrawerFrames(in, type, variant, options);
  return 0;
}
