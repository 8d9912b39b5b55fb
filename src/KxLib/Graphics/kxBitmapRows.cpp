/*
 * Turns bitmap rows into blue, green, red bytes, either by bit masks or through a colour table,
 * and unpacks run-length data into one index per pixel. Masks must pass ValidBitFields before
 * DecodeBitFields splits them into a shift and a width per channel. TRunLengthImage fills its
 * index buffer in Decode through a buffered reader; its rows then suit ExpandIndexes.
 */
#include "kxBitmapRows.h"

#include <bit>

#include "kxRunLength.h"

// --- Bit fields --------------------------------------------------------------------

namespace {

struct TMaskChannel {
  uint32_t Mask = 0;
  int32_t Shift = 0;
  int32_t Bits = 0;
};

// For 0x07E0 the shift is 5 and the width 6. Counting set bits gives the width only for an
// unbroken run, which ValidBitFields checks.
TMaskChannel ChannelOf(uint32_t mask) {
  if (mask == 0) return {};
  const int32_t shift = std::countr_zero(mask);
  return {mask, shift, std::popcount(mask)};
}

uint8_t ChannelValue(uint32_t pixel, const TMaskChannel& c) {
  if (c.Bits == 0) return 0;  // a channel the masks leave out
  const uint32_t v = (pixel & c.Mask) >> c.Shift;
  // Wider channels keep their top 8 bits: a 10-bit 1023 becomes 255.
  if (c.Bits >= 8) return static_cast<uint8_t>(v >> (c.Bits - 8));
  // Scales so that the channel's largest value becomes 255: a 5-bit 31 gives 255 and 16 gives 131.
  return static_cast<uint8_t>(v * 255 / ((1u << c.Bits) - 1));
}

}  // namespace

bool ValidBitFields(const TBitFields& fields, int32_t bitCount) {
  const uint64_t limit = bitCount >= 32 ? 0xFFFFFFFFull : (1ull << bitCount) - 1;
  uint32_t seen = 0;
  for (uint32_t mask : fields.Mask) {
    if (mask == 0) continue;
    // One run of bits: shifted down, the mask plus 1 is a power of two.
    const uint64_t run = static_cast<uint64_t>(mask >> std::countr_zero(mask)) + 1;
    // For 0x7C00 run is 32, and 32 & 31 is 0; a gapped mask 5 gives 6 & 5 = 4 and is refused.
    if ((run & (run - 1)) != 0 || mask > limit || (seen & mask) != 0) return false;
    seen |= mask;
  }
  return (fields.Mask[0] | fields.Mask[1] | fields.Mask[2]) != 0;
}

void DecodeBitFields(const uint8_t* row, int32_t bytesPerPixel, int32_t width, const TBitFields& fields,
                     int32_t outBytesPerPixel, uint8_t* out) {
  const TMaskChannel red = ChannelOf(fields.Mask[0]), green = ChannelOf(fields.Mask[1]), blue = ChannelOf(fields.Mask[2]),
                 alpha = ChannelOf(fields.Mask[3]);
  for (int32_t x = 0; x < width; ++x, row += bytesPerPixel, out += outBytesPerPixel) {
    uint32_t pixel = row[0] | static_cast<uint32_t>(row[1]) << 8;
    if (bytesPerPixel == 4) pixel |= static_cast<uint32_t>(row[2]) << 16 | static_cast<uint32_t>(row[3]) << 24;
    out[0] = ChannelValue(pixel, blue);
    out[1] = ChannelValue(pixel, green);
    out[2] = ChannelValue(pixel, red);
    // Tested here because ChannelValue returns 0 for a missing channel, which would make the
    // picture transparent.
    if (outBytesPerPixel == 4) out[3] = alpha.Mask ? ChannelValue(pixel, alpha) : 255;
  }
}

// --- Indexes -----------------------------------------------------------------------

void ExpandIndexes(const uint8_t* indexes, int32_t width, const TPalette& palette, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, out += 3) {
    // A byte index cannot pass the table's 256 entries.
    const TColorTriple& c = palette[indexes[x]];
    out[0] = c.B;
    out[1] = c.G;
    out[2] = c.R;
  }
}

void ExpandPackedIndexes(const uint8_t* row, int32_t bits, int32_t width, const TPalette& palette, uint8_t* out) {
  if (bits == 8) return ExpandIndexes(row, width, palette, out);
  const int32_t perByte = 8 / bits;
  const uint8_t mask = static_cast<uint8_t>((1u << bits) - 1);
  for (int32_t x = 0; x < width; ++x, out += 3) {
    // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by 0.
    const int32_t shift = 8 - bits * (x % perByte + 1);
    const TColorTriple& c = palette[(row[x / perByte] >> shift) & mask];
    out[0] = c.B;
    out[1] = c.G;
    out[2] = c.R;
  }
}

// --- Run-length data -----------------------------------------------------------------

// The stream's bytes through a buffer, so that codes are not read one call each.
class TRunLengthImage::TInput {
public:
  // Reads ahead by up to 65536 bytes, so after decoding the stream may stand past the last code
  // used.
  explicit TInput(TStream& stream) : FStream(stream), FBuffer(65536) {}

  bool Next(uint8_t& byte) {
    if (FNext == FEnd && !Refill()) return false;
    byte = FBuffer[FNext++];
    return true;
  }

private:
  bool Refill() {
    FNext = 0;
    FEnd = FStream.Read(FBuffer, 0, static_cast<int32_t>(FBuffer.size()));
    return FEnd > 0;
  }

  TStream& FStream;
  TBytes FBuffer;
  int32_t FNext = 0;
  int32_t FEnd = 0;
};

TRunLengthImage::TRunLengthImage(int64_t rowCapacity, int32_t width, int32_t rows)
    : FRowCapacity(rowCapacity), FWidth(width), FRows(rows),
      FIndexes(static_cast<size_t>(rowCapacity) * static_cast<size_t>(rows), 0) {}

bool TRunLengthImage::Decode(TStream& stream, int32_t bits) {
  TInput input(stream);
  const TRunLengthPlane plane{FIndexes.data(), FRowCapacity, FRows, FWidth, false};
  return TRunLengthDecoder<TInput>(input, bits, plane).Decode() != TRunLengthEnd::Damaged;
}
