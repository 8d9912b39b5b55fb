#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "SysImage.h"
#include "SysPixelFormat.h"
#include "kxJpegWriter.h"
#include "winJpeg.h"
#include "winThumbnail.h"

namespace {

TEST(TFastDIB, SizesAndRows) {
  TOwned<TFastDIB> dib(New<TFastDIB>());
  dib->SetSize(3, 2, 24);
  EXPECT_EQ(dib->Stride(), 12);
  EXPECT_EQ(dib->Gap(), 3);
  EXPECT_EQ(dib->ImageSize(), 24u);
  ASSERT_EQ(dib->RowTable().size(), 2u);
  EXPECT_EQ(dib->RowTable()[1], dib->Pixels() + 12);
  uint8_t* memory = dib->Pixels();
  dib->SetSize(3, 2, 24);
  EXPECT_EQ(dib->Pixels(), memory);  // the same size keeps the section
  dib->SetSize(3, 2, 32);
  EXPECT_EQ(dib->Stride(), 12);
  EXPECT_EQ(dib->Gap(), 0);
  // The view: R8G8B8, row 0 the last row in memory.
  dib->SetSize(3, 2, 24);
  TOwned<TDibBitmap> view(dib->CreateSysBitmap(false));
  EXPECT_EQ(view->Format(), R8G8B8);
  EXPECT_EQ(view->ScanLine(0), dib->RowTable()[1]);
  EXPECT_THROW(New<TDibBitmap>(dib.Get(), false, A8R8G8B8), EAbort);  // "Pixel Formats Not Compatible"
  // A top-down DIB: the view's row 0 is the first row in memory.
  dib->SetSize(3, -2, 24);
  EXPECT_EQ(dib->Rows(), 2);
  TOwned<TDibBitmap> topDown(dib->CreateSysBitmap(false));
  EXPECT_EQ(topDown->Height(), 2);
  EXPECT_EQ(topDown->ScanLine(0), dib->Pixels());
  EXPECT_EQ(topDown->ScanLine(1), dib->Pixels() + 12);
  // A size beyond the bitmap bound, or a stride beyond 32 bits, fails before GDI
  // is asked, leaving an empty DIB.
  for (int32_t width : {65500, 0x7FFFFFFF}) {
    dib->SetSize(3, 2, 24);
    EXPECT_THROW(dib->SetSize(width, width == 65500 ? 65500 : 1, 32), EOutOfMemory);
    EXPECT_EQ(dib->Pixels(), nullptr);
    EXPECT_TRUE(dib->RowTable().empty());
    EXPECT_EQ(dib->Width(), 0);
    EXPECT_EQ(dib->ImageSize(), 0u);
  }
}

TEST(TFastDIB, ScreenBitsAndBrush) {
  const int32_t green = ScreenGreenBits();
  EXPECT_TRUE(green == 5 || green == 6);
  TOwned<TFastDIB> dib(New<TFastDIB>());
  dib->SetSize(4, 4, 32);
  dib->SetBrush(BS_SOLID, 0, RGB(10, 20, 30));
  dib->FillRect({1, 1, 3, 3});
  GdiFlush();
  TOwned<TDibBitmap> view(dib->CreateSysBitmap(false));
  EXPECT_EQ(view->ScanLine(1)[4 * 1 + 0], 30);  // blue
  EXPECT_EQ(view->ScanLine(1)[4 * 1 + 2], 10);  // red
  EXPECT_EQ(view->ScanLine(0)[0], 0);
}

TEST(TFastDIB, SavedBmpFile) {
  TOwned<TFastDIB> dib(New<TFastDIB>());
  dib->SetSize(2, 2, 24);
  dib->Pixels()[0] = 0x42;
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  const std::string name = std::string(path) + "kx-dib-test.bmp";
  dib->SaveToFile(WideString(name.begin(), name.end()));
  std::ifstream in(name, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(name.c_str());
  ASSERT_EQ(bytes.size(), 70u);
  EXPECT_EQ(bytes[10], 54);
  EXPECT_EQ(bytes[54], 0x42);
  // The screen's bit count: a 32-bit screen gives bit fields and pixels at 66.
  TOwned<TFastDIB> screen(New<TFastDIB>());
  screen->SetSize(1, 1, 0);
  if (screen->BitCount() == 32) {
    TOwned<TMemoryStream> out(New<TMemoryStream>());
    screen->SaveToStream(*out);
    EXPECT_EQ(out->Memory()[10], 66);
  }
}

TEST(TFastDIB, RunLengthIntoTheSection) {
  TOwned<TFastDIB> dib(New<TFastDIB>());
  dib->SetSize(8, 2, 4);
  const std::vector<uint8_t> codes = {5, 0x12, 0, 0, 0, 2, 1, 0, 1, 0x70, 0, 1};
  ASSERT_TRUE(dib->DecodeRLE4(codes));
  EXPECT_EQ(dib->Pixels()[0], 0x12);
  EXPECT_EQ(dib->Pixels()[2], 0x10);
  EXPECT_EQ(dib->RowTable()[1][0], 0x07);  // the low half of the second row's first byte
  dib->SetSize(4, 2, 8);
  EXPECT_FALSE(dib->DecodeRLE8(std::vector<uint8_t>{9, 1}));  // past the last row: 8 bytes of room
  EXPECT_FALSE(dib->DecodeRLE4(codes));                         // not a 4-bit DIB
  EXPECT_TRUE(dib->DecodeRLE8(std::vector<uint8_t>{0, 0, 4, 3}));
  EXPECT_EQ(dib->RowTable()[1][3], 3);
}

TEST(DibBitmapFactory, AnswersDibFormatsOnly) {
  TBitmap* none = DefBitmapClass(2, 2, B8G8R8, &TDibBitmap::ClassInfo, nullptr, {});
  EXPECT_EQ(none, nullptr);
  TOwned<TBitmap> view(DefBitmapClass(2, 2, R8G8B8, &TDibBitmap::ClassInfo, nullptr, {}));
  ASSERT_NE(dynamic_cast<TDibBitmap*>(view.Get()), nullptr);
  EXPECT_EQ(static_cast<TDibBitmap*>(view.Get())->DIB()->BitCount(), 24);
  // A request for TSysBitmap still gets memory of its own.
  TOwned<TBitmap> plain(DefBitmapClass(2, 2, R8G8B8, &TSysBitmap::ClassInfo, nullptr, {}));
  EXPECT_EQ(dynamic_cast<TDibBitmap*>(plain.Get()), nullptr);
  // Y8 pixels get a grey colour table.
  TOwned<TBitmap> grey(DefBitmapClass(2, 2, Y8, &TDibBitmap::ClassInfo, nullptr, {}));
  TFastDIB* dib = static_cast<TDibBitmap*>(grey.Get())->DIB();
  EXPECT_EQ(dib->ColorTable()[200], 0x00C8C8C8u);
  RGBQUAD entry{};
  GetDIBColorTable(dib->DC(), 200, 1, &entry);
  EXPECT_EQ(entry.rgbGreen, 200);
}

// The JPEG store decodes into DIB sections here, byte for byte as libjpeg.
TEST(DibBitmapFactory, JpegLevelsAreDibViews) {
  const std::vector<uint8_t> file = WriteJpeg({.Width = 61, .Height = 23});
  TMemoryStream* stream = New<TMemoryStream>();
  stream->WriteBytes(file, static_cast<int32_t>(file.size()));
  stream->SetPosition(0);
  TOwned<TBitmapStore> store(JpegLoader(stream, u"a.jpg", true, nullptr));
  ASSERT_TRUE(store);
  for (int32_t level : {0, 2}) {
    auto* view = dynamic_cast<TDibBitmap*>(store->GetBitmap(level));
    ASSERT_NE(view, nullptr);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> reference = ReferenceBgr(file, level, w, h);
    ASSERT_EQ(view->Width(), w);
    for (int32_t y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(view->ScanLine(y), reference.data() + static_cast<size_t>(y) * w * 3, size_t(w) * 3), 0);
  }
  TOwned<TJpegImage> image(New<TJpegImage>());
  stream = New<TMemoryStream>();
  stream->WriteBytes(file, static_cast<int32_t>(file.size()));
  stream->SetPosition(0);
  image->LoadFromStream(*stream);
  Free(stream);
  TOwned<TFastDIB> dib(DecodeToDIB(image.Get(), 1));
  EXPECT_EQ(dib->Width(), 31);
  EXPECT_EQ(dib->BitCount(), 24);
}

// libjpeg's error exit leaves the library by longjmp over MinGW's frames.
TEST(DibBitmapFactory, DamagedJpegRaisesAfterTheLibraryReturns) {
  std::vector<uint8_t> file = WriteJpeg({.Width = 64, .Height = 64, .Progressive = true});
  // Damage the second scan's header: a Huffman table selector no table has.
  size_t scans = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA && ++scans == 2) {
      for (size_t j = i + 5; j < i + 12 && j < file.size(); ++j) file[j] = 0x77;
      break;
    }
  TMemoryStream* stream = New<TMemoryStream>();
  stream->WriteBytes(file, static_cast<int32_t>(file.size()));
  stream->SetPosition(0);
  TOwned<TBitmapStore> store(JpegLoader(stream, u"bad.jpg", true, nullptr));
  ASSERT_TRUE(store);
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_THROW(store->GetBitmap(0), EJPEG);
}

TEST(MakeThumbnailDIB, OpaqueAndTransparentPictures) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(1000, 800, R8G8B8));
  picture->FillRect({0, 0, 1000, 800}, 0xFF102030);
  TOwned<TImage> image(ImageFromBitmap(picture.Release(), true, u"p"));
  TOwned<TFastDIB> thumb(MakeThumbnailDIB(image.Get(), 100, 100, 0, false, false));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->Width(), 100);
  EXPECT_EQ(thumb->Rows(), 80);
  EXPECT_EQ(thumb->BitCount(), 24);
  EXPECT_EQ(thumb->RowTable()[40][0], 0x30);
  TOwned<TSysBitmap> clear(CreateSysBitmap(50, 40, A8R8G8B8));
  TOwned<TImage> transparent(ImageFromBitmap(clear.Release(), true, u"t"));
  TOwned<TFastDIB> t32(MakeThumbnailDIB(transparent.Get(), 100, 100, 0xFF20A040, true, false));
  ASSERT_TRUE(t32);
  EXPECT_EQ(t32->BitCount(), 32);
  EXPECT_EQ(t32->Width(), 50);
  uint32_t px;
  std::memcpy(&px, t32->RowTable()[0], 4);
  EXPECT_EQ(px, 0x0020A040u);
  EXPECT_EQ(MakeThumbnailDIB(nullptr, 10, 10, 0, false, false), nullptr);
}

}  // namespace
