#include "kxBitmapLoader.h"

#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "kxBitUtils.h"
#include "kxBitmapRows.h"
#include "kxRunLength.h"

namespace {

constexpr uint16_t BitmapFileType = 0x4D42;  // "BM"
constexpr int64_t FileHeaderSize = 14;
constexpr int64_t InfoHeaderSize = 40;
// A longer info header holds the red, green and blue masks at this offset of
// its own, and the alpha mask after them.
constexpr int64_t HeaderMasksOffset = 40;
constexpr int64_t HeaderAlphaMaskEnd = 56;

enum : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitFields = 3, biJPEG = 4, biPNG = 5 };

struct THeader {
  int64_t Start = 0;  // the stream position of "BM"
  uint32_t DataOffset = 0;
  uint32_t InfoSize = 0;
  int32_t Width = 0;
  int32_t Rows = 0;  // |height|
  bool BottomUp = true;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
};

// Up to count bytes from the stream's position into bytes (one read, as every
// stream of the library gives all it has).
int32_t ReadInto(TStream& stream, uint8_t* bytes, int32_t count) {
  return stream.Read(TByteSpan(bytes, static_cast<size_t>(count)), 0, count);
}

void ReadOrRaise(TStream& stream, uint8_t* bytes, int32_t count) {
  if (ReadInto(stream, bytes, count) != count) throw EStreamReadError();
}

bool ReadHeader(TStream& stream, THeader& header) {
  header.Start = stream.GetPosition();
  const int64_t left = stream.GetSize() - header.Start;
  if (left < FileHeaderSize) return false;
  uint8_t file[FileHeaderSize];
  if (ReadInto(stream, file, sizeof(file)) != static_cast<int32_t>(sizeof(file))) return false;
  if (ReadLe16(file) != BitmapFileType || ReadLe32(file + 2) > left) return false;
  header.DataOffset = ReadLe32(file + 10);
  if (left - FileHeaderSize < InfoHeaderSize) return false;
  uint8_t info[InfoHeaderSize];
  if (ReadInto(stream, info, sizeof(info)) != static_cast<int32_t>(sizeof(info))) return false;
  header.InfoSize = ReadLe32(info);
  header.Width = static_cast<int32_t>(ReadLe32(info + 4));
  const int32_t height = static_cast<int32_t>(ReadLe32(info + 8));
  const uint16_t planes = ReadLe16(info + 12);
  header.BitCount = ReadLe16(info + 14);
  header.Compression = ReadLe32(info + 16);
  header.ColorsUsed = ReadLe32(info + 32);
  // INT_MIN has no magnitude in 32 bits.
  if (header.Width <= 0 || height == 0 || height == INT_MIN || planes != 1) return false;
  header.Rows = height < 0 ? -height : height;
  header.BottomUp = height > 0;
  // Embedded JPEG or PNG data would only show as garbage.
  return header.BitCount != 0 && header.Compression < biJPEG;
}

// What the rows hold and what they become.
struct TLayout {
  TCommonPixelFormat* Output = nullptr;
  int32_t IndexBits = 0;  // 1, 4 or 8 for indexed rows
  bool RunLength = false;
  bool Masked = false;  // decoded channel by channel
  bool AlphaByte = false;  // 32-bit rows as stored: opaque when no pixel has alpha
  TBitFields Fields;
};

bool ChooseLayout(const THeader& h, TLayout& layout) {
  switch (h.BitCount) {
    case 1:
    case 4:
    case 8:
      layout.IndexBits = h.BitCount;
      layout.RunLength = (h.Compression == biRLE8 && h.BitCount == 8) || (h.Compression == biRLE4 && h.BitCount == 4);
      if (!layout.RunLength && h.Compression != biRGB && h.Compression != biBitFields) return false;
      layout.Output = R8G8B8;
      return true;
    case 16:
      layout.Output = X1R5G5B5;
      return h.Compression == biRGB || h.Compression == biBitFields;
    case 24:
      layout.Output = R8G8B8;
      return h.Compression == biRGB || h.Compression == biBitFields;
    case 32:
      layout.Output = A8R8G8B8;
      layout.AlphaByte = true;
      return h.Compression == biRGB || h.Compression == biBitFields;
    default:
      return false;
  }
}

// Reads the masks of a bit-field file and settles the layout by them: the usual
// sets keep the rows as stored, other valid sets are decoded, invalid ones refused.
bool ReadMasks(TStream& stream, const THeader& h, TLayout& layout) {
  const bool inHeader = h.InfoSize >= HeaderMasksOffset + 12;
  stream.SetPosition(h.Start + FileHeaderSize + (inHeader ? HeaderMasksOffset : h.InfoSize));
  uint8_t bytes[16] = {};
  const bool alpha = inHeader && h.InfoSize >= HeaderAlphaMaskEnd;
  ReadOrRaise(stream, bytes, alpha ? 16 : 12);
  TBitFields& f = layout.Fields;
  for (int i = 0; i < 4; ++i) f.Mask[i] = ReadLe32(bytes + 4 * i);
  if (!ValidBitFields(f, h.BitCount)) return false;
  const uint32_t r = f.Mask[0], g = f.Mask[1], b = f.Mask[2], a = f.Mask[3];
  if (h.BitCount == 16 && a == 0 && b == 0x001F && ((r == 0x7C00 && g == 0x03E0) || (r == 0xF800 && g == 0x07E0))) {
    layout.Output = g == 0x03E0 ? X1R5G5B5 : R5G6B5;
    return true;
  }
  if (h.BitCount == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF && (a == 0 || a == 0xFF000000u)) return true;
  layout.Masked = true;
  layout.AlphaByte = false;
  layout.Output = a ? A8R8G8B8 : (h.BitCount == 16 ? R8G8B8 : A8R8G8B8);
  return true;
}

void ReadColorTable(TStream& stream, const THeader& h, TPalette& palette) {
  const uint32_t full = 1u << h.BitCount;
  const uint32_t n = h.ColorsUsed > 0 && h.ColorsUsed <= full ? h.ColorsUsed : full;
  stream.SetPosition(h.Start + FileHeaderSize + h.InfoSize);
  uint8_t bytes[256 * 4];
  ReadOrRaise(stream, bytes, static_cast<int32_t>(n * 4));
  palette.fill({0, 0, 0});
  for (uint32_t i = 0; i < n; ++i) palette[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2]};
}

int64_t RowStride(int64_t bitCount, int64_t width) { return (bitCount * width + 31) / 32 * 4; }

// The bytes of a stored row that hold its pixels (the rest of the stride is padding).
int32_t StoredRowBytes(const THeader& h) {
  return static_cast<int32_t>((static_cast<int64_t>(h.BitCount) * h.Width + 7) / 8);
}

// Indexes a run-length row holds: the row stride for RLE8, the width for RLE4.
int64_t RunLengthRowCapacity(const THeader& h, const TLayout& layout) {
  return layout.IndexBits == 8 ? RowStride(8, h.Width) : h.Width;
}

int32_t OutputRow(const THeader& h, int32_t storedRow) { return h.BottomUp ? h.Rows - 1 - storedRow : storedRow; }

// The bitmap and, for run-length files, the index rows against what the bytes
// after the pixel offset can fill: rows as stored byte for byte, run-length
// codes at most MaxRunPixels pixels for two bytes. Indexed rows that come
// short fail the file, so they must all be there before the bitmap is made.
bool CostAllowed(const THeader& h, const TLayout& layout, int64_t streamSize) {
  const int64_t data = streamSize - h.Start - static_cast<int64_t>(h.DataOffset);
  const int64_t pixels = static_cast<int64_t>(h.Width) * h.Rows;
  const int64_t cost = pixels * layout.Output->BytesPerPixel();
  const int64_t stride = RowStride(h.BitCount, h.Width);
  if (layout.RunLength)
    return PictureCostAllowed(cost + RunLengthRowCapacity(h, layout) * h.Rows, RunLengthFillable(data), pixels);
  if (layout.IndexBits) return data >= (h.Rows - 1) * stride + StoredRowBytes(h);
  return PictureCostAllowed(cost, data, stride * h.Rows);
}

// Stored rows from firstMissing on lie beyond the data and read as zero:
// direct rows are zero already, and the decode of a zero row by the masks is
// made once and copied into the rest.
void FillMissingRows(const THeader& h, const TLayout& layout, int32_t firstMissing, TDirectBitmap& bitmap) {
  if (!layout.Masked || firstMissing >= h.Rows) return;
  const std::vector<uint8_t> zeros(static_cast<size_t>(h.Width) * (h.BitCount / 8), 0);
  uint8_t* first = bitmap.Row(OutputRow(h, firstMissing));
  DecodeBitFields(zeros.data(), h.BitCount / 8, h.Width, layout.Fields, bitmap.BytesPerPixel(), first);
  for (int32_t i = firstMissing + 1; i < h.Rows; ++i)
    std::memcpy(bitmap.Row(OutputRow(h, i)), first, static_cast<size_t>(bitmap.RowBytes()));
}

// A 32-bit file whose fourth bytes are all 0 does not use them for alpha.
void MakeOpaque(TDirectBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* out = bitmap.Row(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) out[4 * x + 3] = 255;
  }
}

// Rows as stored. Indexed rows that come short fail the file; other rows that
// come short stay zero where nothing arrived.
bool ReadRows(TStream& stream, const THeader& h, const TLayout& layout, const TPalette& palette,
              TDirectBitmap& bitmap) {
  const int64_t stride = RowStride(h.BitCount, h.Width);
  const int64_t streamSize = stream.GetSize();
  const int32_t storedBytes = StoredRowBytes(h);
  const bool direct = layout.IndexBits == 0 && !layout.Masked;
  std::vector<uint8_t> row(direct ? 0 : static_cast<size_t>(storedBytes));
  uint8_t alphaSeen = 0;
  int32_t i = 0;
  for (; i < h.Rows; ++i) {
    const int64_t position = h.Start + static_cast<int64_t>(h.DataOffset) + i * stride;
    if (position >= streamSize) break;  // this row and all after it lie beyond the data
    uint8_t* out = bitmap.Row(OutputRow(h, i));
    stream.SetPosition(position);
    const int32_t got = ReadInto(stream, direct ? out : row.data(), storedBytes);
    if (layout.IndexBits) {
      if (got < storedBytes) return false;
      ExpandPackedIndexes(row.data(), layout.IndexBits, h.Width, palette, out);
    } else if (layout.Masked) {
      std::memset(row.data() + got, 0, static_cast<size_t>(storedBytes - got));
      DecodeBitFields(row.data(), h.BitCount / 8, h.Width, layout.Fields, bitmap.BytesPerPixel(), out);
    } else if (layout.AlphaByte) {
      for (int32_t x = 3; x < got; x += 4) alphaSeen |= out[x];
    }
  }
  if (i < h.Rows && layout.IndexBits) return false;
  FillMissingRows(h, layout, i, bitmap);
  if (layout.AlphaByte && alphaSeen == 0) MakeOpaque(bitmap);
  return true;
}

bool ReadRunLengthRows(TStream& stream, const THeader& h, const TLayout& layout, const TPalette& palette,
                       TDirectBitmap& bitmap) {
  const int64_t dataStart = h.Start + static_cast<int64_t>(h.DataOffset);
  if (dataStart > stream.GetSize()) return false;
  stream.SetPosition(dataStart);
  TRunLengthImage image(RunLengthRowCapacity(h, layout), h.Width, h.Rows);
  if (!image.Decode(stream, layout.IndexBits)) return false;
  for (int32_t i = 0; i < h.Rows; ++i) ExpandIndexes(image.Row(i), h.Width, palette, bitmap.Row(OutputRow(h, i)));
  return true;
}

TDirectBitmap* ReadBitmapAt(TStream& stream) {
  THeader h;
  TLayout layout;
  if (!ReadHeader(stream, h) || !ChooseLayout(h, layout)) return nullptr;
  TPalette palette{};
  if (layout.IndexBits)
    ReadColorTable(stream, h, palette);
  else if (h.Compression == biBitFields && h.BitCount != 24 && !ReadMasks(stream, h, layout))
    return nullptr;
  // Checked before anything is allocated: a small file cannot ask for more.
  if (!BitmapSizeAllowed(h.Width, h.Rows, layout.Output->BytesPerPixel()) || !CostAllowed(h, layout, stream.GetSize()))
    return nullptr;
  TOwned<TDirectBitmap> bitmap(New<TDirectBitmap>(h.Width, h.Rows, layout.Output));
  const bool read = layout.RunLength ? ReadRunLengthRows(stream, h, layout, palette, *bitmap)
                                     : ReadRows(stream, h, layout, palette, *bitmap);
  return read ? bitmap.Release() : nullptr;
}

}  // namespace

TDirectBitmap* ReadBitmapFile(TStream& stream) {
  const int64_t start = stream.GetPosition();
  TDirectBitmap* bitmap = nullptr;
  try {
    bitmap = ReadBitmapAt(stream);
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
  if (!bitmap) stream.SetPosition(start);
  return bitmap;
}
