/*
 * Converts font styles between bits and words, and gives text elements their shared width and
 * rectangle arithmetic. FitCount shrinks a count until RangeWidth says it fits; RangeWidth asks
 * the descendant's GetBounds or MeasureRange and keeps partial widths in two caches. Nothing here
 * but Dispose empties those caches, so they hold only while text and font stay the same.
 */
#include "kxTextElement.h"

#include <algorithm>
#include <array>

namespace {

// The index is the bit number: Underline at 2 stands for 1 << 2 = 4, so the order must follow the
// FontStyle bits.
const std::array<const char16_t*, 4> StyleWords = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};

}  // namespace

void SetFontParams(const WideString& face, uint8_t style, uint8_t alpha, float size, const TColorTriple& extraColor,
                   const TColorTriple& color, TFontParams& params) {
  params.Face = face;
  params.Size = size;
  params.Style = style;
  params.ExtraColor = extraColor;
  params.Color = ColorWithAlpha(alpha, color);
}

WideString StyleBitsToWords(uint8_t style) {
  WideString words;
  for (size_t i = 0; i < StyleWords.size(); ++i) {
    if ((style & (1u << i)) == 0) continue;
    if (!words.empty()) words += u',';
    words += StyleWords[i];
  }
  return words;
}

uint8_t StyleWordsToBits(const WideString& words) {
  uint8_t style = 0;
  size_t pos = 0;
  for (int looked = 0; looked < 4 && pos <= words.size(); ++looked) {
    while (pos < words.size() && (words[pos] == u' ' || words[pos] == u'\t')) ++pos;
    size_t end = words.find(u',', pos);
    if (end == WideString::npos) end = words.size();
    const WideString word = words.substr(pos, end - pos);
    for (size_t i = 0; i < StyleWords.size(); ++i)
      if (word == StyleWords[i]) style |= static_cast<uint8_t>(1u << i);
    // Steps over the comma; after the last word it passes the size and ends the loop:
    // "Bold,Italic" gives 0, 5, then 12 against a size of 11.
    pos = end + 1;
  }
  return style;
}

WideString FontDescription(const WideString& face, uint8_t style) { return face + u":" + StyleBitsToWords(style); }

// --- Text element -----------------------------------------------------------------

void TTextElement::Dispose() {
  FPrefixWidths = {};
  FSuffixWidths = {};
  TCommonObject::Dispose();
}

int32_t TTextElement::GetAdvance() {
  TTextBounds bounds;
  GetBounds(bounds);
  return bounds.Advance;
}

int32_t* TTextElement::CacheEntry(std::vector<int32_t>& cache, int32_t count) {
  if (cache.empty() && FLength > 0) cache.assign(static_cast<size_t>(FLength), -1);
  // A count of 0 or one the cache has no entry for is measured each time.
  if (count < 1 || static_cast<size_t>(count) > cache.size()) return nullptr;
  return &cache[static_cast<size_t>(count) - 1];
}

int32_t TTextElement::RangeWidth(int32_t start, int32_t count) {
  if (start <= 1 && count == FLength) return GetAdvance();
  int32_t* entry = nullptr;
  // With FLength 10, start 7 and count 4 end at 7 + 4 - 1 = 10 and use the suffix cache; a range
  // touching neither end is measured each time. The 64-bit sum cannot overflow.
  if (start == 1)
    entry = CacheEntry(FPrefixWidths, count);
  else if (static_cast<int64_t>(start) + count - 1 == FLength)
    entry = CacheEntry(FSuffixWidths, count);
  // A stored 0 counts as unmeasured, like -1, and is measured again.
  if (entry != nullptr && *entry > 0) return *entry;
  const int32_t width = MeasureRange(start, count);
  if (entry != nullptr) *entry = width;
  return width;
}

int32_t TTextElement::FitCount(int32_t start, int32_t maxWidth, const TShrinkCallback& shrink) {
  if (FLength <= 0) return 0;
  start = std::clamp(start, 1, FLength);
  int32_t n = FLength - start + 1;
  if (start == 1 && GetAdvance() <= maxWidth) return n;
  while (n > 0 && RangeWidth(start, n) > maxWidth) {
    // The callback must answer a smaller count: anything else would never end,
    // so it is taken down to one character less.
    const int32_t next = shrink(this, n);
    n = std::clamp(next, 0, n - 1);
  }
  // This is 0 when shrink goes down to nothing, so a caller looping over lines must handle no
  // progress.
  return n;
}

void TTextElement::GetDrawRect(const TPoint& origin, TRect& rect) {
  TTextMetricsRec metrics;
  GetTextMetrics(metrics);
  TTextBounds b;
  GetBounds(b);
  rect.Top = origin.Y;
  rect.Bottom = origin.Y + metrics.Height;
  const bool lines = (FFont.Style & (FontStyleUnderline | FontStyleStrikeOut)) != 0;
  if ((FFont.Color >> 24) != 0 && !lines) {
    rect.Left = origin.X + b.LeftBearing;
    rect.Right = rect.Left + b.InkWidth;
  } else {
    // Covers the origin and the end of the advance as well as the ink. Origin 10, bearings -2 and
    // 3 and ink 20 give 8 to 31, then 32 below.
    const int32_t inkEnd = origin.X + b.LeftBearing + b.InkWidth;
    rect.Left = std::min(origin.X + b.LeftBearing, origin.X);
    rect.Right = std::max(inkEnd, inkEnd + b.RightBearing);
  }
  rect.Right += 1;
  if (FFont.Style & FontStyleUnderline)
    rect.Bottom = std::max(rect.Bottom, origin.Y + metrics.Ascent - GetUnderlinePosition() + GetUnderlineSize());
}

void TTextElement::GetCellRect(const TPoint& origin, TRect& rect) {
  TTextMetricsRec metrics;
  GetTextMetrics(metrics);
  rect = {origin.X, origin.Y, origin.X + GetAdvance(), origin.Y + metrics.Height};
}
