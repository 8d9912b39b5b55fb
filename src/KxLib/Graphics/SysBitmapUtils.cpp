/*
 * Works on pixels directly through scan-line pointers. Size-dependent routines are templates on
 * the bytes per pixel, and thin public functions choose 3 or 4. The in-place tints and masks pass
 * a per-pixel function to ForEachPixel32, which does the format check, the walk and the progress
 * calls. Long operations ask Progress between rows and can end early with a partly changed bitmap.
 * The one state kept between calls is the alpha blend table, which AlphaOverCopy builds on first
 * use and SysBitmapUtilsFinalize frees.
 */
#include "SysBitmapUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Byte offsets of the channels of a pixel in memory.
constexpr int BlueByte = 0, GreenByte = 1, RedByte = 2, AlphaByte = 3;

void AssertBytesPerPixel(const TSysBitmap* bitmap, int32_t bytesPerPixel) {
  KX_ASSERT_MSG(bitmap && bitmap->BytesPerPixel() == bytesPerPixel, "Incorrect Pixel Format");
}

void AssertFormat(const TSysBitmap* bitmap, const TCommonPixelFormat* format) {
  // Compares the format descriptor itself, which is stricter than AssertBytesPerPixel: another
  // format with the same pixel size fails here.
  KX_ASSERT_MSG(bitmap && bitmap->Format() == format, "Incorrect Pixel Format");
}

void AssertBitCount(const TSysBitmap* bitmap, int32_t bits) {
  KX_ASSERT_MSG(bitmap && bitmap->Format()->BitsPerPixel() == bits, "Incorrect Pixel Format");
}

// The checks that open an operation filling a destination from a source, both
// of C-byte pixels: false when the destination is empty and there is nothing to
// do; otherwise the source must hold a pixel.
template <int C>
bool StartSourceToDestination(const TSysBitmap* source, const TSysBitmap* destination, const char* emptySource) {
  // Both pixel sizes are asserted before the empty test, so even an empty destination must have
  // C-byte pixels, while an empty source is accepted beside it.
  AssertBytesPerPixel(source, C);
  AssertBytesPerPixel(destination, C);
  if (destination->Width() <= 0 || destination->Height() <= 0) return false;
  KX_ASSERT_MSG(source->Width() > 0 && source->Height() > 0, emptySource);
  return true;
}

// Callers pass a total above 0: they divide by a row count only inside a loop over those rows, or
// by a step count that is at least 1.
float RowFraction(int64_t done, int64_t total) { return static_cast<float>(done) / static_cast<float>(total); }

// Each pair of the three colour channels differs by less than 3.
bool IsGreyPixel(const uint8_t* p) {
  int r = p[RedByte], g = p[GreenByte], b = p[BlueByte];
  return std::abs(r - g) < 3 && std::abs(r - b) < 3 && std::abs(g - b) < 3;
}

// Writes the mask pixel of the colour at src: alpha = the largest channel (at
// least 1), colour white or scaled to full brightness.
void MaskPixel(const uint8_t* src, uint8_t* dst, bool white) {
  // The maximum is taken before the first write and each channel reads only its own source byte,
  // so src and dst may be the same pixel. Channels 64, 128, 32 give m = 128 and, when not white,
  // 127, 255, 63 with alpha 128.
  uint32_t m = std::max({src[BlueByte], src[GreenByte], src[RedByte]});
  // Keeps the division below defined for black, which stays 0, 0, 0 and gets alpha 1.
  if (m < 2) m = 1;
  if (white) {
    dst[BlueByte] = dst[GreenByte] = dst[RedByte] = 255;
  } else {
    for (int c = BlueByte; c <= RedByte; ++c) dst[c] = static_cast<uint8_t>(src[c] * 255u / m);
  }
  dst[AlphaByte] = static_cast<uint8_t>(m);
}

TColorTriple TripleAt(const uint8_t* p) { return {p[BlueByte], p[GreenByte], p[RedByte]}; }

// The weights add up to 1024, so white gives exactly 255 and the result always fits a byte.
uint32_t Luma(const uint8_t* p) { return (306u * p[RedByte] + 601u * p[GreenByte] + 117u * p[BlueByte]) >> 10; }

// Runs fn on every pixel of a 32-bit bitmap row by row with progress and final 1.
template <class Fn>
void ForEachPixel32(TSysBitmap* bitmap, Fn fn) {
  AssertFormat(bitmap, A8R8G8B8);
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    // A stop returns at once, so Progress(1) is not called and the rows below keep their old
    // pixels.
    if (!bitmap->Progress(RowFraction(y, h))) return;
    uint8_t* p = bitmap->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 4) fn(p);
  }
  bitmap->Progress(1);
}

}  // namespace

// --- Bilinear resize ----------------------------------------------------------------

namespace {

// Source columns of one destination column: byte offsets of the left and right
// sample and the 16-bit fraction between them.
struct TResizeColumn {
  // Already multiplied by the pixel size, so the inner loop adds them straight to a row pointer.
  int32_t Left, Right;
  uint32_t Fraction;
};

// 16.16 arithmetic runs in 64 bits: (W - 1) << 16 and the sample positions
// overflow 32 bits for sides above 32,768 pixels.
template <int C>
void ResizeBilinear(TSysBitmap* source, TSysBitmap* destination) {
  if (!StartSourceToDestination<C>(source, destination, "ResizeBilinear - Source is Empty")) return;
  const int32_t W = source->Width(), H = source->Height(), w = destination->Width(), h = destination->Height();
  // The step divides W - 1 by the w columns, and the positions start half a source pixel in. For W
  // = 4 and w = 2 the step is 1.5, so the columns sample at 0.5 and 2.0.
  const int64_t sx = (static_cast<int64_t>(W - 1) << 16) / w;
  const int64_t sy = (static_cast<int64_t>(H - 1) << 16) / h;

  std::vector<TResizeColumn> columns(static_cast<size_t>(w));
  for (int32_t k = 0; k < w; ++k) {
    const int64_t x = 0x8000 + k * sx;
    const int32_t xi = static_cast<int32_t>(x >> 16);
    // Enlarging can put the last samples on the last source column, which then serves as its own
    // right neighbour. For W = 4 and w = 8 the step is 0.375 and column 7 samples at 3.125, so
    // both offsets point to column 3.
    const int32_t right = xi + 1 < W ? xi + 1 : xi;
    columns[static_cast<size_t>(k)] = {xi * C, right * C, static_cast<uint32_t>(x & 0xFFFF)};
  }

  for (int32_t j = 0; j < h; ++j) {
    const int64_t y = 0x8000 + j * sy;
    const int32_t yi = static_cast<int32_t>(y >> 16);
    const uint8_t* upper = source->ScanLine(yi);
    const uint8_t* lower = source->ScanLine(yi < H - 1 ? yi + 1 : yi);
    const uint32_t fy = static_cast<uint32_t>(y & 0xFFFF);
    // Neither weight exceeds 65536 and a fraction is at most 65535, so the products below stay
    // just under 2^32 and fit the unsigned type.
    const uint32_t U = 65536 - fy, L = fy + 1;  // U + L = 65537
    uint8_t* out = destination->ScanLine(j);
    for (const TResizeColumn& col : columns) {
      // The second weight of each pair is the remainder, not a product of its own, so rounding
      // loses nothing and the four weights add up to 65537. An area of one value v therefore stays
      // v: 255 x 65537 >> 16 is 255.
      const uint32_t w01 = (U * col.Fraction) >> 16, w00 = U - w01;
      const uint32_t w11 = (L * col.Fraction) >> 16, w10 = L - w11;
      const uint8_t* p0 = upper + col.Left;
      const uint8_t* p1 = upper + col.Right;
      const uint8_t* p2 = lower + col.Left;
      const uint8_t* p3 = lower + col.Right;
      for (int c = 0; c < C; ++c) out[c] = static_cast<uint8_t>((p0[c] * w00 + p1[c] * w01 + p2[c] * w10 + p3[c] * w11) >> 16);
      out += C;
    }
  }
}

}  // namespace

void ResizeBilinear24(TSysBitmap* source, TSysBitmap* destination) { ResizeBilinear<3>(source, destination); }

void ResizeBilinear32(TSysBitmap* source, TSysBitmap* destination) { ResizeBilinear<4>(source, destination); }

void SetAlphaInRect(TSysBitmap* bitmap, const TRect& rect, uint8_t alpha) {
  AssertBytesPerPixel(bitmap, 4);
  // Clipping comes first because the row loop indexes scan lines without checks; the progress
  // fraction then counts only the clipped rows.
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, bitmap->Width()),
          std::min(rect.Bottom, bitmap->Height())};
  if (RectIsEmpty(r)) return;
  const int32_t rows = r.Bottom - r.Top;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    if (!bitmap->Progress(RowFraction(y - r.Top, rows))) return;
    uint8_t* p = bitmap->ScanLine(y) + static_cast<size_t>(r.Left) * 4;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 4) p[AlphaByte] = alpha;
  }
}

// --- Halving ----------------------------------------------------------------------

namespace {

// Destination pixel (x, y) with source coordinates clamped to the edges.
template <int C>
void HalvedPixelClamped(const TSysBitmap* source, int32_t x, int32_t y, uint8_t* out) {
  // Destination pixel x is centred on source column 2x. Clamping gives an edge pixel the weight of
  // its missing neighbour: at x = 0 column 0 counts 3 and column 1 counts 1, so columns of 10 and
  // 50 give (3 x 10 + 50) / 4 = 20.
  const int32_t W = source->Width(), H = source->Height();
  uint32_t sum[C] = {};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    const uint8_t* row = source->ScanLine(std::clamp(2 * y + dy, 0, H - 1));
    const uint32_t ky = dy == 0 ? 2 : 1;
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const uint8_t* p = row + static_cast<size_t>(std::clamp(2 * x + dx, 0, W - 1)) * C;
      const uint32_t k = ky * (dx == 0 ? 2 : 1);
      for (int c = 0; c < C; ++c) sum[c] += k * p[c];
    }
  }
  // The nine weights add up to 16, so the shift is the division and the largest sum, 4080, gives
  // 255.
  for (int c = 0; c < C; ++c) out[c] = static_cast<uint8_t>(sum[c] >> 4);
}

// Destination row y, columns 1 .. a - 1, where no sample needs clamping: the
// vertical (1 2 1) sums of the three source rows first, then the horizontal ones.
template <int C>
void HalvedInteriorRow(const TSysBitmap* source, int32_t y, int32_t a, uint8_t* out, std::vector<uint16_t>& sums) {
  // Needs 1 <= y < H / 2, so that rows 2y - 1 to 2y + 1 all exist. The caller's b keeps to this,
  // and its a does the same for the columns.
  const uint8_t* r0 = source->ScanLine(2 * y - 1);
  const uint8_t* r1 = source->ScanLine(2 * y);
  const uint8_t* r2 = source->ScanLine(2 * y + 1);
  const size_t n = static_cast<size_t>(2 * a) * C;  // source columns 0 .. 2a - 1
  uint16_t* v = sums.data();
  // A vertical sum is at most 4 x 255 = 1020 and so fits 16 bits. Each sum is shared by
  // neighbouring destination pixels, which is what the separate first pass saves.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(r0[i] + 2 * r1[i] + r2[i]);
  for (int32_t x = 1; x < a; ++x) {
    const uint16_t* s = v + static_cast<size_t>(2 * x - 1) * C;
    uint8_t* o = out + static_cast<size_t>(x) * C;
    // The three sums stand C entries apart, one source pixel each. Shifting only here, after both
    // passes, gives the same truncation as HalvedPixelClamped, so no seam shows where the two
    // methods meet.
    for (int c = 0; c < C; ++c) o[c] = static_cast<uint8_t>((s[c] + 2 * s[C + c] + s[2 * C + c]) >> 4);
  }
}

template <int C>
void HalveBitmap(TSysBitmap* source, TSysBitmap* destination) {
  if (!StartSourceToDestination<C>(source, destination, "HalveBitmap - Source is Empty")) return;
  const int32_t W = source->Width(), H = source->Height(), w = destination->Width(), h = destination->Height();
  // Pixels with 1 <= x < a and 1 <= y < b need no clamping. A 5 x 5 source with a 3 x 3
  // destination gives a = b = 2: only pixel (1, 1) takes the quick path, and the clamped runs fill
  // the frame around it.
  const int32_t a = std::min(w, W / 2), b = std::min(h, H / 2);
  // One step per row of each stage and one for column 0: h + b in all, h + 1 when
  // the source has a single row (b = 0), so that only the final call reports 1.
  const int64_t steps = static_cast<int64_t>(h) + std::max(b, 1);
  int64_t step = 0;
  auto goOn = [&] { return destination->Progress(RowFraction(step++, steps)); };
  auto clampedRun = [&](int32_t y, int32_t fromX) {
    uint8_t* out = destination->ScanLine(y);
    for (int32_t x = fromX; x < w; ++x) HalvedPixelClamped<C>(source, x, y, out + static_cast<size_t>(x) * C);
  };

  // Sized for at least one pair of columns, so a source one pixel wide, where a = 0, still gets a
  // valid buffer.
  std::vector<uint16_t> sums(static_cast<size_t>(2 * std::max(a, 1)) * C);
  // The interior is written before the frame, so a stop can leave rows without their first or last
  // columns, and row 0 untouched.
  for (int32_t y = 1; y < b; ++y) {
    if (!goOn()) return;
    HalvedInteriorRow<C>(source, y, a, destination->ScanLine(y), sums);
  }
  if (!goOn()) return;
  clampedRun(0, 0);
  if (!goOn()) return;
  // The quick path starts at column 1, so column 0 of the interior rows is filled here, under a
  // single progress step.
  for (int32_t y = 1; y < b; ++y) HalvedPixelClamped<C>(source, 0, y, destination->ScanLine(y));
  for (int32_t y = 1; y < b; ++y) {
    if (!goOn()) return;
    // Starts at 1 even when a = 0, because column 0 is already written.
    clampedRun(y, std::max(a, 1));
  }
  // Rows from b on would read below the source, so they are clamped over their full width; row 0
  // is done already and is left out when b = 0.
  for (int32_t y = std::max(b, 1); y < h; ++y) {
    if (!goOn()) return;
    clampedRun(y, 0);
  }
  destination->Progress(1);
}

}  // namespace

void HalveBitmap24(TSysBitmap* source, TSysBitmap* destination) { HalveBitmap<3>(source, destination); }

void HalveBitmap32(TSysBitmap* source, TSysBitmap* destination) { HalveBitmap<4>(source, destination); }

// --- Masks and tints --------------------------------------------------------------

void MaskFromBitmap24(TSysBitmap* source, TSysBitmap* destination) {
  AssertFormat(source, R8G8B8);
  AssertFormat(destination, A8R8G8B8);
  KX_ASSERT_MSG(source->Size() == destination->Size(), "MaskFromBitmap24 - Sizes Differ");
  const int32_t w = source->Width(), h = source->Height();
  // Whether the mask is white depends on the whole picture, so a scan has to finish before the
  // first pixel is written. A stop during the scan leaves the destination untouched.
  bool allGrey = true;
  for (int32_t y = 0; y < h && allGrey; ++y) {
    if (!destination->Progress(RowFraction(y, 2 * static_cast<int64_t>(h)))) return;
    const uint8_t* p = source->ScanLine(y);
    for (int32_t x = 0; x < w && allGrey; ++x, p += 3) allGrey = IsGreyPixel(p);
  }
  for (int32_t y = 0; y < h; ++y) {
    // The scan owns the first half of the progress range and the writing the second. With 100 rows
    // writing starts at 0.5, even if a coloured pixel ended the scan early.
    if (!destination->Progress(RowFraction(h + static_cast<int64_t>(y), 2 * static_cast<int64_t>(h)))) return;
    const uint8_t* p = source->ScanLine(y);
    uint8_t* q = destination->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 3, q += 4) MaskPixel(p, q, allGrey);
  }
  destination->Progress(1);
}

bool IsAlphaUnused(TSysBitmap* bitmap, bool& allGrey) {
  AssertFormat(bitmap, A8R8G8B8);
  // Set before the early returns, so a false result may come with allGrey still true and no pixel
  // tested. It describes the whole bitmap only when the function returns true.
  allGrey = true;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  if (w <= 0 || h <= 0) return true;
  // The first pixel fixes the value that the others must match, so a mix of 0 and 255 fails as
  // well.
  const uint8_t first = bitmap->ScanLine(0)[AlphaByte];
  if (first != 0 && first != 255) return false;
  for (int32_t y = 0; y < h; ++y) {
    if (!bitmap->Progress(RowFraction(y, h))) return false;
    const uint8_t* p = bitmap->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 4) {
      if (p[AlphaByte] != first) return false;
      if (allGrey) allGrey = IsGreyPixel(p);
    }
  }
  return true;
}

// Unlike MaskFromBitmap24, this makes no grey scan: the caller decides between white and scaled
// colours.
void MakeMaskInPlace(TSysBitmap* bitmap, bool white) {
  ForEachPixel32(bitmap, [white](uint8_t* p) { MaskPixel(p, p, white); });
}

bool IsSingleColor(TSysBitmap* bitmap) {
  AssertFormat(bitmap, A8R8G8B8);
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  bool seen = false;
  TColorTriple colour;
  for (int32_t y = 0; y < h; ++y) {
    if (!bitmap->Progress(RowFraction(y, h))) return false;
    const uint8_t* p = bitmap->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 4) {
      // Fully transparent pixels are skipped whatever their colour bytes hold, so a bitmap that is
      // empty or wholly transparent counts as single-coloured.
      if (p[AlphaByte] == 0) continue;
      if (!seen) {
        colour = TripleAt(p);
        seen = true;
      } else if (!SameTriple(colour, TripleAt(p))) {
        return false;
      }
    }
  }
  return true;
}

void WhitenColors(TSysBitmap* bitmap) {
  ForEachPixel32(bitmap, [](uint8_t* p) { p[BlueByte] = p[GreenByte] = p[RedByte] = 255; });
}

void GrayScale(TSysBitmap* bitmap) {
  // Luma reads the pixel before the first of the chained assignments writes, so the three channels
  // get one value of the old colour.
  ForEachPixel32(bitmap, [](uint8_t* p) { p[BlueByte] = p[GreenByte] = p[RedByte] = static_cast<uint8_t>(Luma(p)); });
}

void SepiaTone(TSysBitmap* bitmap) {
  ForEachPixel32(bitmap, [](uint8_t* p) {
    const int32_t y = static_cast<int32_t>(Luma(p));
    int32_t g, b, r;
    // Two straight-line pieces per channel that nearly meet at 102: Y = 101 gives red 149, green
    // 119, blue 94 and Y = 102 gives 151, 123, 97. Black becomes 45, 36, 29 and white stays 255 in
    // each, so the casts below cut nothing off.
    if (y < 102) {
      g = ((y * 106) >> 7) + 36;
      b = g - 7 - ((y * 24) >> 7);
      r = g + 9 + ((y * 27) >> 7);
    } else {
      g = ((y * 110) >> 7) + 36;
      b = g - 43 + ((y * 22) >> 7);
      r = g + 47 - ((y * 24) >> 7);
    }
    p[BlueByte] = static_cast<uint8_t>(b);
    p[GreenByte] = static_cast<uint8_t>(g);
    p[RedByte] = static_cast<uint8_t>(r);
  });
}

// --- Turns ------------------------------------------------------------------------

namespace {

template <int C>
bool Rotate180(TSysBitmap* bitmap) {
  AssertBitCount(bitmap, C * 8);
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  // Rows are swapped in pairs from the outside in, with the middle row last. For h = 5 the loop
  // runs for 0, 1 and 2 and reports 0, 0.4 and 0.8.
  for (int32_t i = 0; i < (h + 1) / 2; ++i) {
    // Leaves the loop, not the function, so that Progress(1) still runs. The outer rows are then
    // turned and the inner ones are not.
    if (!bitmap->Progress(RowFraction(2 * static_cast<int64_t>(i), h))) break;
    uint8_t* top = bitmap->ScanLine(i);
    uint8_t* bottom = bitmap->ScanLine(h - 1 - i);
    // The middle row of an odd height is its own partner: swap up to its middle only.
    const int32_t count = top == bottom ? w / 2 : w;
    for (int32_t x = 0; x < count; ++x) {
      uint8_t* p = top + static_cast<size_t>(x) * C;
      uint8_t* q = bottom + static_cast<size_t>(w - 1 - x) * C;
      for (int c = 0; c < C; ++c) std::swap(p[c], q[c]);
    }
  }
  return bitmap->Progress(1);
}

// right: source (x, y) goes to (H - 1 - y, x); left: to (y, W - 1 - x).
template <int C, bool Right>
void RotateQuarter(TSysBitmap* source, TSysBitmap* destination) {
  AssertBitCount(source, C * 8);
  AssertBitCount(destination, C * 8);
  const int32_t W = source->Width(), H = source->Height();
  // The sides must be swapped exactly. The two must also be different bitmaps, since writing into
  // the source would overwrite pixels not yet read.
  KX_ASSERT_MSG(destination->Width() == H && destination->Height() == W, "Rotate - Incorrect Destination Size");
  for (int32_t y = 0; y < H; ++y) {
    if (!destination->Progress(RowFraction(y, H))) break;
    const uint8_t* p = source->ScanLine(y);
    // One source row becomes one destination column, so the byte offset is fixed for the whole
    // row. In a 3 x 2 source, pixel (0, 0) goes to (1, 0) on a right turn and to (0, 2) on a left
    // turn.
    const size_t column = static_cast<size_t>(Right ? H - 1 - y : y) * C;
    for (int32_t x = 0; x < W; ++x, p += C)
      std::memcpy(destination->ScanLine(Right ? x : W - 1 - x) + column, p, C);
  }
  destination->Progress(1);
}

}  // namespace

bool Rotate180Bitmap32(TSysBitmap* bitmap) { return Rotate180<4>(bitmap); }
bool Rotate180Bitmap24(TSysBitmap* bitmap) { return Rotate180<3>(bitmap); }
void RotateRight24(TSysBitmap* source, TSysBitmap* destination) { RotateQuarter<3, true>(source, destination); }
void RotateRight32(TSysBitmap* source, TSysBitmap* destination) { RotateQuarter<4, true>(source, destination); }
void RotateLeft24(TSysBitmap* source, TSysBitmap* destination) { RotateQuarter<3, false>(source, destination); }
void RotateLeft32(TSysBitmap* source, TSysBitmap* destination) { RotateQuarter<4, false>(source, destination); }

// --- Disabled look ----------------------------------------------------------------

namespace {

void Desaturate(TSysBitmap* bitmap, bool quarterAlpha) {
  if (!bitmap || bitmap->BytesPerPixel() != 4) return;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    uint8_t* p = bitmap->ScanLine(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x, p += 4) {
      // A plain mean, not the weighted Luma: pure green gives 85 here and 149 in GrayScale. The
      // sum is an int, so three bytes cannot overflow it.
      p[BlueByte] = p[GreenByte] = p[RedByte] =
          static_cast<uint8_t>((p[BlueByte] + p[GreenByte] + p[RedByte]) / 3);
      // Alpha 255 becomes 63. The step is not repeatable: a second call quarters the alpha again.
      if (quarterAlpha) p[AlphaByte] >>= 2;
    }
  }
}

}  // namespace

void DesaturateBitmap(TSysBitmap* bitmap) { Desaturate(bitmap, false); }

void DisableBitmap(TSysBitmap* bitmap) { Desaturate(bitmap, true); }

// --- Tiling -----------------------------------------------------------------------

void TileBitmap(TSysBitmap* destination, TSysBitmap* source, const TRect& tilingRect, const TRect& clipRect,
                const TRect& sourceRect) {
  AssertBytesPerPixel(destination, 4);
  AssertBytesPerPixel(source, 4);
  const TRect c{std::max(tilingRect.Left, clipRect.Left), std::max(tilingRect.Top, clipRect.Top),
                std::min(tilingRect.Right, clipRect.Right), std::min(tilingRect.Bottom, clipRect.Bottom)};
  // Also guarantees that the tile sides below are above 0, which the divisions and the loop steps
  // depend on.
  if (RectIsEmpty(c) || RectIsEmpty(sourceRect)) return;
  // 64 bits: tile corners of far-off rectangles must not wrap.
  const int64_t tw = static_cast<int64_t>(sourceRect.Right) - sourceRect.Left;
  const int64_t th = static_cast<int64_t>(sourceRect.Bottom) - sourceRect.Top;
  // C lies inside the tiling rectangle, so these offsets are not negative.
  const int64_t firstTop = tilingRect.Top + (c.Top - static_cast<int64_t>(tilingRect.Top)) / th * th;
  // Skips the whole tiles before the clipped area but keeps the pattern anchored at the tiling
  // corner. With Left = 10, tiles 16 wide and a clip from 50, the first tile starts at 10 + 32 =
  // 42.
  const int64_t firstLeft = tilingRect.Left + (c.Left - static_cast<int64_t>(tilingRect.Left)) / tw * tw;
  for (int64_t top = firstTop; top < c.Bottom; top += th) {
    for (int64_t left = firstLeft; left < c.Right; left += tw) {
      // Cut to the clipped area, so the corners fit 32 bits again.
      const TRect part{static_cast<int32_t>(std::max<int64_t>(left, c.Left)),
                       static_cast<int32_t>(std::max<int64_t>(top, c.Top)),
                       static_cast<int32_t>(std::min<int64_t>(left + tw, c.Right)),
                       static_cast<int32_t>(std::min<int64_t>(top + th, c.Bottom))};
      // A tile cut at its left or top starts as far inside sourceRect: a tile at 42 shown from 50
      // is read from 8 pixels in.
      const TPoint from{static_cast<int32_t>(sourceRect.Left + (part.Left - left)),
                        static_cast<int32_t>(sourceRect.Top + (part.Top - top))};
      destination->CopyRect(part, source, from);
    }
  }
}

// --- Alpha-over copy ----------------------------------------------------------------

namespace {

// One entry per (destination alpha, source alpha): the result alpha A, the
// destination weight Wd and R = 2^20 / A rounded, so that a channel becomes
// ((Wd x D + As x S) x R) >> 20 without a division.
struct TAlphaBlendEntry {
  uint32_t Alpha, DestWeight, Reciprocal;
};

std::mutex AlphaBlendLock;
// Shared by all threads: read without the lock, but filled in only under it.
std::atomic<TAlphaBlendEntry*> AlphaBlendTable{nullptr};

TAlphaBlendEntry* BuildAlphaBlendTable() {
  auto* table = new TAlphaBlendEntry[256 * 256];
  for (uint32_t ad = 0; ad < 256; ++ad) {
    for (uint32_t as = 0; as < 256; ++as) {
      // The destination alpha selects the block of 256 and the source alpha the entry in it;
      // AlphaOverRun must index the same way.
      TAlphaBlendEntry& e = table[ad * 256 + as];
      e.Alpha = 255 - (255 - as) * (255 - ad) / 255;
      // Rounds down while Alpha rounds up, so DestWeight plus the source alpha equals Alpha or is
      // one less. For 100 over 100 Alpha is 161 and the weights are 60 and 100. A blended channel
      // therefore never passes 255.
      e.DestWeight = ad * (255 - as) / 255;
      // Alpha is 0 only when both alphas are 0, and that entry gets 0 instead of a division by
      // zero.
      e.Reciprocal = e.Alpha ? ((1u << 20) + e.Alpha / 2) / e.Alpha : 0;
      if (e.Reciprocal == 4112) e.Reciprocal = 4113;  // so that 255 x 255 x R >> 20 gives 255
    }
  }
  return table;
}

// Built once, also when two threads make their first call together.
const TAlphaBlendEntry* AlphaBlendEntries() {
  TAlphaBlendEntry* table = AlphaBlendTable.load(std::memory_order_acquire);
  if (table) return table;
  std::lock_guard<std::mutex> guard(AlphaBlendLock);
  // Looked at again because another thread may have built the table while this one waited; the
  // lock already orders this read.
  table = AlphaBlendTable.load(std::memory_order_relaxed);
  if (!table) {
    table = BuildAlphaBlendTable();
    // Published only when complete. The release pairs with the acquire load above, so a thread
    // that sees the pointer also sees the filled entries.
    AlphaBlendTable.store(table, std::memory_order_release);
  }
  return table;
}

// Adds in 64 bits and clamps, so a very large length means up to the limit and does not wrap to a
// negative end: 10 plus 2147483647 gives 2147483647.
int32_t SaturatedEnd(int32_t start, int32_t length) {
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(start) + length,
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void AlphaOverRun(const TAlphaBlendEntry* table, uint8_t* d, const uint8_t* s, int32_t count) {
  for (int32_t x = 0; x < count; ++x, d += 4, s += 4) {
    const uint32_t as = s[AlphaByte];
    if (as == 0) continue;
    const uint32_t ad = d[AlphaByte];
    // An opaque source hides the destination and a transparent destination adds no colour, so the
    // pixel is copied whole, alpha included.
    if (as == 255 || ad == 0) {
      std::memcpy(d, s, 4);
      continue;
    }
    // Source alpha 128 over 255 has weight 127 and reciprocal 4113. Channels 200 over 100 give
    // (12700 + 25600) x 4113 >> 20 = 150. The product stays below 2^28, well inside 32 bits.
    const TAlphaBlendEntry& e = table[ad * 256 + as];
    for (int c = BlueByte; c <= RedByte; ++c)
      d[c] = static_cast<uint8_t>(((e.DestWeight * d[c] + as * s[c]) * e.Reciprocal) >> 20);
    d[AlphaByte] = static_cast<uint8_t>(e.Alpha);
  }
}

}  // namespace

bool AlphaOverCopy(TSysBitmap* destination, int32_t x, int32_t y, int32_t width, int32_t height, TSysBitmap* source,
                   int32_t sourceX, int32_t sourceY) {
  const TAlphaBlendEntry* table = AlphaBlendEntries();
  AssertBytesPerPixel(destination, 4);
  AssertBytesPerPixel(source, 4);
  TRect r{x, y, SaturatedEnd(x, width), SaturatedEnd(y, height)};
  TPoint from{sourceX, sourceY};
  // Has to come before the loop, which turns r and from into scan-line pointers without further
  // checks.
  if (!ClipCopyRect(r, from, destination->Size(), source->Size())) return false;
  for (int32_t row = 0; row < r.Bottom - r.Top; ++row) {
    uint8_t* d = destination->ScanLine(r.Top + row) + static_cast<size_t>(r.Left) * 4;
    const uint8_t* s = source->ScanLine(from.Y + row) + static_cast<size_t>(from.X) * 4;
    AlphaOverRun(table, d, s, r.Right - r.Left);
  }
  return true;
}

// Takes no lock, so no AlphaOverCopy may still be running. The exchange leaves null behind: a
// second call deletes nothing, and a later copy builds the table anew.
void SysBitmapUtilsFinalize() { delete[] AlphaBlendTable.exchange(nullptr); }
