/*
 * Assembles bitmap files and packed pictures as byte vectors, with numbers in little-endian order.
 * Pixel rows are first arranged by the row padder or coded by the run-length coder, and the result
 * becomes the bitmap's pixel data. The finished bitmap can then be deflated and wrapped behind a
 * header of strings. Header fields are written as given rather than checked against the pixels.
 */
#include "kxPictureWriter.h"

#include <cstring>
#include <string>

#include "kxZelPack.h"
#include "qpStreams.h"

namespace {

void Put16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(TBytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The 40 bytes of the basic info header plus three 4-byte masks.
constexpr uint32_t MasksInHeaderFrom = 52;

}  // namespace

// Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, 12 bytes. The product is taken in 64 bits so that a large width does not overflow it.
int32_t BmpRowStride(int32_t bitCount, int32_t width) {
  return static_cast<int32_t>((static_cast<int64_t>(bitCount) * width + 31) / 32 * 4);
}

TBytes WriteBmpFile(const TBmpFile& f) {
  const bool masksInHeader = f.InfoSize >= MasksInHeaderFrom;
  const uint32_t tables = static_cast<uint32_t>(f.Palette.size() * 4 + (masksInHeader ? 0 : f.Masks.size() * 4));
  const uint32_t dataOffset = 14 + f.InfoSize + tables;
  const uint32_t fileSize = dataOffset + static_cast<uint32_t>(f.Pixels.size());
  TBytes out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, f.FileSizeField < 0 ? fileSize : static_cast<uint32_t>(f.FileSizeField));
  Put32(out, 0);
  Put32(out, dataOffset);
  Put32(out, f.InfoSize);
  // A negative size field goes out as its two's complement, which is how a top-down height is
  // stored.
  Put32(out, static_cast<uint32_t>(f.Width));
  Put32(out, static_cast<uint32_t>(f.Height));
  Put16(out, f.Planes);
  Put16(out, f.BitCount);
  Put32(out, f.Compression);
  Put32(out, static_cast<uint32_t>(f.Pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, f.ColorsUsed);
  Put32(out, 0);
  if (masksInHeader)
    for (uint32_t mask : f.Masks) Put32(out, mask);
  // This also cuts: with an InfoSize of 52 a fourth mask is dropped, and below 40 the fixed fields
  // are shortened. The header thus ends where dataOffset assumes.
  out.resize(14 + static_cast<size_t>(f.InfoSize), 0);  // the rest of a longer header
  if (!masksInHeader)
    for (uint32_t mask : f.Masks) Put32(out, mask);
  // Little-endian order turns 0x00RRGGBB into blue, green, red and a zero; the mask clears
  // whatever the top byte held.
  for (uint32_t color : f.Palette) Put32(out, color & 0x00FFFFFF);
  out.insert(out.end(), f.Pixels.begin(), f.Pixels.end());
  return out;
}

TBytes StoredRows(const TBytes& topDownRows, int32_t bitCount, int32_t width, int32_t height) {
  const int32_t rows = height < 0 ? -height : height;
  const size_t rowBytes = (static_cast<size_t>(bitCount) * width + 7) / 8;
  const size_t stride = static_cast<size_t>(BmpRowStride(bitCount, width));
  TBytes out(stride * rows, 0);
  for (int32_t y = 0; y < rows; ++y) {
    // With a height of 3, row 0 goes to place 2 and row 2 to place 0; a negative height keeps the
    // order. Padding bytes stay zero from the vector's fill.
    const int32_t stored = height > 0 ? rows - 1 - y : y;
    std::memcpy(out.data() + stride * stored, topDownRows.data() + rowBytes * y, rowBytes);
  }
  return out;
}

// The row 5 5 5 7 becomes 03 05 01 07 and then its end code. Runs stop at the row's end, and zero
// rows give an empty result.
TBytes EncodeRle8(const TBytes& indexes, int32_t width, int32_t rows) {
  TBytes out;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = indexes.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width;) {
      int32_t n = 1;
      while (x + n < width && n < 255 && row[x + n] == row[x]) ++n;
      out.push_back(static_cast<uint8_t>(n));
      out.push_back(row[x]);
      x += n;
    }
    out.push_back(0);
    out.push_back(y + 1 < rows ? 0 : 1);  // end of line, or end of bitmap after the last row
  }
  return out;
}

// The entry count and the string lengths are 16-bit fields, so they must stay below 65,536.
TBytes WriteGfxFile(const std::vector<std::pair<AnsiString, AnsiString>>& header, const TBytes& payload) {
  TBytes out = {'K', 'X', 'G', 'F'};
  Put16(out, static_cast<uint32_t>(header.size()));
  auto putString = [&out](const AnsiString& text) {
    Put16(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  };
  for (const auto& [key, value] : header) {
    putString(key);
    putString(value);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TBytes DeflateBytes(const TBytes& bytes) {
  TOwned<TMemoryStream> source(New<TMemoryStream>()), packed(New<TMemoryStream>());
  source->WriteBytes(bytes, static_cast<int32_t>(bytes.size()));
  // Writing left the position at the end, and DeflateRaw reads from the current position.
  source->SetPosition(0);
  DeflateRaw(*source, *packed);
  return TBytes(packed->Memory(), packed->Memory() + packed->GetSize());
}

// Width and height are recorded as passed, not read from the bitmap.
TBytes PackBitmapFile(const TBytes& bmp, int32_t width, int32_t height, const AnsiString& fileName) {
  return WriteGfxFile({{"File", fileName},
                       {"Width", std::to_string(width)},
                       {"Height", std::to_string(height)},
                       {"OriginalSize", std::to_string(bmp.size())}},
                      DeflateBytes(bmp));
}
