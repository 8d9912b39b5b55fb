// The outline rasteriser: the glyphs of a 1,000-glyph paragraph at 48 px filled
// into one text picture ("glyphs/s"), and the coverage rows of one large shape
// ("rows/s"). Each has its limit: the paragraph's limit blends the same
// coverage rows, recorded beforehand, with the helper's own blender (what is
// left without the scan conversion); the large shape's limit hands the same
// number of full coverage rows to the same callback (what is left without the
// edges).
//
// The paragraph's paths are made here by a fixed generator of glyph-like
// outlines in the form the GDI vectorizer gives (moves, lines and quadratic
// curves, y downwards, origin on the baseline): rings with holes (o, e, a),
// stems with dots (i, l), arches (n, h, m) and curved strokes, at an em of 48 px.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kxRasterizerUtils.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

constexpr int32_t GlyphCount = 1000, PerLine = 40;
constexpr float Em = 48, XHeight = 26, Ascender = 35, Advance = 27, LineHeight = 56, Baseline = 42;

class TGlyphWriter {
public:
  explicit TGlyphWriter(TPath& path) : FPath(path) {}
  void Move(float x, float y) { Add(x, y, PathMove); }
  void Line(float x, float y) { Add(x, y, PathLine); }
  void Quad(float cx, float cy, float x, float y) {
    Add(cx, cy, PathQuadratic);
    Add(x, y, PathQuadratic);
  }
  // An ellipse of eight quadratic arcs, clockwise or not (holes run the other way).
  void Ellipse(float cx, float cy, float rx, float ry, bool clockwise) {
    const float k = 1.0f / std::cos(static_cast<float>(M_PI) / 8);
    Move(cx + rx, cy);
    for (int i = 1; i <= 8; ++i) {
      const float a = (clockwise ? 1 : -1) * static_cast<float>(M_PI) / 4 * static_cast<float>(i);
      const float m = a - (clockwise ? 1 : -1) * static_cast<float>(M_PI) / 8;
      Quad(cx + rx * k * std::cos(m), cy + ry * k * std::sin(m), cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
  }
  void Box(float l, float t, float r, float b) {
    Move(l, t);
    Line(r, t);
    Line(r, b);
    Line(l, b);
  }

private:
  void Add(float x, float y, int32_t command) {
    FPath.Points.push_back({x, y, command});
    FPath.Count = static_cast<int32_t>(FPath.Points.size());
  }
  TPath& FPath;
};

// One glyph-like outline of kind k, y up from the baseline (negative), jittered.
TPath MakeGlyph(int k, std::mt19937& random) {
  std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
  TPath path;
  TGlyphWriter w(path);
  const float stem = 4.5f + jitter(random) * 0.3f;
  switch (k % 4) {
    case 0: {  // a ring with its hole: o, e, a
      const float rx = 11 + jitter(random), ry = XHeight / 2 + jitter(random) * 0.5f;
      w.Ellipse(13, -ry, rx, ry, true);
      w.Ellipse(13, -ry, rx - stem, ry - stem * 0.9f, false);
      break;
    }
    case 1: {  // a stem, with a dot for half of them: i, l
      const float top = k % 8 == 1 ? -XHeight : -Ascender;
      w.Box(11, top, 11 + stem, 0);
      if (k % 8 == 1) w.Ellipse(11 + stem / 2, -XHeight - 7, stem * 0.6f, stem * 0.6f, true);
      break;
    }
    case 2: {  // an arch: n, h, m
      const float l = 3, r = 22 + jitter(random);
      w.Move(l, 0);
      w.Line(l, -XHeight);
      w.Line(l + stem, -XHeight);
      w.Line(l + stem, -XHeight + 4);
      w.Quad(l + stem + 4, -XHeight - 1, (l + r) / 2 + 2, -XHeight - 1);
      w.Quad(r, -XHeight - 1, r, -XHeight + 8);
      w.Line(r, 0);
      w.Line(r - stem, 0);
      w.Line(r - stem, -XHeight + 9);
      w.Quad(r - stem, -XHeight + 4, (l + r) / 2 + 1, -XHeight + 4);
      w.Quad(l + stem + 2, -XHeight + 4, l + stem, -XHeight + 10);
      w.Line(l + stem, 0);
      break;
    }
    default: {  // a curved stroke: s, c
      const float t = stem;
      w.Move(22, -XHeight + 2);
      w.Quad(18, -XHeight - 1, 12, -XHeight - 1);
      w.Quad(3, -XHeight - 1, 3, -XHeight / 2);
      w.Quad(3, 1, 13, 1);
      w.Quad(19, 1, 23, -2);
      w.Line(23, -2 - t);
      w.Quad(19, 1 - t, 13, 1 - t);
      w.Quad(3 + t, 1 - t, 3 + t, -XHeight / 2);
      w.Quad(3 + t, -XHeight - 1 + t, 12, -XHeight - 1 + t);
      w.Quad(18, -XHeight - 1 + t, 22, -XHeight + 2 + t);
      w.Line(22, -XHeight + 2);
      break;
    }
  }
  return path;
}

struct TParagraph {
  std::vector<TPath> Glyphs;
  std::vector<TPointF> Origins;
  int32_t Width = static_cast<int32_t>(PerLine * Advance) + 8;
  int32_t Height = static_cast<int32_t>((GlyphCount + PerLine - 1) / PerLine * LineHeight) + 8;

  TParagraph() {
    std::mt19937 random(48);
    for (int32_t i = 0; i < GlyphCount; ++i) {
      Glyphs.push_back(MakeGlyph(static_cast<int>(random() % 8), random));
      Origins.push_back({4 + (i % PerLine) * Advance, 4 + (i / PerLine) * LineHeight + Baseline});
    }
  }
};

const TParagraph& Paragraph() {
  static const TParagraph paragraph;
  return paragraph;
}

// Moves each glyph to its pen position, as the text producer does.
struct TPen {
  TPointF Origin;
  void Map(TRasterHelper*, const TPointF& s, TPointF& d) { d = {s.X + Origin.X, s.Y + Origin.Y}; }
};

void BM_FillParagraph48(benchmark::State& state) {
  StartUnits();
  const TParagraph& p = Paragraph();
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  TPen pen;
  helper->OnTransform = TPointTransform::Of<&TPen::Map>(&pen);
  for (auto _ : state) {
    helper->BeginPaintTransparent(p.Width, p.Height);
    helper->Color = 0xFF202020;
    for (int32_t i = 0; i < GlyphCount; ++i) {
      pen.Origin = p.Origins[static_cast<size_t>(i)];
      helper->FillPath(p.Glyphs[static_cast<size_t>(i)], false);
    }
    Free(helper->EndPaint());
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(GlyphCount) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillParagraph48)->Unit(benchmark::kMillisecond);

// The coverage rows of the whole paragraph, read back from the picture of a
// white fill (its alpha is the coverage).
struct TRecordedRow {
  int32_t Y, MinX, MaxX;
  std::vector<uint16_t> Coverage;
};

std::vector<TRecordedRow> RecordParagraphRows() {
  const TParagraph& p = Paragraph();
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  TPen pen;
  helper->OnTransform = TPointTransform::Of<&TPen::Map>(&pen);
  helper->BeginPaint(p.Width, p.Height, 0);
  for (int32_t i = 0; i < GlyphCount; ++i) {
    pen.Origin = p.Origins[static_cast<size_t>(i)];
    helper->FillPath(p.Glyphs[static_cast<size_t>(i)], false);
  }
  TOwned<TDirectBitmap> picture(helper->EndPaint());
  std::vector<TRecordedRow> rows;
  for (int32_t y = 0; y < p.Height; ++y) {
    const auto* pixels = reinterpret_cast<const TColorARGB*>(picture->Row(y));
    TRecordedRow row{y, p.Width, -1, std::vector<uint16_t>(static_cast<size_t>(p.Width))};
    for (int32_t x = 0; x < p.Width; ++x) {
      const uint32_t alpha = pixels[x] >> 24;
      if (alpha == 0) continue;
      row.Coverage[static_cast<size_t>(x)] = static_cast<uint16_t>(alpha == 255 ? 256 : alpha);
      row.MinX = std::min(row.MinX, x);
      row.MaxX = x;
    }
    if (row.MaxX >= 0) rows.push_back(std::move(row));
  }
  return rows;
}

void BM_FillParagraph48_Limit(benchmark::State& state) {
  StartUnits();
  const TParagraph& p = Paragraph();
  const std::vector<TRecordedRow> rows = RecordParagraphRows();
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  for (auto _ : state) {
    helper->BeginPaintTransparent(p.Width, p.Height);
    helper->Color = 0xFF202020;
    for (const TRecordedRow& row : rows) helper->BlendSpan(nullptr, row.Y, row.MinX, row.MaxX, row.Coverage);
    Free(helper->EndPaint());
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(GlyphCount) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillParagraph48_Limit)->Unit(benchmark::kMillisecond);

// One large shape: a ring of 1,440 edges filling most of a 2048 x 2048 area.
constexpr int32_t ShapeSize = 2048;

void AddCircle(TOutline* outline, float cx, float cy, float r, int32_t n, bool clockwise) {
  for (int32_t i = 0; i <= n; ++i) {
    const double a = (clockwise ? 2 : -2) * M_PI * i / n;
    const TPointF point{static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))};
    if (i == 0)
      outline->MoveTo(point);
    else
      outline->AddPoint(point);
  }
}

struct TRowSink {
  int64_t Rows = 0, Sum = 0;
  std::vector<std::pair<int32_t, int32_t>> Extents;  // per row, when recording
  bool Record = false;
  void OnSpan(TOutline*, int32_t y, int32_t minX, int32_t maxX, std::span<const uint16_t> coverage) {
    ++Rows;
    Sum += coverage[static_cast<size_t>(minX)] + coverage[static_cast<size_t>(maxX)];
    if (Record) Extents.push_back({minX, maxX});
  }
};

void FillRing(TOutline* outline) {
  outline->Reset();
  AddCircle(outline, 1024, 1024, 1000, 720, true);
  AddCircle(outline, 1024, 1024, 600, 720, false);
}

void BM_LargeShapeRows(benchmark::State& state) {
  StartUnits();
  TRowSink sink;
  TOwned<TOutline> outline(New<TOutline>());
  outline->OnSpan = TSpanEvent::Of<&TRowSink::OnSpan>(&sink);
  TOwned<TRasterizer> rasterizer(New<TRasterizer>());
  for (auto _ : state) {
    FillRing(outline.Get());
    rasterizer->Rasterize(outline.Get(), ShapeSize, ShapeSize);
  }
  benchmark::DoNotOptimize(sink.Sum);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(sink.Rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LargeShapeRows)->Unit(benchmark::kMillisecond);

void BM_LargeShapeRows_Limit(benchmark::State& state) {
  StartUnits();
  TRowSink sink;
  sink.Record = true;
  {
    TOwned<TOutline> outline(New<TOutline>());
    outline->OnSpan = TSpanEvent::Of<&TRowSink::OnSpan>(&sink);
    TOwned<TRasterizer> rasterizer(New<TRasterizer>());
    FillRing(outline.Get());
    rasterizer->Rasterize(outline.Get(), ShapeSize, ShapeSize);
  }
  const auto extents = sink.Extents;
  sink = {};
  std::vector<uint16_t> coverage(ShapeSize);
  for (auto _ : state) {
    int32_t y = 0;
    for (const auto& [minX, maxX] : extents) {
      std::fill(coverage.begin() + minX, coverage.begin() + maxX + 1, uint16_t{256});
      sink.OnSpan(nullptr, y++, minX, maxX, coverage);
      std::fill(coverage.begin() + minX, coverage.begin() + maxX + 1, uint16_t{0});
    }
  }
  benchmark::DoNotOptimize(sink.Sum);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(sink.Rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LargeShapeRows_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
