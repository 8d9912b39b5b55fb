// The portable half of font substitution: cutting a range of a line into runs
// of fonts that have its characters, choosing the next fallback font of the
// same pitch class, and the search for the size whose ascent matches another
// font's. The fonts themselves (coverage, metrics) stay behind TRunFont, which
// the GDI replacer implements; the tests give fakes.
#pragma once

#include <cstdint>
#include <vector>

#include "kxMethod.h"
#include "kxTextElement.h"
#include "qpTypes.h"

// Coverage is kept per style index: style and 3 (underline and strike-out do
// not change which glyphs a font has).
inline int32_t StyleIndex(uint8_t style) { return style & 3; }
// "No Style", "Bold", "Italic", "Bold & Italic".
const char* StyleIndexName(int32_t index);

// Sizes in points reaching the font creation: a size that is not a finite
// positive number becomes DefaultFontSize, one beyond MaxFontSize is cut to it.
inline constexpr float DefaultFontSize = 8.0f;
inline constexpr float MaxFontSize = 2000.0f;
float BoundedFontSize(float size);
// -round(resolution x size / 72) of the bounded size: the pixel height GDI takes.
int32_t FontPixelHeight(int32_t resolution, float size);
// The size in points of a pixel height (negative for character heights).
double PixelHeightToSize(int32_t height, int32_t resolution);

// Faces compare by their mapped forms (case and decomposition folded).
bool SameFace(const WideString& a, const WideString& b);

class TRunFont : public TCommonObject {
public:
  // Loads what coverage needs; false when the font cannot be measured now.
  virtual bool Prepare() = 0;
  // How many characters from pos (1-based) on the font draws itself in style index.
  virtual int32_t CoveredCount(int32_t style, const WideString& text, int32_t count, int32_t pos) = 0;
  // The size at which this font's ascent matches the requested font's.
  virtual double MatchSize(const TFontParams& requested) = 0;

  TFontParams Params;     // the face this font was registered with
  uint8_t PitchClass = 0; // the TMPF_FIXED_PITCH bit (set, despite its name, for variable pitch)
};

// (text, start (1-based), var accept, covered, font, count)
using TRunEvent = TMethod<void(const WideString& text, int32_t start, bool& accept, bool covered,
                               const TFontParams& font, int32_t count)>;

class TRunSplitter {
public:
  // The first font after index in Fallbacks with the font's pitch class, or -1.
  int32_t NextFallback(int32_t index, const TRunFont& font) const;
  // Reports the runs of text[p..e] (1-based, inclusive) through OnRun, in font
  // where it covers the characters and in the fallbacks elsewhere; characters
  // that no font of the class covers go out with covered = false and the
  // requested params. A character and the combining marks after it within the
  // range are never split between fonts (a mark that starts a range is a
  // cluster of its own).
  void SplitRange(const WideString& text, int32_t p, const TFontParams& requested, TRunFont& font, int32_t e);

  std::vector<TRunFont*> Fallbacks;  // not owned
  TRunEvent OnRun;

private:
  int32_t ClusterLength(const WideString& text, int32_t p, int32_t e) const;
  int32_t Span(const WideString& text, int32_t p, int32_t style, TRunFont& font, int32_t e, bool covered) const;
  bool EmitRun(const WideString& text, int32_t p, int32_t k, const TFontParams& requested, TRunFont& font);
};

// The pixel height (negative, character height) at which a font's ascent is
// the largest not above target: from start (any size), shrunk by one pixel while the
// ascent is above the target (up to 0), then grown while the next larger font
// still fits (down to -256). ascentOf measures a font of a pixel height; at
// most 512 measurements are made. Answers the last height measured.
using TAscentOfHeight = TMethod<int32_t(int32_t height)>;
int32_t MatchPixelHeight(int32_t target, int32_t start, const TAscentOfHeight& ascentOf);
