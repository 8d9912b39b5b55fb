#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SysPixelFormat.h"
#include "kxDibInfo.h"
#include "kxDibFixtures.h"
#include "kxRunLength.h"

namespace {

TEST(DibLayout, StrideGapAndImageSize) {
  struct TCase {
    int32_t Width, Height, Bits;
    ptrdiff_t Stride, Gap;
    uint32_t Image;
  } cases[] = {{3, 2, 24, 12, 3, 24}, {3, 2, 32, 12, 0, 24}, {3, -2, 8, 4, 1, 8},
               {5, 1, 4, 4, 1, 4},    {33, 1, 1, 8, 3, 8},   {2, 2, 16, 4, 0, 8}};
  for (const TCase& c : cases) {
    TDibInfo info = EmptyDibInfo();
    SetDibFormat(info, c.Width, c.Height, c.Bits, {});
    EXPECT_EQ(DibStride(c.Width, c.Bits), c.Stride) << c.Width << "x" << c.Bits;
    EXPECT_EQ(DibGap(c.Width, c.Bits), c.Gap) << c.Width << "x" << c.Bits;
    EXPECT_EQ(info.Header.biSizeImage, c.Image) << c.Width << "x" << c.Bits;
  }
#if PTRDIFF_MAX > INT32_MAX
  // Strides of pictures wider than 32 bits of bits are computed at pointer width.
  EXPECT_EQ(DibStride(600000000, 32), ptrdiff_t{2400000000});
#endif
}

TEST(DibLayout, MasksFromChannelCounts) {
  TDibInfo info = EmptyDibInfo();
  EXPECT_EQ(SetDibFormat(info, 1, 1, 16, {}), (TDibChannels{5, 5, 5}));
  EXPECT_EQ(info.Header.biCompression, DibRGB);
  EXPECT_EQ(info.Colors[0], 0x7C00u);
  EXPECT_EQ(info.Colors[1], 0x03E0u);
  EXPECT_EQ(info.Colors[2], 0x001Fu);
  EXPECT_EQ(SetDibFormat(info, 1, 1, 16, {5, 6, 5}), (TDibChannels{5, 6, 5}));
  EXPECT_EQ(info.Header.biCompression, DibBitFields);
  EXPECT_EQ(info.Colors[0], 0xF800u);
  EXPECT_EQ(info.Colors[1], 0x07E0u);
  SetDibFormat(info, 1, 1, 32, {8, 8, 8});
  EXPECT_EQ(info.Colors[0], 0xFF0000u);
  EXPECT_EQ(ChannelsOfInfo(info), (TDibChannels{8, 8, 8}));
  EXPECT_EQ(MaskWidth(0x07E0), 6);
  EXPECT_EQ(MaskWidth(0), 0);
  // Run-length compression with colour entries is taken as bit fields only
  // for 16 and 32 bits; 8 bits give no counts.
  info.Header.biBitCount = 8;
  info.Header.biCompression = DibRLE8;
  EXPECT_EQ(ChannelsOfInfo(info), (TDibChannels{}));
}

TEST(DibLayout, HostileChannelWidthsAreBoundedByTheBitCount) {
  // Masks of 0xFFFFFFFF read from another program's block give 32-bit channels.
  struct TCase {
    int32_t Bits;
    TDibChannels Channels;
    uint32_t Red, Green, Blue;
  } cases[] = {{32, {32, 32, 32}, 0, 0, 0xFFFFFFFF},
               {16, {32, 32, 32}, 0, 0, 0xFFFF},
               {32, {8, 30, 8}, 0, 0xFFFFFF00, 0xFF},
               {16, {16, 16, 0}, 0, 0xFFFF, 0}};
  for (const TCase& c : cases) {
    TDibInfo info = EmptyDibInfo();
    SetDibFormat(info, 1, 1, c.Bits, c.Channels);
    EXPECT_EQ(info.Colors[0], c.Red) << c.Bits;
    EXPECT_EQ(info.Colors[1], c.Green) << c.Bits;
    EXPECT_EQ(info.Colors[2], c.Blue) << c.Bits;
  }
  // An image size beyond 32 bits is held at the largest, for the size check to refuse.
  TDibInfo info = EmptyDibInfo();
  SetDibFormat(info, 0x7FFFFFFF, 2, 32, {});
  EXPECT_EQ(info.Header.biSizeImage, 0xFFFFFFFFu);
  EXPECT_FALSE(HasDibPixelFormat(1));
  EXPECT_FALSE(HasDibPixelFormat(4));
  EXPECT_TRUE(HasDibPixelFormat(24));
}

TEST(DibLayout, BmpFileBytes) {
  TDibInfo info = EmptyDibInfo();
  SetDibFormat(info, 2, 2, 24, {});
  const std::vector<uint8_t> pixels(16, 0xAB);
  TOwned<TMemoryStream> out(New<TMemoryStream>());
  WriteDibFile(*out, info, pixels.data(), pixels.size());
  ASSERT_EQ(out->GetSize(), 70);
  const uint8_t* b = out->Memory();
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(b[2] | b[3] << 8, 70);
  EXPECT_EQ(b[10] | b[11] << 8, 54);
  EXPECT_EQ(b[14], 40);
  EXPECT_EQ(b[54], 0xAB);
  // 32 bits with bit fields: 12 bytes of masks, pixels at 66.
  SetDibFormat(info, 1, 1, 32, {8, 8, 8});
  out->Clear();
  const uint32_t pixel = 0x00112233;
  WriteDibFile(*out, info, reinterpret_cast<const uint8_t*>(&pixel), 4);
  EXPECT_EQ(out->GetSize(), 70);
  EXPECT_EQ(out->Memory()[10], 66);
  // 8 bits: 1024 bytes of table.
  SetDibFormat(info, 4, 1, 8, {});
  EXPECT_EQ(DibTableBytes(info.Header), 1024u);
}

TEST(DibLayout, PixelFormats) {
  EXPECT_EQ(DibPixelFormat(8), Y8);
  EXPECT_EQ(DibPixelFormat(15), X1R5G5B5);
  EXPECT_EQ(DibPixelFormat(16), R5G6B5);
  EXPECT_EQ(DibPixelFormat(24), R8G8B8);
  EXPECT_EQ(DibPixelFormat(32), A8R8G8B8);
  EXPECT_THROW(DibPixelFormat(12), EAbort);
  EXPECT_TRUE(IsDibPixelFormat(R8G8B8));
  EXPECT_FALSE(IsDibPixelFormat(B8G8R8));  // 24 bits, but not a 24-bit DIB's format
  EXPECT_FALSE(IsDibPixelFormat(nullptr));
}

TEST(DibBlock, ReadsTablesMasksAndLongHeaders) {
  TDibBlock b;
  // 8 bits with 2 colours used: the pixels start after two entries.
  std::vector<uint8_t> rest = {1, 2, 3, 0, 4, 5, 6, 0, 9, 9, 9, 9};
  const std::vector<uint8_t> indexed = DibBlockBytes(DibHeaderOf(4, 1, 8, DibRGB, 2), rest);
  ASSERT_TRUE(ReadDibBlock(indexed, b));
  EXPECT_EQ(b.Colors, 2u);
  EXPECT_EQ(b.Info.Colors[1], 0x00060504u);
  ASSERT_EQ(b.Pixels.size(), 4u);
  EXPECT_EQ(b.Pixels[0], 9);
  // A V5 header of 124 bytes holds the masks itself; the pixels follow it.
  TDibHeader v5 = DibHeaderOf(1, 1, 32, DibBitFields);
  std::vector<uint8_t> block = DibBlockBytes(v5, {0x33, 0x22, 0x11, 0x00}, 124);
  const uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  std::memcpy(block.data() + 40, masks, 12);
  ASSERT_TRUE(ReadDibBlock(block, b));
  EXPECT_EQ(b.Info.Colors[0], 0xFF0000u);
  EXPECT_EQ(b.Info.Header.biSize, 40u);
  ASSERT_EQ(b.Pixels.size(), 4u);
  EXPECT_EQ(b.Pixels[0], 0x33);
  // A 40-byte header with bit fields: the masks follow it.
  std::vector<uint8_t> after(12 + 4, 0);
  std::memcpy(after.data(), masks, 12);
  const std::vector<uint8_t> fields = DibBlockBytes(DibHeaderOf(1, 1, 32, DibBitFields), after);
  ASSERT_TRUE(ReadDibBlock(fields, b));
  EXPECT_EQ(b.Info.Colors[2], 0xFFu);
  EXPECT_EQ(b.Pixels.size(), 4u);
}

TEST(DibBlock, RefusesHostileBlocks) {
  TDibBlock b;
  const std::vector<uint8_t> table(1024, 0);
  const std::vector<std::vector<uint8_t>> hostile = {
      {},                                                 // nothing
      std::vector<uint8_t>(39, 0),                        // short of a header
      DibBlockBytes(DibHeaderOf(4, 4, 8), {}),                         // no room for the table
      DibBlockBytes(DibHeaderOf(4, 4, 8), table, 0x7FFFFFFF),          // a header larger than the block
      DibBlockBytes(DibHeaderOf(4, 4, 8), table, 12),                  // a header smaller than 40 bytes
      DibBlockBytes(DibHeaderOf(0, 4, 24), {}),                        // no width
      DibBlockBytes(DibHeaderOf(4, 0, 24), {}),                        // no height
      DibBlockBytes(DibHeaderOf(4, INT32_MIN, 24), {}),
      DibBlockBytes(DibHeaderOf(4, 4, 7), {}),                         // no such bit count
      DibBlockBytes(DibHeaderOf(1, 1, 32, DibBitFields), {1, 2, 3}),   // masks cut short
      DibBlockBytes(DibHeaderOf(1, 1, 24, DibRGB, 0xFFFFFFFF), {}),    // an optimising palette beyond the block
      // A small block declaring a picture within the bitmap bound (960 MB): refused
      // before any DIB is made, plain or bit fields.
      DibBlockBytes(DibHeaderOf(60000, 4000, 32), std::vector<uint8_t>(64, 0)),
      DibBlockBytes(DibHeaderOf(60000, -4000, 16, DibBitFields), {0, 0x7C, 0, 0, 0xE0, 3, 0, 0, 0x1F, 0, 0, 0}),
      DibBlockBytes(DibHeaderOf(100, 100, 24), std::vector<uint8_t>(29999, 0)),  // one byte short of 100 rows of 300
      DibBlockBytes(DibHeaderOf(65500, 65500, 8, DibRLE8), table),     // run-length data beyond the bitmap bound
      DibBlockBytes(DibHeaderOf(4, -2, 8, DibRLE8), table),            // run-length data is bottom-up only
      DibBlockBytes(DibHeaderOf(4, -2, 4, DibRLE4), table),
      // Run-length data of a depth it is not defined for, and compressions a DIB
      // section cannot hold: a header alone would otherwise make a 1 GB picture.
      DibBlockBytes(DibHeaderOf(16384, 16384, 32, DibRLE8), {}),
      DibBlockBytes(DibHeaderOf(16384, 16384, 24, DibRLE4), {}),
      DibBlockBytes(DibHeaderOf(4, 4, 24, DibBitFields), {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}),
      DibBlockBytes(DibHeaderOf(4, 4, 32, 5), std::vector<uint8_t>(64, 0)),  // a PNG block
  };
  for (size_t i = 0; i < hostile.size(); ++i) EXPECT_FALSE(ReadDibBlock(hostile[i], b)) << "case " << i;
  // Colours used beyond 2^bits count as 2^bits; the pixels are what is left.
  const std::vector<uint8_t> many = DibBlockBytes(DibHeaderOf(4, 4, 4, DibRGB, 1000), std::vector<uint8_t>(64 + 19, 0));
  ASSERT_TRUE(ReadDibBlock(many, b));
  EXPECT_EQ(b.Colors, 16u);
  EXPECT_EQ(b.Pixels.size(), 19u);
  // Rows held in full are read whatever the block's rounding, top-down too; run-length
  // data may cover far more than the block holds (a line end skips a row's rest).
  EXPECT_TRUE(ReadDibBlock(DibBlockBytes(DibHeaderOf(100, 100, 24), std::vector<uint8_t>(30000, 0)), b));
  EXPECT_TRUE(ReadDibBlock(DibBlockBytes(DibHeaderOf(100, -100, 24), std::vector<uint8_t>(30016, 0)), b));
  EXPECT_EQ(b.Info.Header.biHeight, -100);
  std::vector<uint8_t> lineEnds = table;
  for (int row = 0; row < 1000; ++row) lineEnds.insert(lineEnds.end(), {0, 0});
  EXPECT_TRUE(ReadDibBlock(DibBlockBytes(DibHeaderOf(4000, 1000, 8, DibRLE8), lineEnds), b));
}

TEST(DibBlock, ALargeRunLengthSectionIsMadeOnlyForCodesThatCanFillAQuarterOfIt) {
  // 16384 x 16384 at 8 bits is a section of 256 MiB: a quarter of its pixels
  // takes 263,173 codes of 255 (526,346 bytes). Before, an end of bitmap alone made it.
  auto block = [](int32_t side, uint16_t bits, size_t codeBytes) {
    std::vector<uint8_t> rest((size_t{4} << bits) + codeBytes, 0);
    rest.back() = 1;  // 0, 1: the end of bitmap
    return DibBlockBytes(DibHeaderOf(side, side, bits, bits == 8 ? DibRLE8 : DibRLE4), rest);
  };
  const struct {
    int32_t Side;
    uint16_t Bits;
    size_t CodeBytes;
    bool Read;
  } cases[] = {
      {16384, 8, 2, false},        {16384, 4, 2, false},       {16384, 8, 526344, false},
      {16384, 8, 526346, true},    {2896, 8, 2, true},         {4096, 4, 2, true},
  };
  TDibBlock b;
  for (const auto& c : cases)
    EXPECT_EQ(ReadDibBlock(block(c.Side, c.Bits, c.CodeBytes), b), c.Read) << c.Side << " " << c.Bits << " " << c.CodeBytes;
}

TEST(DibLayout, SizeCheckedBeforeAnyStride) {
  // The bitmap bound (2^28 pixels, 1 GiB of pixels) in 64 bits: a width whose
  // 32-bit stride would overflow on a 32-bit target is refused, not wrapped.
  struct TCase {
    int32_t Width, Height, Bits;
    bool Allowed;
  } cases[] = {
      {3, 2, 24, true},
      {3, -2, 24, true},            // top-down
      {16384, 16384, 32, true},     // exactly 1 GiB
      {16384, -16384, 32, true},
      {16384, 16385, 32, false},
      {65500, 65500, 32, false},
      {0x7FFFFFFF, 1, 32, false},   // a stride of 8 GiB
      {0x7FFFFFFF, 1, 1, false},    // beyond 2^28 pixels
      {268435456, 1, 1, true},      // 2^28 pixels, a stride of 32 MiB
      {1, INT32_MIN, 8, false},
      {4, 0, 24, false},
      {0, 4, 24, false},
      {-4, 4, 24, false},
      {4, 4, 0, false},
      {4, 4, 33, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DibSizeAllowed(c.Width, c.Height, c.Bits), c.Allowed) << c.Width << " x " << c.Height << " x " << c.Bits;
}

TEST(RunLength, PackedAndBytePlanes) {
  // RLE4: a run of 5 of 0x12 gives 1 2 1 2 1; an absolute run of 3 gives 3 4 5;
  // a run that starts on a low half writes only its own halves.
  const std::vector<uint8_t> codes = {5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 0, 1, 0x70, 0, 1};
  std::vector<uint8_t> packed(8, 0xEE);  // two rows of 4 bytes
  EXPECT_EQ(DecodeRunLength(codes, 4, {packed.data(), 4, 2, 8, true}), TRunLengthEnd::EndOfBitmap);
  EXPECT_EQ(packed, (std::vector<uint8_t>{0x12, 0x12, 0x13, 0x45, 0xE7, 0xEE, 0xEE, 0xEE}));
  std::vector<uint8_t> bytes(16, 0xEE);
  EXPECT_EQ(DecodeRunLength(codes, 4, {bytes.data(), 8, 2, 8, false}), TRunLengthEnd::EndOfBitmap);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[9], 7);
  // A run past the last row, one that a delta takes past it, data cut inside a code.
  for (const std::vector<uint8_t>& damaged :
       {std::vector<uint8_t>{17, 1}, std::vector<uint8_t>{0, 2, 7, 1, 9, 1}, std::vector<uint8_t>{0, 4, 1, 2}}) {
    std::vector<uint8_t> plane(16, 0);
    EXPECT_EQ(DecodeRunLength(damaged, 8, {plane.data(), 8, 2, 8, false}), TRunLengthEnd::Damaged);
  }
  // Data that ends once the last row is filled, or after a delta past it, is whole.
  std::vector<uint8_t> plane(16, 0);
  EXPECT_EQ(DecodeRunLength(std::vector<uint8_t>{0, 0, 8, 3}, 8, {plane.data(), 8, 2, 8, false}), TRunLengthEnd::Whole);
  EXPECT_EQ(plane[15], 3);
  EXPECT_EQ(DecodeRunLength(std::vector<uint8_t>{0, 2, 0, 9}, 8, {plane.data(), 8, 2, 8, false}), TRunLengthEnd::Whole);
}

}  // namespace
