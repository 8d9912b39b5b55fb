// Layout plus outlines of a 1,000-character paragraph of Latin, Greek and
// Arabic through the GDI vectorizer (run under Wine or Windows). The limit is
// the GDI work that cannot be avoided for the same result: one placement of
// each run in its font and one outline of each glyph, with the runs and fonts
// found beforehand; the difference is the time of our own code and of the
// further GDI calls it makes (coverage checks, font selection, ABC widths).
#include <benchmark/benchmark.h>

#include <vector>

#include "winTextVectorizer.h"  // first: it keeps the interface's GetGlyphOutline from the A/W macro
#include "qpUnits.h"
#include "winFontUtils.h"
#include "winTextElement.h"

namespace {

WideString Paragraph() {
  const WideString words[] = {u"The quick brown fox ", u"\u03B1\u03BB\u03C6\u03AC\u03B2\u03B7\u03C4\u03BF ",
                              u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629 ", u"jumps over the lazy dog. "};
  WideString text;
  for (size_t i = 0; text.size() < 1000; ++i) text += words[i % 4];
  return text.substr(0, 1000);
}

TFontParams RequestedFont() {
  TFontParams font;
  font.Face = u"Liberation Sans";
  font.Size = 24;
  return font;
}

void BM_TextLayoutAndOutlines(benchmark::State& state) {
  const WideString text = Paragraph();
  TOwned<TVectorizer> vectorizer(CreateVectorizer());
  int64_t points = 0;
  for (auto _ : state) {
    TOwned<TTextElementEx> element(vectorizer->CreateTextElement(RequestedFont(), text, 1, 1000));
    for (int32_t g = 0; g < element->GetGlyphCount(); ++g) {
      TGlyphInfo info;
      element->GetGlyph(g, info);
      TPath path;
      vectorizer->GetGlyphOutline(info.ID, path);
      points += path.Count;
    }
  }
  benchmark::DoNotOptimize(points);
}
BENCHMARK(BM_TextLayoutAndOutlines)->Unit(benchmark::kMillisecond);

void BM_TextLayoutOnly(benchmark::State& state) {
  const WideString text = Paragraph();
  TOwned<TVectorizer> vectorizer(CreateVectorizer());
  for (auto _ : state) {
    TOwned<TTextElementEx> element(vectorizer->CreateTextElement(RequestedFont(), text, 1, 1000));
    benchmark::DoNotOptimize(element->GetGlyphCount());
  }
}
BENCHMARK(BM_TextLayoutOnly)->Unit(benchmark::kMillisecond);

void BM_TextLayoutAndOutlines_Limit(benchmark::State& state) {
  const WideString text = Paragraph();
  TOwned<TWinTextElement> element = MakeOwned<TWinTextElement>(RequestedFont(), 0);
  element->Insert(1, text, 1, 1000);
  const std::vector<TTextRun> runs = element->Runs();
  HDC dc = GetDC(nullptr);
  int32_t dpiX = 0, dpiY = 0;
  GetScreenDPI(dpiX, dpiY);
  MAT2 matrix{};
  matrix.eM11.value = 1;
  matrix.eM22.value = -1;
  std::vector<uint8_t> buffer;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const TTextRun& run : runs) {
      TSelectedFont font(dc, CreateFontFromParams(run.Font.Face, dpiY, run.Font.Style, run.Font.Size));
      const size_t n = static_cast<size_t>(run.Length);
      std::vector<UINT> order(n + 1);
      std::vector<int> dx(n + 1);
      std::vector<WCHAR> glyphs(2 * n + 1);
      GCP_RESULTSW r{};
      r.lStructSize = sizeof r;
      r.lpOrder = order.data();
      r.lpDx = dx.data();
      r.lpGlyphs = glyphs.data();
      r.nGlyphs = static_cast<UINT>(n);
      GetCharacterPlacementW(dc, reinterpret_cast<LPCWSTR>(text.data() + run.Start), static_cast<int>(n), 0, &r,
                             0x1B2);
      for (UINT g = 0; g < r.nGlyphs; ++g) {
        GLYPHMETRICS gm;
        const UINT format = GGO_BEZIER | GGO_GLYPH_INDEX | GGO_UNHINTED;
        const DWORD size = GetGlyphOutlineW(dc, glyphs[g], format, &gm, 0, nullptr, &matrix);
        if (size == GDI_ERROR || size == 0) continue;
        buffer.resize(size);
        bytes += GetGlyphOutlineW(dc, glyphs[g], format, &gm, size, buffer.data(), &matrix);
      }
    }
  }
  ReleaseDC(nullptr, dc);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_TextLayoutAndOutlines_Limit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitializeUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeUnits();
  return 0;
}
