// The row decoders of the Windows bitmap reader: colour tables, bit-field
// masks and run-length compressed data.
//
// Run-length data: see kxRunLength.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "qpStreams.h"

// A colour table: blue, green, red; entries a file does not give are black.
using TPalette = std::array<TColorTriple, 256>;

// Red, green, blue and alpha masks (alpha 0: none).
struct TBitFields {
  uint32_t Mask[4] = {};
};

// True when every mask is one run of bits (or 0), lies within bitCount bits and
// no two overlap, and some colour mask is set.
bool ValidBitFields(const TBitFields& fields, int32_t bitCount);

// Decodes width pixels of bytesPerPixel (2 or 4) bytes by the masks into blue,
// green, red (and alpha, 255 without an alpha mask, when outBytesPerPixel is 4).
void DecodeBitFields(const uint8_t* row, int32_t bytesPerPixel, int32_t width, const TBitFields& fields,
                     int32_t outBytesPerPixel, uint8_t* out);

// width indexes of bits (1, 4 or 8) each, packed from the most significant bit
// of each byte, into blue, green, red triples.
void ExpandPackedIndexes(const uint8_t* row, int32_t bits, int32_t width, const TPalette& palette, uint8_t* out);
// width indexes of one byte each.
void ExpandIndexes(const uint8_t* indexes, int32_t width, const TPalette& palette, uint8_t* out);

// The decoded indexes of a run-length file, one byte per pixel, rows as stored.
class TRunLengthImage {
public:
  // rowCapacity indexes per row (the row stride for RLE8, the width for RLE4).
  TRunLengthImage(int64_t rowCapacity, int32_t width, int32_t rows);

  // Decodes from the stream's position to the end-of-bitmap code or the
  // stream's end. False for a run or index block that would end past the
  // buffer (also one after the last row was passed) and for data that ends
  // inside a code or before the last row is filled.
  bool Decode(TStream& stream, int32_t bits);

  const uint8_t* Row(int32_t row) const { return FIndexes.data() + static_cast<size_t>(row * FRowCapacity); }

private:
  class TInput;  // buffered bytes of the stream

  int64_t FRowCapacity;
  int32_t FWidth;
  int32_t FRows;
  std::vector<uint8_t> FIndexes;
};
