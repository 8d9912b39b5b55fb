// Writers of the picture files the player reads: Windows bitmap files (every
// header field settable, so that a test can also write what no tool would),
// run-length coding of index rows, and packed pictures ("KXGF", a header of
// UTF-8 key and value strings, the bitmap file raw-deflated). Host-side tools
// for test fixtures, seed corpora and benchmarks; not part of the player.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "qpTypes.h"

struct TBmpFile {
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top-down
  uint16_t BitCount = 24;
  uint32_t Compression = 0;
  uint32_t InfoSize = 40;
  uint16_t Planes = 1;
  uint32_t ColorsUsed = 0;
  // Colour table entries (0x00RRGGBB), written as blue, green, red, 0.
  std::vector<uint32_t> Palette;
  // Bit-field masks (red, green, blue[, alpha]): inside an info header of 52
  // bytes or more, else after it.
  std::vector<uint32_t> Masks;
  // The pixel data exactly as stored (padded rows, or run-length codes).
  TBytes Pixels;
  // The file-size field; -1 for the real size.
  int64_t FileSizeField = -1;
};

TBytes WriteBmpFile(const TBmpFile& file);

// ((bitCount x width + 31) div 32) x 4.
int32_t BmpRowStride(int32_t bitCount, int32_t width);

// Rows given top row first, (bitCount x width + 7) div 8 bytes each, padded to
// the stride and put in stored order (bottom-up for a positive height).
TBytes StoredRows(const TBytes& topDownRows, int32_t bitCount, int32_t width, int32_t height);

// RLE8 codes of index rows given in stored order, one byte per pixel: runs of
// equal indexes, an end of line after each row and an end of bitmap.
TBytes EncodeRle8(const TBytes& indexes, int32_t width, int32_t rows);

// A packed picture of header entries (UTF-8 keys and values, in order) and a payload.
TBytes WriteGfxFile(const std::vector<std::pair<AnsiString, AnsiString>>& header, const TBytes& payload);
// Raw deflate of bytes.
TBytes DeflateBytes(const TBytes& bytes);
// The usual packed picture of a bitmap file: "File", "Width", "Height" and
// "OriginalSize" (the bitmap file's size) over the deflated file.
TBytes PackBitmapFile(const TBytes& bmp, int32_t width, int32_t height, const AnsiString& fileName);
