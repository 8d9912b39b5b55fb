#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SysImage.h"
#include "SysPixelFormat.h"
#include "winApplication.h"
#include "kxDibFixtures.h"
#include "winClipbrd.h"

namespace {

// The clipboard is opened for the application's window, as in the program.
class ClipboardTest : public testing::Test {
protected:
  void SetUp() override {
    App = CreateApplication();
    App->Initialize();
    ASSERT_NE(Clipboard, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(Clipboard->OpenCount(), 0);
    if (!App->IsFinalized()) App->Finalize();
    Free(App);
  }
  // Puts a raw block as CF_DIB, as another program would.
  static void PutRawDib(const std::vector<uint8_t>& bytes) {
    Clipboard->Open();
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(CF_DIB, block), nullptr);
    Clipboard->Close();
  }
  TKxApplication* App = nullptr;
};

TEST_F(ClipboardTest, TextRoundTrip) {
  Clipboard->SetText(u"Tromsø");
  EXPECT_EQ(Clipboard->GetText(), u"Tromsø");
  Clipboard->SetText(u"");
  Clipboard->Open();
  HGLOBAL data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalSize(data), 2u);  // a single terminating 0
  Clipboard->Close();
  EXPECT_EQ(Clipboard->GetText(), u"");
  Clipboard->Clear();
  EXPECT_EQ(Clipboard->GetText(), u"");
}

TEST_F(ClipboardTest, OpenAndCloseNest) {
  Clipboard->Open();
  Clipboard->Open();
  EXPECT_EQ(Clipboard->OpenCount(), 2);
  Clipboard->Close();
  EXPECT_EQ(Clipboard->OpenCount(), 1);
  Clipboard->Close();
  Clipboard->Close();  // nothing at 0
  EXPECT_EQ(Clipboard->OpenCount(), 0);
}

TEST_F(ClipboardTest, DibRoundTripAndOneEmptyingPerSession) {
  TOwned<TFastDIB> dib(New<TFastDIB>());
  dib->SetSize(3, 2, 24);
  for (size_t i = 0; i < dib->ImageSize(); ++i) dib->Pixels()[i] = static_cast<uint8_t>(i * 7);
  Clipboard->SetText(u"kept");
  Clipboard->Open();
  Clipboard->PutDIB(dib.Get());
  Clipboard->SetText(u"second");  // SetText clears: the DIB goes
  Clipboard->PutDIB(dib.Get());   // this session has emptied once: the text stays
  Clipboard->Close();
  EXPECT_EQ(Clipboard->GetText(), u"second");
  TOwned<TFastDIB> back(New<TFastDIB>());
  ASSERT_TRUE(Clipboard->GetDIB(back.Get()));
  EXPECT_EQ(back->Width(), 3);
  EXPECT_EQ(back->Height(), 2);
  EXPECT_EQ(std::memcmp(back->Pixels(), dib->Pixels(), 24), 0);

  TOwned<TImage> image(Clipboard->GetImage());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 3);
}

TEST_F(ClipboardTest, PutImageAndPutBitmap) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(4, 3, A8R8G8B8));
  picture->FillRect({0, 0, 4, 3}, 0x80102030);
  TOwned<TImage> image(ImageFromBitmap(picture.Release(), true, u"shot.png"));
  EXPECT_TRUE(Clipboard->PutImage(image.Get()));
  EXPECT_EQ(Clipboard->LastName(), u"shot.png");
  TOwned<TFastDIB> back(New<TFastDIB>());
  ASSERT_TRUE(Clipboard->GetDIB(back.Get()));
  EXPECT_EQ(back->BitCount(), 32);
  EXPECT_EQ(back->Pixels()[0], 0x30);
  // A picture whose format no DIB has answers false, and so does no image.
  TOwned<TSysBitmap> other(CreateSysBitmap(2, 2, B8G8R8));
  TOwned<TImage> otherImage(ImageFromBitmap(other.Release(), true, u"b"));
  EXPECT_FALSE(Clipboard->PutImage(otherImage.Get()));
  EXPECT_FALSE(Clipboard->PutImage(nullptr));
  // A plain bitmap goes through an image made from it.
  TOwned<TSysBitmap> plain(CreateSysBitmap(2, 2, R8G8B8));
  EXPECT_TRUE(Clipboard->PutBitmap(plain.Get(), u"plain"));
  EXPECT_EQ(Clipboard->LastName(), u"plain");
}

std::vector<uint8_t> DibBytes(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colorsUsed,
                              std::vector<uint8_t> rest, uint32_t headerSize = 40) {
  return DibBlockBytes(DibHeaderOf(w, h, bits, compression, colorsUsed), std::move(rest), headerSize);
}

TEST_F(ClipboardTest, HostileDibBlocksReadWithoutOverrun) {
  // Pixels cut short, and a small block declaring a large picture (960 MB, within
  // the bitmap bound): false before any DIB is made, not EOutOfMemory; no image.
  for (const std::vector<uint8_t>& small : {DibBytes(100, 100, 24, DibRGB, 0, std::vector<uint8_t>(10, 0x55)),
                                             DibBytes(60000, 4000, 32, DibRGB, 0, std::vector<uint8_t>(64, 0x55))}) {
    PutRawDib(small);
    TOwned<TFastDIB> dib(New<TFastDIB>());
    EXPECT_FALSE(Clipboard->GetDIB(dib.Get()));
    EXPECT_EQ(dib->Pixels(), nullptr);
    EXPECT_EQ(TOwned<TImage>(Clipboard->GetImage()).Get(), nullptr);
  }
  // (Other blocks the reader refuses are tested natively, DibBlock.RefusesHostileBlocks:
  // Wine's own clipboard conversions answer for some with pictures of its own.)
  // Run-length data whose runs leave the picture: the runs that fit are kept.
  std::vector<uint8_t> rle(4 * 256, 0);
  rle.insert(rle.end(), {4, 9, 255, 9, 255, 9});
  PutRawDib(DibBytes(4, 2, 8, DibRLE8, 0, rle));
  TOwned<TFastDIB> runs(New<TFastDIB>());
  EXPECT_FALSE(Clipboard->GetDIB(runs.Get()));
  EXPECT_EQ(runs->Pixels()[3], 9);
  // A V5 header (124 bytes) with 2 colours used: the pixels follow the table.
  std::vector<uint8_t> v5rest = {1, 2, 3, 0, 4, 5, 6, 0, 1, 1, 1, 1};
  PutRawDib(DibBytes(4, 1, 8, DibRGB, 2, v5rest, 124));
  TOwned<TFastDIB> v5(New<TFastDIB>());
  ASSERT_TRUE(Clipboard->GetDIB(v5.Get()));
  EXPECT_EQ(v5->Pixels()[0], 1);
  EXPECT_EQ(v5->ColorTable()[1], 0x00060504u);
  EXPECT_EQ(v5->ColorTable()[2], 0u);
}

TEST_F(ClipboardTest, TopDownAndBottomUpDibsReadTheRightWayUp) {
  // 2 x 2 at 24 bits, rows of 8 bytes: the first row in memory is blue, the second red.
  const std::vector<uint8_t> rows = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  struct TCase {
    int32_t Height;
    uint8_t TopBlue, BottomBlue;  // the blue byte of the picture's top and bottom lines
  } cases[] = {
      {2, 0, 255},   // bottom-up: the first row in memory is the bottom line
      {-2, 255, 0},  // top-down: the first row in memory is the top line
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Height);
    PutRawDib(DibBytes(2, c.Height, 24, DibRGB, 0, rows));
    TOwned<TImage> image(Clipboard->GetImage());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Height(), 2);
    auto* view = dynamic_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ScanLine(0)[0], c.TopBlue);
    EXPECT_EQ(view->ScanLine(0)[5], 255 - c.TopBlue);  // the second pixel's red
    EXPECT_EQ(view->ScanLine(1)[0], c.BottomBlue);
  }
}

TEST_F(ClipboardTest, DibsWithoutAPixelFormatGiveNoImage) {
  // Valid 1- and 4-bit DIBs (and RLE4) from another program are read as DIBs,
  // but there is no pixel format to view them with: GetImage answers nil.
  struct TCase {
    uint16_t Bits;
    uint32_t Compression;
    std::vector<uint8_t> Rest;  // colour table, then pixels
  } cases[] = {
      {1, DibRGB, {0, 0, 0, 0, 255, 255, 255, 0, 0xA0, 0, 0, 0, 0x50, 0, 0, 0}},
      {4, DibRGB, {}},
      {4, DibRLE4, {}},
  };
  cases[1].Rest.assign(16 * 4, 7);
  cases[1].Rest.insert(cases[1].Rest.end(), {0x12, 0x34, 0, 0, 0x56, 0x78, 0, 0});
  cases[2].Rest.assign(16 * 4, 7);
  cases[2].Rest.insert(cases[2].Rest.end(), {4, 0x12, 0, 0, 4, 0x34, 0, 1});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bits + c.Compression * 100);
    PutRawDib(DibBytes(4, 2, c.Bits, c.Compression, 0, c.Rest));
    TOwned<TFastDIB> dib(New<TFastDIB>());
    ASSERT_TRUE(Clipboard->GetDIB(dib.Get()));
    EXPECT_EQ(dib->BitCount(), c.Bits);
    EXPECT_NE(dib->Pixels()[0], 0);
    TOwned<TImage> image(Clipboard->GetImage());
    EXPECT_EQ(image.Get(), nullptr);
  }
}

}  // namespace
