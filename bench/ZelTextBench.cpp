// A text object of three lines (12, 21 and 8 glyphs) on a 640 x 480 slide,
// rendered again through the slide host each iteration (BM_TextObjectRender):
// its macros expanded, its lines vectorised by the tests' fake vectorizer, its
// scale found from the slide's extents, and its picture made by the host's
// "Text: " synthesis through the image cache. The limit
// (BM_TextObjectRender_Limit) is ProduceEx of a fake vector text of the same
// glyphs at the same scale: what is left is the object's own cost.
#include <benchmark/benchmark.h>

#include <vector>

#include "kxFakeText.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxTextProducer2.h"
#include "kxZelText.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

const char Settings[] =
    "[Slide1]\nobject t: text\n  Text=\"Slide <%SlideIndex%> text^&twenty glyphs in line^&the last\"\n"
    "  ShadowEnable=0\n  object k: keypoint\n    ScaleY=20\n  end\nend\n";

TOwned<TIniFile> LoadText() {
  TOwned<TIniFile> ini(New<TIniFile>());
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(Settings), sizeof(Settings) - 1),
                     static_cast<int32_t>(sizeof(Settings) - 1));
  stream->SetPosition(0);
  ini->LoadFromStream(stream.Get());
  return ini;
}

// The scale the object renders at, found once.
double ObjectScale() {
  static const double scale = [] {
    TFakeVectorizerScope vectorizer;
    TTestHost host;
    TOwned<TZelSlide> slide(host.NewSlide());
    TOwned<TIniFile> ini = LoadText();
    slide->ReadChildren(ini->FindSection(u"Slide1"));
    slide->SetTimeAndUpdate(true, 0);
    return static_cast<TZelText*>(slide->Child(0))->RenderScale;
  }();
  return scale;
}

void BM_TextObjectRender(benchmark::State& state) {
  StartUnits();
  TFakeVectorizerScope vectorizer;
  TTestHost host;
  TOwned<TZelSlide> slide(host.NewSlide());
  TOwned<TIniFile> ini = LoadText();
  slide->ReadChildren(ini->FindSection(u"Slide1"));
  slide->SetTimeAndUpdate(true, 0);
  auto* text = static_cast<TZelText*>(slide->Child(0));
  for (auto _ : state) {
    text->NeedsRender = true;
    text->LoadPicture();
    benchmark::DoNotOptimize(text->Picture());
  }
  if (!text->Picture() || text->RenderScale != ObjectScale()) state.SkipWithError("the text did not render");
}
BENCHMARK(BM_TextObjectRender)->Unit(benchmark::kMicrosecond);

void BM_TextObjectRender_Limit(benchmark::State& state) {
  StartUnits();
  const double scale = ObjectScale();
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{12, 21, 8}), true);
  producer->Alignment = 1;
  for (auto _ : state) {
    TOwned<TImage> image(producer->ProduceEx(0xFFFFFFFF, 0x00FFFFFF, scale, false, false, {0.25f, 0.5f}, u"Text: "));
    benchmark::DoNotOptimize(image.Get());
  }
}
BENCHMARK(BM_TextObjectRender_Limit)->Unit(benchmark::kMicrosecond);

}  // namespace
