// The text producer: a 20-line text of 60 glyphs per line at 32 px (line
// height) made into a picture with an opaque background, from the tests' fake
// vector texts: square glyphs (BM_TextProducer), and curved glyphs the size of
// a font's "o", "e" and "g" (BM_CurvedTextProducer), whose outlines are
// flattened. Each limit fills the same 1,200 glyphs at the same places into a
// picture of the same size through the raster helper alone (what is left
// without the layout, the metrics calls, the background pass and the image),
// so the ratio is the producer's own cost.
#include <benchmark/benchmark.h>

#include <vector>

#include "kxFakeText.h"
#include "kxRasterizerUtils.h"
#include "kxTextProducer2.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

constexpr int32_t Lines = 20, PerLine = 60;
constexpr double Scale = 1.6;  // the fake's line height of 20 px becomes 32 px

TFakeVectorText* Squares() { return New<TFakeVectorText>(std::vector<int32_t>(Lines, PerLine)); }
TFakeVectorText* Curves() { return New<TFakeCurvedVectorText>(std::vector<int32_t>(Lines, PerLine)); }

void ProduceText(benchmark::State& state, TFakeVectorText* text) {
  StartUnits();
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(text, true);
  for (auto _ : state) {
    TOwned<TImage> image(producer->Produce(0xFFFFFFFF, 0xFF000080, Scale));
    benchmark::DoNotOptimize(image.Get());
  }
  state.SetItemsProcessed(state.iterations() * Lines * PerLine);
}

struct TPlaced {
  float X = 0, Y = 0;
  void Transform(TRasterHelper*, const TPointF& s, TPointF& d) {
    d = {static_cast<float>(s.X * Scale + X), static_cast<float>(s.Y * Scale + Y)};
  }
};

void FillGlyphs(benchmark::State& state, TFakeVectorText* fake) {
  StartUnits();
  TOwned<TFakeVectorText> text(fake);
  TOwned<TRasterHelper> raster(New<TRasterHelper>());
  TPlaced placed;
  raster->OnTransform = TPointTransform::Of<&TPlaced::Transform>(&placed);
  const int32_t width = static_cast<int32_t>(PerLine * 10 * Scale) + 2;
  const int32_t height = static_cast<int32_t>(Lines * 20 * Scale) + 2;
  TPath path;
  for (auto _ : state) {
    raster->Color = 0xFFFFFFFF;
    raster->BeginPaintTransparent(width, height);
    raster->Color = 0xFFFFFFFF;
    for (int32_t i = 0; i < Lines; ++i)
      for (int32_t j = 0; j < PerLine; ++j) {
        text->GetGlyphPath(i, j, path);
        placed.X = static_cast<float>(1 + j * 10 * Scale);
        placed.Y = static_cast<float>(1 + i * 20 * Scale + 16 * Scale);
        raster->FillPath(path, false);
      }
    TOwned<TDirectBitmap> bitmap(raster->EndPaint());
    benchmark::DoNotOptimize(bitmap.Get());
  }
  state.SetItemsProcessed(state.iterations() * Lines * PerLine);
}

void BM_TextProducer(benchmark::State& state) { ProduceText(state, Squares()); }
BENCHMARK(BM_TextProducer)->Unit(benchmark::kMillisecond);

void BM_TextProducer_Limit(benchmark::State& state) { FillGlyphs(state, Squares()); }
BENCHMARK(BM_TextProducer_Limit)->Unit(benchmark::kMillisecond);

void BM_CurvedTextProducer(benchmark::State& state) { ProduceText(state, Curves()); }
BENCHMARK(BM_CurvedTextProducer)->Unit(benchmark::kMillisecond);

void BM_CurvedTextProducer_Limit(benchmark::State& state) { FillGlyphs(state, Curves()); }
BENCHMARK(BM_CurvedTextProducer_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
