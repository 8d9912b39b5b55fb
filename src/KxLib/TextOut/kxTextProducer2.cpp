#include "kxTextProducer2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "kxBitmap.h"
#include "kxLog.h"
#include "kxPixelFormat.h"
#include "kxRasterizerUtils.h"
#include "kxSaturate.h"
#include "kxUTF8.h"
#include "kxZelImageCache.h"

TFontParams DefaultFontParams;
TTextParams DefaultTextParams;
WideString DefaultText;

// --- Vector texts --------------------------------------------------------------------

void TVectorText::GetLineMetrics(int32_t line, TLineMetrics& m) {
  m = {INT_MAX, 0, 0, 0, Font.Ascent, Font.Descent};
  const int32_t count = GetGlyphCount(line);
  if (count <= 0) return;
  m.MaxAscent = m.MaxDescent = 0;
  m.MinX = INT_MAX;
  m.MaxX = INT_MIN;
  m.AdvanceEnd = INT_MIN;
  for (int32_t j = 0; j < count; ++j) {
    TGlyphMetrics g;
    GetGlyphMetrics(line, j, g);
    // The four edges of the glyph's cell, in 64 bits: stored metrics may be anything.
    const int64_t x0 = g.X, x1 = x0 + g.A, x2 = x1 + g.B, x3 = x2 + g.C;
    m.MinX = std::min<int32_t>(m.MinX, SaturateToInt32(std::min({x0, x1, x2, x3})));
    m.MaxX = std::max<int32_t>(m.MaxX, SaturateToInt32(std::max({x0, x1, x2, x3})));
    m.AdvanceEnd = std::max<int32_t>(m.AdvanceEnd, SaturateToInt32(x3));
    m.MaxAscent = std::max(m.MaxAscent, g.Ascent);
    m.MaxDescent = std::max(m.MaxDescent, g.Descent);
  }
  m.RightGap = SaturatedExtent(m.MaxX, m.AdvanceEnd);
}

TSimpleVectorText::TSimpleVectorText(TVectorizer* vectorizer) : FVectorizer(vectorizer) {}

void TSimpleVectorText::Dispose() {
  FElements.clear();
  FVectorizer.Reset();
  TVectorText::Dispose();
}

void TSimpleVectorText::AddLine(TTextElementEx* element) { FElements.emplace_back(element); }

TTextElementEx* TSimpleVectorText::Element(int32_t line) const {
  KX_ASSERT_MSG(line >= 0 && static_cast<size_t>(line) < FElements.size(), "TSimpleVectorText: line out of range");
  return FElements[static_cast<size_t>(line)].Get();
}

int32_t TSimpleVectorText::GetGlyphCount(int32_t line) { return Element(line)->GetGlyphCount(); }

void TSimpleVectorText::GetGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  TGlyphInfo info;
  Element(line)->GetGlyph(glyph, info);
  if (!FVectorizer->GetGlyphOutline(info.ID, path)) path.Count = 0;
}

void TSimpleVectorText::GetGlyphMetrics(int32_t line, int32_t glyph, TGlyphMetrics& m) {
  TGlyphInfo info;
  Element(line)->GetGlyph(glyph, info);
  m = {info.A, info.B, info.C, info.Advance, info.Ascent, info.Descent, info.Height, info.X};
}

TSimpleVectorText* CreateSimpleVectorText(const TFontParams& font, const std::vector<WideString>& lines) {
  TVectorizer* vectorizer = CreateVectorizer ? CreateVectorizer() : nullptr;
  if (!vectorizer) throw ETextProducerError("No vectorizer is installed");
  TOwned<TSimpleVectorText> text(New<TSimpleVectorText>(vectorizer));
  text->LineCount = SaturateToInt32(static_cast<int64_t>(lines.size()));
  vectorizer->GetFontMetrics(font, text->Font);
  for (const WideString& line : lines)
    text->AddLine(vectorizer->CreateTextElement(font, line, 1, SaturateToInt32(static_cast<int64_t>(line.size()))));
  return text.Release();
}

// --- Layout ----------------------------------------------------------------------------

namespace {

TRect LineBox(const TVectorText& text, const TLineMetrics& m, double scale) {
  // In double: a stored font's ascent can be INT32_MIN, whose negation overflows.
  const double ascent = text.Font.Ascent;
  return {0, RoundToInt32(std::floor(-ascent * scale)), RoundToInt32(std::ceil(m.AdvanceEnd * scale)),
          RoundToInt32(std::ceil(text.Font.Descent * scale))};
}

}  // namespace

void LayoutVectorText(TVectorText& text, double scale, double spacing, TTextLayout& layout) {
  const int32_t count = std::max(text.LineCount, 0);
  layout.Lines.resize(static_cast<size_t>(count));
  layout.Width = layout.Height = 0;
  layout.LeftOverhang = layout.RightOverhang = layout.MaxAscent = layout.MaxDescent = 0;
  const double lineHeight = (static_cast<double>(text.Font.Ascent) + text.Font.Descent) * scale;
  for (int32_t i = 0; i < count; ++i) {
    TLineLayout& line = layout.Lines[static_cast<size_t>(i)];
    text.GetLineMetrics(i, line.Metrics);
    const TLineMetrics& m = line.Metrics;
    line.Box = LineBox(text, m, scale);
    layout.Width = std::max(layout.Width, static_cast<double>(line.Box.Right) - line.Box.Left);
    if (i > 0) layout.Height += lineHeight * spacing / 200;
    line.Origin = {0, static_cast<float>(layout.Height)};
    layout.Height += lineHeight;
    // An empty line's MinX is MaxInt: it gives no left overhang.
    layout.LeftOverhang = std::max(layout.LeftOverhang, -static_cast<double>(m.MinX) * scale);
    layout.RightOverhang = std::max(layout.RightOverhang, -static_cast<double>(m.RightGap) * scale);
    layout.MaxAscent = std::max(layout.MaxAscent, m.MaxAscent * scale);
    layout.MaxDescent = std::max(layout.MaxDescent, m.MaxDescent * scale);
  }
}

void GetVectorTextSize(TVectorText& text, TSizeF& size, double scale, double spacing) {
  TTextLayout layout;
  LayoutVectorText(text, scale, spacing, layout);
  const double mainHeight = (static_cast<double>(text.Font.Ascent) + text.Font.Descent) * scale;
  size.Width = static_cast<float>(std::max(layout.Width, 1.0));
  size.Height = static_cast<float>(std::max(layout.Height + layout.MaxAscent + layout.MaxDescent - mainHeight, 1.0));
}

void GetVectorTextBounds(TVectorText& text, TRectF& bounds, double scale, double spacing) {
  TTextLayout layout;
  LayoutVectorText(text, scale, spacing, layout);
  const double w = std::max(layout.Width, 1.0), h = std::max(layout.Height, 1.0);
  const double top = std::ceil(layout.MaxAscent - text.Font.Ascent * scale);
  bounds = {static_cast<float>(layout.LeftOverhang), static_cast<float>(top),
            static_cast<float>(layout.LeftOverhang + w), static_cast<float>(top + h)};
}

TTextPictureSize TextPictureSize(const TVectorText& text, const TTextLayout& layout, double scale) {
  // Room for substitute fonts taller than the main font, and a pixel of margin on each side.
  const double ascent = text.Font.Ascent * scale, descent = text.Font.Descent * scale;
  return {std::ceil(layout.LeftOverhang) + std::nearbyint(layout.Width) + std::ceil(layout.RightOverhang) + 2,
          std::ceil(layout.MaxAscent - ascent) + std::nearbyint(layout.Height) + std::ceil(layout.MaxDescent - descent) +
              2};
}

double GetVectorTextLineHeight(const TVectorText& text, double scale) {
  return (static_cast<double>(text.Font.Ascent) + text.Font.Descent) * scale;
}

// --- Producer --------------------------------------------------------------------------

void TTextProducer::Dispose() {
  SetText(nullptr, false);
  FRaster.Reset();
  TCommonObject::Dispose();
}

bool TTextProducer::SetText(TVectorText* text, bool owns) {
  if (FOwnsText && FText != text) Free(FText);
  FText = text;
  FOwnsText = owns && text != nullptr;
  return FOwnsText;
}

TImage* TTextProducer::Produce(TColorARGB textColor, TColorARGB background, double scale) {
  return ProduceEx(textColor, background, scale, false, false, TPointF{}, WideString());
}

bool TTextProducer::Cancelled() {
  bool cancel = false;
  if (OnCancel) OnCancel(this, cancel);
  return cancel;
}

void TTextProducer::Transform(TRasterHelper*, const TPointF& source, TPointF& destination) {
  destination = {source.X * FScale + FOffsetX, source.Y * FScale + FOffsetY};
}

namespace {

// A side of the picture from its parts; -1 when it is not a finite number that
// fits the bitmap bound.
int64_t PictureSide(double side) {
  if (!std::isfinite(side) || side < 1 || side > static_cast<double>(MaxBitmapPixels)) return -1;
  return static_cast<int64_t>(side);
}

// Pixels the glyphs and bars of a picture may cover in all. Glyphs of a text
// overlap little, so they cover each line's height across the picture a few
// times at most; lines overlap when the spacing is negative, and are allowed to
// stack up to four deep (beyond that nobody can read them, and a stored text
// of lines piled at one height would buy a budget per line). A stored text
// whose every glyph spans the whole picture would cost glyphs x picture; so
// would one that zigzags across it (FillCounted says what a path costs).
double CoverAllowed(const TTextLayout& layout, int64_t width, int64_t height) {
  constexpr double Overlap = 16, MaxStacking = 4, Slack = 1 << 22;
  const double area = static_cast<double>(width) * static_cast<double>(height);
  const double lines = static_cast<double>(layout.Lines.size()) * (layout.MaxAscent + layout.MaxDescent);
  const double stacking = std::clamp(lines / static_cast<double>(height), 1.0, MaxStacking);
  return Overlap * stacking * area + Slack;
}

}  // namespace

TImage* TTextProducer::ProduceEx(TColorARGB textColor, TColorARGB background, double scale, bool underline,
                                 bool strikeOut, const TPointF& offset, const WideString& imageName) {
  if (!(scale >= 0 && scale <= MaxTextScale)) throw ETextProducerError(Exception::Fmt("Bad text scale %g", scale));
  if (!FRaster) FRaster = MakeOwned<TRasterHelper>();
  ClearRectList(Rects);
  FRaster->Color = textColor;
  FRaster->OnTransform = TPointTransform::Of<&TTextProducer::Transform>(this);
  if (!FText || FText->LineCount <= 0) {
    // Nothing to draw: a transparent pixel.
    FRaster->BeginPaintTransparent(1, 1);
    return ImageFromBitmap(FRaster->EndPaint(), true, imageName);
  }
  LayoutVectorText(*FText, scale, LineSpacing, FLayout);
  const TTextLayout& l = FLayout;
  const TTextPictureSize size = TextPictureSize(*FText, l, scale);
  const int64_t width = PictureSide(size.Width), height = PictureSide(size.Height);
  if (width < 0 || height < 0 || !BitmapSizeAllowed(width, height, 4))
    throw ETextProducerError("Text picture too large");
  FRaster->BeginPaintTransparent(static_cast<int32_t>(width), static_cast<int32_t>(height));
  FRaster->Color = textColor;  // the transparent start keeps the colour, not its alpha
  FScale = static_cast<float>(scale);
  FLeftOverhang = l.LeftOverhang;
  FMaxAscent = l.MaxAscent;
  FPictureWidth = static_cast<double>(width);
  FPictureHeight = static_cast<double>(height);
  FCoverLeft = CoverAllowed(l, width, height);
  const double blockWidth = std::nearbyint(l.Width);
  try {
    for (int32_t i = 0; i < static_cast<int32_t>(l.Lines.size()); ++i) {
      const TLineLayout& line = l.Lines[static_cast<size_t>(i)];
      TPointF origin{line.Origin.X + offset.X + 1, line.Origin.Y + offset.Y + 1};
      if (Alignment == 1)
        origin.X += static_cast<float>(blockWidth / 2 - (static_cast<double>(line.Box.Left) + line.Box.Right) / 2);
      else if (Alignment == 2)
        origin.X += static_cast<float>(blockWidth - line.Box.Right);
      if (!DrawLine(i, origin, scale, underline, strikeOut) || Cancelled()) break;
    }
  } catch (...) {
    Free(FRaster->EndPaint());
    throw;
  }
  TOwned<TDirectBitmap> bitmap(FRaster->EndPaint());
  if (background != (textColor & 0x00FFFFFFu)) LayBackground(bitmap.Get(), background);
  return ImageFromBitmap(bitmap.Release(), true, imageName);
}

bool TTextProducer::DrawLine(int32_t index, const TPointF& origin, double scale, bool underline, bool strikeOut) {
  const TLineLayout& line = FLayout.Lines[static_cast<size_t>(index)];
  // The box where the line's glyphs are drawn: its baseline is theirs.
  TRect box = line.Box;
  OffsetRect(box, RoundToInt32(origin.X + FLeftOverhang), RoundToInt32(origin.Y + FMaxAscent));
  AddRect(Rects, box);
  const int32_t count = FText->GetGlyphCount(index);
  FOffsetY = static_cast<float>(origin.Y + FMaxAscent);
  for (int32_t j = 0; j < count; ++j) {
    // Also between the glyphs: one line can be the whole picture.
    if (j > 0 && Cancelled()) return false;
    TGlyphMetrics g;
    FText->GetGlyphMetrics(index, j, g);
    FText->GetGlyphPath(index, j, FPath);
    if (FPath.Count <= 0) continue;
    FOffsetX = static_cast<float>(origin.X + g.X * scale + FLeftOverhang);
    FillCounted();
  }
  FOffsetX = static_cast<float>(origin.X + FLeftOverhang);
  if (underline) DrawBar(line.Metrics, FText->Font.UnderlinePosition, FText->Font.UnderlineSize);
  if (strikeOut) DrawBar(line.Metrics, FText->Font.StrikeOutPosition, FText->Font.StrikeOutSize);
  return true;
}

void TTextProducer::DrawBar(const TLineMetrics& m, float position, float size) {
  const float right = static_cast<float>(RoundToInt32(static_cast<double>(m.MaxX) + m.RightGap));
  const float top = static_cast<float>(RoundToInt32(-position));
  const float bottom = static_cast<float>(RoundToInt32(static_cast<double>(-position) + size));
  FPath.Points.resize(std::max<size_t>(FPath.Points.size(), 4));
  FPath.Points[0] = {0, top, PathMove};
  FPath.Points[1] = {right, top, PathLine};
  FPath.Points[2] = {right, bottom, PathLine};
  FPath.Points[3] = {0, bottom, PathLine};
  FPath.Count = 4;
  FillCounted();
}

void TTextProducer::FillCounted() {
  // What filling costs: the pixels of the path's bounds in the picture, the
  // way its outline travels where the rasteriser clips (a pixel around the
  // picture; it splits curves there into pieces of 2 pixels and steps every
  // edge down its height, and the control points bound the curves, so their
  // travel bounds that work), and a part of its points (every reference to a
  // stored glyph walks them again).
  constexpr double TravelCost = 4, PointsPerPixel = 32;
  double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
  double travel = 0, lastX = 0, lastY = 0;
  for (int32_t i = 0; i < FPath.Count; ++i) {
    const TPathPoint& p = FPath.Points[static_cast<size_t>(i)];
    const double x = static_cast<double>(p.X) * FScale + FOffsetX, y = static_cast<double>(p.Y) * FScale + FOffsetY;
    // The raster helper draws no path with such a point: it costs its points.
    if (!std::isfinite(x) || !std::isfinite(y)) return SpendCover(FPath.Count);
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
    const double cx = std::clamp(x, -1.0, FPictureWidth + 1), cy = std::clamp(y, -1.0, FPictureHeight + 1);
    if (i > 0) travel += std::fabs(cx - lastX) + std::fabs(cy - lastY);
    lastX = cx, lastY = cy;
  }
  const double x0 = std::clamp(left, 0.0, FPictureWidth), x1 = std::clamp(right, 0.0, FPictureWidth);
  const double y0 = std::clamp(top, 0.0, FPictureHeight), y1 = std::clamp(bottom, 0.0, FPictureHeight);
  SpendCover((x1 - x0 + 1) * (y1 - y0 + 1) + TravelCost * travel + FPath.Count / PointsPerPixel);
  FRaster->FillPath(FPath, false);
}

void TTextProducer::SpendCover(double pixels) {
  FCoverLeft -= pixels;
  if (!(FCoverLeft >= 0)) throw ETextProducerError("Text glyphs cover their picture too many times");
}

void TTextProducer::LayBackground(TDirectBitmap* bitmap, TColorARGB background) {
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    auto* row = reinterpret_cast<TColorARGB*>(bitmap->Row(y));
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const TColorARGB pixel = row[x];
      const uint32_t alpha = pixel >> 24;
      if (alpha == 255) continue;
      row[x] = background;
      if (alpha != 0) BlendColorOver(row + x, pixel);
    }
    if (Cancelled()) break;
  }
}

// --- Placeholder pictures of the image cache ---------------------------------------------

namespace {

// Cuts that bring a placeholder within its width; the cut is in proportion to
// the width, so one is the rule. When it is not enough, the end of the line is
// narrower than its start, and every later cut at least halves the line: a
// 4096-character line is down to 32 characters by the last one.
constexpr int32_t MaxPlaceholderCuts = 8;

// The lines in the default font, as a vector text whose picture at the scale
// is at most MaxPlaceholderWidth wide: a line that is too wide is cut at its
// end and made again.
TSimpleVectorText* PlaceholderText(std::vector<WideString> lines, double scale) {
  for (int32_t cuts = 0;; ++cuts) {
    TOwned<TSimpleVectorText> text(CreateSimpleVectorText(DefaultFontParams, lines));
    TTextLayout layout;
    LayoutVectorText(*text, scale, 0, layout);
    const double width = TextPictureSize(*text, layout, scale).Width;
    if (width <= MaxPlaceholderWidth) return text.Release();
    if (cuts == MaxPlaceholderCuts) throw ETextProducerError("Placeholder text too wide");
    // The widest line box gets what margins and overhangs leave.
    const double room = MaxPlaceholderWidth - (width - std::nearbyint(layout.Width));
    for (size_t i = 0; i < lines.size(); ++i) {
      const TRect& box = layout.Lines[i].Box;
      const double boxWidth = static_cast<double>(box.Right) - box.Left;
      if (boxWidth <= room) continue;
      size_t length = static_cast<size_t>(std::max(0.0, std::floor(lines[i].size() * room / boxWidth)));
      if (cuts > 0) length = std::min(length, lines[i].size() / 2);
      CutPlaceholderLine(lines[i], length);
    }
  }
}

TImage* RenderPlaceholderText(const std::vector<WideString>& lines, TColorARGB textColor, TColorARGB background,
                              double scale) {
  try {
    TOwned<TTextProducer> producer(New<TTextProducer>());
    producer->SetText(PlaceholderText(lines, scale), true);
    return producer->Produce(textColor, background, scale);
  } catch (const TCommonException& e) {
    // The cache then makes its plain placeholder.
    GetLog()->Add(u"Placeholder text not drawn: " + UTF8ToWide(e.what()));
    return nullptr;
  }
}

}  // namespace

// --- Unit ------------------------------------------------------------------------------

void kxTextProducer2Initialize() {
  DefaultFontParams = {};
  DefaultFontParams.Face = u"Arial";
  DefaultFontParams.Size = 72;
  DefaultFontParams.Color = 0x00FFFFFF;
  DefaultTextParams = {u"Arial", 0, 1, 0, 0xFFFFFFFF, 1.0, 0, 0};
  DefaultText = u"Text";
  PlaceholderTextRenderer = RenderPlaceholderText;
}

void kxTextProducer2Finalize() {
  if (PlaceholderTextRenderer == RenderPlaceholderText) PlaceholderTextRenderer = nullptr;
  DefaultFontParams = {};
  DefaultTextParams = {};
  DefaultText.clear();
}
