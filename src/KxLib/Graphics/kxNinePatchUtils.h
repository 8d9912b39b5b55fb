// Resizable skin pictures: a picture cut by four insets (left, top, right,
// bottom) into a 3 x 3 grid. Drawn into a rectangle of another size, the
// corners keep their size, the edges stretch along one axis and the centre
// along both, and everything is blended over the destination.
//
// The insets are kept inside the picture (negative ones become 0, and right and
// bottom shrink so that the sums do not exceed the picture's sides), so every
// cell of the picture lies inside it. Nothing is read or written outside either
// bitmap.
#pragma once

#include <cstdint>

#include "kxBitmap.h"

// Bit 0 of TNinePatch::Flags: the centre cell is one colour.
constexpr uint32_t NinePatchUniformCentre = 1;

struct TNinePatch {
  TOwned<TDirectBitmap> Picture;  // an own A8R8G8B8 copy; null when cleared
  TRect Rect;                     // (0, 0, width, height) of the picture
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint32_t Flags = 0;
};

// Grid line index 0..3 of rect with the insets: L, L + l, R - r, R (and alike
// for rows with top and bottom).
int32_t NinePatchGridLine(int32_t from, int32_t to, int32_t startInset, int32_t endInset, int32_t index);
// Cell (column j, row i), j and i in 0..2, of rect with the record's insets.
TRect NinePatchCell(const TRect& rect, const TNinePatch& patch, int32_t j, int32_t i);

// Replaces the record's picture with a copy of sourceRect of source (clipped
// to it; an empty rectangle or no source clears the record), with the insets.
void SetupNinePatchRect(TNinePatch& patch, TBitmap* source, const TRect& sourceRect, int32_t left, int32_t top,
                        int32_t right, int32_t bottom);
void SetupNinePatch(TNinePatch& patch, TBitmap* source, int32_t left, int32_t top, int32_t right, int32_t bottom);
void ClearNinePatch(TNinePatch& patch);

// Draws the record into destRect of the destination (A8R8G8B8, asserted),
// within clip; a record without picture draws nothing.
void DrawNinePatchClipped(TDirectBitmap* destination, const TRect& destRect, const TRect& clip,
                          const TNinePatch& patch);
void DrawNinePatch(TDirectBitmap* destination, const TRect& destRect, const TNinePatch& patch);

// Per channel, alpha too: a + (b - a) * f / 65536, truncated toward zero; f in 0..65535.
TColorARGB LerpColor16(TColorARGB a, TColorARGB b, int32_t f);
// True when every pixel of rect (clipped to the bitmap) equals the first.
bool IsUniformRect(TDirectBitmap* bitmap, const TRect& rect);
// Stretches sourceRect of picture bilinearly onto destRect, blending over the
// destination, writing only inside clip and the destination bitmap. Sample
// positions count from destRect's own edges.
void StretchBlendRect(TDirectBitmap* destination, TDirectBitmap* picture, const TRect& destRect, const TRect& clip,
                      const TRect& sourceRect);
// Blends the block of destRect's size from picture at sourcePoint over destRect,
// within clip and both bitmaps.
void BlendCopyRect(TDirectBitmap* destination, const TRect& destRect, const TRect& clip, TDirectBitmap* picture,
                   TPoint sourcePoint);
// Fills rect (clipped to the bitmap) with color: alpha 0 does nothing, 255
// writes it, any other blends it over every pixel.
void FillRectBlend(TDirectBitmap* destination, const TRect& rect, TColorARGB color);

// The rectangle both rectangles share; empty (RectIsEmpty) when they do not meet.
TRect IntersectRects(const TRect& a, const TRect& b);

// The sample of one destination column (or row) of a bilinear stretch: the two
// source neighbours and the weight of the second in 1/65536.
struct TLerpSample {
  int32_t I0 = 0, I1 = 0, F = 0;
};
// The sample of position k of count over source positions from..to - 1 of a
// side of limit pixels: u = k (n - 1) / (count - 1) (0 for a count of 1),
// i0 = trunc(u) + from clamped to 0..min(to, limit) - 1, i1 the next one (at
// most that end) and f = round(frac(u) x 65536 - 0.5).
TLerpSample LerpSampleAt(int64_t k, int64_t count, int32_t from, int32_t to, int32_t limit);
// The bilinear pixel of four neighbours: rows lerped with fx, then the two rows with fy.
TColorARGB BilinearColor16(TColorARGB p00, TColorARGB p01, TColorARGB p10, TColorARGB p11, int32_t fx, int32_t fy);
