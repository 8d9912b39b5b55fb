// The scan-line bitmap: a view over row addresses that may belong to another
// object (a memory bitmap, a rectangle of another bitmap, a DIB section, a locked
// texture). Readers, generators and renderers exchange these. Access is
// unchecked: rows are reached straight through their addresses.
#pragma once

#include <vector>

#include "kxBitmap.h"

// Row addresses, top row first; the length is the height.
using TScanLines = std::vector<uint8_t*>;

class TSysBitmap : public TBitmap {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TSysBitmap", &TBitmap::ClassInfo};
  TBitmapClass BitmapClass() const override { return &ClassInfo; }

  // Asserts a format, a width of 0 or more and one row address per row.
  TSysBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines);

  // Copies min(count, pixels left in the row, pixels that fit the buffer from
  // offset) pixels in one move; returns the bytes copied.
  int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels8(std::span<uint8_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels16(std::span<uint16_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels24(std::span<TColorTriple> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels32(std::span<TColorARGB> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;

  // Copies the block of dstRect's size from source at srcPoint to dstRect's
  // corner, clipped to both bitmaps, converting the format when they differ.
  // Reports Progress before each row (stopping when it answers false) and
  // Progress(1) at the end.
  virtual void CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPoint);
  void CopyFrom(TBitmap* source);
  // Writes an A8R8G8B8 colour, converted to the bitmap's format, into every pixel
  // of the rectangle clipped to the bitmap; Progress(1) at the end.
  void FillRect(const TRect& rect, TColorARGB color);

  const TScanLines& ScanLines() const { return FScanLines; }
  uint8_t* ScanLine(int32_t y) const { return FScanLines[static_cast<size_t>(y)]; }

private:
  template <class T>
  int32_t GetTypedPixels(const char* getter, std::span<T> dst, int32_t offset, int32_t x, int32_t y, int32_t count);

  TScanLines FScanLines;
};

// A scan-line bitmap over rows that belong to owner; with owns set, freeing the
// view frees the owner.
class TRefBitmap : public TSysBitmap {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TRefBitmap", &TSysBitmap::ClassInfo};
  TBitmapClass BitmapClass() const override { return &ClassInfo; }

  TRefBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines, TCommonObject* owner, bool owns);

  TCommonObject* Owner() const { return FOwner; }

protected:
  void Dispose() override;

private:
  TCommonObject* FOwner;
  bool FOwns;
};

// A view on a rectangle of another scan-line bitmap, in its format, without a copy.
class TCropBitmap : public TRefBitmap {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TCropBitmap", &TRefBitmap::ClassInfo};
  TBitmapClass BitmapClass() const override { return &ClassInfo; }

  // Clips rect to source; an empty result is an assertion failure.
  TCropBitmap(const TRect& rect, TSysBitmap* source, bool owns);

private:
  struct TView {
    TSize Size;
    TScanLines Rows;
  };
  static TView ViewOf(const TRect& rect, TSysBitmap* source);
  TCropBitmap(TView view, TSysBitmap* source, bool owns);
};

// The scan-line view of a memory bitmap: its rows are the bitmap's own.
class TSysDirectWrapper : public TSysBitmap {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TSysDirectWrapper", &TSysBitmap::ClassInfo};
  TBitmapClass BitmapClass() const override { return &ClassInfo; }

  TSysDirectWrapper(TDirectBitmap* bitmap, bool owns);

  TDirectBitmap* Bitmap() const { return FBitmap; }

protected:
  void Dispose() override;

private:
  TDirectBitmap* FBitmap;
  bool FOwns;
};

// A new zero-filled scan-line bitmap from the factory chain.
TSysBitmap* CreateSysBitmap(int32_t width, int32_t height, TCommonPixelFormat* format);
TSysBitmap* CreateSysBitmapOfSize(TSize size, TCommonPixelFormat* format);

void SysBitmapInitialize();
void SysBitmapFinalize();
