// The run-length decoder over arbitrary codes: its pixels and its verdict must
// equal those of a plain second decoder written from the format's rules (one
// pixel at a time, each place checked on its own), for RLE8 and RLE4 into
// planes of one byte per pixel, and RLE4 into packed planes (two pixels a
// byte) must give the same pixels as into byte planes. The first three bytes
// choose the code width and the plane's size.
#include <cstdint>
#include <vector>

#include "kxRunLength.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The format's rules, literally: a run that does not fit the plane is damage,
// and the codes are read to the end of bitmap or of the data, past the last
// row too.
TRunLengthEnd Reference(const uint8_t* data, size_t size, int32_t bits, int64_t rowPixels, int32_t width,
                        int32_t rows, std::vector<uint8_t>& pixels) {
  size_t at = 0;
  int64_t row = 0, column = 0;
  const int64_t places = rowPixels * rows;
  auto fits = [&](int64_t count) {
    const int64_t start = row * rowPixels + column;
    return start >= 0 && start + count <= places;
  };
  for (;;) {
    if (at >= size) return (row >= rows || (row == rows - 1 && column >= width)) ? TRunLengthEnd::Whole : TRunLengthEnd::Damaged;
    if (at + 1 >= size) return TRunLengthEnd::Damaged;
    const uint8_t count = data[at], code = data[at + 1];
    at += 2;
    if (count > 0) {
      if (!fits(count)) return TRunLengthEnd::Damaged;
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t v = bits == 8 ? code : (i % 2 == 0 ? code >> 4 : code & 15);
        pixels[static_cast<size_t>(row * rowPixels + column + i)] = v;
      }
      column += count;
    } else if (code == 0) {
      ++row;
      column = 0;
    } else if (code == 1) {
      return TRunLengthEnd::EndOfBitmap;
    } else if (code == 2) {
      if (at + 2 > size) return TRunLengthEnd::Damaged;
      column += data[at];
      row += data[at + 1];
      at += 2;
    } else {
      const size_t bytes = bits == 8 ? code : (code + 1) / 2u;
      if (!fits(code)) return TRunLengthEnd::Damaged;
      if (at + bytes > size) return TRunLengthEnd::Damaged;
      for (int32_t i = 0; i < code; ++i) {
        const uint8_t b = data[at + (bits == 8 ? i : i / 2)];
        pixels[static_cast<size_t>(row * rowPixels + column + i)] = bits == 8 ? b : (i % 2 == 0 ? b >> 4 : b & 15);
      }
      at += bytes;
      if (bytes % 2 && at++ >= size) return TRunLengthEnd::Damaged;
      column += code;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t bits = data[0] & 1 ? 4 : 8;
  const int32_t width = 1 + data[1] % 64, rows = 1 + data[2] % 32;
  data += 3;
  size -= 3;
  const std::span<const uint8_t> codes(data, size);
  // Rows padded to 4 bytes, as in a bitmap.
  const int64_t rowBytes = bits == 8 ? (width + 3) / 4 * 4 : (width + 7) / 8 * 4;
  const int64_t rowPixels = bits == 8 ? rowBytes : rowBytes * 2;

  std::vector<uint8_t> bytes(static_cast<size_t>(rowPixels * rows), 0xEE);
  std::vector<uint8_t> expected = bytes;
  const TRunLengthEnd end = DecodeRunLength(codes, bits, {bytes.data(), rowPixels, rows, width, false});
  const TRunLengthEnd wanted = Reference(data, size, bits, rowPixels, width, rows, expected);
  Check(end == wanted);
  if (end != TRunLengthEnd::Damaged) Check(bytes == expected);

  if (bits == 4) {
    std::vector<uint8_t> packed(static_cast<size_t>(rowBytes * rows), 0xEE);
    Check(DecodeRunLength(codes, 4, {packed.data(), rowBytes, rows, width, true}) == end);
    if (end != TRunLengthEnd::Damaged)
      for (size_t p = 0; p < bytes.size(); ++p) {
        const uint8_t nibble = p % 2 ? packed[p / 2] & 15 : packed[p / 2] >> 4;
        Check(nibble == (bytes[p] == 0xEE ? 0xE : bytes[p]));
      }
  }
  return 0;
}
