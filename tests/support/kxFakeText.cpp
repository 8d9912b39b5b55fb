#include "kxFakeText.h"

#include <algorithm>
#include <cmath>

TFakeTextElement::TFakeTextElement(const TFontParams& font, int32_t length, int32_t charWidth)
    : TTextElementEx(font), CharWidth(charWidth) {
  FLength = length;
  Bounds = {0, length * charWidth, 0, length * charWidth};
}

TFakeTextElement::TFakeTextElement(const TFontParams& font, std::vector<int32_t> widths)
    : TFakeTextElement(font, static_cast<int32_t>(widths.size()), 10) {
  FWidths = std::move(widths);
  Bounds = {0, X(FLength), 0, X(FLength)};
}

int32_t TFakeTextElement::X(int32_t index) const {
  index = std::clamp(index, 0, FLength);
  if (FWidths.empty()) return index * CharWidth;
  int32_t x = 0;
  for (int32_t i = 0; i < index; ++i) x += FWidths[static_cast<size_t>(i)];
  return x;
}

int32_t TFakeTextElement::GetCaretX(int32_t index) { return X(index); }

int32_t TFakeTextElement::MeasureRange(int32_t start, int32_t count) {
  ++MeasureCalls;
  if (FWidths.empty()) return std::max(count, 0) * CharWidth;
  const int32_t first = std::clamp(start - 1, 0, FLength);
  return X(first + std::clamp(count, 0, FLength - first)) - X(first);
}

void TFakeTextElement::GetBounds(TTextBounds& bounds) {
  ++BoundsCalls;
  bounds = Bounds;
}

TTextElement* TFakeTextElement::CreateSubElement(int32_t start, int32_t count) {
  if (FWidths.empty()) return New<TFakeTextElement>(FFont, count, CharWidth);
  const int32_t first = std::clamp(start - 1, 0, FLength);
  const auto begin = FWidths.begin() + first;
  return New<TFakeTextElement>(FFont, std::vector<int32_t>(begin, begin + std::clamp(count, 0, FLength - first)));
}

void TFakeTextElement::GetGlyph(int32_t index, TGlyphInfo& info) {
  info = {};
  info.ID = {FontDescription(FFont.Face, FFont.Style), static_cast<uint16_t>(index + 1), FFont.Size};
  info.B = X(index + 1) - X(index);
  info.Advance = info.B;
  info.Ascent = Metrics.Ascent;
  info.Descent = Metrics.Descent;
  info.Height = Metrics.Ascent + Metrics.Descent;
  info.X = X(index);
}

TTextElementEx* TFakeVectorizer::CreateTextElement(const TFontParams& font, const WideString& text, int32_t start,
                                                   int32_t count) {
  const int32_t length = static_cast<int32_t>(text.size());
  const int32_t first = std::clamp(start, 1, std::max(length, 1));
  const int32_t size = std::clamp(count, 0, std::max(length - first + 1, 0));
  const WideString part = text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(size));
  if (WideChars.empty() || part.find_first_of(WideChars) == WideString::npos) return New<TFakeTextElement>(font, size, 10);
  std::vector<int32_t> widths;
  for (char16_t c : part) widths.push_back(WideChars.find(c) == WideString::npos ? 10 : WideWidth);
  return New<TFakeTextElement>(font, std::move(widths));
}

bool TFakeVectorizer::GetGlyphOutline(const TGlyphID& id, TPath& path) {
  path.Points = {{0, -16, PathMove}, {10, -16, PathLine}, {10, 0, PathLine}, {0, 0, PathLine}};
  path.Count = 4;
  return true;
}

void TFakeVectorizer::GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) {
  metrics = {16, 4, -2, 1, 5, 1};
}

TVectorizer* TFakeVectorizer::Create() { return New<TFakeVectorizer>(); }

TFakeVectorizerScope::TFakeVectorizerScope(const WideString& wideChars, int32_t wideWidth)
    : FPrevious(CreateVectorizer),
      FPreviousWideChars(TFakeVectorizer::WideChars),
      FPreviousWideWidth(TFakeVectorizer::WideWidth) {
  CreateVectorizer = TFakeVectorizer::Create;
  TFakeVectorizer::WideChars = wideChars;
  TFakeVectorizer::WideWidth = wideWidth;
}

TFakeVectorizerScope::~TFakeVectorizerScope() {
  CreateVectorizer = FPrevious;
  TFakeVectorizer::WideChars = FPreviousWideChars;
  TFakeVectorizer::WideWidth = FPreviousWideWidth;
}

TFakeRunFont::TFakeRunFont(const char* face, const std::u16string& covered, uint8_t pitchClass, double matchSize)
    : FMatchSize(matchSize) {
  for (const char* p = face; *p; ++p) Params.Face.push_back(static_cast<WideChar>(*p));
  Params.Size = 10;
  PitchClass = pitchClass;
  for (std::u16string& set : Covered) set = covered;
}

bool TFakeRunFont::Prepare() {
  ++PrepareCalls;
  return true;
}

int32_t TFakeRunFont::CoveredCount(int32_t style, const WideString& text, int32_t count, int32_t pos) {
  int32_t n = 0;
  while (n < count && Covered[style].find(static_cast<char16_t>(text[pos - 1 + n])) != std::u16string::npos) ++n;
  return n;
}

TFakeVectorText::TFakeVectorText(const std::vector<int32_t>& glyphsPerLine, int32_t glyphWidth) {
  LineCount = static_cast<int32_t>(glyphsPerLine.size());
  Font = {16, 4, -2, 1, 5, 1};
  for (int32_t count : glyphsPerLine) {
    std::vector<TGlyphMetrics>& line = Glyphs.emplace_back();
    for (int32_t j = 0; j < count; ++j) line.push_back({0, glyphWidth, 0, glyphWidth, 16, 4, 20, j * glyphWidth});
  }
}

int32_t TFakeVectorText::GetGlyphCount(int32_t line) {
  return static_cast<int32_t>(Glyphs[static_cast<size_t>(line)].size());
}

void TFakeVectorText::GetGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  const TGlyphMetrics& g = Glyphs[static_cast<size_t>(line)][static_cast<size_t>(glyph)];
  const float left = static_cast<float>(g.A), right = static_cast<float>(g.A + g.B);
  const float top = static_cast<float>(-g.Ascent);
  // Reuses the caller's points, as a real text does.
  path.Points.resize(std::max<size_t>(path.Points.size(), 4));
  path.Points[0] = {left, top, PathMove};
  path.Points[1] = {right, top, PathLine};
  path.Points[2] = {right, 0, PathLine};
  path.Points[3] = {left, 0, PathLine};
  path.Count = 4;
}

void TFakeVectorText::GetGlyphMetrics(int32_t line, int32_t glyph, TGlyphMetrics& metrics) {
  metrics = Glyphs[static_cast<size_t>(line)][static_cast<size_t>(glyph)];
}

namespace {

// An ellipse around (CX, CY); angles in degrees, counter-clockwise as seen,
// 90 at the top (y grows downwards).
struct TEllipse {
  double CX, CY, RX, RY;

  TPathPoint At(double degrees, int32_t command, double stretch = 1) const {
    const double a = degrees * std::acos(-1.0) / 180;
    return {static_cast<float>(CX + RX * stretch * std::cos(a)), static_cast<float>(CY - RY * stretch * std::sin(a)),
            command};
  }
  // The derivative by the angle in radians, times k.
  TPathPoint Tangent(double degrees, double k) const {
    const double a = degrees * std::acos(-1.0) / 180;
    return {static_cast<float>(-RX * std::sin(a) * k), static_cast<float>(-RY * std::cos(a) * k), 0};
  }
};

void Add(TPath& path, const TPathPoint& p) { path.Points.push_back(p); }

// The arc from one angle to the other (the current point being at the first)
// in pieces of equal angle: quadratic pieces whose control point is where the
// end tangents meet, or cubic pieces of the usual 4/3 tan(angle / 4) handles.
void AddArc(TPath& path, const TEllipse& e, double from, double to, int32_t pieces, bool cubic) {
  const double step = (to - from) / pieces;
  const double radians = step * std::acos(-1.0) / 180;
  for (int32_t i = 0; i < pieces; ++i) {
    const double a0 = from + step * i, a1 = a0 + step;
    if (cubic) {
      const double k = 4.0 / 3.0 * std::tan(radians / 4);
      const TPathPoint p0 = e.At(a0, PathCubic), p1 = e.At(a1, PathCubic);
      const TPathPoint t0 = e.Tangent(a0, k), t1 = e.Tangent(a1, k);
      Add(path, {p0.X + t0.X, p0.Y + t0.Y, PathCubic});
      Add(path, {p1.X - t1.X, p1.Y - t1.Y, PathCubic});
      Add(path, p1);
    } else {
      Add(path, e.At(a0 + step / 2, PathQuadratic, 1 / std::cos(radians / 2)));
      Add(path, e.At(a1, PathQuadratic));
    }
  }
}

void Finish(TPath& path) { path.Count = static_cast<int32_t>(path.Points.size()); }

// A figure that starts at the first angle and runs along the arc.
void AddArcFigure(TPath& path, const TEllipse& e, double from, double to, int32_t pieces, bool cubic) {
  Add(path, e.At(from, PathMove));
  AddArc(path, e, from, to, pieces, cubic);
}

// A ring of eight pieces round each ellipse, turning by turn degrees round the
// outer one and back round the inner one (the hole).
void AddRing(TPath& path, const TEllipse& outer, const TEllipse& inner, double turn, bool cubic) {
  AddArcFigure(path, outer, 0, turn, 8, cubic);
  AddArcFigure(path, inner, turn, 0, 8, cubic);
}

// A ring of quadratic pieces.
TPath LetterO() {
  TPath path;
  AddRing(path, {5, -5.6, 4.3, 5.7}, {5, -5.6, 2.7, 4.1}, 360, false);
  Finish(path);
  return path;
}

// The outer ring from the bar round to the lower right, back along the inside
// to the bar, across it; and the eye above the bar, the other way round.
TPath LetterE() {
  TPath path;
  const TEllipse outer{5, -5.6, 4.3, 5.7}, inner{5, -5.6, 2.7, 4.1};
  AddArcFigure(path, outer, 0, 320, 8, true);
  Add(path, inner.At(320, PathLine));
  AddArc(path, inner, 320, 190, 3, true);
  Add(path, {static_cast<float>(outer.CX + inner.RX), inner.At(190, PathLine).Y, PathLine});
  AddArcFigure(path, inner, 160, 20, 3, true);
  Finish(path);
  return path;
}

// A bowl of cubic rings, a stem at its right and a hook below the baseline
// that ends at the lower left; the bowl turns as the stem does, so that where
// they overlap is ink.
TPath LetterG() {
  TPath path;
  AddRing(path, {4.6, -5.6, 3.9, 5.5}, {4.6, -5.6, 2.4, 4.0}, -360, true);
  const TEllipse hook{4.9, 0.2, 4.1, 3.6}, hookInside{4.9, 0.2, 2.9, 2.4};
  Add(path, {7.8f, -11.0f, PathMove});
  Add(path, {9.0f, -11.0f, PathLine});
  Add(path, hook.At(0, PathLine));
  AddArc(path, hook, 0, -160, 5, true);
  Add(path, hookInside.At(-160, PathLine));
  AddArc(path, hookInside, -160, 0, 5, true);
  Finish(path);
  return path;
}

}  // namespace

TFakeCurvedVectorText::TFakeCurvedVectorText(const std::vector<int32_t>& glyphsPerLine)
    : TFakeVectorText(glyphsPerLine), Outlines{LetterO(), LetterE(), LetterG()} {}

void TFakeCurvedVectorText::GetGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  const TPath& outline = Outlines[static_cast<size_t>(glyph) % 3];
  // Reuses the caller's points, as a real text does.
  path.Points.resize(std::max(path.Points.size(), outline.Points.size()));
  std::copy(outline.Points.begin(), outline.Points.end(), path.Points.begin());
  path.Count = outline.Count;
}
