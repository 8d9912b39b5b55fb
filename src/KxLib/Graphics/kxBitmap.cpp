/*
 * Makes, clips, copies, converts and fills bitmaps held in memory. New bitmaps are made through
 * DefBitmapClass, which is null until kxBitmapInitialize has run, so MakeCopy and Clone need that
 * call first. A copy runs from the factory through CopyFrom to CopyRect, which clips once and then
 * works row by row. It pulls pixels through the source's virtual getters, so any TBitmap can be a
 * source, while writes reach this bitmap's memory through Row.
 */
#include "kxBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

TBitmapFactory DefBitmapClass = nullptr;

bool BitmapSizeAllowed(int64_t width, int64_t height, int32_t bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
  // With both sides at most 2^28 the product stays within 2^56. The bound itself is allowed: 16384
  // x 16384 at 4 bytes is exactly 2^28 pixels and 2^30 bytes.
  if (width > MaxBitmapPixels || height > MaxBitmapPixels) return false;  // keeps the product in range
  int64_t pixels = width * height;
  return pixels <= MaxBitmapPixels && pixels * bytesPerPixel <= MaxBitmapBytes;
}

bool PictureCostAllowed(int64_t cost, int64_t fillable, int64_t needed) {
  // Dividing needed, rather than multiplying fillable, cannot overflow. A picture costing
  // 192,000,000 bytes is above the 32 MiB limit, so if it needs 192,000,000 bytes of data, at
  // least 48,000,000 must be there.
  return cost <= LargePictureBytes || fillable >= needed / PictureDataShare;
}

bool TBitmapClassInfo::InheritsFrom(const TBitmapClassInfo* base) const {
  // Classes are compared by the address of their ClassInfo, not by name. A null base matches
  // nothing, so callers that accept "any class" test for null themselves.
  for (const TBitmapClassInfo* c = this; c; c = c->Parent)
    if (c == base) return true;
  return false;
}

// --- TBitmap ----------------------------------------------------------------------

bool TBitmap::Progress(float fraction) { return FOnProgress ? FOnProgress(fraction) : true; }

TBitmap* TBitmap::MakeCopy(TCommonPixelFormat* format, TBitmapClass wantedClass, TBitmapProgress progress) {
  // An empty progress counts as not given, so a caller cannot silence this bitmap's own handler by
  // passing one.
  if (!progress) progress = FOnProgress;
  return DefBitmapClass(FWidth, FHeight, format ? format : FFormat, wantedClass, this, progress);
}

// BitmapClass is virtual, so a descendant asks for its own class; the result is null when no
// factory link makes it.
TBitmap* TBitmap::Clone() { return MakeCopy(FFormat, BitmapClass()); }

bool BitmapMatches(const TBitmap* bitmap, TCommonPixelFormat* format, TBitmapClass wantedClass) {
  return (!format || format == bitmap->Format()) && (!wantedClass || bitmap->BitmapClass()->InheritsFrom(wantedClass));
}

// Example: columns -10 to 50 from source column 5, with a destination 40 wide and a source 30
// wide. The left cut gives left 0 and source column 15, the destination limits right to 40, and
// the 15 source columns remaining limit it to 15. When false is returned, both arguments are
// unchanged.
bool ClipCopyRect(TRect& dstRect, TPoint& srcPoint, TSize dstSize, TSize srcSize) {
  // 64-bit so that far-off rectangles cannot wrap.
  int64_t left = dstRect.Left, top = dstRect.Top, right = dstRect.Right, bottom = dstRect.Bottom;
  int64_t sx = srcPoint.X, sy = srcPoint.Y;
  if (left < 0) { sx -= left; left = 0; }
  if (top < 0) { sy -= top; top = 0; }
  right = std::min<int64_t>(right, dstSize.Width);
  bottom = std::min<int64_t>(bottom, dstSize.Height);
  // Runs after the destination cut, which may already have raised sx to 0 or more. It only moves
  // left to the right, so left cannot become negative again.
  if (sx < 0) { left -= sx; sx = 0; }
  if (sy < 0) { top -= sy; sy = 0; }
  right = std::min<int64_t>(right, left + srcSize.Width - sx);
  bottom = std::min<int64_t>(bottom, top + srcSize.Height - sy);
  if (left >= right || top >= bottom) return false;
  // Everything now lies inside both bitmaps, so it fits 32 bits.
  dstRect = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
             static_cast<int32_t>(bottom)};
  srcPoint = {static_cast<int32_t>(sx), static_cast<int32_t>(sy)};
  return true;
}

// --- TDirectBitmap ------------------------------------------------------------------

namespace {

int32_t CheckedBytesPerPixel(TCommonPixelFormat* format) {
  KX_ASSERT_MSG(format, "TDirectBitmap.Create - Pixel Format not Assigned");
  return format->BytesPerPixel();
}

}  // namespace

TDirectBitmap::TDirectBitmap(int32_t width, int32_t height, TCommonPixelFormat* format)
    : TBitmap(width, height, format), FRowBytes(0) {
  KX_ASSERT_MSG(width > 0 && height > 0, "TDirectBitmap.Create - Bitmap is Empty");
  int32_t bytesPerPixel = CheckedBytesPerPixel(format);
  if (!BitmapSizeAllowed(width, height, bytesPerPixel))
    throw EOutOfMemory(Exception::Fmt("Bitmap too large: %d x %d x %d", width, height, bytesPerPixel));
  // Fits 32 bits because the check above has bounded the whole bitmap, and so one row, to 2^30
  // bytes. Rows are packed without padding.
  FRowBytes = width * bytesPerPixel;
  FPixels.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(height), static_cast<size_t>(FRowBytes))));
  if (!FPixels) throw EOutOfMemory(Exception::Fmt("No memory for a bitmap of %d x %d x %d", width, height, bytesPerPixel));
}

uint8_t* TDirectBitmap::Row(int32_t y) {
  KX_ASSERT_MSG(y >= 0 && y < Height(), ClassName() + ".Row out of Bitmap.Size");
  return FPixels.get() + static_cast<size_t>(y) * FRowBytes;
}

int32_t TDirectBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
  KX_ASSERT_MSG(x >= 0 && x < Width() && y >= 0 && y < Height(), ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  KX_ASSERT_MSG(offset >= 0, ClassName() + ".GetPixels - Offset out of Bounds");
  // A run past the row's end is shortened here, whereas the typed getters assert. At width 100,
  // asking for 20 pixels from column 90 copies 10, which is 30 bytes in a 24-bit format.
  int32_t pixels = std::min(count, Width() - x);
  if (pixels <= 0) return 0;
  int32_t bytes = pixels * BytesPerPixel();
  KX_ASSERT_MSG(static_cast<int64_t>(offset) + bytes <= static_cast<int64_t>(buffer.size()),
                ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  std::memcpy(buffer.data() + offset, Row(y) + static_cast<size_t>(x) * BytesPerPixel(), bytes);
  return bytes;
}

const uint8_t* TDirectBitmap::CheckedRun(const char* getter, int32_t elementBytes, size_t dstLength, int32_t offset,
                                         int32_t x, int32_t y, int32_t count) {
  KX_ASSERT_MSG(BytesPerPixel() == elementBytes, ClassName() + "." + getter + " - Incorrect Pixel Format");
  // The sum is taken in 64 bits so that a huge count cannot wrap past the test. A count of 0 is
  // accepted even at x equal to the width.
  KX_ASSERT_MSG(x >= 0 && y >= 0 && count >= 0 && static_cast<int64_t>(x) + count <= Width() && y < Height(),
                ClassName() + "." + getter + " out of Bitmap.Size");
  KX_ASSERT_MSG(offset >= 0 && static_cast<int64_t>(offset) + count <= static_cast<int64_t>(dstLength),
                ClassName() + "." + getter + " - Out of Pixel Buffer Bounds");
  return Row(y) + static_cast<size_t>(x) * elementBytes;
}

template <class T>
int32_t TDirectBitmap::GetTypedPixels(const char* getter, std::span<T> dst, int32_t offset, int32_t x, int32_t y,
                                      int32_t count) {
  // All checks happen before the first byte is written. Offset and count are in pixels, but the
  // result is in bytes: 10 pixels of 3 bytes return 30.
  const uint8_t* run = CheckedRun(getter, sizeof(T), dst.size(), offset, x, y, count);
  int32_t bytes = count * static_cast<int32_t>(sizeof(T));
  std::memcpy(dst.data() + offset, run, bytes);
  return bytes;
}

int32_t TDirectBitmap::GetPixels8(std::span<uint8_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return GetTypedPixels("GetPixels8", dst, offset, x, y, count);
}

int32_t TDirectBitmap::GetPixels16(std::span<uint16_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return GetTypedPixels("GetPixels16", dst, offset, x, y, count);
}

int32_t TDirectBitmap::GetPixels24(std::span<TColorTriple> dst, int32_t offset, int32_t x, int32_t y,
                                   int32_t count) {
  return GetTypedPixels("GetPixels24", dst, offset, x, y, count);
}

int32_t TDirectBitmap::GetPixels32(std::span<TColorARGB> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return GetTypedPixels("GetPixels32", dst, offset, x, y, count);
}

namespace {

template <class T>
std::span<T> RowAs(uint8_t* row, int32_t width) {
  // The span covers the whole row, so the getters can take the destination column as their offset
  // and check it against the row's end. T must have the size of the bitmap's pixel.
  return std::span<T>(reinterpret_cast<T*>(row), static_cast<size_t>(width));
}

}  // namespace

void TDirectBitmap::CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPoint) {
  TRect r = dstRect;
  if (!ClipCopyRect(r, srcPoint, Size(), source->Size())) return;
  int32_t w = r.Right - r.Left;
  int32_t bytesPerPixel = BytesPerPixel();
  // Formats are compared by pointer. When they match, the source writes straight into this
  // bitmap's row, with no buffer or conversion between.
  if (source->Format() == Format() && bytesPerPixel >= 1 && bytesPerPixel <= 4) {
    for (int32_t i = 0; i < r.Bottom - r.Top; ++i) {
      uint8_t* row = Row(r.Top + i);
      int32_t sy = srcPoint.Y + i;
      switch (bytesPerPixel) {
        case 1: source->GetPixels8(RowAs<uint8_t>(row, Width()), r.Left, srcPoint.X, sy, w); break;
        case 2: source->GetPixels16(RowAs<uint16_t>(row, Width()), r.Left, srcPoint.X, sy, w); break;
        case 3: source->GetPixels24(RowAs<TColorTriple>(row, Width()), r.Left, srcPoint.X, sy, w); break;
        default: source->GetPixels32(RowAs<TColorARGB>(row, Width()), r.Left, srcPoint.X, sy, w); break;
      }
    }
    return;
  }
  TPixelConverter* converter = PixelConverterFactory(Format(), source->Format());
  // One buffer of w source pixels serves every row. Clipping has already made sure that the source
  // has w pixels from srcPoint.X on.
  std::vector<uint8_t> run(static_cast<size_t>(w) * source->BytesPerPixel());
  for (int32_t i = 0; i < r.Bottom - r.Top; ++i) {
    source->GetPixels(run, 0, srcPoint.X, srcPoint.Y + i, w);
    ConvertPixelRun(converter, bytesPerPixel, Row(r.Top + i), r.Left, run.data(), w);
  }
}

// A smaller source leaves the remaining pixels as they were; a larger one is cut at the right and
// bottom.
void TDirectBitmap::CopyFrom(TBitmap* source) { CopyRect({0, 0, Width(), Height()}, source, {0, 0}); }

namespace {

// count pixels of N bytes from p. N is a constant, so every copy is one store;
// a copy of a size known only at run time is a call into the C runtime for
// every pixel (under Wine a slow one: it was a fifth of a text picture's time).
template <int32_t N>
void FillPixels(uint8_t* p, int32_t count, const uint8_t* pixel) {
  uint8_t value[N];  // a copy the stores cannot overwrite, so it stays in a register
  std::memcpy(value, pixel, N);
  for (int32_t x = 0; x < count; ++x, p += N) std::memcpy(p, value, N);
}

}  // namespace

void TDirectBitmap::FillRect(const TRect& rect, TColorARGB color) {
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, Width()), std::min(rect.Bottom, Height())};
  if (RectIsEmpty(r)) return;
  uint32_t blue = color & 0xFF, green = (color >> 8) & 0xFF, red = (color >> 16) & 0xFF;
  uint8_t pixel[4];
  int32_t bytesPerPixel = BytesPerPixel();
  switch (bytesPerPixel) {
    case 1:
      // Grey is the plain average of the channels, alpha ignored: 0xFFFF8000 gives (0 + 128 + 255)
      // / 3 = 127.
      pixel[0] = static_cast<uint8_t>((blue + green + red) / 3);
      break;
    case 2: {
      // Only the format's name tells 5-6-5 from the rest; every other 2-byte format is packed as
      // 5-5-5 with the top bit 0. 0xFFFF8000 becomes 0xFC00 in the first case and 0x7E00 in the
      // second.
      uint32_t packed = Format()->Name() == "R5G6B5" ? (blue >> 3) | ((green >> 2) << 5) | ((red >> 3) << 11)
                                                     : (blue >> 3) | ((green >> 3) << 5) | ((red >> 3) << 10);
      pixel[0] = static_cast<uint8_t>(packed);
      pixel[1] = static_cast<uint8_t>(packed >> 8);
      break;
    }
    case 3:
    case 4:
      // Fills blue, green, red and alpha in memory order; a 3-byte format simply does not use the
      // fourth.
      for (int32_t i = 0; i < 4; ++i) pixel[i] = static_cast<uint8_t>(color >> (8 * i));
      break;
    default:
      // Other pixel sizes leave the bitmap untouched, and the return also keeps the index into
      // fills within 0 to 3.
      return;
  }
  using TFillPixels = void (*)(uint8_t* p, int32_t count, const uint8_t* pixel);
  static constexpr TFillPixels fills[] = {FillPixels<1>, FillPixels<2>, FillPixels<3>, FillPixels<4>};
  const TFillPixels fill = fills[bytesPerPixel - 1];
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    fill(Row(y) + static_cast<size_t>(r.Left) * bytesPerPixel, r.Right - r.Left, pixel);
}

// --- The first link of the factory chain ------------------------------------------------

namespace {

TBitmap* DirectBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass wantedClass,
                             TBitmap* source, const TBitmapProgress& progress) {
  // The test asks whether TDirectBitmap satisfies the request: wanting TBitmap or TDirectBitmap
  // succeeds, while null or a class derived from TDirectBitmap gets null.
  if (!wantedClass || !TDirectBitmap::ClassInfo.InheritsFrom(wantedClass)) return nullptr;
  TOwned<TDirectBitmap> bitmap(New<TDirectBitmap>(width, height, format));
  bitmap->SetOnProgress(progress);
  if (source) bitmap->CopyFrom(source);
  // The caller receives ownership only after the pixels have been copied.
  return bitmap.Release();
}

}  // namespace

// Overwrites the hook instead of chaining to it, so it has to run before other links are added or
// they are lost.
void kxBitmapInitialize() { DefBitmapClass = DirectBitmapFactory; }

// Drops the whole chain, so no bitmap may be requested through the hook afterwards.
void kxBitmapFinalize() { DefBitmapClass = nullptr; }
