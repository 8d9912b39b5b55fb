// The text producer over the installed fonts (run under Wine or Windows): a
// 20-line text of 60 characters per line in Liberation Sans at 24 points (32
// px at 96 dpi) vectorized and drawn into a picture, as a "Text: " picture is
// made without a stored vector text. The limit is the vectorizer's work that
// the same picture cannot do without: the layout of each line and one outline
// per glyph; the difference is the producer's drawing.
#include <benchmark/benchmark.h>

#include <vector>

#include "kxTextProducer2.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

std::vector<WideString> Paragraph() {
  const WideString words = u"The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs. ";
  std::vector<WideString> lines;
  for (size_t i = 0; i < 20; ++i) {
    WideString line;
    for (size_t k = i * 7; line.size() < 60; ++k) line += words[k % words.size()];
    lines.push_back(line);
  }
  return lines;
}

TFontParams Font() {
  TFontParams font = DefaultFontParams;
  font.Face = u"Liberation Sans";
  font.Size = 24;
  return font;
}

void BM_WinTextProducer(benchmark::State& state) {
  StartUnits();
  if (TOwned<TVectorizer> probe(CreateVectorizer()); !probe) return state.SkipWithError("no vectorizer");
  const std::vector<WideString> lines = Paragraph();
  TOwned<TTextProducer> producer(New<TTextProducer>());
  for (auto _ : state) {
    producer->SetText(CreateSimpleVectorText(Font(), lines), true);
    TOwned<TImage> image(producer->Produce(0xFFFFFFFF, 0xFF000080, 1));
    benchmark::DoNotOptimize(image.Get());
  }
}
BENCHMARK(BM_WinTextProducer)->Unit(benchmark::kMillisecond);

void BM_WinTextProducer_Limit(benchmark::State& state) {
  StartUnits();
  TOwned<TVectorizer> vectorizer(CreateVectorizer());
  if (!vectorizer) return state.SkipWithError("no vectorizer");
  const std::vector<WideString> lines = Paragraph();
  TPath path;
  for (auto _ : state) {
    for (const WideString& line : lines) {
      TOwned<TTextElementEx> element(vectorizer->CreateTextElement(Font(), line, 1, static_cast<int32_t>(line.size())));
      for (int32_t g = 0; g < element->GetGlyphCount(); ++g) {
        TGlyphInfo info;
        element->GetGlyph(g, info);
        vectorizer->GetGlyphOutline(info.ID, path);
      }
    }
    benchmark::DoNotOptimize(path.Count);
  }
}
BENCHMARK(BM_WinTextProducer_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
