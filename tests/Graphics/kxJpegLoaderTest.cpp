#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxJpegWriter.h"
#include "kxJpegLoader.h"

namespace {

constexpr int32_t Lead = 3;

// The file after Lead bytes of other data, the stream at the file's start.
TMemoryStream* StreamOf(const std::vector<uint8_t>& file) {
  TMemoryStream* stream = New<TMemoryStream>();
  const TBytes lead(Lead, 0xEE);
  stream->WriteBytes(lead, Lead);
  stream->WriteBytes(file, static_cast<int32_t>(file.size()));
  stream->SetPosition(Lead);
  return stream;
}

TOwned<TJpegBitmapStore> Load(const std::vector<uint8_t>& file) {
  TMemoryStream* stream = StreamOf(file);
  TBitmapStore* store = JpegLoader(stream, u"picture.jpg", true, nullptr);
  if (!store) Free(stream);
  return TOwned<TJpegBitmapStore>(dynamic_cast<TJpegBitmapStore*>(store));
}

std::vector<uint8_t> Pixels(TBitmap* bitmap) {
  auto* sys = dynamic_cast<TSysBitmap*>(bitmap);
  std::vector<uint8_t> bytes;
  const size_t rowBytes = static_cast<size_t>(bitmap->Width()) * bitmap->BytesPerPixel();
  for (int32_t y = 0; y < bitmap->Height(); ++y) bytes.insert(bytes.end(), sys->ScanLine(y), sys->ScanLine(y) + rowBytes);
  return bytes;
}

void Release(TJpegBitmapStore* store) {
  if (store) store->_Release();
}

// The offset of the n-th (0-based) marker FF code in the file.
size_t MarkerAt(const std::vector<uint8_t>& file, uint8_t code, int32_t n) {
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == code && n-- == 0) return i;
  return 0;
}

TEST(JpegLoader, LevelsZeroToThreeAreLibjpegsOwnOutputByteForByte) {
  for (const bool progressive : {false, true}) {
    const auto file = WriteJpeg({.Width = 203, .Height = 77, .Progressive = progressive});
    TOwned<TJpegBitmapStore> store = Load(file);
    ASSERT_TRUE(store);
    for (int32_t level = 0; level <= 3; ++level) {
      SCOPED_TRACE(testing::Message() << "progressive " << progressive << " level " << level);
      int32_t w = 0, h = 0;
      const auto reference = ReferenceBgr(file, level, w, h);
      TBitmap* bitmap = store->GetBitmap(level);
      ASSERT_TRUE(bitmap);
      EXPECT_EQ(bitmap->Format(), R8G8B8);
      EXPECT_EQ(bitmap->Width(), w);
      EXPECT_EQ(bitmap->Height(), h);
      EXPECT_TRUE(Pixels(bitmap) == reference);
    }
    EXPECT_EQ(store->Image()->Progressive(), progressive);
    Release(store.Release());
  }
}

TEST(JpegLoader, LevelsOfALargePictureAreDecodedToThreeThenHalved) {
  TOwned<TJpegBitmapStore> store = Load(WriteJpeg({.Width = 4000, .Height = 3000, .Quality = 30}));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Params().Width, 4000);
  EXPECT_EQ(store->Params().PixelFormat, B8G8R8);
  const struct { int32_t Level, Width, Height; } cases[] = {
      {2, 1000, 750}, {3, 500, 375}, {4, 250, 188}, {5, 125, 94}, {1, 2000, 1500}};
  for (const auto& c : cases) {
    TBitmap* bitmap = store->GetBitmap(c.Level);
    ASSERT_TRUE(bitmap) << c.Level;
    EXPECT_EQ(bitmap->Width(), c.Width) << c.Level;
    EXPECT_EQ(bitmap->Height(), c.Height) << c.Level;
  }
  Release(store.Release());
}

TEST(JpegLoader, GreyFilesGiveEqualChannelsAndOpaqueCopiesHaveAlpha255) {
  TOwned<TJpegBitmapStore> grey = Load(WriteJpeg({.Width = 40, .Height = 30, .Components = 1}));
  ASSERT_TRUE(grey);
  EXPECT_TRUE(grey->Image()->Grayscale());
  const auto pixels = Pixels(grey->GetBitmap(0));
  ASSERT_EQ(pixels.size(), 40u * 30 * 3);
  bool varied = false;
  for (size_t i = 0; i < pixels.size(); i += 3) {
    ASSERT_EQ(pixels[i], pixels[i + 1]) << i;
    ASSERT_EQ(pixels[i], pixels[i + 2]) << i;
    varied |= pixels[i] != pixels[0];
  }
  EXPECT_TRUE(varied);
  EXPECT_EQ(grey->Image()->Palette().size(), 236u);

  TOwned<TJpegBitmapStore> colour = Load(WriteJpeg({.Width = 9, .Height = 5}));
  const auto bgr = Pixels(colour->GetBitmap(0));
  const auto argb = Pixels(colour->GetBitmap(0, A8R8G8B8));
  ASSERT_EQ(argb.size(), 9u * 5 * 4);
  for (size_t p = 0; p < 45; ++p) {
    EXPECT_EQ(argb[p * 4 + 3], 255);
    EXPECT_EQ(argb[p * 4], bgr[p * 3]);
  }
  Release(grey.Release());
  Release(colour.Release());
}

TEST(JpegLoader, CmykFilesAreConvertedToThreeBytesAPixel) {
  TOwned<TJpegBitmapStore> store = Load(WriteJpeg({.Width = 64, .Height = 48, .Components = 4}));
  ASSERT_TRUE(store);
  TBitmap* bitmap = store->GetBitmap(0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Format(), R8G8B8);
  const auto pixels = Pixels(bitmap);
  EXPECT_EQ(pixels.size(), 64u * 48 * 3);
  EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0), static_cast<std::ptrdiff_t>(pixels.size()));
  EXPECT_TRUE(store->GetBitmap(3));
  Release(store.Release());
}

TEST(JpegLoader, RefusedFilesLeaveTheStreamWhereItWas) {
  auto huge = WriteJpeg({.Width = 8, .Height = 8});
  const size_t sof = MarkerAt(huge, 0xC0, 0);
  ASSERT_NE(sof, 0u);
  huge[sof + 5] = 0xFF, huge[sof + 6] = 0xDC, huge[sof + 7] = 0xFF, huge[sof + 8] = 0xDC;  // 65500 x 65500
  const std::vector<uint8_t> notJpeg = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> cases[] = {notJpeg, huge, {}, {0xFF, 0xD8}};
  for (const auto& file : cases) {
    TOwned<TMemoryStream> stream(StreamOf(file));
    EXPECT_EQ(JpegLoader(stream.Get(), u"x.jpg", true, nullptr), nullptr) << file.size();
    EXPECT_EQ(stream->GetPosition(), Lead);
  }
}

TEST(JpegLoader, DamagedDataRaisesAtGetBitmapNotAtLoadAndWarningsAreIgnored) {
  auto damaged = WriteJpeg({.Width = 64, .Height = 64, .Progressive = true});
  const size_t sos = MarkerAt(damaged, 0xDA, 1);  // the second scan: make it an impossible one
  ASSERT_NE(sos, 0u);
  const size_t ns = damaged[sos + 4];
  damaged[sos + 5 + 2 * ns] = 0;       // Ss
  damaged[sos + 6 + 2 * ns] = 63;      // Se
  TOwned<TJpegBitmapStore> store = Load(damaged);
  ASSERT_TRUE(store);
  EXPECT_THROW(store->GetBitmap(0), EJPEG);
  EXPECT_THROW(store->GetBitmap(0), EJPEG);  // nothing kept, the lock released
  Release(store.Release());

  auto truncated = WriteJpeg({.Width = 64, .Height = 64});
  truncated.resize(truncated.size() / 2);
  TOwned<TJpegBitmapStore> cut = Load(truncated);
  ASSERT_TRUE(cut);
  TBitmap* bitmap = cut->GetBitmap(0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Height(), 64);
  Release(cut.Release());
}

TEST(JpegLoader, AStoppedDecodeKeepsTheLinesDecodedSoFar) {
  TOwned<TJpegBitmapStore> store = Load(WriteJpeg({.Width = 32, .Height = 256}));
  ASSERT_TRUE(store);
  std::vector<float> seen;
  store->SetProgress([&seen](float fraction) {
    seen.push_back(fraction);
    return fraction < 0.5f;
  });
  TBitmap* bitmap = store->GetBitmap(0);
  ASSERT_TRUE(bitmap);
  const auto pixels = Pixels(bitmap);
  const size_t row = 32 * 3;
  EXPECT_NE(std::count(pixels.begin(), pixels.begin() + row, 0), static_cast<std::ptrdiff_t>(row));
  EXPECT_EQ(std::count(pixels.end() - row, pixels.end(), 0), static_cast<std::ptrdiff_t>(row));
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.back(), 0.5f);
  Release(store.Release());

  // A stop asked for only at the end keeps the whole picture.
  TOwned<TJpegBitmapStore> late = Load(WriteJpeg({.Width = 32, .Height = 256}));
  late->Image()->OnProgress = [](TCommonObject*, TProgressStage stage, int32_t) {
    if (stage == TProgressStage::Ending) throw EAbort("stop");
  };
  TOwned<TSysBitmap> whole(late->Image()->DecodeToBitmap(0));
  ASSERT_TRUE(whole);
  EXPECT_NE(std::count(whole->ScanLine(255), whole->ScanLine(255) + row, 0), static_cast<std::ptrdiff_t>(row));
  Release(late.Release());
}

// A fixture of a real encoder, where the machine has one (native builds).
TEST(JpegLoader, APictureOfTheImageToolsDecodesAsLibjpegDecodesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "the image tools run natively";
#else
  const std::string path = std::string(KX_TEST_BIN_DIR) + "/jpeg_fixture_convert.jpg";
  const std::string command = "convert -size 97x61 gradient:red-blue -quality 85 '" + path + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "convert is not installed";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TOwned<TJpegBitmapStore> store = Load(file);
  ASSERT_TRUE(store);
  int32_t w = 0, h = 0;
  const auto reference = ReferenceBgr(file, 0, w, h);
  EXPECT_EQ(w, 97);
  EXPECT_TRUE(Pixels(store->GetBitmap(0)) == reference);
  Release(store.Release());
#endif
}

}  // namespace
