// Bitmaps: a width, a height, a pixel format and a way to reach the rows.
//
// New bitmaps are asked of the factory hook DefBitmapClass with the class the
// caller wants; every unit that adds a bitmap class adds a link to that chain.
// TDirectBitmap keeps its pixels in memory of its own and checks every access.
// Rows of whole-byte formats hold pixel after pixel, least significant byte
// first; row 0 is the top row.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "kxColors.h"
#include "kxPixelFormat.h"
#include "qpTypes.h"

struct TSize {
  int32_t Width = 0, Height = 0;
  bool operator==(const TSize&) const = default;
};

// The largest bitmap the library makes, and the bound against which every size
// that comes from outside (picture headers, generated picture names) is checked
// before anything is allocated: at most MaxBitmapPixels pixels and
// MaxBitmapBytes bytes of pixels (1 GiB, which a 32-bit process can still
// address), computed in 64 bits.
constexpr int64_t MaxBitmapPixels = int64_t{1} << 28;
constexpr int64_t MaxBitmapBytes = int64_t{1} << 30;

// True when a bitmap of that size fits the bound: both sides above 0 and the
// pixels and bytes within it.
bool BitmapSizeAllowed(int64_t width, int64_t height, int32_t bytesPerPixel);

// What a picture file may make the library spend. A decode that costs more
// than LargePictureBytes (its bitmaps and its decoder's buffers) is made only
// when the file's data can fill at least 1 / PictureDataShare of the picture:
// a header that promises a large picture over a few bytes is refused before
// anything is allocated, so a small file never costs much more than
// LargePictureBytes, while a real picture, which holds its data, loads up to
// the bitmap bound. fillable and needed count one unit (bytes, pixels,
// blocks): the most the data can make, and what the whole picture takes.
constexpr int64_t LargePictureBytes = int64_t{32} << 20;
constexpr int64_t PictureDataShare = 4;
bool PictureCostAllowed(int64_t cost, int64_t fillable, int64_t needed);

// The class of a bitmap, for the factory's "this class or a descendant" choice.
struct TBitmapClassInfo {
  const char* Name;
  const TBitmapClassInfo* Parent;
  // True when this class is base or descends from it.
  bool InheritsFrom(const TBitmapClassInfo* base) const;
};
using TBitmapClass = const TBitmapClassInfo*;

// Called with the fraction of the work done (0..1); false asks to stop.
using TBitmapProgress = std::function<bool(float fraction)>;

class TBitmap : public TCommonObject {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TBitmap", nullptr};
  virtual TBitmapClass BitmapClass() const { return &ClassInfo; }

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TSize Size() const { return {FWidth, FHeight}; }
  TCommonPixelFormat* Format() const { return FFormat; }
  int32_t BytesPerPixel() const { return FFormat->BytesPerPixel(); }

  const TBitmapProgress& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TBitmapProgress progress) { FOnProgress = std::move(progress); }
  // The progress method's answer; true when none is set.
  bool Progress(float fraction);

  // A new bitmap of this size with this bitmap's pixels, made by DefBitmapClass.
  // A null format means this bitmap's, an unassigned progress this bitmap's.
  // Null when no factory link makes wantedClass.
  TBitmap* MakeCopy(TCommonPixelFormat* format, TBitmapClass wantedClass, TBitmapProgress progress = {});
  // MakeCopy in the own format and class.
  virtual TBitmap* Clone();

  // Copies up to count pixels of row y from column x into buffer at byte offset;
  // returns the number of bytes copied.
  virtual int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  // The same into arrays of 1-, 2-, 3- or 4-byte pixels, offset counting pixels.
  virtual int32_t GetPixels8(std::span<uint8_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t GetPixels16(std::span<uint16_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t GetPixels24(std::span<TColorTriple> dst, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t GetPixels32(std::span<TColorARGB> dst, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;

protected:
  TBitmap(int32_t width, int32_t height, TCommonPixelFormat* format) : FWidth(width), FHeight(height), FFormat(format) {}

private:
  int32_t FWidth;
  int32_t FHeight;
  TCommonPixelFormat* FFormat;
  TBitmapProgress FOnProgress;
};

// True when format is null or the bitmap's, and wantedClass is null or a class
// the bitmap's class is or descends from.
bool BitmapMatches(const TBitmap* bitmap, TCommonPixelFormat* format, TBitmapClass wantedClass);

// Clips a block copy against the destination and source sizes: dstRect (in the
// destination) and srcPoint (its corner in the source) lose what lies outside
// either bitmap, each side shifting the other's origin by what it cuts. False
// when nothing is left.
bool ClipCopyRect(TRect& dstRect, TPoint& srcPoint, TSize dstSize, TSize srcSize);

// The factory hook: a new bitmap of wantedClass (or a descendant) with source's
// pixels copied in when a source is given, or null when no link makes that class.
using TBitmapFactory = TBitmap* (*)(int32_t width, int32_t height, TCommonPixelFormat* format,
                                    TBitmapClass wantedClass, TBitmap* source, const TBitmapProgress& progress);
extern TBitmapFactory DefBitmapClass;

// A bitmap in memory of its own, zero after creation, with checked access.
class TDirectBitmap : public TBitmap {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TDirectBitmap", &TBitmap::ClassInfo};
  TBitmapClass BitmapClass() const override { return &ClassInfo; }

  // Asserts a size above 0 and a format; raises EOutOfMemory for a size beyond
  // the bitmap bound.
  TDirectBitmap(int32_t width, int32_t height, TCommonPixelFormat* format);

  int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels8(std::span<uint8_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels16(std::span<uint16_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels24(std::span<TColorTriple> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels32(std::span<TColorARGB> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;

  // Copies the block of dstRect's size from source at srcPoint to dstRect's
  // corner, clipped to both bitmaps, converting the format when they differ.
  virtual void CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPoint);
  void CopyFrom(TBitmap* source);
  // Writes an A8R8G8B8 colour into every pixel of the rectangle clipped to the bitmap.
  void FillRect(const TRect& rect, TColorARGB color);

  // The row's pixels (width x bytes per pixel bytes); asserts the row index.
  uint8_t* Row(int32_t y);
  int32_t RowBytes() const { return FRowBytes; }

private:
  // The bytes of count pixels from column x of row y; asserts the range with the
  // name of the getter in the message.
  const uint8_t* CheckedRun(const char* getter, int32_t elementBytes, size_t dstLength, int32_t offset, int32_t x,
                            int32_t y, int32_t count);
  template <class T>
  int32_t GetTypedPixels(const char* getter, std::span<T> dst, int32_t offset, int32_t x, int32_t y, int32_t count);

  // Zeroed by calloc: memory fresh from the system is zero already, so a large
  // bitmap costs no pass over its pixels before its first writer (a decoder
  // that fills every row) touches them.
  struct TFree {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  int32_t FRowBytes;
  std::unique_ptr<uint8_t, TFree> FPixels;
};

void kxBitmapInitialize();
void kxBitmapFinalize();
