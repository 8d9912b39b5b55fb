#include "kxDibInfo.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "SysPixelFormat.h"
#include "kxRunLength.h"

TDibInfo EmptyDibInfo() {
  TDibInfo info;
  std::memset(&info, 0, sizeof info);
  info.Header.biSize = DibHeaderSize;
  info.Header.biPlanes = 1;
  return info;
}

namespace {

// In 64 bits on every target, so a hostile width cannot overflow before the size check.
int64_t DibStride64(int32_t width, int32_t bitCount) { return (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4; }

// Only the compressions a DIB section can hold, each with the bit count it is
// defined for: a run-length block of another depth would make a large empty
// picture from a few bytes.
bool DibCompressionFits(uint32_t compression, uint16_t bits) {
  switch (compression) {
    case DibRGB: return true;
    case DibRLE8: return bits == 8;
    case DibRLE4: return bits == 4;
    case DibBitFields: return bits == 16 || bits == 32;
    default: return false;
  }
}

}  // namespace

bool DibSizeAllowed(int32_t width, int32_t height, int32_t bitCount) {
  if (bitCount < 1 || bitCount > 32) return false;
  const int64_t rows = std::abs(static_cast<int64_t>(height));
  return BitmapSizeAllowed(width, rows, (bitCount + 7) / 8) && rows * DibStride64(width, bitCount) <= MaxBitmapBytes;
}

ptrdiff_t DibStride(int32_t width, int32_t bitCount) { return static_cast<ptrdiff_t>(DibStride64(width, bitCount)); }

ptrdiff_t DibGap(int32_t width, int32_t bitCount) {
  // In 64 bits: on a 32-bit build width x bits can pass 2^31 for an allowed size.
  return static_cast<ptrdiff_t>(DibStride64(width, bitCount) - (static_cast<int64_t>(width) * bitCount + 7) / 8);
}

int32_t MaskWidth(uint32_t mask) { return mask ? 32 - std::countl_zero(mask) - std::countr_zero(mask) : 0; }

TDibChannels SetDibFormat(TDibInfo& info, int32_t width, int32_t height, int32_t bitCount, TDibChannels c) {
  TDibHeader& h = info.Header;
  h.biSize = DibHeaderSize;
  h.biPlanes = 1;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<uint16_t>(bitCount);
  const bool fields = c.Red || c.Green || c.Blue;
  h.biCompression = fields ? DibBitFields : DibRGB;
  if (!fields && bitCount == 16) c = {5, 5, 5};
  if (!fields && bitCount == 32) c = {8, 8, 8};
  if (bitCount == 16 || bitCount == 32) {
    // Widths are bounded by the bits left above the shift: masks read from
    // another program's block may claim 32 bits per channel.
    auto mask = [bitCount](int32_t bits, int32_t shift) {
      bits = std::min(bits, bitCount - shift);
      return bits <= 0 ? 0u : static_cast<uint32_t>(((uint64_t{1} << bits) - 1) << shift);
    };
    info.Colors[2] = mask(c.Blue, 0);
    info.Colors[1] = mask(c.Green, c.Blue);
    info.Colors[0] = mask(c.Red, c.Blue + c.Green);
  }
  const int64_t rows = std::abs(static_cast<int64_t>(height));
  // A size beyond 32 bits is held at the largest; the size check refuses it.
  h.biSizeImage = static_cast<uint32_t>(std::min<int64_t>(rows * DibStride64(width, bitCount), UINT32_MAX));
  return c;
}

TDibChannels ChannelsOfInfo(const TDibInfo& source) {
  const TDibHeader& h = source.Header;
  uint32_t compression = h.biCompression;
  if (compression == DibRLE8 || compression == DibRLE4)
    compression = (source.Colors[0] || source.Colors[1] || source.Colors[2]) ? DibBitFields : DibRGB;
  if ((h.biBitCount == 16 || h.biBitCount == 32) && compression == DibBitFields)
    return {MaskWidth(source.Colors[0]), MaskWidth(source.Colors[1]), MaskWidth(source.Colors[2])};
  return {};
}

uint32_t DibTableBytes(const TDibHeader& h) {
  if (h.biClrUsed != 0) return 4 * h.biClrUsed;
  if (h.biCompression == DibBitFields) return 12;
  if (h.biBitCount <= 8) return 4u << h.biBitCount;
  return 0;
}

void WriteDibFile(TStream& stream, const TDibInfo& info, const uint8_t* pixels, size_t imageSize) {
  const uint32_t table = std::min<uint32_t>(DibTableBytes(info.Header), sizeof info.Colors);
  const uint32_t offset = table + 14 + DibHeaderSize;
  uint8_t file[14] = {'B', 'M'};
  const uint32_t fileSize = static_cast<uint32_t>(imageSize) + offset;
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    file[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  auto write = [&](const void* bytes, size_t n) {
    if (n && stream.Write(TConstByteSpan(static_cast<const uint8_t*>(bytes), n), 0, static_cast<int32_t>(n)) !=
                 static_cast<int32_t>(n))
      throw EStreamWriteError();
  };
  write(file, sizeof file);
  write(&info.Header, DibHeaderSize);
  write(info.Colors, table);
  write(pixels, imageSize);
}

TCommonPixelFormat* DibPixelFormat(int32_t bitCount) {
  switch (bitCount) {
    case 8: return Y8;
    case 15: return X1R5G5B5;
    case 16: return R5G6B5;
    case 24: return R8G8B8;
    case 32: return A8R8G8B8;
    default: KX_ASSERT_MSG(false, "DibPixelFormat - Unsupported Bit Count"); return nullptr;
  }
}

bool HasDibPixelFormat(int32_t bitCount) {
  return bitCount == 8 || bitCount == 15 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

bool IsDibPixelFormat(TCommonPixelFormat* format) {
  return format && HasDibPixelFormat(format->BitsPerPixel()) && DibPixelFormat(format->BitsPerPixel()) == format;
}

bool ReadDibBlock(std::span<const uint8_t> block, TDibBlock& out) {
  out.Info = EmptyDibInfo();
  out.Colors = 0;
  out.Pixels = {};
  if (block.size() < DibHeaderSize) return false;
  TDibHeader h;
  std::memcpy(&h, block.data(), DibHeaderSize);
  // A longer header (V4, V5) is read by its size.
  if (h.biSize < DibHeaderSize || h.biSize > block.size()) return false;
  const uint16_t bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (h.biWidth <= 0 || !DibSizeAllowed(h.biWidth, h.biHeight, bits)) return false;
  const bool runLength = h.biCompression == DibRLE8 || h.biCompression == DibRLE4;
  if (!DibCompressionFits(h.biCompression, bits)) return false;
  if (runLength && h.biHeight < 0) return false;  // run-length data is bottom-up only
  size_t at = h.biSize;
  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    out.Colors = h.biClrUsed > 0 && h.biClrUsed < full ? h.biClrUsed : full;
  } else if (h.biCompression == DibBitFields) {
    // The masks follow a 40-byte header; a longer one holds them at offset 40.
    const size_t masks = h.biSize >= DibHeaderSize + 12 ? DibHeaderSize : at;
    if (masks + 12 > block.size()) return false;
    std::memcpy(out.Info.Colors, block.data() + masks, 12);
    if (masks == at) at += 12;
  } else if (h.biClrUsed > 0) {
    at += std::min<size_t>(h.biClrUsed, 256) * 4;  // an optimising palette before the pixels
    if (at > block.size()) return false;
  }
  if (out.Colors) {
    if (at + size_t{4} * out.Colors > block.size()) return false;
    std::memcpy(out.Info.Colors, block.data() + at, size_t{4} * out.Colors);
    at += size_t{4} * out.Colors;
  }
  h.biSize = DibHeaderSize;
  h.biClrUsed = out.Colors;
  out.Info.Header = h;
  out.Pixels = block.subspan(at);
  // Plain rows must all be in the block, so a small block cannot make a large
  // DIB. Run-length codes write at most 255 pixels for two bytes: a large
  // section is made only for codes that can fill a share of it (kxBitmap.h).
  const int64_t rows = std::abs(static_cast<int64_t>(h.biHeight));
  const int64_t imageBytes = rows * DibStride64(h.biWidth, bits);
  if (runLength) return PictureCostAllowed(imageBytes, RunLengthFillable(static_cast<int64_t>(out.Pixels.size())),
                                           rows * h.biWidth);
  return static_cast<int64_t>(out.Pixels.size()) >= imageBytes;
}
