/*
 * Checks how bitmaps are created, copied, read, clipped and filled by comparing exact bytes.
 * Number gives each byte a value made from its row and offset, so the factory, clone and GetPixels
 * tests can tell from a value which source byte arrived. The two fill tests share one table of
 * cases and one comparison helper, with separate expected bytes for the memory bitmap and the
 * system bitmap. Bitmaps are held in TOwned, and raw pointers taken from them with Get are only
 * borrowed.
 */
#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "SysBitmap.h"

namespace {

// Fills every byte of a memory bitmap with a value made of its place.
void Number(TDirectBitmap* b) {
  // Row 1 starts at 16 and row 2 at 32, so rows of up to 16 bytes get values that do not repeat
  // between neighbours. Longer rows would overlap the next row's values, and the cast wraps at
  // 256, so tests that use this keep their bitmaps small.
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t i = 0; i < b->RowBytes(); ++i) b->Row(y)[i] = static_cast<uint8_t>(y * 16 + i);
}

// --- Size bound -------------------------------------------------------------------

TEST(BitmapSizeAllowed, BoundsPixelsAndBytesIn64Bits) {
  struct {
    int64_t W, H;
    int32_t Bpp;
    bool Allowed;
  } const cases[] = {
      {1, 1, 4, true},
      {16384, 16384, 4, true},           // 2^28 pixels, 1 GiB
      {16384, 16385, 1, false},          // one row of pixels too many
      {16384, 16384, 5, false},          // too many bytes
      {70000, 1, 3, true},               // long sides are fine
      {0x7FFFFFFF, 0x7FFFFFFF, 4, false},  // the product wraps 32 bits
      {int64_t{1} << 40, int64_t{1} << 40, 4, false},
      {0, 10, 4, false},
      {10, -1, 4, false},
      {10, 10, 0, false},
  };
  // The size is streamed into the message because the table has no case names; without it a
  // failure would not say which entry broke.
  for (const auto& c : cases) EXPECT_EQ(BitmapSizeAllowed(c.W, c.H, c.Bpp), c.Allowed) << c.W << " x " << c.H;
}

// Two kinds of failure are kept apart: a size over the bound raises EOutOfMemory, while a zero
// side or a null format raises EAbort. The factory must raise as well, rather than return null,
// since null there means that no link answers.
TEST(TDirectBitmap, RefusesSizesBeyondTheBound) {
  EXPECT_THROW(New<TDirectBitmap>(70000, 70000, A8R8G8B8), EOutOfMemory);
  EXPECT_THROW(DefBitmapClass(0x7FFFFFFF, 0x7FFFFFFF, R8G8B8, nullptr, nullptr, {}), EOutOfMemory);
  EXPECT_THROW(New<TDirectBitmap>(0, 5, A8R8G8B8), EAbort);
  EXPECT_THROW(New<TDirectBitmap>(5, 5, nullptr), EAbort);
}

// --- Factory chain ----------------------------------------------------------------

struct TFactoryCase {
  TBitmapClass Wanted;
  const std::type_info* Made;  // null: no link answers
};

TEST(DefBitmapClass, TheChainAnswersByWantedClass) {
  const TFactoryCase cases[] = {
      {&TBitmap::ClassInfo, &typeid(TSysDirectWrapper)},
      {&TSysBitmap::ClassInfo, &typeid(TSysDirectWrapper)},
      {nullptr, &typeid(TSysDirectWrapper)},
      {&TSysDirectWrapper::ClassInfo, &typeid(TSysDirectWrapper)},
      {&TDirectBitmap::ClassInfo, &typeid(TDirectBitmap)},
      {&TRefBitmap::ClassInfo, nullptr},
      {&TCropBitmap::ClassInfo, nullptr},
  };
  for (const TFactoryCase& c : cases) {
    SCOPED_TRACE(c.Wanted ? c.Wanted->Name : "nil");
    // A null result is a valid answer here, so it goes into TOwned first and is tested afterwards.
    TOwned<TBitmap> b(DefBitmapClass(4, 3, A8R8G8B8, c.Wanted, nullptr, {}));
    if (!c.Made) {
      EXPECT_FALSE(b);
      continue;
    }
    // ASSERT_TRUE leaves the test on failure, which keeps the dereference below from running on
    // null.
    ASSERT_TRUE(b);
    // typeid reports the dynamic type only for an expression of a polymorphic class, so it is
    // applied to a reference; applied to the pointer it would give the pointer's static type.
    const TBitmap& made = *b;
    EXPECT_EQ(typeid(made), *c.Made);
    EXPECT_EQ(b->Size(), (TSize{4, 3}));
    EXPECT_EQ(b->Format(), A8R8G8B8);
  }
}

TEST(DefBitmapClass, CopiesTheSourceAndSetsTheProgress) {
  TOwned<TDirectBitmap> source(New<TDirectBitmap>(3, 2, R8G8B8));
  Number(source.Get());
  int calls = 0;
  // The comma expression counts the call and returns true, so the callback never asks for a stop.
  TOwned<TBitmap> copy(DefBitmapClass(3, 2, A8R8G8B8, nullptr, source.Get(), [&](float) { return ++calls, true; }));
  auto* sys = dynamic_cast<TSysBitmap*>(copy.Get());
  ASSERT_TRUE(sys);
  EXPECT_GT(calls, 0);  // the copy reports its rows
  const uint8_t* row1 = sys->ScanLine(1);
  // The first pixel of row 1 holds the source bytes 16, 17, 18; the source has no alpha, so the
  // conversion supplies 255.
  EXPECT_EQ(std::vector<uint8_t>(row1, row1 + 4), (std::vector<uint8_t>{16, 17, 18, 255}));
  // Calling Progress directly after the copy shows that the callback stays attached to the new
  // bitmap and is not used just while copying.
  EXPECT_TRUE(copy->Progress(0.5f));
  EXPECT_GT(calls, 1);
}

TEST(TBitmap, MakeCopyAndClone) {
  TOwned<TDirectBitmap> source(New<TDirectBitmap>(2, 2, A8R8G8B8));
  Number(source.Get());
  source->SetOnProgress([](float) { return true; });

  TOwned<TBitmap> clone(source->Clone());
  ASSERT_TRUE(clone);
  const TBitmap& copy = *clone;
  EXPECT_EQ(typeid(copy), typeid(TDirectBitmap));
  EXPECT_EQ(clone->Format(), A8R8G8B8);
  EXPECT_TRUE(clone->OnProgress());  // unassigned progress means the source's
  std::vector<uint8_t> pixels(8);
  // Offset 0, x 0, y 1, two pixels: 8 bytes from the start of row 1, hence 16 to 23.
  clone->GetPixels(pixels, 0, 0, 1, 2);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{16, 17, 18, 19, 20, 21, 22, 23}));

  TOwned<TBitmap> rgb(source->MakeCopy(R8G8B8, &TSysBitmap::ClassInfo));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->Format(), R8G8B8);
  std::vector<uint8_t> three(3);
  // Pixel (1, 1) starts at byte 16 + 4 = 20 in the 4-byte source. Its fourth byte, 23, is the
  // alpha and is dropped by the 3-byte format.
  rgb->GetPixels(three, 0, 1, 1, 1);
  EXPECT_EQ(three, (std::vector<uint8_t>{20, 21, 22}));

  // The chain has no link that makes a TCropBitmap, so the copy comes back null instead of
  // raising.
  EXPECT_FALSE(source->MakeCopy(nullptr, &TCropBitmap::ClassInfo));
}

TEST(BitmapMatches, FormatAndClassOrAncestor) {
  TOwned<TSysBitmap> b(CreateSysBitmap(2, 2, R8G8B8));
  // A null format or class places no condition on the bitmap. A given class matches when it is the
  // bitmap's own class or an ancestor, so the later checks pass for TBitmap and fail for the
  // sibling TDirectBitmap.
  EXPECT_TRUE(BitmapMatches(b.Get(), nullptr, nullptr));
  EXPECT_TRUE(BitmapMatches(b.Get(), R8G8B8, &TBitmap::ClassInfo));
  EXPECT_TRUE(BitmapMatches(b.Get(), nullptr, &TSysBitmap::ClassInfo));
  EXPECT_TRUE(BitmapMatches(b.Get(), nullptr, &TSysDirectWrapper::ClassInfo));
  EXPECT_FALSE(BitmapMatches(b.Get(), A8R8G8B8, nullptr));
  EXPECT_FALSE(BitmapMatches(b.Get(), nullptr, &TDirectBitmap::ClassInfo));
  EXPECT_FALSE(BitmapMatches(b.Get(), nullptr, &TRefBitmap::ClassInfo));
}

// --- Checked access ---------------------------------------------------------------

TEST(TDirectBitmap, GetPixelsCutsAtTheRowEnd) {
  TOwned<TDirectBitmap> b(New<TDirectBitmap>(4, 2, R8G8B8));
  Number(b.Get());
  std::vector<uint8_t> buffer(10, 0xEE);
  // Five pixels are asked for from x = 2 of a row of 4, so two remain: 2 * 3 = 6 bytes. They start
  // at 16 + 2 * 3 = 22 and land at byte offset 1, leaving the 0xEE bytes on both sides untouched.
  EXPECT_EQ(b->GetPixels(buffer, 1, 2, 1, 5), 6);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0xEE, 22, 23, 24, 25, 26, 27, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(b->GetPixels(buffer, 0, 3, 0, 0), 0);
}

TEST(TDirectBitmap, GetPixelsAssertsItsRanges) {
  TOwned<TDirectBitmap> b(New<TDirectBitmap>(4, 2, A8R8G8B8));
  std::vector<uint8_t> bytes(16);
  std::vector<TColorARGB> argb(4);
  std::vector<TColorTriple> rgb(4);
  EXPECT_THROW(b->GetPixels(bytes, 0, 4, 0, 1), EAbort);   // x outside
  EXPECT_THROW(b->GetPixels(bytes, 0, 0, 2, 1), EAbort);   // y outside
  EXPECT_THROW(b->GetPixels(bytes, -1, 0, 0, 1), EAbort);  // negative offset
  EXPECT_THROW(b->GetPixels(bytes, 4, 0, 0, 4), EAbort);   // buffer too short
  // The result counts bytes, not pixels: 4 pixels give 16. The destination offset, by contrast,
  // counts whole elements, which is why offset 1 with 4 pixels fails below.
  EXPECT_EQ(b->GetPixels32(argb, 0, 0, 0, 4), 16);
  EXPECT_THROW(b->GetPixels32(argb, 0, 1, 0, 4), EAbort);  // x + count beyond the width: no cut
  EXPECT_THROW(b->GetPixels32(argb, 1, 0, 0, 4), EAbort);  // beyond the destination
  EXPECT_THROW(b->GetPixels24(rgb, 0, 0, 0, 1), EAbort);   // not a 3-byte format
  // EXPECT_THROW cannot look at the message, so the exception is caught by hand; FAIL covers the
  // case where nothing is thrown.
  try {
    b->GetPixels32(argb, 0, 2, 0, 3);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("TDirectBitmap.GetPixels32 out of Bitmap.Size"), std::string::npos) << e.what();
  }
}

// --- Clipping and copies ------------------------------------------------------------

TEST(ClipCopyRect, CutsBothSidesAndShiftsTheOtherOrigin) {
  struct {
    TRect Dst;
    TPoint Src;
    bool Left;
    TRect ClippedDst;
    TPoint ClippedSrc;
  } const cases[] = {
      {{-5, -5, 5, 5}, {0, 0}, true, {0, 0, 5, 5}, {5, 5}},
      {{2, 3, 20, 20}, {0, 0}, true, {2, 3, 10, 10}, {0, 0}},
      {{0, 0, 10, 10}, {-3, -4}, true, {3, 4, 10, 10}, {0, 0}},
      {{0, 0, 10, 10}, {4, 2}, true, {0, 0, 6, 8}, {4, 2}},  // source of 10 x 10 ends first
      {{10, 0, 12, 5}, {0, 0}, false, {}, {}},
      {{0, 0, 5, 5}, {10, 0}, false, {}, {}},
      {{5, 5, 5, 9}, {0, 0}, false, {}, {}},
      {{-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0}, false, {}, {}},
  };
  for (const auto& c : cases) {
    TRect r = c.Dst;
    TPoint p = c.Src;
    // ClipCopyRect changes its first two arguments in place, so it gets copies and the case stays
    // intact for the message. Both sizes are 10 x 10. A source origin of (4, 2) leaves 6 columns
    // and 8 rows, which cuts the target to {0, 0, 6, 8}.
    ASSERT_EQ(ClipCopyRect(r, p, {10, 10}, {10, 10}), c.Left) << c.Dst.Left << "," << c.Dst.Top;
    if (!c.Left) continue;
    EXPECT_EQ(r, c.ClippedDst);
    EXPECT_EQ(p, c.ClippedSrc);
  }
}

TEST(TDirectBitmap, CopyRectClipsAndConverts) {
  TOwned<TDirectBitmap> src(New<TDirectBitmap>(10, 10, Y8));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) src->Row(y)[x] = static_cast<uint8_t>(y * 10 + x);

  TOwned<TDirectBitmap> same(New<TDirectBitmap>(10, 10, Y8));
  // Cutting 5 off the target's left and top moves the source origin to (5, 5), so pixel (0, 0)
  // receives 55. Pixels outside the clipped area must keep the 0 of a new bitmap.
  same->CopyRect({-5, -5, 5, 5}, src.Get(), {0, 0});
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(same->Row(y)[x], x < 5 && y < 5 ? (y + 5) * 10 + x + 5 : 0) << x << "," << y;

  TOwned<TDirectBitmap> argb(New<TDirectBitmap>(3, 2, A8R8G8B8));
  // Target pixel (1, 1) takes source pixel (8, 9), value 98, and its neighbour takes 99. The Y8
  // value ends up in the alpha byte, the last of the four, with the colour bytes 0.
  argb->CopyRect({1, 0, 3, 2}, src.Get(), {8, 8});
  const uint8_t* row = argb->Row(1);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 12), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 98, 0, 0, 0, 99}));
}

// --- Fills ------------------------------------------------------------------------

struct TFillCase {
  const char* Format;
  // For Y8 the average is (200 + 100 + 50) / 3 = 116, rounded down. For R5G6B5 the channels become
  // 25, 25 and 6, giving 0xCB26, stored low byte first as 0x26, 0xCB.
  std::vector<uint8_t> Direct;  // the pixel TDirectBitmap.FillRect writes
  std::vector<uint8_t> Sys;     // the pixel TSysBitmap.FillRect writes (through the converter)
};

// The colour 0x80C86432: alpha 0x80, red 200, green 100, blue 50.
const TFillCase FillCases[] = {
    {"Y8", {116}, {0x80}},  // the memory bitmap averages; the converter takes the A/Y channel
    {"R5G6B5", {0x26, 0xCB}, {0x26, 0xCB}},
    {"X1R5G5B5", {0x86, 0x65}, {0x86, 0x65}},
    {"R8G8B8", {50, 100, 200}, {50, 100, 200}},
    {"A8R8G8B8", {50, 100, 200, 0x80}, {50, 100, 200, 0x80}},
};

// The row getter is passed in because the two classes name theirs differently. Bitmap must be
// given explicitly by the caller: a lambda converts to the function pointer but cannot have the
// type deduced from it.
template <class Bitmap>
void ExpectFilled(Bitmap* b, int32_t bytes, const TRect& inside, const std::vector<uint8_t>& pixel, int32_t rowBytes,
                  uint8_t* (*row)(Bitmap*, int32_t)) {
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < rowBytes / bytes; ++x) {
      bool in = x >= inside.Left && x < inside.Right && y >= inside.Top && y < inside.Bottom;
      std::vector<uint8_t> got(row(b, y) + x * bytes, row(b, y) + (x + 1) * bytes);
      EXPECT_EQ(got, in ? pixel : std::vector<uint8_t>(static_cast<size_t>(bytes), 0)) << x << "," << y;
    }
}

TEST(TDirectBitmap, FillRectWritesOneToFourByteFormats) {
  for (const TFillCase& c : FillCases) {
    SCOPED_TRACE(c.Format);
    TOwned<TDirectBitmap> b(New<TDirectBitmap>(6, 4, PixelFormatFactory(c.Format)));
    // The rectangle sticks out on the left and at the bottom, so FillRect has to clip it to {0, 1,
    // 3, 4} itself.
    b->FillRect({-2, 1, 3, 9}, 0x80C86432);
    ExpectFilled<TDirectBitmap>(b.Get(), b->BytesPerPixel(), {0, 1, 3, 4}, c.Direct, b->RowBytes(),
                                [](TDirectBitmap* d, int32_t y) { return d->Row(y); });
  }
}

TEST(TSysBitmap, FillRectWritesOneToFourByteFormats) {
  for (const TFillCase& c : FillCases) {
    SCOPED_TRACE(c.Format);
    // Wider than the longest pattern, so the row is filled in several pieces.
    TOwned<TSysBitmap> b(CreateSysBitmap(1100, 3, PixelFormatFactory(c.Format)));
    int finals = 0;
    // Adds 1 only for a call with exactly 1.0, so the check below demands a single closing report
    // however many pieces were filled.
    b->SetOnProgress([&](float f) { return finals += f == 1.0f, true; });
    b->FillRect({1, 1, 1099, 2}, 0x80C86432);
    EXPECT_EQ(finals, 1);
    // The row length is worked out from the width, so only real pixels are compared. Columns 0 and
    // 1099 and rows 0 and 2 must stay 0.
    ExpectFilled<TSysBitmap>(b.Get(), b->BytesPerPixel(), {1, 1, 1099, 2}, c.Sys, 1100 * b->BytesPerPixel(),
                             [](TSysBitmap* s, int32_t y) { return s->ScanLine(y); });
  }
}

}  // namespace
