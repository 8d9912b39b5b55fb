// The blur of a shadow: the alpha of a picture padded, reduced by the radius
// and enlarged again with the cubic B-spline kernel, the falloff reshaped on
// the way out by a contour curve. The result is 2 pad wider and higher than
// the source, with the shadow centred, pad = ceil(2.5 x radius).
//
// Threads: an object belongs to one thread at a time (its generator's lock).
#pragma once

#include <array>
#include <cstdint>

#include "SysBitmap.h"
#include "kxCurves.h"

// A blur far wider than its picture spreads the alpha to nothing one could
// see, while its cost grows with the blur squared: the radius is bounded by
// this many times the picture's larger side, and never below the floor (a
// small picture's wide soft shadow).
inline constexpr double MaxShadowRadiusPerSide = 4;
inline constexpr double MinShadowRadiusBound = 256;
// The padded mask (and the coloured shadow of its size) of any authored
// shadow is far smaller: 16 M pixels, 64 MB coloured.
inline constexpr int64_t MaxShadowMaskPixels = int64_t{1} << 24;

// The sizes of the masks of one blur; Valid is false when the radius is
// beyond the bound of the picture's size, when the padded mask is beyond the
// shadow budget or when one of the masks would leave the bitmap bound
// (computed in 64 bits, before anything is made).
struct TDropShadowLayout {
  double Radius = 1;  // above 0
  int64_t Pad = 0;
  int64_t MaskWidth = 0, MaskHeight = 0;        // the padded mask and the result
  int64_t ReducedWidth = 0, ReducedHeight = 0;  // the mask reduced by the radius
  bool Valid = false;
};

// A radius that is not above 0 (or not a number) counts as 1.
TDropShadowLayout DropShadowLayout(int64_t width, int64_t height, double radius);

// Number of entries of the contour table.
inline constexpr size_t DropShadowContourSize = 4096;

class TDropShadow : public TCommonObject {
public:
  // Radius 3 and the identity curve.
  TDropShadow();

  // Radius = blur + 1.
  void SetRadius(double blur);
  double Radius() const { return FRadius; }
  // The contour; its preset index 0 ("Linear") means no contour table.
  TCurvesData& Curve() { return FCurve; }

  // Blurs the alpha of the bitmap (the fourth byte of 4-byte pixels, the byte
  // of 1-byte ones; other formats are an assertion failure) into ResultMask.
  // The load callback is asked with this object after each row of work; a
  // false answer ends the work, leaving what was made. Raises EShadowError when
  // the masks would leave the bitmap bound.
  void Execute(TSysBitmap* bitmap);

  // The blurred alpha (A8), owned by this object; null before Execute.
  TSysBitmap* ResultMask() const { return FResultMask.Get(); }

protected:
  void Dispose() override;

private:
  double FRadius = 3;
  TOwned<TSysBitmap> FReducedMask;
  TOwned<TSysBitmap> FResultMask;
  TCurvesData FCurve;
};

// The 4096-entry table through which the enlarged mask is mapped: the curve's
// table interpolated linearly at j x 255 / 4095.
void BuildContourTable(const std::array<uint8_t, 256>& curve, std::array<uint8_t, DropShadowContourSize>& table);
