// The camera metadata of a JPEG picture: the EXIF block of its APP1 segment.
//
// The reader looks for FF E1 at offset 2, after a standard 16-byte JFIF APP0
// (offset 20) or within the next 2,000 bytes. The TIFF header starts 10 bytes
// after the marker ("Exif" and two zero bytes follow the segment's length);
// "MM" there means big-endian numbers, anything else little-endian. Offsets
// are relative to the TIFF header. IFD0 gives the descriptive texts and the
// offset of the Exif IFD, which gives the exposure values. An entry is 12
// bytes: tag, type, count, value (BYTE: its first byte, SHORT: its first two
// bytes, else 32 bits; texts of at most 4 bytes lie in the value itself,
// longer texts and rationals at the offset it holds).
//
// Every read goes through a block cache stream over the picture, so only the
// blocks that hold the header, the IFDs and the values are fetched.
#pragma once

#include "CacheStream.h"
#include "kxStreamUtils.h"

class TExif {
public:
  TExif() { Clear(); }
  void Clear();

  // Clears the fields and reads them from the JPEG that the window holds from
  // its position 0. Never raises: reading stops where the data does, keeping
  // what was read before. The window's position is left anywhere.
  void LoadFromJPEG(TPartialStream* stream);

  AnsiString ImageDescription;
  AnsiString Make;
  AnsiString Model;
  uint8_t Orientation;
  AnsiString OrientationName;
  AnsiString Copyright;
  bool ExifFound;
  AnsiString DateTime;
  AnsiString DateTimeOriginal;
  AnsiString DateTimeDigitized;
  AnsiString UserComment;
  AnsiString ExposureTime;   // "1/125 seconds"
  AnsiString FocalLength;    // "50/1 mm"
  AnsiString FNumber;        // "2.8"
  AnsiString ShutterSpeed;   // "1/256 seconds"
  AnsiString Aperture;
  AnsiString MaxAperture;
  uint8_t ExposureProgram;
  AnsiString ExposureProgramName;
  uint32_t ImageWidth, ImageHeight;
  uint32_t XResolution, YResolution;
  uint8_t MeteringMode;
  AnsiString MeteringModeName;
  uint8_t LightSource;
  AnsiString LightSourceName;
  uint8_t Flash;
  AnsiString FlashName;
  uint16_t ISOSpeed;
  AnsiString Software;
  AnsiString Artist;
  AnsiString CompressedBitsPerPixel;
  uint32_t ExifIFDOffset;
  bool BigEndian;

private:
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
    int64_t ValuePlace;  // the stream position of the value field
  };
  using TEntryReader = void (TExif::*)(const TEntry& entry);

  void ReadFrom(TCacheStream& stream);
  int64_t FindApp1(TCacheStream& stream);
  void ReadIFD(uint32_t offset, TEntryReader reader);
  void ReadIFD0Entry(const TEntry& e);
  void ReadExifEntry(const TEntry& e);

  uint16_t Read16();
  uint32_t Read32();
  AnsiString ReadString(const TEntry& e);
  AnsiString ReadComment(const TEntry& e);
  // Numerator and denominator at the entry's offset (a read error raises).
  void ReadRationalParts(const TEntry& e, uint32_t& num, uint32_t& den);
  AnsiString ReadDecimal(const TEntry& e);
  AnsiString ReadFraction(const TEntry& e, const char* unit);
  AnsiString ReadShutterSpeed(const TEntry& e);
  uint32_t ReadFirstLong(const TEntry& e);

  TCacheStream* FStream = nullptr;  // while loading
  int64_t FTiff = 0;                // the stream position of the TIFF header
};

// The texts of the named values (exposed for tests and callers that name them).
const char* ExifOrientationName(uint32_t value);
const char* ExifExposureProgramName(uint32_t value);
const char* ExifMeteringModeName(uint32_t value);
const char* ExifLightSourceName(uint32_t value);
const char* ExifFlashName(uint32_t value);

// The rational texts: numerator / denominator with 2 decimals, one trailing
// zero dropped ("2.8", "5.0"); the reduced fraction ("1/125", "50/1"; "0" for a
// denominator of 1,000,000); the shutter speed of an APEX value. Empty for a
// zero denominator (and a shutter speed beyond what can be written).
AnsiString ExifDecimalText(uint32_t num, uint32_t den);
AnsiString ExifFractionText(uint32_t num, uint32_t den);
AnsiString ExifShutterSpeedText(int32_t num, int32_t den);
