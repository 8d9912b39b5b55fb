// MetadataSeeds: writes the seed corpora of the metadata fuzz targets, small
// JPEGs with EXIF (both byte orders, after SOI and after JFIF) and with IPTC
// (both Adobe headers, short and extended sizes, UTF-8 marked text).
//
//   MetadataSeeds EXIF_FOLDER IPTC_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kxJpegWriter.h"
#include "kxMetadataWriter.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as built; text mode on Windows would put a 0x0D before each 0x0A.
void Write(const fs::path& path, const TByteVector& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TByteVector Exif(bool bigEndian) {
  TExifBuilder b(bigEndian);
  // The explicit length keeps the closing NUL in the value, 11 letters and the NUL making 12; a
  // string made from the bare literal would stop before it.
  b.Text(0, 270, std::string("Description\0", 12));
  b.Short(0, 274, 6);
  b.Rational(0, 282, 72, 1);
  b.Text(0, 306, std::string("2009:12:31 23:59:58\0", 20));
  // The fractions are left unreduced, so a reader has to do the division: 10/1250 is 1/125 s, and
  // 28/10 below is f/2.8.
  b.Rational(1, 0x829A, 10, 1250);
  b.Rational(1, 0x829D, 28, 10);
  b.Short(1, 0x8827, 400);
  b.Rational(1, 0x9201, 8, 1, TiffSRational);
  // A user comment starts with an 8-byte character code, here ASCII padded with NULs, and the 7
  // letters of text bring the value to 15 bytes.
  b.Undefined(1, 0x9286, std::string("ASCII\0\0\0Holiday", 15));
  b.Long(1, 0xA002, 16);
  return b.App1();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: MetadataSeeds EXIF_FOLDER IPTC_FOLDER\n");
    return 2;
  }
  const fs::path exif = argv[1], iptc = argv[2];
  fs::create_directories(exif);
  fs::create_directories(iptc);
  TJpegFixture small;
  small.Width = 8;
  small.Height = 8;
  const TByteVector jpeg = WriteJpeg(small);
  Write(exif / "mm-after-jfif.jpg", InsertSegments(jpeg, Exif(true), true));
  Write(exif / "ii-after-soi.jpg", InsertSegments(jpeg, Exif(false), false));

  // The escape sequence in 1:90 declares the text UTF-8 and so comes before the record 2 datasets.
  // 2:25 appears twice because keywords repeat, one dataset for each.
  TByteVector sets;
  for (const TByteVector& d : {IptcDataset(1, 90, "\x1B%G"), IptcDataset(2, 25, "lake"), IptcDataset(2, 25, "ice"),
                               IptcDataset(2, 55, "20091231"), IptcDataset(2, 120, "Caption", true)})
    sets.insert(sets.end(), d.begin(), d.end());
  // The datasets go into the second resource, 0x0404, so a reader must step over another one to
  // reach them.
  TByteVector blocks = AdobeBlock(0x03ED, "", TByteVector(4, 1));
  const TByteVector iptcBlock = AdobeBlock(0x0404, "a", sets);
  blocks.insert(blocks.end(), iptcBlock.begin(), iptcBlock.end());
  Write(iptc / "photoshop3.jpg", InsertSegments(jpeg, AdobeApp13(blocks, true), true));
  Write(iptc / "photoshop25.jpg", InsertSegments(jpeg, AdobeApp13(blocks, false), false));
  return 0;
}
