#include <gtest/gtest.h>

#include <vector>

#include "SysBitmap.h"

namespace {

TSysBitmap* NumberedBitmap(int32_t w, int32_t h, TCommonPixelFormat* format) {
  TSysBitmap* b = CreateSysBitmap(w, h, format);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < w * b->BytesPerPixel(); ++i) b->ScanLine(y)[i] = static_cast<uint8_t>(y * 16 + i);
  return b;
}

TEST(CreateSysBitmap, GivesAZeroFilledWrapperOfTheFormat) {
  TOwned<TSysBitmap> b(CreateSysBitmapOfSize({3, 2}, R8G8B8));
  ASSERT_TRUE(dynamic_cast<TSysDirectWrapper*>(b.Get()));
  EXPECT_EQ(b->Size(), (TSize{3, 2}));
  EXPECT_EQ(b->Format(), R8G8B8);
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(std::vector<uint8_t>(b->ScanLine(y), b->ScanLine(y) + 9), std::vector<uint8_t>(9, 0));
  // The wrapper's rows are the memory bitmap's own.
  TDirectBitmap* direct = static_cast<TSysDirectWrapper*>(b.Get())->Bitmap();
  EXPECT_EQ(b->ScanLine(1), direct->Row(1));
}

TEST(TSysBitmap, GetPixelsCopiesWhatTheRowAndTheBufferHold) {
  TOwned<TSysBitmap> b(NumberedBitmap(6, 2, R8G8B8));
  std::vector<uint8_t> buffer(12, 0xEE);
  EXPECT_EQ(b->GetPixels(buffer, 0, 4, 1, 5), 6);  // from column width - 2: 2 pixels
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 7), (std::vector<uint8_t>{28, 29, 30, 31, 32, 33, 0xEE}));
  EXPECT_EQ(b->GetPixels(buffer, 7, 0, 0, 6), 3);  // room for one pixel after the offset
  EXPECT_EQ(b->GetPixels(buffer, 13, 0, 0, 6), 0);
  EXPECT_EQ(b->GetPixels(buffer, 0, 0, 0, -1), 0);

  std::vector<TColorTriple> triples(3);
  EXPECT_EQ(b->GetPixels24(triples, 1, 0, 0, 6), 6);  // cut by the array as well
  EXPECT_EQ(triples[1].B, 0);
  EXPECT_EQ(triples[2].R, 5);
  std::vector<TColorARGB> argb(2);
  EXPECT_THROW(b->GetPixels32(argb, 0, 0, 0, 1), EAbort);
}

TEST(TSysBitmap, CopyRectClipsBothBitmaps) {
  TOwned<TSysBitmap> src(NumberedBitmap(10, 10, Y8));
  TOwned<TSysBitmap> dst(CreateSysBitmap(10, 10, Y8));
  dst->CopyRect({-5, -5, 5, 5}, src.Get(), {0, 0});
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(dst->ScanLine(y)[x], x < 5 && y < 5 ? (y + 5) * 16 + x + 5 : 0) << x << "," << y;
}

TEST(TSysBitmap, CopyRectFromEveryKindOfSource) {
  TOwned<TDirectBitmap> direct(New<TDirectBitmap>(4, 3, A8R8G8B8));
  TOwned<TSysBitmap> sys(NumberedBitmap(4, 3, A8R8G8B8));
  for (int32_t y = 0; y < 3; ++y) std::copy(sys->ScanLine(y), sys->ScanLine(y) + 16, direct->Row(y));
  const std::vector<uint8_t> argbRow2(sys->ScanLine(2) + 4, sys->ScanLine(2) + 12);  // pixels 1 and 2
  const std::vector<uint8_t> rgbRow2 = {36, 37, 38, 40, 41, 42};

  for (TBitmap* source : {static_cast<TBitmap*>(sys.Get()), static_cast<TBitmap*>(direct.Get())}) {
    TOwned<TSysBitmap> same(CreateSysBitmap(2, 1, A8R8G8B8));
    same->CopyRect({0, 0, 2, 1}, source, {1, 2});
    EXPECT_EQ(std::vector<uint8_t>(same->ScanLine(0), same->ScanLine(0) + 8), argbRow2);
    TOwned<TSysBitmap> converted(CreateSysBitmap(2, 1, R8G8B8));
    converted->CopyRect({0, 0, 2, 1}, source, {1, 2});
    EXPECT_EQ(std::vector<uint8_t>(converted->ScanLine(0), converted->ScanLine(0) + 6), rgbRow2);
  }
}

TEST(TSysBitmap, CopyRectReportsRowsAndStopsWhenAsked) {
  TOwned<TSysBitmap> src(NumberedBitmap(4, 4, A8R8G8B8));
  TOwned<TSysBitmap> dst(CreateSysBitmap(4, 4, A8R8G8B8));
  std::vector<float> fractions;
  dst->SetOnProgress([&](float f) { return fractions.push_back(f), true; });
  dst->CopyFrom(src.Get());
  EXPECT_EQ(fractions, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));

  TOwned<TSysBitmap> stopped(CreateSysBitmap(4, 4, A8R8G8B8));
  fractions.clear();
  stopped->SetOnProgress([&](float f) { return fractions.push_back(f), false; });
  stopped->CopyFrom(src.Get());
  EXPECT_EQ(fractions, (std::vector<float>{0, 1}));
  EXPECT_EQ(stopped->ScanLine(0)[5], 0);
}

TEST(TCropBitmap, ViewsAClippedRectangleOfItsSource) {
  TSysBitmap* source = NumberedBitmap(5, 4, R8G8B8);
  TOwned<TCropBitmap> crop(New<TCropBitmap>(TRect{3, 2, 9, 9}, source, true));  // frees the source with it
  EXPECT_EQ(crop->Size(), (TSize{2, 2}));
  EXPECT_EQ(crop->Format(), R8G8B8);
  EXPECT_EQ(crop->Owner(), source);
  EXPECT_EQ(crop->ScanLine(0), source->ScanLine(2) + 9);
  EXPECT_EQ(crop->ScanLine(1)[0], 3 * 16 + 9);

  TOwned<TSysBitmap> other(NumberedBitmap(5, 4, R8G8B8));
  EXPECT_THROW(New<TCropBitmap>(TRect{5, 0, 8, 4}, other.Get(), false), EAbort);
  EXPECT_THROW(New<TCropBitmap>(TRect{-4, -4, 0, 0}, other.Get(), false), EAbort);
}

TEST(TSysDirectWrapper, AssertsABitmap) {
  EXPECT_THROW(New<TSysDirectWrapper>(nullptr, false), EAbort);
  TOwned<TDirectBitmap> direct(New<TDirectBitmap>(2, 2, Y8));
  {
    TOwned<TSysDirectWrapper> view(New<TSysDirectWrapper>(direct.Get(), false));
    EXPECT_EQ(view->ScanLine(1), direct->Row(1));
  }
  EXPECT_EQ(direct->Width(), 2);  // a view that does not own leaves the bitmap alive
}

}  // namespace
