/*
 * Cuts a picture into nine cells and blends them over a destination bitmap of another size. Setup
 * stores a clipped copy of the source with insets that fit it; drawing applies NinePatchCell to
 * the destination rectangle and to the stored one, so the same column and row pair a target cell
 * with its source cell. PixelRow reads rows as 32-bit pixels, hence the A8R8G8B8 asserts where
 * drawing starts.
 */
#include "kxNinePatchUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kxSaturate.h"

namespace {

TColorARGB* PixelRow(TDirectBitmap* bitmap, int32_t y) { return reinterpret_cast<TColorARGB*>(bitmap->Row(y)); }

TRect BitmapBounds(const TBitmap* bitmap) { return {0, 0, bitmap->Width(), bitmap->Height()}; }

}  // namespace

TRect IntersectRects(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// For 0..10 with insets 3 and 4 the lines are 0, 3, 6, 10. A target narrower than its insets
// crosses the inner lines: 0..5 gives 0, 3, 1, 5, so the middle cell is empty and is skipped,
// while the outer two overlap.
int32_t NinePatchGridLine(int32_t from, int32_t to, int32_t startInset, int32_t endInset, int32_t index) {
  switch (index) {
    case 0: return from;
    case 1: return SaturateToInt32(static_cast<int64_t>(from) + startInset);
    case 2: return SaturateToInt32(static_cast<int64_t>(to) - endInset);
    default: return to;
  }
}

TRect NinePatchCell(const TRect& rect, const TNinePatch& patch, int32_t j, int32_t i) {
  return {NinePatchGridLine(rect.Left, rect.Right, patch.Left, patch.Right, j),
          NinePatchGridLine(rect.Top, rect.Bottom, patch.Top, patch.Bottom, i),
          NinePatchGridLine(rect.Left, rect.Right, patch.Left, patch.Right, j + 1),
          NinePatchGridLine(rect.Top, rect.Bottom, patch.Top, patch.Bottom, i + 1)};
}

void ClearNinePatch(TNinePatch& patch) { SetupNinePatch(patch, nullptr, 0, 0, 0, 0); }

void SetupNinePatch(TNinePatch& patch, TBitmap* source, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const TRect whole = source != nullptr ? BitmapBounds(source) : TRect{};
  SetupNinePatchRect(patch, source, whole, left, top, right, bottom);
}

void SetupNinePatchRect(TNinePatch& patch, TBitmap* source, const TRect& sourceRect, int32_t left, int32_t top,
                        int32_t right, int32_t bottom) {
  patch = TNinePatch{};
  if (source == nullptr) return;
  const TRect r = IntersectRects(sourceRect, BitmapBounds(source));
  if (RectIsEmpty(r)) return;
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  patch.Picture = TOwned<TDirectBitmap>(New<TDirectBitmap>(w, h, A8R8G8B8));
  patch.Picture->CopyRect({0, 0, w, h}, source, {r.Left, r.Top});
  patch.Rect = {0, 0, w, h};
  // Insets that could not come from a sound skin are kept inside the picture.
  patch.Left = std::clamp(left, 0, w);
  // The start inset takes its share first and the end inset gets what is left: width 10 with left
  // 7 and right 6 keeps 7 and 3, which makes the centre column empty.
  patch.Right = std::clamp(right, 0, w - patch.Left);
  patch.Top = std::clamp(top, 0, h);
  patch.Bottom = std::clamp(bottom, 0, h - patch.Top);
  const TRect centre = NinePatchCell(patch.Rect, patch, 1, 1);
  // Worked out once here so that drawing can fill the centre with one colour without sampling;
  // code that changes the picture's pixels or the insets afterwards must renew the flag.
  if (!RectIsEmpty(centre) && IsUniformRect(patch.Picture.Get(), centre)) patch.Flags |= NinePatchUniformCentre;
}

TColorARGB LerpColor16(TColorARGB a, TColorARGB b, int32_t f) {
  TColorARGB result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    // The signed 64-bit difference holds falling channels, and division, unlike a right shift,
    // truncates toward zero: from 1 to 0 at f 32768 it gives 1 + 0 = 1, where a shift would give
    // 0.
    result |= static_cast<TColorARGB>(ca + (cb - ca) * f / 65536) << shift;
  }
  return result;
}

TColorARGB BilinearColor16(TColorARGB p00, TColorARGB p01, TColorARGB p10, TColorARGB p11, int32_t fx, int32_t fy) {
  return LerpColor16(LerpColor16(p00, p01, fx), LerpColor16(p10, p11, fx), fy);
}

TLerpSample LerpSampleAt(int64_t k, int64_t count, int32_t from, int32_t to, int32_t limit) {
  const int64_t n = SaturatedExtent(from, to);
  // Spacing by n - 1 over count - 1 puts the first and last positions on the first and last source
  // pixels: 3 pixels over 5 positions give u = 0, 0.5, 1, 1.5, 2.
  const double u = count > 1 ? static_cast<double>(k) * static_cast<double>(n - 1) / static_cast<double>(count - 1) : 0.0;
  const int32_t last = std::min(to, limit) - 1;
  TLerpSample s;
  s.I0 = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(u) + from, 0, std::max(last, 0)));
  // At the last pixel both neighbours are the same one, so no pixel of the next cell leaks into
  // the blend.
  s.I1 = std::min(s.I0 + 1, std::max(last, 0));
  // The half taken off keeps the weight below 65536: a fraction just under 1 rounds to 65535, and
  // a fraction of 0 gives -0.5, which rounds to the even 0.
  s.F = static_cast<int32_t>(RoundHalfEven((u - std::trunc(u)) * 65536 - 0.5));
  return s;
}

bool IsUniformRect(TDirectBitmap* bitmap, const TRect& rect) {
  const TRect r = IntersectRects(rect, BitmapBounds(bitmap));
  if (RectIsEmpty(r)) return false;
  const TColorARGB first = PixelRow(bitmap, r.Top)[r.Left];
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const TColorARGB* row = PixelRow(bitmap, y);
    for (int32_t x = r.Left; x < r.Right; ++x)
      if (row[x] != first) return false;
  }
  return true;
}

void FillRectBlend(TDirectBitmap* destination, const TRect& rect, TColorARGB color) {
  const TRect r = IntersectRects(rect, BitmapBounds(destination));
  const uint32_t alpha = color >> 24;
  if (RectIsEmpty(r) || alpha == 0) return;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    TColorARGB* row = PixelRow(destination, y);
    if (alpha == 255)
      std::fill(row + r.Left, row + r.Right, color);
    else
      for (int32_t x = r.Left; x < r.Right; ++x) BlendColorOver(row + x, color);
  }
}

void BlendCopyRect(TDirectBitmap* destination, const TRect& destRect, const TRect& clip, TDirectBitmap* picture,
                   TPoint sourcePoint) {
  TRect r = IntersectRects(destRect, clip);
  if (RectIsEmpty(r)) return;
  // The source point moves by what clip cut off at the left and top, or the picture would shift: a
  // destRect starting at 10 and clipped to 14 turns source X 2 into 6.
  sourcePoint.X = SaturatedSum(sourcePoint.X, SaturatedExtent(destRect.Left, r.Left));
  sourcePoint.Y = SaturatedSum(sourcePoint.Y, SaturatedExtent(destRect.Top, r.Top));
  if (!ClipCopyRect(r, sourcePoint, destination->Size(), picture->Size())) return;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    TColorARGB* d = PixelRow(destination, y);
    const TColorARGB* s = PixelRow(picture, sourcePoint.Y + (y - r.Top)) + sourcePoint.X;
    for (int32_t x = r.Left; x < r.Right; ++x) BlendColorOver(d + x, s[x - r.Left]);
  }
}

void StretchBlendRect(TDirectBitmap* destination, TDirectBitmap* picture, const TRect& destRect, const TRect& clip,
                      const TRect& sourceRect) {
  const TRect r = IntersectRects(IntersectRects(destRect, clip), BitmapBounds(destination));
  const TRect s = IntersectRects(sourceRect, BitmapBounds(picture));
  if (RectIsEmpty(r) || RectIsEmpty(s)) return;
  // Taken from the unclipped destRect, so drawing through a small clip yields the same samples as
  // drawing the whole.
  const int64_t dw = static_cast<int64_t>(destRect.Right) - destRect.Left;
  const int64_t dh = static_cast<int64_t>(destRect.Bottom) - destRect.Top;
  const int32_t pw = picture->Width(), ph = picture->Height();
  std::vector<TLerpSample> columns(static_cast<size_t>(r.Right - r.Left));
  for (int32_t x = r.Left; x < r.Right; ++x)
    columns[static_cast<size_t>(x - r.Left)] = LerpSampleAt(static_cast<int64_t>(x) - destRect.Left, dw, s.Left, s.Right, pw);
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const TLerpSample row = LerpSampleAt(static_cast<int64_t>(y) - destRect.Top, dh, s.Top, s.Bottom, ph);
    const TColorARGB* top = PixelRow(picture, row.I0);
    const TColorARGB* bottom = PixelRow(picture, row.I1);
    TColorARGB* d = PixelRow(destination, y);
    for (int32_t x = r.Left; x < r.Right; ++x) {
      const TLerpSample& c = columns[static_cast<size_t>(x - r.Left)];
      BlendColorOver(d + x, BilinearColor16(top[c.I0], top[c.I1], bottom[c.I0], bottom[c.I1], c.F, row.F));
    }
  }
}

void DrawNinePatch(TDirectBitmap* destination, const TRect& destRect, const TNinePatch& patch) {
  DrawNinePatchClipped(destination, destRect, BitmapBounds(destination), patch);
}

void DrawNinePatchClipped(TDirectBitmap* destination, const TRect& destRect, const TRect& clip,
                          const TNinePatch& patch) {
  KX_ASSERT(destination != nullptr && destination->Format() == A8R8G8B8);
  TDirectBitmap* picture = patch.Picture.Get();
  if (picture == nullptr) return;
  KX_ASSERT(picture->Format() == A8R8G8B8);
  const TRect visible = IntersectRects(IntersectRects(destRect, clip), BitmapBounds(destination));
  if (RectIsEmpty(visible)) return;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) {
      const TRect d = NinePatchCell(destRect, patch, j, i), s = NinePatchCell(patch.Rect, patch, j, i);
      if (RectIsEmpty(d) || RectIsEmpty(s)) continue;
      const TRect shown = IntersectRects(d, visible);
      if (RectIsEmpty(shown)) continue;
      // A 10 x 10 picture with insets of 3 drawn into 20 x 10 copies its 3 x 3 corners, while the
      // top edge goes from 4 to 14 columns and is stretched; only the centre cell may take the
      // one-colour fill.
      if (i == 1 && j == 1 && (patch.Flags & NinePatchUniformCentre) != 0)
        FillRectBlend(destination, shown, PixelRow(picture, s.Top)[s.Left]);
      else if (SaturatedExtent(d.Left, d.Right) != s.Right - s.Left ||
               SaturatedExtent(d.Top, d.Bottom) != s.Bottom - s.Top)
        StretchBlendRect(destination, picture, d, shown, s);
      else
        BlendCopyRect(destination, d, shown, picture, {s.Left, s.Top});
    }
}
