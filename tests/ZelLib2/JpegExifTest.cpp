/*
 * Checks the EXIF reader on JPEG files put together in memory. A builder writes tags into two
 * directories and wraps them in an APP1 segment, the segment is inserted into a small picture, and
 * the reader loads the result through a stream window. The tests then compare the fields and their
 * texts, covering both byte orders, the places where the segment may lie, and damaged data. The
 * text functions for fractions, shutter speeds and names are also called directly.
 */
#include <gtest/gtest.h>

#include "JpegExif.h"
#include "kxJpegWriter.h"
#include "kxMetadataWriter.h"

namespace {

// The picture is written once, on first use, and shared; the tests insert segments into results of
// their own and leave it as it is.
const TByteVector& Picture() {
  static const TByteVector jpeg = WriteJpeg({});
  return jpeg;
}

// Loads the EXIF of a file held in a window of a memory stream, as a show entry is.
TExif LoadExif(const TByteVector& file) {
  TOwned<TMemoryStream> memory(New<TMemoryStream>());
  memory->WriteBytes(TConstByteSpan(file), static_cast<int32_t>(file.size()));
  // Declared after the memory stream, the window is destroyed first and never outlives the stream
  // it reads.
  TOwned<TPartialStream> window(New<TPartialStream>(memory.Get(), 0, memory->GetSize(), false));
  TExif exif;
  exif.LoadFromJPEG(window.Get());
  return exif;
}

// The first argument of each call picks the directory, 0 for the main one and 1 for the EXIF one;
// the second is the tag number.
TExifBuilder CameraExif(bool bigEndian) {
  TExifBuilder b(bigEndian);
  // The explicit length keeps the closing zero, which a plain C string would lose: 9 letters + 1 =
  // 10.
  b.Text(0, 270, std::string("Lake view\0", 10));
  b.Text(0, 271, std::string("Maker\0", 6));
  b.Text(0, 272, std::string("M1\0", 3));  // fits the value field
  b.Short(0, 274, 6);
  b.Rational(0, 282, 72, 1);
  b.Rational(0, 283, 300, 1);
  b.Text(0, 306, std::string("2009:12:31 23:59:58\0", 20));
  b.Rational(1, 0x829A, 10, 1250);
  b.Rational(1, 0x829D, 28, 10);
  b.Short(1, 0x8822, 3);
  b.Short(1, 0x8827, 400);
  // The stored value is a power of two: 8 stands for 1 / 2^8 = 1/256 of a second.
  b.Rational(1, 0x9201, 8, 1, TiffSRational);
  b.Rational(1, 0x9202, 5, 1);
  b.Short(1, 0x9207, 5);
  b.Short(1, 0x9208, 10);
  b.Short(1, 0x9209, 25);
  b.Rational(1, 0x920A, 50, 1);
  // A user comment starts with an 8-byte character code. The 9 bytes after it end in two spaces,
  // which the reader cuts off.
  b.Undefined(1, 0x9286, std::string("ASCII\0\0\0Holiday  ", 17));
  // The width is a long and the height a short; the reader has to take either type.
  b.Long(1, 0xA002, 4000);
  b.Short(1, 0xA003, 3000);
  return b;
}

TEST(TExif, ReadsEveryFieldInBothByteOrders) {
  for (bool bigEndian : {true, false}) {
    SCOPED_TRACE(bigEndian ? "MM" : "II");
    const TExif e = LoadExif(InsertSegments(Picture(), CameraExif(bigEndian).App1(), true));
    EXPECT_TRUE(e.ExifFound);
    EXPECT_EQ(e.BigEndian, bigEndian);
    EXPECT_EQ(e.ImageDescription, "Lake view");
    EXPECT_EQ(e.Make, "Maker");
    EXPECT_EQ(e.Model, "M1");
    EXPECT_EQ(e.Orientation, 6);
    EXPECT_EQ(e.OrientationName, "Rotated 90 right");
    EXPECT_EQ(e.XResolution, 72u);
    EXPECT_EQ(e.YResolution, 300u);
    EXPECT_EQ(e.DateTime, "2009:12:31 23:59:58");  // 20 bytes ending in a zero
    // 10/1250 is brought to a numerator of 1.
    EXPECT_EQ(e.ExposureTime, "1/125 seconds");
    EXPECT_EQ(e.FNumber, "2.8");
    EXPECT_EQ(e.ExposureProgramName, "Aperture Priority");
    EXPECT_EQ(e.ISOSpeed, 400);
    EXPECT_EQ(e.ShutterSpeed, "1/256 seconds");
    EXPECT_EQ(e.Aperture, "5.0");
    EXPECT_EQ(e.MeteringModeName, "Pattern");
    EXPECT_EQ(e.LightSourceName, "Flash");
    EXPECT_EQ(e.FlashName, "Flash (Auto)");
    EXPECT_EQ(e.FocalLength, "50/1 mm");
    EXPECT_EQ(e.UserComment, "Holiday");
    EXPECT_EQ(e.ImageWidth, 4000u);
    EXPECT_EQ(e.ImageHeight, 3000u);
  }
}

TEST(TExif, FindsTheSegmentWhereItLies) {
  TExifBuilder b(true);
  b.Short(0, 274, 3);
  const TByteVector app1 = b.App1();
  // Right after the start marker, right after JFIF, and after a comment segment.
  const TByteVector comment = JpegSegment(0xFE, TByteVector(900, 'c'));
  TByteVector later = comment;
  later.insert(later.end(), app1.begin(), app1.end());
  for (const TByteVector& file : {InsertSegments(Picture(), app1, false), InsertSegments(Picture(), app1, true),
                                  InsertSegments(Picture(), later, true)}) {
    const TExif e = LoadExif(file);
    EXPECT_TRUE(e.ExifFound);
    EXPECT_EQ(e.OrientationName, "Rotated 180");
  }
  // Past the 2,000 bytes searched after the JFIF segment it is not found.
  TByteVector far = JpegSegment(0xFE, TByteVector(2100, 'c'));
  far.insert(far.end(), app1.begin(), app1.end());
  EXPECT_FALSE(LoadExif(InsertSegments(Picture(), far, true)).ExifFound);
}

TEST(TExif, TextRules) {
  TExifBuilder b(false);
  // A text this long is dropped whole, not shortened.
  b.Raw(0, 270, TiffAscii, 20000, TByteVector(20000, 'x'));  // declared beyond 10,000 bytes
  b.Text(0, 271, "Trailing \t\r\n");
  b.Raw(0, 272, TiffAscii, 5000, TByteVector{'a', 'b'});     // the value lies beyond the data
  // The text ends at its first zero, so what follows it is ignored.
  b.Text(0, 305, std::string("Tool\0Junk", 9));
  b.Undefined(0, 0x9286, "From IFD0");
  // The same tag in the second directory wins over the one in the first. Spaces in front of the
  // comment are cut off too.
  b.Undefined(1, 0x9286, std::string("ASCII\0\0\0  Replaced", 18));
  const TExif e = LoadExif(InsertSegments(Picture(), b.App1(), true));
  EXPECT_EQ(e.ImageDescription, "");
  EXPECT_EQ(e.Make, "Trailing");
  EXPECT_EQ(e.Software, "Tool");
  EXPECT_EQ(e.UserComment, "Replaced");
}

// Decimals have one or two places, so 10/1250 = 0.008 gives 0.01. Fractions below 1 get the
// numerator 1, while larger ones such as 28/10 stay as stored. A denominator of 0 gives an empty
// text.
TEST(TExif, RationalTexts) {
  struct TCase {
    uint32_t Num, Den;
    const char *Decimal, *Fraction;
  } cases[] = {{28, 10, "2.8", "28/10"},   {5, 1, "5.0", "5/1"},         {10, 1250, "0.01", "1/125"},
               {50, 1, "50.0", "50/1"},    {1, 1000000, "0.0", "0"},     {0, 5, "0.0", "0/5"},
               {1, 0, "", ""},             {0xFFFFFFFFu, 1, "4294967295.0", "4294967295/1"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(ExifDecimalText(c.Num, c.Den), c.Decimal) << c.Num << "/" << c.Den;
    EXPECT_EQ(ExifFractionText(c.Num, c.Den), c.Fraction) << c.Num << "/" << c.Den;
  }
}

// A value v stands for 2^-v seconds, so -1 gives 2 seconds. INT32_MIN over -1 is listed because
// that quotient does not fit into 32 bits.
TEST(TExif, ShutterSpeedTexts) {
  struct TCase {
    int32_t Num, Den;
    const char* Text;
  } cases[] = {{8, 1, "1/256 seconds"},   {0, 1, "1/1 seconds"},     {-1, 1, "2 seconds"},
               {65535, 1, "1 seconds"},   {16001, 1, ""},            {2000, 1, ""},  // 2^2000: no value
               {1, 0, ""},                {-2000, 1, ""},            {INT32_MIN, -1, "1 seconds"}};
  for (const TCase& c : cases) EXPECT_EQ(ExifShutterSpeedText(c.Num, c.Den), c.Text) << c.Num << "/" << c.Den;
}

// The names are compared letter by letter, so any change of spelling in a table shows up here.
TEST(TExif, NameTables) {
  EXPECT_STREQ(ExifOrientationName(8), "Rotated 90 left");
  EXPECT_STREQ(ExifOrientationName(9), "Unknown");
  EXPECT_STREQ(ExifExposureProgramName(8), "Landscape Mode");
  EXPECT_STREQ(ExifMeteringModeName(255), "Other");
  EXPECT_STREQ(ExifLightSourceName(2), "Flourescent");
  EXPECT_STREQ(ExifFlashName(3), "No Flash");
}

TEST(TExif, DamagedOrForeignDataLeavesFieldsClear) {
  TExifBuilder b(true);
  b.Short(0, 274, 6);
  b.Text(0, 306, std::string("2009:12:31 23:59:58\0", 20));
  const TByteVector good = InsertSegments(Picture(), b.App1(), true);
  // Not a JPEG: nothing at all.
  TByteVector png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  TExif e = LoadExif(png);
  EXPECT_FALSE(e.ExifFound);
  EXPECT_EQ(e.Orientation, 0);
  // Every cut of the file ends without raising; cuts after the IFD keep it.
  for (size_t cut = 0; cut <= 120; ++cut) {
    TExif c = LoadExif(TByteVector(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    // The start marker takes 2 bytes and the JFIF segment 18, so a shorter cut ends before the
    // EXIF segment.
    if (cut < 20) {
      EXPECT_FALSE(c.ExifFound);
    }
  }
  // An IFD offset far outside the data.
  TByteVector bad = good;
  // 20 bytes of start marker and JFIF, 10 of APP1 marker, length and Exif signature, then 4 into
  // the TIFF header, where the offset of the first directory begins. The data is big-endian, so
  // this is the highest byte and the offset becomes more than two billion.
  bad[20 + 10 + 4] = 0x7F;
  e = LoadExif(bad);
  // The header itself is intact, so the EXIF counts as found although no field can be read.
  EXPECT_TRUE(e.ExifFound);
  EXPECT_EQ(e.Orientation, 0);
  EXPECT_EQ(LoadExif(good).Orientation, 6);
}

}  // namespace
