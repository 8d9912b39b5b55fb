/*
 * Converts runs of pixels between formats and keeps the formats and converters in one locked
 * cache. GetPixelConverter looks a pair up and, when it is new, has MakeConverter pick a plain
 * copy, a byte shuffle or a bit-table conversion; the plan is worked out once and ConvertPixels
 * then applies it pixel by pixel. Direct converters for frequent pairs are registered during
 * SysPixelFormatInitialize and so take precedence over the general ones. The cache owns what it
 * hands out, so formats and converters are valid until SysPixelFormatFinalize.
 */
#include "SysPixelFormat.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// The value a channel takes when the source has none: X, R, G, B 0, A 255.
uint32_t ChannelDefault(uint8_t code) { return code == ChannelA ? 255 : 0; }

// Starts at the highest byte so that p[0] ends up lowest: bytes 34 12 (hex) give 0x1234.
uint32_t ReadLittleEndian(const uint8_t* p, int32_t bytes) {
  uint32_t value = 0;
  for (int32_t i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

void WriteLittleEndian(uint8_t* p, int32_t bytes, uint32_t value) {
  for (int32_t i = 0; i < bytes; ++i) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint16_t ReadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// --- Converters -------------------------------------------------------------------

void TDirectConvertor::ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) {
  // The guard keeps a negative count from becoming a huge size_t, and the cast comes before the
  // product so that it is not computed in 32 bits. memmove allows the two rows to overlap.
  if (count > 0) std::memmove(dst, src, static_cast<size_t>(count) * FBytesPerPixel);
}

// Plans a conversion where each channel is one byte, so a channel's index is its byte offset and
// the channel count is the stride. From R, G, B to B, G, R, A the copies are 2 to 0, 1 to 1 and 0
// to 2, and byte 3 is filled with 255.
TConvertByte MakeConvertByte(const TConvertFormat& source, const TConvertFormat& destination) {
  TConvertByte moves;
  moves.SourceStride = source.Count();
  moves.DestinationStride = destination.Count();
  // -1 marks a channel the source lacks. If a code occurs twice, the later position wins. X is not
  // recorded, so an X byte in the destination is filled with 0 rather than copied.
  int32_t lastOfCode[5] = {-1, -1, -1, -1, -1};
  for (int32_t i = 0; i < source.Count(); ++i) {
    uint8_t code = source.Channels[i].Code;
    if (code != ChannelX) lastOfCode[code] = i;
  }
  for (int32_t i = 0; i < destination.Count(); ++i) {
    uint8_t code = destination.Channels[i].Code;
    int32_t from = code == ChannelX ? -1 : lastOfCode[code];
    if (from < 0)
      moves.Fills.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(ChannelDefault(code))});
    else
      moves.Copies.push_back({static_cast<uint8_t>(from), static_cast<uint8_t>(i)});
  }
  return moves;
}

// Source and destination must not overlap: when bytes 0 and 2 swap places, the second copy would
// read the byte the first has just written.
void TByteConvertor::ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) {
  for (int32_t n = 0; n < count; ++n) {
    for (const TConvertByte::TCopy& c : FMoves.Copies) dst[c.Destination] = src[c.Source];
    for (const TConvertByte::TFill& f : FMoves.Fills) dst[f.Destination] = f.Value;
    src += FMoves.SourceStride;
    dst += FMoves.DestinationStride;
  }
}

namespace {

// Leaves the entries of absent channels alone, so the caller passes a zeroed array and reads width
// 0 as "not there". The limit of 16 bits bounds a table to 65536 entries; the limit of 32 lets a
// pixel fit the uint32_t it is read into.
void ChannelWidths(const TConvertFormat& format, int32_t (&bits)[5], int32_t& totalBits) {
  totalBits = 0;
  for (const TConvertChannel& channel : format.Channels) {
    KX_ASSERT_MSG(channel.Bits >= 0 && channel.Bits <= 16, "TBitConvert - Channel Too Wide");
    totalBits += channel.Bits;
    bits[channel.Code] = channel.Bits;
  }
  KX_ASSERT_MSG(totalBits <= 32, "TBitConvert - Pixel Too Wide");
}

// Entry e of the table from sb to db bits: narrowing keeps the top bits,
// widening fills the new low bits with ones (31 becomes 255 from 5 to 8 bits).
uint32_t ResizeChannelValue(uint32_t e, int32_t sb, int32_t db) {
  // Zero is kept apart so that it stays 0 instead of gaining low ones. From 5 to 8 bits, 1 becomes
  // 8 + 7 = 15; from 8 to 5 bits, 200 becomes 25.
  if (e == 0 || sb == db) return e;
  if (sb > db) return e >> (sb - db);
  return (e << (db - sb)) | ((1u << (db - sb)) - 1);
}

}  // namespace

// Builds one lookup table per distinct pair of widths, all laid end to end in Tables, with
// TableStart giving a channel's offset or -1 for a constant. From 5-6-5 to 8-8-8 the two 5-bit
// channels share 32 entries and green adds 64, 96 in all.
TBitConvert MakeBitConvert(const TConvertFormat& source, const TConvertFormat& destination) {
  TBitConvert convert;
  convert.Source = source;
  convert.Destination = destination;
  int32_t sb[5] = {}, db[5] = {};
  int32_t sourceBits = 0, destinationBits = 0;
  ChannelWidths(source, sb, sourceBits);
  ChannelWidths(destination, db, destinationBits);
  convert.SourceBytes = sourceBits / 8;
  convert.DestinationBytes = destinationBits / 8;
  convert.TableStart.fill(-1);
  for (uint8_t c = ChannelR; c <= ChannelA; ++c) {
    if (sb[c] == 0 || db[c] == 0) {
      // A constant narrower than 8 bits keeps its top bits: missing alpha becomes 255 >> 7 = 1 in
      // a 1-bit channel and 15 in a 4-bit one.
      convert.Defaults[c] = db[c] >= 8 ? ChannelDefault(c) : ChannelDefault(c) >> (8 - db[c]);
      continue;
    }
    for (uint8_t earlier = ChannelR; earlier < c; ++earlier) {
      if (convert.TableStart[earlier] >= 0 && sb[earlier] == sb[c] && db[earlier] == db[c]) {
        convert.TableStart[c] = convert.TableStart[earlier];
        break;
      }
    }
    if (convert.TableStart[c] >= 0) continue;
    convert.TableStart[c] = static_cast<int32_t>(convert.Tables.size());
    // One entry for every value the source width can hold, so ConvertPixels can index with the
    // masked channel value without a range check.
    for (uint32_t e = 0; e < (1u << sb[c]); ++e) convert.Tables.push_back(ResizeChannelValue(e, sb[c], db[c]));
  }
  return convert;
}

void TBitConvertor::ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) {
  const TBitConvert& t = FConvert;
  for (int32_t n = 0; n < count; ++n) {
    uint32_t value = ReadLittleEndian(src, t.SourceBytes);
    uint32_t channels[5] = {};
    // Channels are listed from the lowest bit up. With widths 5, 6, 5 the pixel 0xF81F splits into
    // 31, 0 and 31.
    for (const TConvertChannel& channel : t.Source.Channels) {
      channels[channel.Code] = value & ((uint32_t{1} << channel.Bits) - 1);  // Bits <= 16
      value >>= channel.Bits;
    }
    // 64 bits wide because shift can reach 32 when a zero-width channel follows a full pixel, and
    // shifting a 32-bit value that far is undefined.
    uint64_t out = 0;
    int32_t shift = 0;
    for (const TConvertChannel& channel : t.Destination.Channels) {
      uint8_t code = channel.Code;
      uint32_t part = 0;
      if (code != ChannelX) part = t.TableStart[code] >= 0 ? t.Tables[t.TableStart[code] + channels[code]] : t.Defaults[code];
      out |= static_cast<uint64_t>(part) << shift;
      shift += channel.Bits;
    }
    WriteLittleEndian(dst, t.DestinationBytes, static_cast<uint32_t>(out));
    src += t.SourceBytes;
    dst += t.DestinationBytes;
  }
}

void TAYtoRGBConvertor::ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) {
  for (int32_t n = 0; n < count; ++n, dst += 3) dst[0] = dst[1] = dst[2] = src[n];
}

// Keeps the order of the three colour bytes, which is why one class serves both R8G8B8 to A8R8G8B8
// and B8G8R8 to A8B8G8R8.
void TRGBToRGBA::ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) {
  for (int32_t n = 0; n < count; ++n, src += 3, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

// Drops the fourth byte without blending, so a transparent pixel shows its stored colour.
void TRGBAToRGB::ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) {
  for (int32_t n = 0; n < count; ++n, src += 4, dst += 3) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

// The lowest five bits go to byte 0, the green field to byte 1 and the next five bits to byte 2;
// with 5 green bits the top bit is ignored. Shifting leaves the low bits zero, so full intensity
// gives 248 (252 for 6-bit green), not the 255 that ResizeChannelValue would give.
template <int GreenBits>
void TPacked16ToBGR8<GreenBits>::ConvertPixels(uint8_t* dst, const uint8_t* src, int32_t count) {
  constexpr uint32_t GreenMask = (1u << GreenBits) - 1;
  for (int32_t n = 0; n < count; ++n, src += 2, dst += 3) {
    uint32_t p = ReadWord(src);
    dst[0] = static_cast<uint8_t>((p & 31) << 3);
    dst[1] = static_cast<uint8_t>(((p >> 5) & GreenMask) << (8 - GreenBits));
    dst[2] = static_cast<uint8_t>(((p >> (5 + GreenBits)) & 31) << 3);
  }
}

// The template's body is in a source file, so a width used from another one needs its
// instantiation here.
template class TPacked16ToBGR8<6>;
template class TPacked16ToBGR8<5>;

// --- The cache --------------------------------------------------------------------

namespace {

// Formats by name (compared exactly) and converters by pair. Converters for new
// pairs are made on first use from whichever thread needs them, so every access
// holds the lock.
struct TPixelCache {
  std::mutex Lock;
  std::unordered_map<AnsiString, TCommonPixelFormat*> Formats;
  // The key is destination first, then source, as in the parameters of GetPixelConverter.
  std::map<std::pair<TCommonPixelFormat*, TCommonPixelFormat*>, TPixelConverter*> Converters;
};

TPixelCache* PixelCache = nullptr;

// Runs with the cache lock held, and std::mutex is not recursive, so nothing here may call back
// into GetPixelFormat or GetPixelConverter. One bit-packed side is enough to need the bit tables.
TPixelConverter* MakeConverter(TCommonPixelFormat* destination, TCommonPixelFormat* source) {
  if (destination == source) return New<TDirectConvertor>(source->BytesPerPixel());
  if (!destination->BitPacked() && !source->BitPacked())
    return New<TByteConvertor>(MakeConvertByte(source->Channels(), destination->Channels()));
  return New<TBitConvertor>(MakeBitConvert(source->Channels(), destination->Channels()));
}

}  // namespace

TCommonPixelFormat* GetPixelFormat(const AnsiString& name) {
  KX_ASSERT_MSG(PixelCache, "GetPixelFormat - SysPixelFormat not Initialized");
  std::lock_guard<std::mutex> guard(PixelCache->Lock);
  // Indexing adds a null entry for a new name, filled through the reference. Equal names thus
  // share one object, which lets other code compare formats by pointer.
  TCommonPixelFormat*& format = PixelCache->Formats[name];
  if (!format) {
    format = New<TCommonPixelFormat>();
    format->SetName(name);
  }
  return format;
}

TPixelConverter* GetPixelConverter(TCommonPixelFormat* destination, TCommonPixelFormat* source) {
  KX_ASSERT_MSG(PixelCache, "GetPixelConverter - SysPixelFormat not Initialized");
  KX_ASSERT_MSG(destination && source, "GetPixelConverter - Pixel Format not Assigned");
  std::lock_guard<std::mutex> guard(PixelCache->Lock);
  TPixelConverter*& converter = PixelCache->Converters[{destination, source}];
  if (!converter) converter = MakeConverter(destination, source);
  return converter;
}

// Takes ownership of the converter and frees the one it replaces, so a pointer fetched earlier for
// the same pair must no longer be in use. Registering the same converter again for its pair frees
// nothing.
void RegisterPixelConverter(TCommonPixelFormat* destination, TCommonPixelFormat* source, TPixelConverter* converter) {
  KX_ASSERT_MSG(PixelCache, "RegisterPixelConverter - SysPixelFormat not Initialized");
  TPixelConverter* old = nullptr;
  {
    std::lock_guard<std::mutex> guard(PixelCache->Lock);
    TPixelConverter*& slot = PixelCache->Converters[{destination, source}];
    old = std::exchange(slot, converter);
  }
  if (old != converter) Free(old);
}

// The order matters: the factory asserts that the cache exists, and the registrations use the
// format pointers as keys. The converter factory is published last, once the direct converters are
// in place.
void SysPixelFormatInitialize() {
  PixelCache = new TPixelCache();
  PixelFormatFactory = GetPixelFormat;
  Y8 = PixelFormatFactory("Y8");
  A8 = PixelFormatFactory("A8");
  R8G8B8 = PixelFormatFactory("R8G8B8");
  A8R8G8B8 = PixelFormatFactory("A8R8G8B8");
  X8B8G8R8 = PixelFormatFactory("X8B8G8R8");
  B8G8R8 = PixelFormatFactory("B8G8R8");
  A8B8G8R8 = PixelFormatFactory("A8B8G8R8");
  R5G6B5 = PixelFormatFactory("R5G6B5");
  X1R5G5B5 = PixelFormatFactory("X1R5G5B5");

  // Makes a separate converter for each of the four pairs, since finalizing frees every entry and
  // a shared one would be freed twice.
  for (TCommonPixelFormat* grey : {A8, Y8})
    for (TCommonPixelFormat* rgb : {B8G8R8, R8G8B8}) RegisterPixelConverter(rgb, grey, New<TAYtoRGBConvertor>());
  RegisterPixelConverter(A8B8G8R8, B8G8R8, New<TRGBToRGBA>());
  RegisterPixelConverter(A8R8G8B8, R8G8B8, New<TRGBToRGBA>());
  RegisterPixelConverter(B8G8R8, A8B8G8R8, New<TRGBAToRGB>());
  RegisterPixelConverter(R8G8B8, A8R8G8B8, New<TRGBAToRGB>());
  RegisterPixelConverter(R8G8B8, R5G6B5, New<TR5G6B5ToBGR8>());
  RegisterPixelConverter(R8G8B8, X1R5G5B5, New<TX1R5G5B5ToBGR8>());
  PixelConverterFactory = GetPixelConverter;
}

// Does nothing without a cache, so a repeated call is harmless. The factories and format globals
// are cleared before anything is freed; no conversion may still be running, because the lock goes
// with the cache.
void SysPixelFormatFinalize() {
  if (!PixelCache) return;
  PixelConverterFactory = nullptr;
  PixelFormatFactory = nullptr;
  Y8 = A8 = R8G8B8 = A8R8G8B8 = X8B8G8R8 = B8G8R8 = A8B8G8R8 = R5G6B5 = X1R5G5B5 = nullptr;
  TPixelCache* cache = std::exchange(PixelCache, nullptr);
  for (auto& entry : cache->Converters) Free(entry.second);
  for (auto& entry : cache->Formats) Free(entry.second);
  delete cache;
}
