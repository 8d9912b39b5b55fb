/*
 * Reads the camera data of a JPEG into the text and number fields of TExif. LoadFromJPEG clears
 * the fields and wraps the stream in a cache; ReadFrom then finds the APP1 segment, learns the
 * byte order and walks the first directory, whose entries may give the place of a second one.
 * ReadIFD decodes each entry's head and passes it to a reader method that picks a field by tag.
 * The readers share FStream, FTiff (the base of the offsets) and BigEndian, so these must be set
 * before any directory is read. Data that ends early keeps the fields filled so far.
 */
#include "JpegExif.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ReadString refuses a longer text outright, while ReadComment cuts it to this length.
constexpr uint32_t MaxTextBytes = 10000;
constexpr int32_t App1SearchBytes = 2000;
constexpr uint16_t EntriesWhenZero = 100;

enum : uint16_t { TypeByte = 1, TypeShort = 3 };

struct TName {
  uint32_t Value;
  const char* Text;
};

// A linear search, so a table may have gaps and need not be sorted; a value it lacks gives the
// text in other.
template <size_t N>
const char* NameOf(const TName (&table)[N], uint32_t value, const char* other) {
  for (const TName& n : table)
    if (n.Value == value) return n.Text;
  return other;
}

const TName OrientationNames[] = {{1, "Normal"},
                                  {2, "Mirrored"},
                                  {3, "Rotated 180"},
                                  {4, "Rotated 180, mirrored"},
                                  {5, "Rotated 90 left, mirrored"},
                                  {6, "Rotated 90 right"},
                                  {7, "Rotated 90 right, mirrored"},
                                  {8, "Rotated 90 left"}};
const TName ExposureProgramNames[] = {{0, "Unknown"},           {1, "Manual Control"},   {2, "Normal Program"},
                                      {3, "Aperture Priority"}, {4, "Shutter Priority"}, {5, "Creative Program"},
                                      {6, "Action Program"},    {7, "Portrait Mode"},    {8, "Landscape Mode"}};
const TName MeteringModeNames[] = {{0, "Unknown"}, {1, "Average"},    {2, "Center Weighted Average"},
                                   {3, "Spot"},    {4, "Multi Spot"}, {5, "Pattern"},
                                   {6, "Partial"}, {255, "Other"}};
const TName LightSourceNames[] = {{0, "Unknown"},           {1, "Daylight"},          {2, "Flourescent"},
                                  {3, "Tungsten"},          {10, "Flash"},            {17, "Standard Light A"},
                                  {18, "Standard Light B"}, {19, "Standard Light C"}, {20, "D55"},
                                  {21, "D65"},              {22, "D75"},              {255, "Other"}};
const TName FlashNames[] = {
    {0, "No Flash"}, {1, "Flash"}, {5, "Flash No Strobe"}, {7, "Flash Strobe"}, {25, "Flash (Auto)"}};

// Drops blanks and control characters. The cast keeps bytes from 128 up, which a signed char would
// make negative and so trim as well.
void TrimRight(AnsiString& s) {
  while (!s.empty() && static_cast<uint8_t>(s.back()) <= ' ') s.pop_back();
}

void TrimLeft(AnsiString& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<uint8_t>(s[i]) <= ' ') ++i;
  s.erase(0, i);
}

// Reads up to count bytes from the position; a read past the source's end is
// cut there (the cache stream raises only for a position beyond it).
std::vector<uint8_t> ReadUpTo(TStream& stream, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  const int32_t got = count ? stream.Read(bytes, 0, static_cast<int32_t>(count)) : 0;
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

}  // namespace

const char* ExifOrientationName(uint32_t value) { return NameOf(OrientationNames, value, "Unknown"); }
const char* ExifExposureProgramName(uint32_t value) { return NameOf(ExposureProgramNames, value, "Unknown"); }
const char* ExifMeteringModeName(uint32_t value) { return NameOf(MeteringModeNames, value, "Unknown"); }
const char* ExifLightSourceName(uint32_t value) { return NameOf(LightSourceNames, value, "Unknown"); }
const char* ExifFlashName(uint32_t value) { return NameOf(FlashNames, value, "No Flash"); }

// Two decimals with one closing zero dropped: 28/10 gives (5600 + 10) / 20 = 280 hundredths,
// "2.80", shown as "2.8"; 4/1 gives "4.0". A zero denominator gives an empty text.
AnsiString ExifDecimalText(uint32_t num, uint32_t den) {
  if (den == 0) return {};
  // Hundredths, rounded half up, in 64 bits (num x 200 fits).
  const uint64_t hundredths = (uint64_t{num} * 200 + den) / (uint64_t{den} * 2);
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  AnsiString s(text);
  if (s.back() == '0') s.pop_back();
  return s;
}

AnsiString ExifFractionText(uint32_t num, uint32_t den) {
  if (den == 0) return {};
  if (den == 1000000) return "0";
  // Reduces only to a numerator of 1: 10/1250 becomes 1/125, while 3/10 and 50/1 stay as they are.
  // The test for 0 guards the remainder against division by zero.
  if (num != 0 && den % num == 0) {
    den /= num;
    num = 1;
  }
  return std::to_string(num) + "/" + std::to_string(den);
}

AnsiString ExifShutterSpeedText(int32_t num, int32_t den) {
  if (den == 0) return {};
  // With v = 7 the exposure is 1/128 second and the text "1/128 seconds"; with v = -2 it is "4
  // seconds".
  const float v = static_cast<float>(num) / static_cast<float>(den);
  if (v >= 65535.0f) return "1 seconds";
  if (v > 16000.0f) return {};
  // An APEX value V is an exposure of 2^-V seconds: 1/2^V for V >= 0, 2^-V
  // whole seconds below. Beyond what a double holds there is no value.
  const double seconds = std::exp2(-static_cast<double>(v));
  const double shown = std::nearbyint(v >= 0 ? 1.0 / seconds : seconds);
  if (!std::isfinite(shown)) return {};
  // Room for the longest finite double, 309 digits before the point, with the words around it.
  char text[400];
  std::snprintf(text, sizeof text, v >= 0 ? "1/%.0f seconds" : "%.0f seconds", shown);
  return text;
}

// ExifIFDOffset must return to 0 here: ReadFrom takes any other value as a second directory to
// read, and one left from an earlier picture would send it to a wrong place. The name texts become
// empty, not "Unknown", until their tag is met.
void TExif::Clear() {
  ImageDescription.clear();
  Make.clear();
  Model.clear();
  Orientation = 0;
  OrientationName.clear();
  Copyright.clear();
  ExifFound = false;
  DateTime.clear();
  DateTimeOriginal.clear();
  DateTimeDigitized.clear();
  UserComment.clear();
  ExposureTime.clear();
  FocalLength.clear();
  FNumber.clear();
  ShutterSpeed.clear();
  Aperture.clear();
  MaxAperture.clear();
  ExposureProgram = 0;
  ExposureProgramName.clear();
  ImageWidth = ImageHeight = 0;
  XResolution = YResolution = 0;
  MeteringMode = 0;
  MeteringModeName.clear();
  LightSource = 0;
  LightSourceName.clear();
  Flash = 0;
  FlashName.clear();
  ISOSpeed = 0;
  Software.clear();
  Artist.clear();
  CompressedBitsPerPixel.clear();
  ExifIFDOffset = 0;
  BigEndian = false;
}

void TExif::LoadFromJPEG(TPartialStream* stream) {
  Clear();
  if (stream == nullptr) return;
  try {
    TOwned<TCacheStream> cache(New<TCacheStream>(stream));
    FStream = cache.Get();
    // The inner try lets a read that fails halfway end normally with its fields kept; the outer
    // one covers a failure to set up the cache.
    try {
      ReadFrom(*cache);
    } catch (const std::exception&) {  // the data ends: keep what was read
    }
    // FStream only borrows the cache, which is released at the end of this block, so it must not
    // keep pointing there.
    FStream = nullptr;
  } catch (const std::exception&) {
    FStream = nullptr;
  }
}

// Both follow BigEndian, so they give right numbers only after ReadFrom has looked at the byte
// order mark.
uint16_t TExif::Read16() { return BigEndian ? FStream->ReadWordBE() : FStream->ReadWord(); }
uint32_t TExif::Read32() { return BigEndian ? FStream->ReadCardinalBE() : FStream->ReadCardinal(); }

// The stream position of the FF E1 marker, or -1.
int64_t TExif::FindApp1(TCacheStream& s) {
  uint8_t head[9];
  // Also fails when fewer than 9 bytes are left at the place. It moves the stream, and the search
  // below starts from where it stopped.
  auto markerAt = [&](int64_t place) {
    s.SetPosition(place);
    if (s.Read(head, 0, sizeof head) != static_cast<int32_t>(sizeof head)) return false;
    return head[0] == 0xFF && head[1] == 0xE1;
  };
  int64_t place = 2;
  s.SetPosition(place);
  if (s.Read(head, 0, sizeof head) != static_cast<int32_t>(sizeof head)) return -1;
  if (head[0] == 0xFF && head[1] == 0xE0) {  // a standard JFIF APP0 comes first
    // 2 bytes of start marker, 2 of the APP0 marker and 16 of a JFIF segment without a thumbnail
    // put the next marker at 20.
    place = 20;
    if (markerAt(place)) return place;
  } else if (head[0] == 0xFF && head[1] == 0xE1) {
    return place;
  }
  const int64_t searchStart = s.GetPosition();
  const std::vector<uint8_t> bytes = ReadUpTo(s, App1SearchBytes);
  // The first FF E1 pair decides: if markerAt refuses it, the search is not resumed.
  for (size_t i = 0; i + 2 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xE1) {
      place = searchStart + static_cast<int64_t>(i);
      return markerAt(place) ? place : -1;
    }
  return -1;
}

void TExif::ReadFrom(TCacheStream& s) {
  uint8_t soi[2];
  if (s.Read(soi, 0, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return;
  const int64_t app1 = FindApp1(s);
  if (app1 < 0) return;
  ExifFound = true;
  // The marker takes 2 bytes, the segment length 2 and the Exif signature 6. Offsets inside the
  // data count from here, not from the start of the file.
  FTiff = app1 + 10;
  s.SetPosition(FTiff);
  uint8_t order[2];
  if (s.Read(order, 0, 2) != 2) return;
  // Anything but "MM" is read as little-endian.
  BigEndian = order[0] == 'M' && order[1] == 'M';
  // The result is dropped, but the read is needed to step over its two bytes to the directory's
  // offset.
  Read16();  // the magic number
  const uint32_t ifd0 = Read32();
  ReadIFD(ifd0, &TExif::ReadIFD0Entry);
  // Has to follow the first directory, because tag 0x8769 there supplies the offset.
  if (ExifIFDOffset != 0) ReadIFD(ExifIFDOffset, &TExif::ReadExifEntry);
}

void TExif::ReadIFD(uint32_t offset, TEntryReader reader) {
  FStream->SetPosition(FTiff + offset);
  uint16_t count = Read16();
  if (count == 0) count = EntriesWhenZero;  // the loop still ends at a tag of 0
  for (uint16_t i = 0; i < count; ++i) {
    // The entries are 12 bytes each after the 2-byte count. The place is computed anew each time
    // because the readers move the stream to values stored elsewhere.
    const int64_t place = FTiff + offset + 2 + int64_t{12} * i;
    FStream->SetPosition(place);
    TEntry e{};
    e.Tag = Read16();
    if (e.Tag == 0) return;
    e.Type = Read16();
    e.Count = Read32();
    // Tag, type and count take 8 bytes; the 4-byte value field follows.
    e.ValuePlace = place + 8;
    // Short values sit at the front of the field, so they are read at their own width: big-endian
    // bytes 00 06 00 00 are 6 as a word but 0x00060000 as 32 bits.
    if (e.Type == TypeByte) {
      e.Value = FStream->ReadByte();
    } else if (e.Type == TypeShort) {
      e.Value = Read16();
    } else {
      e.Value = Read32();
    }
    // Only the reader's call is guarded here; a failure in the entry's own head passes on to
    // LoadFromJPEG and ends the reading.
    try {
      (this->*reader)(e);
    } catch (const std::exception&) {  // one value that cannot be read stays empty
    }
  }
}

void TExif::ReadIFD0Entry(const TEntry& e) {
  switch (e.Tag) {
    case 270: ImageDescription = ReadString(e); break;
    case 271: Make = ReadString(e); break;
    case 272: Model = ReadString(e); break;
    case 274:
      Orientation = static_cast<uint8_t>(e.Value);
      OrientationName = ExifOrientationName(Orientation);
      break;
    case 282: XResolution = ReadFirstLong(e); break;
    case 283: YResolution = ReadFirstLong(e); break;
    case 305: Software = ReadString(e); break;
    case 306: DateTime = ReadString(e); break;
    case 315: Artist = ReadString(e); break;
    case 0x8298: Copyright = ReadString(e); break;
    case 0x8769: ExifIFDOffset = e.Value; break;
    case 0x9286:
      // Fills the comment only if there is none yet; the second directory, read later, replaces
      // it.
      if (UserComment.empty()) UserComment = ReadComment(e);
      break;
    default: break;
  }
}

void TExif::ReadExifEntry(const TEntry& e) {
  switch (e.Tag) {
    case 0x829A: ExposureTime = ReadFraction(e, " seconds"); break;
    case 0x829D: FNumber = ReadDecimal(e); break;
    case 0x8822:
      ExposureProgram = static_cast<uint8_t>(e.Value);
      ExposureProgramName = ExifExposureProgramName(ExposureProgram);
      break;
    case 0x8827: ISOSpeed = static_cast<uint16_t>(e.Value); break;
    case 0x9003: DateTimeOriginal = ReadString(e); break;
    case 0x9004: DateTimeDigitized = ReadString(e); break;
    case 0x9102: CompressedBitsPerPixel = ReadDecimal(e); break;
    case 0x9201: ShutterSpeed = ReadShutterSpeed(e); break;
    case 0x9202: Aperture = ReadDecimal(e); break;
    case 0x9205: MaxAperture = ReadDecimal(e); break;
    case 0x9207:
      MeteringMode = static_cast<uint8_t>(e.Value);
      MeteringModeName = ExifMeteringModeName(MeteringMode);
      break;
    case 0x9208:
      LightSource = static_cast<uint8_t>(e.Value);
      LightSourceName = ExifLightSourceName(LightSource);
      break;
    case 0x9209:
      Flash = static_cast<uint8_t>(e.Value);
      FlashName = ExifFlashName(Flash);
      break;
    case 0x920A: FocalLength = ReadFraction(e, " mm"); break;
    case 0x9286: UserComment = ReadComment(e); break;
    case 0xA002: ImageWidth = e.Value; break;
    case 0xA003: ImageHeight = e.Value; break;
    default: break;
  }
}

AnsiString TExif::ReadString(const TEntry& e) {
  if (e.Count > MaxTextBytes) return {};
  const int64_t saved = FStream->GetPosition();
  AnsiString text;
  try {
    // Up to 4 bytes are stored in the value field itself, where e.Value holds characters and not
    // an offset. A longer text lies at that offset from FTiff.
    FStream->SetPosition(e.Count <= 4 ? e.ValuePlace : FTiff + e.Value);
    const std::vector<uint8_t> bytes = ReadUpTo(*FStream, e.Count);
    // The text ends at the first zero byte, or at the end of the bytes when there is none.
    const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    text.assign(bytes.begin(), zero);
  } catch (const std::exception&) {
    text.clear();
  }
  FStream->SetPosition(saved);
  TrimRight(text);
  return text;
}

// Unlike ReadString it turns zeros into blanks instead of stopping there, since the character code
// in front is padded with them: "ASCII" and three zeros are followed by the text. A failed read is
// left to ReadIFD, which keeps the field's old value.
AnsiString TExif::ReadComment(const TEntry& e) {
  const uint32_t count = std::min(e.Count, MaxTextBytes);
  FStream->SetPosition(count <= 4 ? e.ValuePlace : FTiff + e.Value);
  std::vector<uint8_t> bytes = ReadUpTo(*FStream, count);
  for (uint8_t& b : bytes)
    if (b == 0) b = ' ';
  AnsiString text(bytes.begin(), bytes.end());
  if (text.size() >= 6 && text.compare(0, 5, "ASCII") == 0) {  // the character code of the standard
    text.erase(0, 5);
    TrimLeft(text);
  }
  TrimRight(text);
  return text;
}

// The value field holds the offset of two 32-bit numbers, numerator first. They come out unsigned;
// ReadShutterSpeed casts them back to signed.
void TExif::ReadRationalParts(const TEntry& e, uint32_t& num, uint32_t& den) {
  FStream->SetPosition(FTiff + e.Value);
  num = Read32();
  den = Read32();
}

AnsiString TExif::ReadDecimal(const TEntry& e) {
  uint32_t num = 0, den = 0;
  ReadRationalParts(e, num, den);
  return ExifDecimalText(num, den);
}

AnsiString TExif::ReadFraction(const TEntry& e, const char* unit) {
  uint32_t num = 0, den = 0;
  ReadRationalParts(e, num, den);
  const AnsiString text = ExifFractionText(num, den);
  // An empty text means a zero denominator, and then no unit may stand alone.
  return text.empty() ? text : text + unit;
}

AnsiString TExif::ReadShutterSpeed(const TEntry& e) {
  uint32_t num = 0, den = 0;
  ReadRationalParts(e, num, den);
  // The standard stores the shutter speed as a signed rational.
  return ExifShutterSpeedText(static_cast<int32_t>(num), static_cast<int32_t>(den));
}

// For a rational this is the numerator, so 72/1 gives 72; the denominator is not read.
uint32_t TExif::ReadFirstLong(const TEntry& e) {
  FStream->SetPosition(FTiff + e.Value);
  return Read32();
}
