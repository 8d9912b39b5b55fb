#include <gtest/gtest.h>

#include <climits>

#include "kxBitmapLoader.h"
#include "kxPictureWriter.h"
#include "qpStreams.h"

namespace {

using TPixel = std::vector<uint8_t>;

// The file behind a few bytes of something else, so that the reader must work
// from the stream's position.
constexpr int32_t Lead = 3;

TOwned<TMemoryStream> LeadStreamOf(const TBytes& file) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  const TBytes lead(Lead, 0xEE);
  stream->WriteBytes(lead, Lead);
  stream->WriteBytes(file, static_cast<int32_t>(file.size()));
  stream->SetPosition(Lead);
  return stream;
}

TOwned<TDirectBitmap> Read(const TBmpFile& file) {
  auto stream = LeadStreamOf(WriteBmpFile(file));
  TOwned<TDirectBitmap> bitmap(ReadBitmapFile(*stream));
  if (!bitmap) {
    EXPECT_EQ(stream->GetPosition(), Lead) << "a refusal leaves the stream where it was";
  }
  return bitmap;
}

TPixel PixelAt(TDirectBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->Row(y) + static_cast<size_t>(x) * b->BytesPerPixel();
  return TPixel(p, p + b->BytesPerPixel());
}

TBmpFile File(int32_t w, int32_t h, uint16_t bits, TBytes pixels, uint32_t compression = 0) {
  TBmpFile f;
  f.Width = w;
  f.Height = h;
  f.BitCount = bits;
  f.Compression = compression;
  f.Pixels = std::move(pixels);
  if (bits <= 8) {
    f.Palette.resize(size_t{1} << bits);
    for (size_t i = 0; i < f.Palette.size(); ++i) f.Palette[i] = 0x010203u * static_cast<uint32_t>(i);
  }
  return f;
}

// The colour of palette entry i as File makes it: blue i, green 2i, red 3i.
TPixel Entry(uint32_t i) { return {static_cast<uint8_t>(3 * i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(i)}; }

TEST(ReadBitmapFile, RowOrderFollowsTheSignOfTheHeight) {
  // Two stored rows of 3 pixels, padded to 12 bytes.
  const TBytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  auto bottomUp = Read(File(3, 2, 24, stored));
  ASSERT_TRUE(bottomUp);
  EXPECT_EQ(bottomUp->Format(), R8G8B8);
  EXPECT_EQ(PixelAt(bottomUp.Get(), 0, 0), (TPixel{11, 12, 13}));
  EXPECT_EQ(PixelAt(bottomUp.Get(), 2, 1), (TPixel{7, 8, 9}));
  auto topDown = Read(File(3, -2, 24, stored));
  ASSERT_TRUE(topDown);
  EXPECT_EQ(topDown->Height(), 2);
  EXPECT_EQ(PixelAt(topDown.Get(), 0, 0), (TPixel{1, 2, 3}));
}

TEST(ReadBitmapFile, IndexedRowsGoThroughTheColourTable) {
  auto one = Read(File(10, 1, 1, {0xB0, 0x40, 0, 0}));  // 1 0 1 1 0 0 0 0 | 0 1
  ASSERT_TRUE(one);
  const int expectedBits[10] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(PixelAt(one.Get(), x, 0), Entry(expectedBits[x])) << x;

  auto four = Read(File(3, 1, 4, {0x12, 0x3F, 0, 0}));
  ASSERT_TRUE(four);
  EXPECT_EQ(PixelAt(four.Get(), 0, 0), Entry(1));
  EXPECT_EQ(PixelAt(four.Get(), 1, 0), Entry(2));
  EXPECT_EQ(PixelAt(four.Get(), 2, 0), Entry(3));

  TBmpFile eight = File(2, 1, 8, {15, 16, 0, 0});
  eight.Palette.resize(16);
  eight.ColorsUsed = 16;  // indexes 16 to 255 have no entry: black
  auto e = Read(eight);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Format(), R8G8B8);
  EXPECT_EQ(PixelAt(e.Get(), 0, 0), Entry(15));
  EXPECT_EQ(PixelAt(e.Get(), 1, 0), (TPixel{0, 0, 0}));
}

TEST(ReadBitmapFile, SixteenBitLayoutsFollowTheirMasks) {
  const TBytes pixel = {0x34, 0x12, 0, 0};
  struct TCase {
    const char* Name;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    TCommonPixelFormat* Format;
    TPixel Pixel;
  } cases[] = {
      {"plain", 0, {}, X1R5G5B5, {0x34, 0x12}},
      {"bit fields 5-6-5", 3, {0xF800, 0x07E0, 0x001F}, R5G6B5, {0x34, 0x12}},
      {"bit fields 5-5-5", 3, {0x7C00, 0x03E0, 0x001F}, X1R5G5B5, {0x34, 0x12}},
      // 0x1234 by 4-bit masks: red 4, green 3, blue 2 (scaled by 17), decoded to 24 bits.
      {"bit fields 4-4-4", 3, {0x000F, 0x00F0, 0x0F00}, R8G8B8, {2 * 17, 3 * 17, 4 * 17}},
      // Red 4 and green 17 of 31; a channel the masks leave out is 0.
      {"bit fields without blue", 3, {0x7C00, 0x03E0, 0}, R8G8B8, {0, 17 * 255 / 31, 4 * 255 / 31}},
  };
  for (const TCase& c : cases) {
    TBmpFile f = File(1, 1, 16, pixel, c.Compression);
    f.Masks = c.Masks;
    auto b = Read(f);
    ASSERT_TRUE(b) << c.Name;
    EXPECT_EQ(b->Format(), c.Format) << c.Name;
    EXPECT_EQ(PixelAt(b.Get(), 0, 0), c.Pixel) << c.Name;
  }
}

TEST(ReadBitmapFile, ThirtyTwoBitAlphaIsKeptOnlyWhenTheFileUsesIt) {
  auto unused = Read(File(2, 1, 32, {1, 2, 3, 0, 4, 5, 6, 0}));
  ASSERT_TRUE(unused);
  EXPECT_EQ(unused->Format(), A8R8G8B8);
  EXPECT_EQ(PixelAt(unused.Get(), 0, 0), (TPixel{1, 2, 3, 255}));
  EXPECT_EQ(PixelAt(unused.Get(), 1, 0), (TPixel{4, 5, 6, 255}));

  auto used = Read(File(2, 1, 32, {1, 2, 3, 0, 4, 5, 6, 128}));
  ASSERT_TRUE(used);
  EXPECT_EQ(PixelAt(used.Get(), 0, 0), (TPixel{1, 2, 3, 0}));
  EXPECT_EQ(PixelAt(used.Get(), 1, 0), (TPixel{4, 5, 6, 128}));
}

TEST(ReadBitmapFile, ThirtyTwoBitFieldsAreReadFromWhereTheHeaderKeepsThem) {
  // A long header holds the masks itself, the alpha mask among them.
  TBmpFile v5 = File(1, 1, 32, {0x10, 0x20, 0x30, 0x40}, 3);
  v5.InfoSize = 124;
  v5.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  auto standard = Read(v5);
  ASSERT_TRUE(standard);
  EXPECT_EQ(PixelAt(standard.Get(), 0, 0), (TPixel{0x10, 0x20, 0x30, 0x40}));

  // Red and blue swapped, no alpha: decoded channel by channel, opaque.
  TBmpFile swapped = File(1, 1, 32, {0x10, 0x20, 0x30, 0x40}, 3);
  swapped.Masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  auto decoded = Read(swapped);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Format(), A8R8G8B8);
  EXPECT_EQ(PixelAt(decoded.Get(), 0, 0), (TPixel{0x30, 0x20, 0x10, 255}));
}

TEST(ReadBitmapFile, RunLengthCodesFillTheRowsAsStored) {
  // 4 x 3, stored bottom-up: row 0 (the bottom) a run of 3 index 1 and one 2;
  // row 1 an absolute run of 3 (padded) and a delta to the last column of row 2
  // where a run of 1 index 4 ends the data.
  const TBytes codes = {3, 1, 1, 2, 0, 0,       // row 0: 1 1 1 2, end of line
                        0, 3, 5, 6, 7, 0,       // row 1: 5 6 7 (padded to 4 bytes)
                        0, 2, 0, 1,             // delta: to column 3, row 2
                        1, 4, 0, 1};            // 4, end of bitmap
  TBmpFile f = File(4, 3, 8, codes, 1);
  auto b = Read(f);
  ASSERT_TRUE(b);
  // Output row 2 is stored row 0, row 0 is stored row 2.
  EXPECT_EQ(PixelAt(b.Get(), 0, 2), Entry(1));
  EXPECT_EQ(PixelAt(b.Get(), 3, 2), Entry(2));
  EXPECT_EQ(PixelAt(b.Get(), 2, 1), Entry(7));
  EXPECT_EQ(PixelAt(b.Get(), 3, 1), Entry(0));  // never written
  EXPECT_EQ(PixelAt(b.Get(), 0, 0), Entry(0));
  EXPECT_EQ(PixelAt(b.Get(), 3, 0), Entry(4));
}

TEST(ReadBitmapFile, RunLengthDataWithoutEndCodeDecodesWhenItCoversEveryRow) {
  auto ended = Read(File(2, 2, 8, {2, 9, 0, 0, 2, 8}, 1));
  ASSERT_TRUE(ended);
  EXPECT_EQ(PixelAt(ended.Get(), 1, 0), Entry(8));
  EXPECT_EQ(PixelAt(ended.Get(), 0, 1), Entry(9));
  EXPECT_FALSE(Read(File(2, 2, 8, {2, 9, 0, 0, 1, 8}, 1))) << "the last row is not filled";
}

TEST(ReadBitmapFile, CodesAfterTheLastRowAreReadToTheEnd) {
  // 2 x 2, both rows filled (9 9 | 8 8), then what follows.
  const TBytes filled = {2, 9, 0, 0, 2, 8};
  struct TCase {
    const char* Name;
    TBytes After;
    bool Loads;
  } cases[] = {
      {"a move past the last row, then a run", {0, 2, 200, 200, 1, 5, 0, 1}, false},
      {"a line end past the last row, then a run", {0, 0, 1, 5, 0, 1}, false},
      {"a line end past the last row, then an index block", {0, 0, 0, 3, 1, 2, 3, 0}, false},
      {"a move, then a code cut short", {0, 2, 0, 1, 1}, false},
      {"line ends and moves, then the end of bitmap", {0, 0, 0, 0, 0, 2, 3, 3, 0, 1}, true},
      {"a move past the last row, then the data's end", {0, 2, 200, 200}, true},
      {"the end of bitmap, then anything", {0, 1, 9, 9, 9}, true},
  };
  for (const TCase& c : cases) {
    TBytes codes = filled;
    codes.insert(codes.end(), c.After.begin(), c.After.end());
    auto b = Read(File(2, 2, 8, codes, 1));
    EXPECT_EQ(static_cast<bool>(b), c.Loads) << c.Name;
    if (b) {
      EXPECT_EQ(PixelAt(b.Get(), 0, 0), Entry(8)) << c.Name;
    }
  }
}

TEST(ReadBitmapFile, RunLengthFourBitAlternatesTheHalves) {
  auto run = Read(File(5, 1, 4, {5, 0x12, 0, 1}, 2));
  ASSERT_TRUE(run);
  const int expected[5] = {1, 2, 1, 2, 1};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(run.Get(), x, 0), Entry(expected[x])) << x;
  auto absolute = Read(File(5, 1, 4, {0, 5, 0x34, 0x56, 0x70, 0, 0, 1}, 2));
  ASSERT_TRUE(absolute);
  const int indexes[5] = {3, 4, 5, 6, 7};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(absolute.Get(), x, 0), Entry(indexes[x])) << x;
}

TEST(ReadBitmapFile, RefusesDamagedRunLengthData) {
  struct TCase {
    const char* Name;
    TBytes Codes;
  } cases[] = {
      {"run past the end", {9, 1}},
      {"run past the end from the last row", {2, 1, 0, 0, 5, 1}},
      {"delta then run past the end", {0, 2, 1, 1, 5, 1}},
      {"delta beyond the buffer then a run", {0, 2, 255, 0, 1, 1}},
      {"absolute run past the end", {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
      {"absolute run cut short", {0, 3, 1, 2}},
      {"delta cut short", {0, 2, 1}},
      {"code cut short", {2}},
      {"no data", {}},
  };
  for (const TCase& c : cases) EXPECT_FALSE(Read(File(2, 2, 8, c.Codes, 1))) << c.Name;
}

TEST(ReadBitmapFile, RefusesWhatItDoesNotRead) {
  const TBytes row = {0, 0, 0, 0};
  struct TCase {
    const char* Name;
    TBmpFile File;
  } cases[] = {
      {"2 bits", File(1, 1, 2, row)},
      {"3 bits", File(1, 1, 3, row)},
      {"5 bits", File(1, 1, 5, row)},
      {"6 bits", File(1, 1, 6, row)},
      {"7 bits", File(1, 1, 7, row)},
      {"0 bits", File(1, 1, 0, row)},
      {"48 bits", File(1, 1, 48, TBytes(8))},
      {"embedded JPEG", File(1, 1, 24, row, 4)},
      {"embedded PNG", File(1, 1, 24, row, 5)},
      {"compression 6", File(1, 1, 24, row, 6)},
      {"RLE8 on 4 bits", File(1, 1, 4, row, 1)},
      {"RLE4 on 8 bits", File(1, 1, 8, row, 2)},
      {"RLE on 24 bits", File(1, 1, 24, row, 1)},
      {"16 bits RLE", File(1, 1, 16, row, 1)},
      {"width 0", File(0, 1, 24, row)},
      {"negative width", File(-1, 1, 24, row)},
      {"height 0", File(1, 0, 24, row)},
      {"height INT_MIN", File(1, INT_MIN, 24, row)},
      {"short indexed row", File(8, 1, 8, {1, 2, 3})},
  };
  for (TCase& c : cases) EXPECT_FALSE(Read(c.File)) << c.Name;

  TBmpFile planes = File(1, 1, 24, row);
  planes.Planes = 2;
  EXPECT_FALSE(Read(planes)) << "planes 2";
  TBmpFile overlapping = File(1, 1, 16, row, 3);
  overlapping.Masks = {0xF800, 0x00FF, 0x001F};
  EXPECT_FALSE(Read(overlapping)) << "green mask 0x00FF";
  TBmpFile longer = File(1, 1, 24, row);
  longer.FileSizeField = 1000;
  EXPECT_FALSE(Read(longer)) << "file size beyond the stream";
  // 16384 x 16385 pixels stay beyond the bound however little the file holds.
  EXPECT_FALSE(Read(File(16384, 16385, 8, {0, 1}, 1))) << "too large";
}

TEST(ReadBitmapFile, TruncatedFilesAreRefusedOrReadAsFarAsTheyGo) {
  const TBytes whole = WriteBmpFile(File(2, 2, 24, TBytes(16, 7)));
  for (size_t size : {size_t{0}, size_t{13}, size_t{14}, size_t{53}}) {
    auto stream = LeadStreamOf(TBytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)));
    EXPECT_EQ(ReadBitmapFile(*stream), nullptr) << size;
    EXPECT_EQ(stream->GetPosition(), Lead);
  }
  // Direct-colour rows that come short stay zero where nothing arrived.
  TBmpFile cut = File(2, 2, 24, TBytes(8, 7));  // stored row 1 is missing
  auto b = Read(cut);
  ASSERT_TRUE(b);
  EXPECT_EQ(PixelAt(b.Get(), 0, 1), (TPixel{7, 7, 7}));  // stored row 0, whole
  EXPECT_EQ(PixelAt(b.Get(), 0, 0), (TPixel(3, 0)));     // stored row 1, beyond the data
}

// A large picture (beyond the 32 MiB a header alone may cost) loads when its
// data can fill a quarter of it: rows as stored byte for byte, run-length codes
// at 255 pixels for two bytes.
TEST(ReadBitmapFile, ALargePictureLoadsOnlyWhenItsDataCanFillAQuarterOfIt) {
  constexpr int32_t Side = 3500;  // 36.75 MB at 24 bits
  constexpr size_t Stride = 3 * Side;
  TBmpFile quarter = File(Side, Side, 24, TBytes(Stride * Side / 4, 0x55));
  auto loaded = Read(quarter);
  ASSERT_TRUE(loaded) << "a quarter of the rows";
  EXPECT_EQ(PixelAt(loaded.Get(), 0, Side - 1), (TPixel{0x55, 0x55, 0x55}));
  EXPECT_EQ(PixelAt(loaded.Get(), 0, 0), (TPixel{0, 0, 0}));
  loaded.Reset();
  quarter.Pixels.resize(quarter.Pixels.size() - Stride);
  EXPECT_FALSE(Read(quarter)) << "a row less";

  // 12,250,000 indexes need runs of 3,062,500 for a quarter: 12,010 runs of
  // 255 with the end of bitmap are enough, 12,009 with it are not.
  for (const int32_t runs : {12009, 12008}) {
    TBytes codes;
    for (int32_t i = 0; i < runs; ++i) codes.insert(codes.end(), {255, 7});
    codes.insert(codes.end(), {0, 1});
    auto rle = Read(File(Side, Side, 8, codes, 1));
    EXPECT_EQ(static_cast<bool>(rle), runs == 12009) << runs;
    if (rle) {
      EXPECT_EQ(PixelAt(rle.Get(), 3499, Side - 1), Entry(7));
    }
  }
}

TEST(ReadBitmapFile, RowsBeyondTheDataAreTheDecodeOfAZeroRow) {
  // Stored row 0 is given, rows 1 and 2 are not: bottom-up they are the top
  // two output rows, top-down the bottom two.
  struct TCase {
    const char* Name;
    uint16_t Bits;
    std::vector<uint32_t> Masks;
    uint32_t InfoSize;
    TPixel Missing;
  } cases[] = {
      {"16-bit 4-4-4 masks", 16, {0x0F00, 0x00F0, 0x000F}, 40, {0, 0, 0}},
      {"32-bit masks with alpha", 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 124, {0, 0, 0, 0}},
      {"32-bit swapped masks", 32, {0xFF, 0xFF00, 0xFF0000}, 40, {0, 0, 0, 255}},
      {"32-bit rows as stored, alpha used", 32, {}, 40, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases)
    for (const int32_t height : {3, -3}) {
      TBmpFile f = File(2, height, c.Bits, TBytes(c.Bits / 4, 0x11), c.Masks.empty() ? 0 : 3);
      f.Masks = c.Masks;
      f.InfoSize = c.InfoSize;
      auto b = Read(f);
      ASSERT_TRUE(b) << c.Name;
      const int32_t given = height > 0 ? 2 : 0;
      for (int32_t y = 0; y < 3; ++y)
        if (y != given) {
          EXPECT_EQ(PixelAt(b.Get(), 1, y), c.Missing) << c.Name << " height " << height << " row " << y;
        }
      EXPECT_NE(PixelAt(b.Get(), 0, given), c.Missing) << c.Name;
    }
}

TEST(ReadBitmapFile, AColourTableCutShortRaisesWithThePositionRestored) {
  TBytes file = WriteBmpFile(File(1, 1, 8, {0, 0, 0, 0}));
  file.resize(14 + 40 + 100);  // the table needs 1024 bytes
  file[2] = static_cast<uint8_t>(file.size());  // a file size the stream holds
  file[3] = 0;
  auto stream = LeadStreamOf(file);
  EXPECT_THROW(ReadBitmapFile(*stream), EStreamReadError);
  EXPECT_EQ(stream->GetPosition(), Lead);
}

}  // namespace
