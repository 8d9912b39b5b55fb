// The layout of device-independent bitmaps: the 40-byte info header with its
// colour table or bit-field masks, row strides, the BMP file form, and the
// reading of DIB blocks that other programs put on the clipboard. Portable:
// the Windows DIB section (winFastDIB) and the tests share it.
//
// Rows are padded to 4 bytes and stored bottom-up for a positive height. With
// bit fields (compression 3) the red, green and blue masks follow the 40-byte
// header where the colour table would be; a longer header (V4, V5) holds them
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kxBitmap.h"
#include "kxPixelFormat.h"
#include "qpStreams.h"

// The BITMAPINFOHEADER, field for field.
struct TDibHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(TDibHeader) == 40);

// The header and 256 colour entries (blue, green, red, reserved); with bit
// fields the first three entries hold the red, green and blue masks.
struct TDibInfo {
  TDibHeader Header;
  uint32_t Colors[256];
};

enum : uint32_t { DibRGB = 0, DibRLE8 = 1, DibRLE4 = 2, DibBitFields = 3 };
constexpr uint32_t DibHeaderSize = sizeof(TDibHeader);

// A zeroed info with header size 40 and one plane.
TDibInfo EmptyDibInfo();

// True when a DIB of that size fits the library's bitmap bound (kxBitmap.h):
// width above 0, a height of either sign but not 0, a bit count of 1 to 32, and
// the pixels and rows x stride bytes within the bound, all in 64 bits, so it can
// be asked before any stride is computed at pointer width.
bool DibSizeAllowed(int32_t width, int32_t height, int32_t bitCount);

// The row stride of a width at a bit count (the bits rounded up to 32), and
// the gap: the stride minus the bytes the pixels use.
ptrdiff_t DibStride(int32_t width, int32_t bitCount);
ptrdiff_t DibGap(int32_t width, int32_t bitCount);

// The bits a mask spans: highest set bit minus lowest set bit plus 1 (0 for 0).
int32_t MaskWidth(uint32_t mask);

// Fills the header for a size and bit count with the channel bit counts:
// compression bit fields when any count is given, and for 16 and 32 bits the
// masks made from the counts (blue lowest, green above, red above green); with
// no counts 5-5-5 and 8-8-8. Sets the image size. Returns the counts used.
struct TDibChannels {
  int32_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TDibChannels&) const = default;
};
TDibChannels SetDibFormat(TDibInfo& info, int32_t width, int32_t height, int32_t bitCount, TDibChannels channels);

// The counts a source info asks for (SetSizeIndirect): run-length compression
// becomes bit fields when one of the first three entries is not 0, else none;
// 16 and 32 bits with bit fields count their masks; 8 bits or fewer give none.
TDibChannels ChannelsOfInfo(const TDibInfo& source);

// The bytes after the 40-byte header in a BMP file written from the info: 4 x
// colours used when that is not 0; else 12 with bit fields; else 4 x 2^bits
// for 8 bits or fewer; else 0.
uint32_t DibTableBytes(const TDibHeader& header);

// Writes the BMP file form (file header, info header, table, rows as in memory).
void WriteDibFile(TStream& stream, const TDibInfo& info, const uint8_t* pixels, size_t imageSize);

// The pixel format of a DIB bit count: 8 Y8, 15 X1R5G5B5, 16 R5G6B5, 24
// R8G8B8, 32 A8R8G8B8; any other count is an assertion failure.
TCommonPixelFormat* DibPixelFormat(int32_t bitCount);
// True for the bit counts DibPixelFormat has a format for (8, 15, 16, 24, 32).
bool HasDibPixelFormat(int32_t bitCount);
// True when the format is the format of a DIB of its bit count.
bool IsDibPixelFormat(TCommonPixelFormat* format);

// A DIB block as another program put it on the clipboard (header, table or
// masks, pixels), read without trusting it: the header by its own size (at
// least 40 bytes and within the block), colours used honoured (at most
// 2^bits), the masks of a 40-byte header read after it, and the pixels cut to
// the block. False for a block too short for its header and table, a width or
// height of 0, a size beyond the bitmap bound (DibSizeAllowed), an unsupported
// bit count, top-down run-length data, plain rows the block does not hold in
// full, or run-length codes that cannot fill a share of a large section (so a
// small block never makes a large DIB).
struct TDibBlock {
  TDibInfo Info;                       // the 40-byte header, the table (or masks)
  uint32_t Colors = 0;                 // table entries given
  std::span<const uint8_t> Pixels;     // what the block holds after the table
};
bool ReadDibBlock(std::span<const uint8_t> block, TDibBlock& out);
