#include <gtest/gtest.h>

#include <string>

#include "SysBitmapLoader.h"
#include "SysGfxLoader.h"
#include "kxPictureWriter.h"
#include "kxStreamUtils.h"

namespace {

using TPixel = std::vector<uint8_t>;
using THeader = std::vector<std::pair<AnsiString, AnsiString>>;

// A 3 x 2 24-bit bitmap file whose bottom-left pixel is 1, 2, 3.
TBytes SmallBitmapFile() {
  TBmpFile f;
  f.Width = 3;
  f.Height = 2;
  f.BitCount = 24;
  f.Pixels = TBytes(24, 9);
  f.Pixels[0] = 1;
  f.Pixels[1] = 2;
  f.Pixels[2] = 3;
  return WriteBmpFile(f);
}

THeader Header(const AnsiString& width, const AnsiString& height) {
  return {{"File", "pic.png"}, {"Width", width}, {"Height", height}, {"OriginalSize", "1234"}};
}

TOwned<TMemoryStream> StreamOf(const TBytes& bytes) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

TRef<TBitmapStore> Load(const TBytes& bytes, int64_t* positionAfter = nullptr) {
  auto stream = StreamOf(bytes);
  TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(GfxLoader(stream.Get(), u"pic.png", false, {}));
  if (positionAfter) *positionAfter = stream->GetPosition();
  return store;
}

TPixel PixelAt(TBitmap* b, int32_t x, int32_t y) {
  auto* direct = dynamic_cast<TDirectBitmap*>(b);
  const uint8_t* p = direct->Row(y) + static_cast<size_t>(x) * b->BytesPerPixel();
  return TPixel(p, p + b->BytesPerPixel());
}

bool IsGreen(TBitmap* b) {
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      if (PixelAt(b, x, y) != TPixel{0, 255, 0, 255}) return false;
  return b->Format() == A8R8G8B8;
}

TEST(GfxLoader, ReadsTheHeaderAtOnceAndTheBitmapOnFirstRequest) {
  auto store = Load(PackBitmapFile(SmallBitmapFile(), 3, 2, "pic.png"));
  ASSERT_TRUE(store);
  auto* gfx = dynamic_cast<TGfxBitmapStore*>(store.Get());
  ASSERT_TRUE(gfx);
  EXPECT_EQ(store->Size(), (TSize{3, 2}));
  EXPECT_EQ(store->PixelFormat(), A8R8G8B8);
  EXPECT_EQ(gfx->Image()->File(), u"pic.png");
  EXPECT_EQ(gfx->Image()->OriginalSize(), 78);  // the bitmap file's size
  EXPECT_TRUE(gfx->Image()->HasPayload());
  TBitmap* level0 = store->GetBitmap(0);
  EXPECT_FALSE(gfx->Image()->HasPayload()) << "the payload goes once decoded";
  EXPECT_EQ(level0->Format(), R8G8B8) << "the picture keeps the bitmap file's format";
  EXPECT_EQ(PixelAt(level0, 0, 1), (TPixel{1, 2, 3}));
  EXPECT_EQ(store->GetBitmap(1)->Size(), (TSize{2, 1}));
}

TEST(GfxLoader, RefusesHeadersItCannotUseWithTheStreamWhereItWas) {
  const TBytes payload = DeflateBytes(SmallBitmapFile());
  TBytes cutString = WriteGfxFile({{"File", "pic.png"}}, {});
  cutString[4] = 5;  // five pairs announced, the second cut inside its length
  struct TCase {
    const char* Name;
    TBytes File;
  } cases[] = {
      {"N = 0", WriteGfxFile({}, payload)},
      {"Width 12a", WriteGfxFile(Header("12a", "2"), payload)},
      {"lower-case key", WriteGfxFile({{"File", "f"}, {"width", "3"}, {"Height", "2"}, {"OriginalSize", "1"}}, payload)},
      {"no OriginalSize", WriteGfxFile({{"File", "f"}, {"Width", "3"}, {"Height", "2"}}, payload)},
      {"no File", WriteGfxFile({{"Width", "3"}, {"Height", "2"}, {"OriginalSize", "1"}}, payload)},
      {"width 0", WriteGfxFile(Header("0", "2"), payload)},
      {"beyond the bitmap bound", WriteGfxFile(Header("100000", "100000"), payload)},
      {"string cut short", TBytes(cutString.begin(), cutString.end() - 3)},
      {"string length cut short", cutString},
      {"N cut short", {'K', 'X', 'G', 'F', 1}},
      {"magic only", {'K', 'X', 'G', 'F'}},
      {"not UTF-8", WriteGfxFile({{"File", "\xC3"}, {"Width", "3"}, {"Height", "2"}, {"OriginalSize", "1"}}, payload)},
      {"a bitmap file", SmallBitmapFile()},
  };
  for (const TCase& c : cases) {
    int64_t position = -1;
    EXPECT_FALSE(Load(c.File, &position)) << c.Name;
    EXPECT_EQ(position, 0) << c.Name;
  }
}

TEST(GfxLoader, TheFirstOfTwoValuesCounts) {
  THeader header = Header("3", "2");
  header.push_back({"Width", "7"});
  auto store = Load(WriteGfxFile(header, DeflateBytes(SmallBitmapFile())));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Width(), 3);
}

TEST(GfxLoader, ALargePictureLoadsOnlyWhenItsPayloadGivesItsBitmap) {
  // 16384 x 16384 pixels take a bitmap file of 32 MiB at a bit a pixel; a
  // quarter is 8 MiB, which 8129 bytes of deflate data can inflate to (1032
  // bytes from one) and 8128 cannot: those are refused before anything is
  // inflated. Without the check the 74-byte file made a green picture of 1 GiB.
  // A payload that passes it is inflated as the header loads: 8129 bytes that
  // are no deflate data, or a quarter of a 1-bit file's rows, give no bitmap,
  // and the file is refused (before, its green picture cost 1 GiB again).
  TBmpFile quarter;
  quarter.Width = quarter.Height = 16384;
  quarter.BitCount = 1;
  quarter.Palette = {0x000000, 0xFFFFFF};
  quarter.Pixels = TBytes(size_t{16384} / 8 * 16384 / 4 + 65536, 0);
  const TBytes quarterPayload = DeflateBytes(WriteBmpFile(quarter));
  ASSERT_LT(quarterPayload.size(), 9000u);
  for (const TBytes& payload : {TBytes(8129, 0), TBytes(8128, 0), TBytes{}, quarterPayload}) {
    int64_t position = -1;
    auto store = Load(WriteGfxFile(Header("16384", "16384"), payload), &position);
    EXPECT_FALSE(store) << payload.size();
    EXPECT_EQ(position, 0) << payload.size();
  }
  // A large picture whose payload holds it loads decoded (its level 0 costs
  // 34 MB, beyond the 32 MiB a header alone may).
  TBmpFile large;
  large.Width = 4096;
  large.Height = 2100;
  large.BitCount = 24;
  large.Pixels = TBytes(size_t{4096} * 3 * 2100, 7);
  auto store = Load(PackBitmapFile(WriteBmpFile(large), 4096, 2100, "pic.png"));
  ASSERT_TRUE(store);
  EXPECT_FALSE(static_cast<TGfxBitmapStore*>(store.Get())->Image()->HasPayload());
  TBitmap* level0 = store->GetBitmap(0);
  EXPECT_EQ(level0->Size(), (TSize{4096, 2100}));
  EXPECT_EQ(PixelAt(level0, 4095, 2099), (TPixel{7, 7, 7}));
  // Within the 32 MiB a header alone may cost it still shows green at its size.
  store = Load(WriteGfxFile(Header("2896", "2896"), {}));
  ASSERT_TRUE(store);
  EXPECT_TRUE(static_cast<TGfxBitmapStore*>(store.Get())->Image()->HasPayload());
  level0 = store->GetBitmap(0);
  EXPECT_EQ(level0->Size(), (TSize{2896, 2896}));
  EXPECT_EQ(PixelAt(level0, 2895, 2895), (TPixel{0, 255, 0, 255}));
}

TEST(GfxLoader, PayloadsThatGiveNoBitmapOfTheHeaderSizeShowGreen) {
  const TBytes huge(200000, 0);  // far more than a bitmap file of 2 x 2 pixels can hold
  TBmpFile vast;  // declares 16000 x 16000 pixels in a few bytes: never decoded
  vast.Width = vast.Height = 16000;
  struct TCase {
    const char* Name;
    TBytes Payload;
    AnsiString Width, Height;
  } cases[] = {
      {"not deflate data", TBytes{1, 2, 3, 4, 5}, "5", "4"},
      {"no payload", TBytes{}, "5", "4"},
      {"not a bitmap file", DeflateBytes(TBytes(100, 'x')), "5", "4"},
      {"size mismatch", DeflateBytes(SmallBitmapFile()), "5", "4"},
      {"inflates beyond the header's size", DeflateBytes(huge), "2", "2"},
      {"declares a vast size", DeflateBytes(WriteBmpFile(vast)), "2", "2"},
  };
  for (const TCase& c : cases) {
    auto store = Load(WriteGfxFile(Header(c.Width, c.Height), c.Payload));
    ASSERT_TRUE(store) << c.Name;
    TBitmap* level0 = store->GetBitmap(0);
    ASSERT_TRUE(level0) << c.Name;
    EXPECT_EQ(level0->Size(), store->Size()) << c.Name;
    EXPECT_TRUE(IsGreen(level0)) << c.Name;
  }
}

TEST(GfxLoader, APayloadFromAWindowReportsProgressWhileDecoding) {
  auto bytes = StreamOf(PackBitmapFile(SmallBitmapFile(), 3, 2, "pic.png"));
  TOwned<TPartialStream> window(New<TPartialStream>(bytes.Get(), 0, bytes->GetSize(), false));
  int32_t calls = 0;
  window->SetCallback(32768, [&calls](TStream&) { ++calls; });
  TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(GfxLoader(window.Get(), u"pic.png", false, {}));
  ASSERT_TRUE(store);
  const int32_t afterLoad = calls;
  EXPECT_GT(afterLoad, 0);
  store->GetBitmap(0);
  EXPECT_GT(calls, afterLoad) << "decoding reads through a window with the same callback";
}

TEST(LoadBitmapStore, PlainBitmapFilesUnderPackedNamesGoOnToTheBitmapLoader) {
  for (const char16_t* name : {u"p.bmp", u"p.dib", u"p.BMP"}) {
    auto stream = StreamOf(SmallBitmapFile());
    TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(LoadBitmapStore(stream.Get(), name, false, {}));
    ASSERT_TRUE(store);
    EXPECT_TRUE(dynamic_cast<TWrapperBitmapStore*>(store.Get()));
    EXPECT_EQ(store->PixelFormat(), R8G8B8);
  }
  // Packed pictures are read under every name they are registered for.
  for (const char16_t* name : {u"p.kxgfx", u"p.bmp", u"p.png", u"p.gif", u"p.dib"}) {
    auto stream = StreamOf(PackBitmapFile(SmallBitmapFile(), 3, 2, "p"));
    TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(LoadBitmapStore(stream.Get(), name, false, {}));
    EXPECT_TRUE(dynamic_cast<TGfxBitmapStore*>(store.Get()));
  }
  // A damaged header under ".png" fails like a damaged bitmap file: no store, no raise.
  auto stream = StreamOf({'K', 'X', 'G', 'F', 1});
  EXPECT_EQ(LoadBitmapStore(stream.Get(), u"p.png", false, {}), nullptr);
}

TEST(ReadGfxString, ReadsCountedUtf8) {
  auto stream = StreamOf({3, 0, 'a', 0xC3, 0xA9, 2, 0, 'x'});
  WideString value;
  EXPECT_TRUE(ReadGfxString(*stream, value));
  EXPECT_EQ(value, u"a\u00E9");
  EXPECT_FALSE(ReadGfxString(*stream, value)) << "two bytes announced, one there";
  EXPECT_THROW(ReadGfxString(*stream, value), EStreamReadError);
}

}  // namespace
