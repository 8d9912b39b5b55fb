// Pixel formats and the converters between them.
//
// A format is named by its channels from the most significant bits down:
// "A8R8G8B8" is a 32-bit value with blue in bits 0-7 and alpha in bits 24-31,
// stored in memory as blue, green, red, alpha (not premultiplied); "R8G8B8" is
// stored as blue, green, red. There is one format object per name, made through
// PixelFormatFactory, and formats are compared by identity. Pixels move between
// two formats through the converter of the pair, made through
// PixelConverterFactory. Neither formats nor converters are ever freed by callers.
#pragma once

#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "qpTypes.h"

// Channel codes. A and Y are one channel: a grey byte and an alpha byte convert alike.
constexpr uint8_t ChannelX = 0;  // padding, ignored
constexpr uint8_t ChannelR = 1;
constexpr uint8_t ChannelG = 2;
constexpr uint8_t ChannelB = 3;
constexpr uint8_t ChannelA = 4;

struct TConvertChannel {
  uint8_t Code = ChannelX;
  int32_t Bits = 0;
};

// The channels of a format; entry 0 is the lowest-order channel (byte 0 in
// memory for formats of whole-byte channels).
struct TConvertFormat {
  std::vector<TConvertChannel> Channels;
  int32_t Count() const { return static_cast<int32_t>(Channels.size()); }
};

// Reads a format name: each letter sets the code of the pending channel, a run of
// digits sets its bit count and closes it, any other character is ignored. The
// channel written last in the name becomes entry 0.
TConvertFormat ParsePixelFormatName(const AnsiString& name);

class TPixelFormat : public TCommonObject {
public:
  // Colour models.
  static constexpr uint8_t ModelColor = 0;       // colour channels, no alpha
  static constexpr uint8_t ModelNone = 2;        // neither colour nor alpha
  static constexpr uint8_t ModelColorAlpha = 3;  // colour channels and an A or Y channel
  static constexpr uint8_t ModelAlpha = 4;       // an A or Y channel only

  const AnsiString& Name() const { return FName; }
  uint8_t ColorModel() const { return FColorModel; }
  // Some channel other than X has a bit count that is not a multiple of 8.
  bool BitPacked() const { return FBitPacked; }
  bool HasAlpha() const { return FHasAlpha; }
  int32_t BytesPerPixel() const { return FBytesPerPixel; }
  int32_t BitsPerPixel() const { return FBitsPerPixel; }

protected:
  AnsiString FName;
  uint8_t FColorModel = ModelNone;
  bool FBitPacked = false;
  bool FHasAlpha = false;
  int32_t FBytesPerPixel = 1;
  int32_t FBitsPerPixel = 0;
};

class TCommonPixelFormat : public TPixelFormat {
public:
  // Stores the name and derives every field from its channels. Only the format
  // cache calls it, while the format is being made.
  void SetName(const AnsiString& name);
  const TConvertFormat& Channels() const { return FChannels; }

private:
  TConvertFormat FChannels;
};

// Converts Count pixels from Src at byte offset SrcOffset into Dst from element
// DstIndex. The variant names the caller's destination pixel size; the converter
// does not check it. Converters touch exactly the pixels of the run.
class TPixelConverter : public TCommonObject {
public:
  virtual void ConvertTo8(uint8_t* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) = 0;
  virtual void ConvertTo16(uint16_t* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) = 0;
  virtual void ConvertTo24(TColorTriple* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) = 0;
  virtual void ConvertTo32(TColorARGB* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) = 0;
};

// A converter whose four entries come down to one conversion of a run.
class TConvertOperator : public TPixelConverter {
public:
  void ConvertTo8(uint8_t* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) override;
  void ConvertTo16(uint16_t* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) override;
  void ConvertTo24(TColorTriple* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) override;
  void ConvertTo32(TColorARGB* dst, const uint8_t* src, int32_t dstIndex, int32_t srcOffset, int32_t count) override;

  virtual void ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) = 0;
};

// Converts count pixels from src into a row of dstBytesPerPixel-byte pixels,
// starting at pixel dstX, through the entry of the converter that fits that size
// (rows of more than 4 bytes per pixel go through the byte entry).
void ConvertPixelRun(TPixelConverter* converter, int32_t dstBytesPerPixel, uint8_t* dstRow, int32_t dstX,
                     const uint8_t* src, int32_t count);

using TPixelFormatFactory = TCommonPixelFormat* (*)(const AnsiString& name);
using TPixelConverterFactory = TPixelConverter* (*)(TCommonPixelFormat* destination, TCommonPixelFormat* source);

// The hooks every unit asks; installed by SysPixelFormat's start-up.
extern TPixelFormatFactory PixelFormatFactory;
extern TPixelConverterFactory PixelConverterFactory;

// The common formats, made at start-up and kept for the whole run.
extern TCommonPixelFormat* Y8;        // grey (or alpha) byte
extern TCommonPixelFormat* A8;        // alpha (or grey) byte
extern TCommonPixelFormat* R8G8B8;    // blue, green, red
extern TCommonPixelFormat* A8R8G8B8;  // blue, green, red, alpha
extern TCommonPixelFormat* X8B8G8R8;  // red, green, blue, padding
extern TCommonPixelFormat* B8G8R8;    // red, green, blue
extern TCommonPixelFormat* A8B8G8R8;  // red, green, blue, alpha
extern TCommonPixelFormat* R5G6B5;    // 16 bits: blue 0-4, green 5-10, red 11-15
extern TCommonPixelFormat* X1R5G5B5;  // 16 bits: blue 0-4, green 5-9, red 10-14, bit 15 ignored
