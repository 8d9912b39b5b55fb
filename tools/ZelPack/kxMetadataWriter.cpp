/*
 * Builds metadata byte blocks in memory and splices them into a finished JPEG. The EXIF builder
 * encodes a value in its chosen byte order when the value is added, keeps the entries in call
 * order, and lays out both IFDs when the TIFF block is requested. On the other path, datasets
 * become the data of a resource block, and blocks become an APP13 segment. Both paths end in the
 * same segment writer, whose results can be joined and inserted together. Lengths outside the TIFF
 * block are big-endian whatever the builder's byte order.
 */
#include "kxMetadataWriter.h"

#include <stdexcept>

void TExifBuilder::Put16(TByteVector& out, uint16_t v) const {
  if (FBigEndian) out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  else out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

void TExifBuilder::Put32(TByteVector& out, uint32_t v) const {
  if (FBigEndian) {
    Put16(out, static_cast<uint16_t>(v >> 16));
    Put16(out, static_cast<uint16_t>(v));
  } else {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
  }
}

// The two value bytes come first and the zeros after them in either byte order: 6 gives 00 06 00
// 00 big-endian and 06 00 00 00 little-endian.
void TExifBuilder::Short(int ifd, uint16_t tag, uint16_t value) {
  TByteVector v;
  Put16(v, value);
  v.resize(4, 0);
  Raw(ifd, tag, TiffShort, 1, v);
}

void TExifBuilder::Long(int ifd, uint16_t tag, uint32_t value) {
  TByteVector v;
  Put32(v, value);
  Raw(ifd, tag, TiffLong, 1, v);
}

// The value takes 8 bytes, so WriteIFD puts it after the IFDs and stores an offset in the entry.
void TExifBuilder::Rational(int ifd, uint16_t tag, uint32_t num, uint32_t den, uint16_t type) {
  TByteVector v;
  Put32(v, num);
  Put32(v, den);
  Raw(ifd, tag, type, 1, v);
}

// The ifd must be 0 or 1, as it indexes the array directly. The count is not compared with the
// value's size, and entries are not sorted, so a caller who wants TIFF's ascending tag order must
// add them in that order.
void TExifBuilder::Raw(int ifd, uint16_t tag, uint16_t type, uint32_t count, TByteVector value) {
  FIfd[ifd].push_back({tag, type, count, std::move(value)});
}

// Writes the IFD at out's end; values over 4 bytes go to extra, which starts
// at offset nextFree of the TIFF block.
void TExifBuilder::WriteIFD(TByteVector& out, std::vector<TEntry> entries, uint32_t nextFree,
                            TByteVector& extra) const {
  Put16(out, static_cast<uint16_t>(entries.size()));
  for (const TEntry& e : entries) {
    Put16(out, e.Tag);
    Put16(out, e.Type);
    Put32(out, e.Count);
    if (e.Value.size() <= 4) {
      TByteVector field = e.Value;
      field.resize(4, 0);
      out.insert(out.end(), field.begin(), field.end());
    } else {
      // Both IFDs append to the same extra vector, so its current size gives the next free offset:
      // with nextFree 56 and 8 bytes already there, the value lands at 64.
      Put32(out, nextFree + static_cast<uint32_t>(extra.size()));
      extra.insert(extra.end(), e.Value.begin(), e.Value.end());
      // TIFF wants values at even offsets; the pad byte keeps the next one even.
      if (extra.size() % 2) extra.push_back(0);
    }
  }
  Put32(out, 0);  // no next IFD
}

TByteVector TExifBuilder::Tiff() const {
  TByteVector out;
  out.push_back(FBigEndian ? 'M' : 'I');
  out.push_back(FBigEndian ? 'M' : 'I');
  Put16(out, 42);
  Put32(out, 8);
  // The link entry goes into a copy, so a second call does not find a link left by the first.
  std::vector<TEntry> ifd0 = FIfd[0];
  // Two bytes of entry count, 12 per entry and 4 for the next IFD's offset.
  const auto ifdSize = [](size_t n) { return static_cast<uint32_t>(2 + 12 * n + 4); };
  const bool hasExif = !FIfd[1].empty();
  // The link's own entry is counted before it exists, because its value depends on this size. With
  // one entry in each IFD, IFD0 takes 30 bytes, the Exif IFD starts at 38 and the values start at
  // 56.
  const uint32_t ifd0Size = ifdSize(ifd0.size() + (hasExif ? 1 : 0));
  const uint32_t exifOffset = 8 + ifd0Size;
  if (hasExif) {
    TByteVector link;
    Put32(link, exifOffset);
    ifd0.push_back({0x8769, TiffLong, 1, link});
  }
  const uint32_t extraStart = exifOffset + (hasExif ? ifdSize(FIfd[1].size()) : 0);
  TByteVector extra;
  WriteIFD(out, ifd0, extraStart, extra);
  if (hasExif) WriteIFD(out, FIfd[1], extraStart, extra);
  // The offsets already written assume that the values begin exactly here.
  if (out.size() != extraStart) throw std::logic_error("TExifBuilder: IFD layout");
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// TIFF offsets count from the byte-order mark, so the six bytes put before the block do not shift
// them.
TByteVector TExifBuilder::App1() const {
  TByteVector data = {'E', 'x', 'i', 'f', 0, 0};
  const TByteVector tiff = Tiff();
  data.insert(data.end(), tiff.begin(), tiff.end());
  return JpegSegment(0xE1, data);
}

TByteVector JpegSegment(uint8_t marker, const TByteVector& data) {
  // The length field counts its own two bytes, which leaves 65,533 for the data.
  if (data.size() + 2 > 0xFFFF) throw std::length_error("JpegSegment: too long");
  const size_t length = data.size() + 2;
  TByteVector out = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TByteVector InsertSegments(const TByteVector& jpeg, const TByteVector& segments, bool afterApp0) {
  size_t at = 2;
  if (afterApp0) {
    if (jpeg.size() < 6 || jpeg[2] != 0xFF || jpeg[3] != 0xE0) throw std::invalid_argument("no JFIF APP0");
    // The length is counted from offset 4 and includes itself: 00 10 puts the insertion at 4 + 16
    // = 20.
    at = 4 + (static_cast<size_t>(jpeg[4]) << 8 | jpeg[5]);
  }
  TByteVector out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

TByteVector IptcDataset(uint8_t record, uint8_t number, const std::string& data, bool extendedSize) {
  TByteVector out = {0x1C, record, number};
  const uint32_t n = static_cast<uint32_t>(data.size());
  if (extendedSize) {
    // The set top bit marks the extended form, and the low bits say that 4 size bytes follow.
    out.insert(out.end(), {0x80, 0x04, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    // A larger value would set the top bit and read as the extended form.
    if (n > 0x7FFF) throw std::length_error("IptcDataset: too long for a short size");
    out.insert(out.end(), {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TByteVector AdobeBlock(uint16_t type, const std::string& name, const TByteVector& data) {
  TByteVector out = {'8', 'B', 'I', 'M', static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                     static_cast<uint8_t>(name.size())};
  out.insert(out.end(), name.begin(), name.end());
  // An empty name therefore takes two zero bytes, and "ab" takes four bytes with its length and
  // pad.
  if (name.size() % 2 == 0) out.push_back(0);  // length byte and name take an even count
  const uint32_t n = static_cast<uint32_t>(data.size());
  out.insert(out.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                         static_cast<uint8_t>(n)});
  out.insert(out.end(), data.begin(), data.end());
  // The pad is not counted in the size written above.
  if (n % 2) out.push_back(0);
  return out;
}

TByteVector AdobeApp13(const TByteVector& blocks, bool photoshop3) {
  // The explicit length keeps the closing zero, which a plain literal conversion would drop.
  const std::string header = photoshop3 ? std::string("Photoshop 3.0\0", 14) : std::string("Adobe_Photoshop2.5:");
  TByteVector data(header.begin(), header.end());
  data.insert(data.end(), blocks.begin(), blocks.end());
  return JpegSegment(0xED, data);
}
