/*
 * Presents a source bitmap as a larger one in which each frame has a one-pixel border repeating
 * its edge pixels. The constructor works out one map per axis, from view index to source index and
 * border flag, and CopyRun reads source rows through both maps at the time of each call, so the
 * source must outlive the view even when it is not owned. GetPixels picks a typed getter by pixel
 * size, and the typed getters share CopyRun.
 */
#include "TileBitmap.h"

#include <algorithm>
#include <cstring>

namespace {

// Two more pixels per effective frame: a length of 7 in 2 frames gives 7 + 2 x 2 = 11.
int32_t ViewLength(int32_t length, int32_t frames) { return length + 2 * TTileBitmap::EffectiveFrames(frames, length); }

}  // namespace

// The base is built before the assert in the body can run, so a null source passes zero sizes and
// a null format instead of being dereferenced.
TTileBitmap::TTileBitmap(TSysBitmap* source, bool owns, int32_t rows, int32_t columns)
    : TBitmap(source ? ViewLength(source->Width(), columns) : 0, source ? ViewLength(source->Height(), rows) : 0,
              source ? source->Format() : nullptr),
      FSource(source),
      FOwns(owns),
      FColumns(0),
      FRows(0),
      FFrameWidth(0),
      FFrameHeight(0) {
  KX_ASSERT(source && source->Width() > 0 && source->Height() > 0);
  FColumns = EffectiveFrames(columns, source->Width());
  FRows = EffectiveFrames(rows, source->Height());
  FFrameWidth = source->Width() / FColumns;
  FFrameHeight = source->Height() / FRows;
  FColumnMap = MakeAxis(source->Width(), FColumns, FFrameWidth);
  FRowMap = MakeAxis(source->Height(), FRows, FFrameHeight);
}

void TTileBitmap::Dispose() {
  if (FOwns) FreeAndNil(FSource);
  TBitmap::Dispose();
}

TTileBitmap::TAxis TTileBitmap::MakeAxis(int32_t sourceLength, int32_t frames, int32_t frameLength) {
  // View index v of frame t = v div (f + 2), d = v mod (f + 2): d = 0 repeats the
  // frame's first pixel, d = f + 1 its last, others read pixel t x f + d - 1. The
  // view is 2 x frames longer than the source; when the frames do not divide
  // the source, the pixels left over form a partial frame at the end.
  const int32_t viewLength = sourceLength + 2 * frames, stride = frameLength + 2;
  TAxis axis;
  axis.Source.resize(static_cast<size_t>(viewLength));
  axis.Border.resize(static_cast<size_t>(viewLength));
  for (int32_t v = 0; v < viewLength; ++v) {
    // With 7 pixels in 2 frames of 3 the stride is 5: v = 0..4 reads pixels 0, 0, 1, 2, 2, v =
    // 5..9 reads 3, 3, 4, 5, 5, and v = 10 starts the partial frame at pixel 6, marked as border.
    const int32_t t = v / stride, d = v % stride;
    const int32_t inFrame = d == 0 ? 0 : d == frameLength + 1 ? frameLength - 1 : d - 1;
    axis.Source[static_cast<size_t>(v)] = std::min(t * frameLength + inFrame, sourceLength - 1);
    axis.Border[static_cast<size_t>(v)] = d == 0 || d == frameLength + 1;
  }
  return axis;
}

int32_t TTileBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
  KX_ASSERT_MSG(x >= 0 && x < Width() && y >= 0 && y < Height(), ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  KX_ASSERT_MSG(offset >= 0, ClassName() + ".GetPixels - Offset out of Bounds");
  // Clipped to the end of the row before the space check, so the buffer only has to hold the
  // pixels that are really written.
  count = std::min(count, Width() - x);
  if (count <= 0) return 0;
  const int32_t bytesPerPixel = BytesPerPixel();
  // Counted in 64 bits, so a large count times the pixel size cannot overflow before the check.
  const int64_t n = static_cast<int64_t>(count) * bytesPerPixel;
  KX_ASSERT_MSG(static_cast<int64_t>(buffer.size()) - offset >= n, ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  uint8_t* out = buffer.data() + offset;
  switch (bytesPerPixel) {
    case 1:
      GetPixels8({out, static_cast<size_t>(count)}, 0, x, y, count);
      break;
    case 2: {
      // The offset may leave out unaligned for 16-bit access, so the pixels go through a typed run
      // and are stored low byte first.
      std::vector<uint16_t> run(static_cast<size_t>(count));
      GetPixels16(run, 0, x, y, count);
      for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(run[static_cast<size_t>(i)]);
        out[2 * i + 1] = static_cast<uint8_t>(run[static_cast<size_t>(i)] >> 8);
      }
      break;
    }
    case 3: {
      std::vector<TColorTriple> run(static_cast<size_t>(count));
      GetPixels24(run, 0, x, y, count);
      std::memcpy(out, run.data(), static_cast<size_t>(n));
      break;
    }
    case 4: {
      // Reading through GetPixels32 gives byte callers the same cleared border alpha as typed
      // callers.
      std::vector<TColorARGB> run(static_cast<size_t>(count));
      GetPixels32(run, 0, x, y, count);
      for (int32_t i = 0; i < count; ++i) std::memcpy(out + 4 * i, &run[static_cast<size_t>(i)], 4);
      break;
    }
    default:
      KX_ASSERT(false);
  }
  return static_cast<int32_t>(n);
}

template <class T>
int32_t TTileBitmap::CopyRun(std::span<T> dst, int32_t offset, int32_t x, int32_t y, int32_t count,
                             bool clearBorderAlpha) {
  // The column offset below is scaled by sizeof(T), so a getter of another pixel size would read
  // the wrong bytes.
  KX_ASSERT(sizeof(T) == static_cast<size_t>(BytesPerPixel()));
  KX_ASSERT(x >= 0 && x < Width() && y >= 0 && y < Height() && offset >= 0);
  count = std::min(count, Width() - x);
  if (count <= 0) return 0;
  KX_ASSERT(static_cast<int64_t>(dst.size()) >= static_cast<int64_t>(offset) + count);
  // The whole run lies in one view row, so its source row and border flag are looked up once.
  const bool borderRow = FRowMap.Border[static_cast<size_t>(y)];
  const uint8_t* row = FSource->ScanLine(FRowMap.Source[static_cast<size_t>(y)]);
  for (int32_t i = 0; i < count; ++i) {
    const size_t v = static_cast<size_t>(x + i);
    T pixel;
    std::memcpy(&pixel, row + static_cast<size_t>(FColumnMap.Source[v]) * sizeof(T), sizeof(T));
    // A pixel on either axis's border loses its alpha but keeps its colour: 0xFF336699 becomes
    // 0x00336699. Other pixel sizes compile without this step.
    if constexpr (sizeof(T) == 4)
      if (clearBorderAlpha && (borderRow || FColumnMap.Border[v])) pixel &= 0x00FFFFFFu;
    dst[static_cast<size_t>(offset + i)] = pixel;
  }
  return count * static_cast<int32_t>(sizeof(T));  // bytes, as the other bitmaps' getters count
}

int32_t TTileBitmap::GetPixels8(std::span<uint8_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return CopyRun(dst, offset, x, y, count, false);
}

// Border pixels come out here as plain copies of the frame's edge, with no bits cleared.
int32_t TTileBitmap::GetPixels16(std::span<uint16_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return CopyRun(dst, offset, x, y, count, false);
}

int32_t TTileBitmap::GetPixels24(std::span<TColorTriple> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return CopyRun(dst, offset, x, y, count, false);
}

int32_t TTileBitmap::GetPixels32(std::span<TColorARGB> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return CopyRun(dst, offset, x, y, count, true);
}
