// The concrete converters, the format and converter cache, and the choice of a
// converter for a pair of formats. The start-up of this unit installs
// PixelFormatFactory and PixelConverterFactory and makes the common formats.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kxPixelFormat.h"

// Copies bytes per pixel x count bytes unchanged (a format to itself).
class TDirectConvertor : public TConvertOperator {
public:
  explicit TDirectConvertor(int32_t bytesPerPixel) : FBytesPerPixel(bytesPerPixel) {}
  void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) override;

private:
  int32_t FBytesPerPixel;
};

// Moves whole bytes between two formats of 8-bit channels.
struct TConvertByte {
  struct TCopy {
    uint8_t Source, Destination;  // byte indexes within a pixel
  };
  struct TFill {
    uint8_t Destination, Value;
  };
  int32_t SourceStride = 0;       // bytes per source pixel (its channel count)
  int32_t DestinationStride = 0;  // bytes per destination pixel
  std::vector<TCopy> Copies;
  std::vector<TFill> Fills;
};

// Builds the byte moves from two channel lists of whole-byte channels.
TConvertByte MakeConvertByte(const TConvertFormat& source, const TConvertFormat& destination);

class TByteConvertor : public TConvertOperator {
public:
  explicit TByteConvertor(TConvertByte moves) : FMoves(std::move(moves)) {}
  void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) override;

private:
  TConvertByte FMoves;
};

// Unpacks and re-packs bit fields through one lookup table per channel width pair.
struct TBitConvert {
  TConvertFormat Source, Destination;
  int32_t SourceBytes = 0, DestinationBytes = 0;  // the channel bits summed, div 8
  std::array<int32_t, 5> TableStart{};   // by channel code; -1 when the code has no table
  std::array<uint32_t, 5> Defaults{};    // by channel code: the value of a channel the source lacks
  std::vector<uint32_t> Tables;          // all tables, one after the other
};

// Builds the tables from two channel lists. Channels up to 16 bits and pixels up
// to 4 bytes are supported (every packed format of this system is 16 bits).
TBitConvert MakeBitConvert(const TConvertFormat& source, const TConvertFormat& destination);

class TBitConvertor : public TConvertOperator {
public:
  explicit TBitConvertor(TBitConvert convert) : FConvert(std::move(convert)) {}
  void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) override;

private:
  TBitConvert FConvert;
};

// One grey or alpha byte in, three bytes out: the value three times.
class TAYtoRGBConvertor : public TConvertOperator {
public:
  void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) override;
};

// Three bytes in, four out: the three bytes, then 255.
class TRGBToRGBA : public TConvertOperator {
public:
  void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) override;
};

// Four bytes in, three out: the fourth byte dropped.
class TRGBAToRGB : public TConvertOperator {
public:
  void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) override;
};

// 16-bit pixels of 5 blue bits, GreenBits green bits and 5 red bits above them
// to blue, green, red bytes (each channel shifted up, low bits 0); a bit above
// red is ignored.
template <int GreenBits>
class TPacked16ToBGR8 : public TConvertOperator {
public:
  void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) override;
};

extern template class TPacked16ToBGR8<6>;
extern template class TPacked16ToBGR8<5>;
using TR5G6B5ToBGR8 = TPacked16ToBGR8<6>;
using TX1R5G5B5ToBGR8 = TPacked16ToBGR8<5>;

// The cached format of the name, made on first request. Never fails.
TCommonPixelFormat* GetPixelFormat(const AnsiString& name);
// The cached converter of the pair, made on first request: a plain copy for a
// format to itself, a byte converter when neither format is bit-packed, else a
// bit converter. Safe to call from any thread.
TPixelConverter* GetPixelConverter(TCommonPixelFormat* destination, TCommonPixelFormat* source);
// Caches converter for the pair, freeing one cached before; the cache owns it.
void RegisterPixelConverter(TCommonPixelFormat* destination, TCommonPixelFormat* source, TPixelConverter* converter);

void SysPixelFormatInitialize();
void SysPixelFormatFinalize();
