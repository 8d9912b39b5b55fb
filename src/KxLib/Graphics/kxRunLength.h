// Run-length compressed pixel data of the Windows bitmap format (RLE8 with
// 8-bit, RLE4 with 4-bit colour indexes): a sequence of two-byte codes that
// starts at row 0, column 0 of the rows as stored:
//   n > 0, d      n pixels: RLE8 repeats d, RLE4 alternates its high and low halves
//   0, 0          end of line: column 0 of the next row
//   0, 1          end of bitmap
//   0, 2, dx, dy  the column advances by dx, the row by dy
//   0, n >= 3     n indexes follow (RLE4: two to a byte, high half first), their
//                 bytes padded to an even count
// Only a run's own pixels are written, and every run is checked against the
// whole plane before anything is written: a run may go on past a row's width
// into the rest of the row's room and the rows after it, never past the last.
// The codes are read to the end of bitmap or the end of the data, also once a
// line end or a move has passed the last row: a run there is damage too.
#pragma once

#include <cstdint>
#include <span>

// Where a decode writes: Rows rows of RowBytes bytes from Pixels, each pixel
// one byte or, with Nibbles, half a byte (high half first).
struct TRunLengthPlane {
  uint8_t* Pixels;
  int64_t RowBytes;
  int32_t Rows;
  int32_t Width;  // the pixels of a row that count for "every row filled"
  bool Nibbles;
};

enum class TRunLengthEnd {
  EndOfBitmap,  // the 0, 1 code
  Whole,        // the data ended between codes once the last row was filled or passed
  Damaged,      // a run or index block past the plane, or data that ends inside a code
};

// The most pixels data of that many bytes can write: a run of 255 for every
// two bytes (an index block writes fewer, a line end or a move none).
constexpr int64_t MaxRunPixels = 255;
inline int64_t RunLengthFillable(int64_t dataBytes) { return dataBytes < 0 ? 0 : dataBytes / 2 * MaxRunPixels; }

// Bytes of a buffer, read in order.
class TRunLengthBytes {
public:
  explicit TRunLengthBytes(std::span<const uint8_t> data) : FData(data) {}
  bool Next(uint8_t& byte) {
    if (FNext >= FData.size()) return false;
    byte = FData[FNext++];
    return true;
  }

private:
  std::span<const uint8_t> FData;
  size_t FNext = 0;
};

// The decoder over any input with bool Next(uint8_t&).
template <class TInput>
class TRunLengthDecoder {
public:
  TRunLengthDecoder(TInput& input, int32_t bits, const TRunLengthPlane& plane)
      : FInput(input), FBits(bits), FPlane(plane),
        FRowPixels(plane.Nibbles ? plane.RowBytes * 2 : plane.RowBytes) {}

  TRunLengthEnd Decode() {
    for (;;) {
      uint8_t count = 0, code = 0;
      if (!FInput.Next(count)) return Ended() ? TRunLengthEnd::Whole : TRunLengthEnd::Damaged;
      if (!FInput.Next(code)) return TRunLengthEnd::Damaged;
      if (count > 0) {
        if (!Run(count, code)) return TRunLengthEnd::Damaged;
        continue;
      }
      switch (code) {
        case 0:
          ++FRow;
          FColumn = 0;
          break;
        case 1:
          return TRunLengthEnd::EndOfBitmap;
        case 2: {
          uint8_t dx = 0, dy = 0;
          if (!FInput.Next(dx) || !FInput.Next(dy)) return TRunLengthEnd::Damaged;
          FColumn += dx;
          FRow += dy;
          break;
        }
        default:
          if (!Absolute(code)) return TRunLengthEnd::Damaged;
      }
    }
  }

private:
  bool Ended() const { return FRow >= FPlane.Rows || (FRow == FPlane.Rows - 1 && FColumn >= FPlane.Width); }

  // The first pixel of a run of count, or -1 when the run does not fit the
  // plane. In 64 bits at both ends: a delta may have moved the place anywhere.
  // Past the last row nothing fits (and the codes after it may have moved the
  // row far enough for the product to overflow).
  int64_t Start(int64_t count) const {
    if (FRow >= FPlane.Rows) return -1;
    const int64_t start = FRow * FRowPixels + FColumn;
    const int64_t size = FRowPixels * FPlane.Rows;
    return start < 0 || start > size || count > size - start ? -1 : start;
  }

  void Put(int64_t pixel, uint8_t index) {
    if (!FPlane.Nibbles) {
      FPlane.Pixels[pixel] = index;
      return;
    }
    uint8_t& byte = FPlane.Pixels[pixel / 2];
    byte = pixel % 2 ? static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F))
                     : static_cast<uint8_t>((byte & 0x0F) | (index << 4));
  }

  bool Run(int64_t count, uint8_t value) {
    const int64_t start = Start(count);
    if (start < 0) return false;
    const uint8_t pair[2] = {FBits == 8 ? value : static_cast<uint8_t>(value >> 4),
                             FBits == 8 ? value : static_cast<uint8_t>(value & 0x0F)};
    for (int64_t i = 0; i < count; ++i) Put(start + i, pair[i & 1]);
    FColumn += count;
    return true;
  }

  bool Absolute(int64_t count) {
    const int64_t start = Start(count);
    if (start < 0) return false;
    const int64_t bytes = FBits == 8 ? count : (count + 1) / 2;
    uint8_t byte = 0;
    for (int64_t i = 0; i < bytes; ++i) {
      if (!FInput.Next(byte)) return false;
      if (FBits == 8) {
        Put(start + i, byte);
      } else {
        Put(start + 2 * i, byte >> 4);
        if (2 * i + 1 < count) Put(start + 2 * i + 1, byte & 0x0F);
      }
    }
    if (bytes % 2 != 0 && !FInput.Next(byte)) return false;  // padded to an even count
    FColumn += count;
    return true;
  }

  TInput& FInput;
  int32_t FBits;
  TRunLengthPlane FPlane;
  int64_t FRowPixels;
  int64_t FRow = 0;
  int64_t FColumn = 0;
};

// Decodes RLE8 (bits 8) or RLE4 (bits 4) data held in a buffer.
TRunLengthEnd DecodeRunLength(std::span<const uint8_t> data, int32_t bits, const TRunLengthPlane& plane);
