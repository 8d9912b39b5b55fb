// Picture metadata fixtures: EXIF blocks (a TIFF header and two IFDs), IPTC
// datasets in Adobe resource blocks, and the JPEG segments that carry them,
// put into a JPEG after its start marker or its JFIF segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TByteVector = std::vector<uint8_t>;

enum : uint16_t { TiffByte = 1, TiffAscii = 2, TiffShort = 3, TiffLong = 4, TiffRational = 5, TiffUndefined = 7,
                  TiffSRational = 10 };

// Entries of IFD0 (ifd 0) and of the Exif IFD (ifd 1, linked by tag 0x8769
// when it has any). Values of more than 4 bytes go after the IFDs.
class TExifBuilder {
public:
  explicit TExifBuilder(bool bigEndian) : FBigEndian(bigEndian) {}

  // A text of type ASCII whose count is the bytes given (add the zero yourself).
  void Text(int ifd, uint16_t tag, const std::string& bytes) { Raw(ifd, tag, TiffAscii, Count(bytes), Bytes(bytes)); }
  void Undefined(int ifd, uint16_t tag, const std::string& bytes) {
    Raw(ifd, tag, TiffUndefined, Count(bytes), Bytes(bytes));
  }
  void Short(int ifd, uint16_t tag, uint16_t value);
  void Long(int ifd, uint16_t tag, uint32_t value);
  void Rational(int ifd, uint16_t tag, uint32_t num, uint32_t den, uint16_t type = TiffRational);
  // An entry with any declared count (the value bytes in the file's order).
  void Raw(int ifd, uint16_t tag, uint16_t type, uint32_t count, TByteVector value);

  // The TIFF block ("II" or "MM", 42, IFD0 at 8).
  TByteVector Tiff() const;
  // The APP1 segment: FF E1, the length, "Exif" and two zeros, the TIFF block.
  TByteVector App1() const;

private:
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    TByteVector Value;
  };
  static uint32_t Count(const std::string& s) { return static_cast<uint32_t>(s.size()); }
  static TByteVector Bytes(const std::string& s) { return TByteVector(s.begin(), s.end()); }
  void Put16(TByteVector& out, uint16_t v) const;
  void Put32(TByteVector& out, uint32_t v) const;
  void WriteIFD(TByteVector& out, std::vector<TEntry> entries, uint32_t nextFree, TByteVector& extra) const;

  bool FBigEndian;
  std::vector<TEntry> FIfd[2];
};

// A marker segment: FF, the marker, the big-endian length (data + 2), the data.
TByteVector JpegSegment(uint8_t marker, const TByteVector& data);
// The JPEG with the segments put after its start marker (at offset 2) or, with
// afterApp0 set, after its JFIF APP0 segment.
TByteVector InsertSegments(const TByteVector& jpeg, const TByteVector& segments, bool afterApp0);

// One IPTC dataset; extendedSize writes the size as 0x8004 and 4 bytes.
TByteVector IptcDataset(uint8_t record, uint8_t number, const std::string& data, bool extendedSize = false);
// One Adobe resource block "8BIM" with its pad bytes.
TByteVector AdobeBlock(uint16_t type, const std::string& name, const TByteVector& data);
// The APP13 segment: the Adobe header ("Photoshop 3.0" and a zero, or
// "Adobe_Photoshop2.5:") and the blocks.
TByteVector AdobeApp13(const TByteVector& blocks, bool photoshop3 = true);
