/*
 * Cuts a range of text into runs that one font can draw, and converts and matches font sizes.
 * SplitRange alternates between the spans a font covers, which EmitRun reports, and the rest,
 * which it hands to the next fallback by calling itself. Text positions are 1-based, hence the q -
 * 1 when a character is read.
 */
#include "kxFontRuns.h"

#include <algorithm>
#include <cmath>

#include "kxSaturate.h"
#include "kxUnicodeCharInfo.h"
#include "kxUnicodeDecomposition.h"

const char* StyleIndexName(int32_t index) {
  static const char* const names[] = {"No Style", "Bold", "Italic", "Bold & Italic"};
  return names[index & 3];
}

float BoundedFontSize(float size) {
  if (!std::isfinite(size) || size <= 0) return DefaultFontSize;
  return std::min(size, MaxFontSize);
}

int32_t FontPixelHeight(int32_t resolution, float size) {
  // At 96 dpi, 12 points give 96 x 12 / 72 = 16, so -16; a size of 0 becomes 8 points and gives
  // -11.
  return -SaturateToInt32(std::llround(static_cast<double>(resolution) * BoundedFontSize(size) / 72.0));
}

double PixelHeightToSize(int32_t height, int32_t resolution) {
  return resolution > 0 ? static_cast<double>(height) * -72.0 / resolution : 0.0;
}

bool SameFace(const WideString& a, const WideString& b) {
  return MappedForm(a, 1, static_cast<int32_t>(a.size())) == MappedForm(b, 1, static_cast<int32_t>(b.size()));
}

int32_t TRunSplitter::NextFallback(int32_t index, const TRunFont& font) const {
  for (size_t i = static_cast<size_t>(std::max(index + 1, 0)); i < Fallbacks.size(); ++i)
    if (Fallbacks[i]->PitchClass == font.PitchClass) return static_cast<int32_t>(i);
  return -1;
}

int32_t TRunSplitter::ClusterLength(const WideString& text, int32_t p, int32_t e) const {
  int32_t q = p + 1;
  while (q <= e && CharInfo(text[q - 1]).Category == CharMark) ++q;
  return q - p;
}

// The clusters from p on that the font covers wholly (covered) or not; an
// uncovered span takes at least one cluster, so that the split moves on.
int32_t TRunSplitter::Span(const WideString& text, int32_t p, int32_t style, TRunFont& font, int32_t e,
                           bool covered) const {
  int32_t q = p;
  while (q <= e) {
    const int32_t n = ClusterLength(text, q, e);
    const bool whole = font.CoveredCount(style, text, n, q) == n;
    if (whole != covered && (covered || q > p)) break;
    q += n;
  }
  return q - p;
}

bool TRunSplitter::EmitRun(const WideString& text, int32_t p, int32_t k, const TFontParams& requested,
                           TRunFont& font) {
  if (!OnRun) return true;
  TFontParams params = requested;
  params.Face = font.Params.Face;
  // A substitute face is sized to match the requested ascent; the requested face keeps its exact
  // size.
  if (!SameFace(params.Face, requested.Face)) params.Size = static_cast<float>(font.MatchSize(requested));
  bool accept = true;
  OnRun(text, p, accept, true, params, k);
  return accept;
}

void TRunSplitter::SplitRange(const WideString& text, int32_t p, const TFontParams& requested, TRunFont& font,
                              int32_t e) {
  font.Prepare();
  e = std::min(e, static_cast<int32_t>(text.size()));
  p = std::max(p, 1);
  const int32_t style = StyleIndex(requested.Style);
  // A font outside the list gets -1 and searches from the first fallback. Each font must be listed
  // once, because find answers the first position and the search has to move forward from there.
  const auto own = std::find(Fallbacks.begin(), Fallbacks.end(), &font);
  const int32_t index = own == Fallbacks.end() ? -1 : static_cast<int32_t>(own - Fallbacks.begin());
  while (p <= e) {
    int32_t k = Span(text, p, style, font, e, true);
    // A refused run leaves p and k as they are, so the same characters go to the next fallback as
    // if uncovered. After an accepted run, k becomes the uncovered span behind it, or 0 at the end
    // of the range.
    if (k == 0 || EmitRun(text, p, k, requested, font)) {
      p += k;
      k = p <= e ? Span(text, p, style, font, e, false) : 0;
    }
    if (k == 0) continue;
    const int32_t next = NextFallback(index, font);
    if (next >= 0) {
      SplitRange(text, p, requested, *Fallbacks[next], p + k - 1);
    } else if (OnRun) {
      bool accept = true;
      OnRun(text, p, accept, false, requested, k);
    }
    p += k;
  }
}

int32_t MatchPixelHeight(int32_t target, int32_t start, const TAscentOfHeight& ascentOf) {
  // Only the growth is bounded by -256: a larger start (a large requested font)
  // is shrunk from where it is, within the measurement budget.
  int32_t h = std::min(start, 0);
  // Both loops draw on this one budget. With start -2000 and ascents that stay above the target,
  // the first loop spends all 512 and the answer is -1488.
  int32_t budget = 512;
  while (h <= 0 && budget-- > 0 && ascentOf(h) > target) ++h;
  // The loop leaves h at 1 when even height 0 measures above the target.
  h = std::min(h, 0);
  int32_t measured = h;
  while (budget-- > 0 && h > -256) {
    measured = h - 1;
    if (ascentOf(measured) > target) break;
    --h;
  }
  return measured;
}
