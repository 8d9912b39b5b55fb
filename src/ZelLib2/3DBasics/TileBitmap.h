// A read-only view of a sprite picture (a grid of animation frames) that puts
// a one-pixel border around every frame: the border repeats the frame's own
// edge pixels, so a tile cut at a frame's edge samples nothing of its
// neighbour. In the 32-bit getter the border pixels are transparent.
#pragma once

#include <cstdint>
#include <vector>

#include "SysBitmap.h"

class TTileBitmap : public TBitmap {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TTileBitmap", &TBitmap::ClassInfo};
  TBitmapClass BitmapClass() const override { return &ClassInfo; }

  // A grid below 1 frame, or finer than the source's pixels, along an axis
  // counts as one frame along it.
  TTileBitmap(TSysBitmap* source, bool owns, int32_t rows, int32_t columns);

  int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels8(std::span<uint8_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels16(std::span<uint16_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels24(std::span<TColorTriple> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels32(std::span<TColorARGB> dst, int32_t offset, int32_t x, int32_t y, int32_t count) override;

  // The frames along an axis of the given length: below 1, or more than its
  // pixels, is one.
  static int32_t EffectiveFrames(int32_t frames, int32_t length) { return frames < 1 || frames > length ? 1 : frames; }

  TSysBitmap* Source() const { return FSource; }
  int32_t FrameWidth() const { return FFrameWidth; }
  int32_t FrameHeight() const { return FFrameHeight; }
  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }

protected:
  void Dispose() override;

private:
  // One axis of the view: per view index the source index and whether it is a
  // frame's border.
  struct TAxis {
    std::vector<int32_t> Source;
    std::vector<bool> Border;
  };
  static TAxis MakeAxis(int32_t sourceLength, int32_t frames, int32_t frameLength);
  template <class T>
  int32_t CopyRun(std::span<T> dst, int32_t offset, int32_t x, int32_t y, int32_t count, bool clearBorderAlpha);

  TSysBitmap* FSource;
  bool FOwns;
  int32_t FColumns, FRows;
  int32_t FFrameWidth, FFrameHeight;
  TAxis FColumnMap, FRowMap;
};
