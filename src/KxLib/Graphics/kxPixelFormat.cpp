/*
 * Turns a format name such as A8R8G8B8 into a channel list and derives sizes and a colour model
 * from it, and routes pixel runs to converters. SetName parses the name, then sums the channels.
 * ConvertPixelRun picks a converter method by the target's pixel size; TConvertOperator reduces
 * each of those methods to one ConvertPixels call on byte pointers. The format and factory
 * pointers start null and must be set before use.
 */
#include "kxPixelFormat.h"

#include <algorithm>
#include <charconv>

TPixelFormatFactory PixelFormatFactory = nullptr;
TPixelConverterFactory PixelConverterFactory = nullptr;

TCommonPixelFormat* Y8 = nullptr;
TCommonPixelFormat* A8 = nullptr;
TCommonPixelFormat* R8G8B8 = nullptr;
TCommonPixelFormat* A8R8G8B8 = nullptr;
TCommonPixelFormat* X8B8G8R8 = nullptr;
TCommonPixelFormat* B8G8R8 = nullptr;
TCommonPixelFormat* A8B8G8R8 = nullptr;
TCommonPixelFormat* R5G6B5 = nullptr;
TCommonPixelFormat* X1R5G5B5 = nullptr;

namespace {

bool ChannelLetter(char c, uint8_t& code) {
  switch (c) {
    // Y shares the alpha code, so Y8 parses to the same channel list as A8 and gets ModelAlpha.
    case 'A': case 'a': case 'Y': case 'y': code = ChannelA; return true;
    case 'B': case 'b': code = ChannelB; return true;
    case 'G': case 'g': code = ChannelG; return true;
    case 'R': case 'r': code = ChannelR; return true;
    case 'X': case 'x': code = ChannelX; return true;
    default: return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bit count of a run of digits; a run too long for 32 bits saturates (no
// format of this system comes near it).
int32_t DigitRunValue(const char* first, const char* last) {
  int32_t value = 0;
  // On overflow from_chars leaves value at 0, which would pass for a channel without bits.
  if (std::from_chars(first, last, value).ec != std::errc()) value = INT32_MAX;
  return value;
}

}  // namespace

TConvertFormat ParsePixelFormatName(const AnsiString& name) {
  TConvertFormat format;
  uint8_t pending = ChannelX;
  const char* p = name.data();
  const char* end = p + name.size();
  while (p < end) {
    if (IsDigit(*p)) {
      const char* run = p;
      while (p < end && IsDigit(*p)) ++p;
      format.Channels.push_back({pending, DigitRunValue(run, p)});
      continue;
    }
    // The result is ignored: an unknown character keeps the pending code, and digits before any
    // letter count as X.
    ChannelLetter(*p, pending);
    ++p;
  }
  // The list starts with the channel named last: A8R8G8B8 becomes B, G, R, A.
  std::reverse(format.Channels.begin(), format.Channels.end());
  return format;
}

void TCommonPixelFormat::SetName(const AnsiString& name) {
  FName = name;
  FChannels = ParsePixelFormatName(name);
  bool hasColor = false;
  FHasAlpha = false;
  FBitPacked = false;
  int64_t bits = 0;
  for (const TConvertChannel& channel : FChannels.Channels) {
    bits += channel.Bits;
    // X bits count toward the size only: X8B8G8R8 has 32 bits but stays ModelColor.
    if (channel.Code == ChannelX) continue;
    if (channel.Code == ChannelA)
      FHasAlpha = true;
    else
      hasColor = true;
    if (channel.Bits % 8 != 0) FBitPacked = true;
  }
  FBitsPerPixel = static_cast<int32_t>(std::clamp<int64_t>(bits, 0, INT32_MAX));
  // Rounds up to whole bytes: 15 or 16 bits give 2. For 0 bits, -1 / 8 truncates to 0 and the
  // result is 1.
  FBytesPerPixel = (FBitsPerPixel - 1) / 8 + 1;
  if (hasColor)
    FColorModel = FHasAlpha ? ModelColorAlpha : ModelColor;
  else
    FColorModel = FHasAlpha ? ModelAlpha : ModelNone;
}

void TConvertOperator::ConvertTo8(uint8_t* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset,
                                  int32_t count) {
  ConvertPixels(dst + dstIndex, src + srcOffset, count);
}

// dstIndex steps in pixels and srcOffset in bytes: index 3 moves dst by 6 bytes here and by 12 in
// ConvertTo32.
void TConvertOperator::ConvertTo16(uint16_t* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset,
                                   int32_t count) {
  ConvertPixels(reinterpret_cast<uint8_t*>(dst + dstIndex), src + srcOffset, count);
}

void TConvertOperator::ConvertTo24(TColorTriple* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset,
                                   int32_t count) {
  ConvertPixels(reinterpret_cast<uint8_t*>(dst + dstIndex), src + srcOffset, count);
}

void TConvertOperator::ConvertTo32(TColorARGB* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset,
                                   int32_t count) {
  ConvertPixels(reinterpret_cast<uint8_t*>(dst + dstIndex), src + srcOffset, count);
}

void ConvertPixelRun(TPixelConverter* converter, int32_t dstBytesPerPixel, uint8_t* dstRow, int32_t dstX,
                     const uint8_t* src, int32_t count) {
  switch (dstBytesPerPixel) {
    case 1: converter->ConvertTo8(dstRow, src, dstX, 0, count); break;
    case 2: converter->ConvertTo16(reinterpret_cast<uint16_t*>(dstRow), src, dstX, 0, count); break;
    case 3: converter->ConvertTo24(reinterpret_cast<TColorTriple*>(dstRow), src, dstX, 0, count); break;
    case 4: converter->ConvertTo32(reinterpret_cast<TColorARGB*>(dstRow), src, dstX, 0, count); break;
    // Other sizes go through the byte method, so the index is scaled to bytes (dstX 3 at 8 bytes
    // gives 24) while count stays in pixels.
    default: converter->ConvertTo8(dstRow, src, dstX * dstBytesPerPixel, 0, count); break;
  }
}
