#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxHostilePictures.h"
#include "kxJpegWriter.h"
#include "kxJpegLoader.h"
#include "kxTestSupport.h"

namespace {

constexpr int32_t JpegLead = 3;

// The file after JpegLead bytes of other data, the stream at the file's start.
TMemoryStream* JpegStreamOf(const std::vector<uint8_t>& file) {
  TMemoryStream* stream = New<TMemoryStream>();
  const TBytes lead(JpegLead, 0xEE);
  stream->WriteBytes(lead, JpegLead);
  stream->WriteBytes(file, static_cast<int32_t>(file.size()));
  stream->SetPosition(JpegLead);
  return stream;
}

TOwned<TJpegBitmapStore> LoadJpegStore(const std::vector<uint8_t>& file) {
  TMemoryStream* stream = JpegStreamOf(file);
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
    TOwned<TJpegBitmapStore> store = LoadJpegStore(file);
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
  TOwned<TJpegBitmapStore> store = LoadJpegStore(WriteJpeg({.Width = 4000, .Height = 3000, .Quality = 30}));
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
  TOwned<TJpegBitmapStore> grey = LoadJpegStore(WriteJpeg({.Width = 40, .Height = 30, .Components = 1}));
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

  TOwned<TJpegBitmapStore> colour = LoadJpegStore(WriteJpeg({.Width = 9, .Height = 5}));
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
  TOwned<TJpegBitmapStore> store = LoadJpegStore(WriteJpeg({.Width = 64, .Height = 48, .Components = 4}));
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

// A large decode is made only when the data can fill a quarter of its blocks
// at a bit a block, and the coefficients libjpeg keeps for a file of several
// scans (at full size whatever the level) stay within the bitmap bound. Before,
// a progressive header of 16384 x 16384 over no data cost 1.7 GB at level 3.
TEST(JpegLoader, ALargePictureLoadsOnlyWhenItsDataCanFillItAndItsCoefficientsFit) {
  auto withData = [](TBytes header, size_t bytes) {
    header.insert(header.end() - 2, bytes, 0);  // before the end of image
    return header;
  };
  struct TCase {
    const char* Name;
    TBytes File;
    bool Loads;
  } cases[] = {
      {"progressive 16384 x 16384, no data", JpegHeaderOnly(16384, 16384, 3, true), false},
      {"grey progressive 16384 x 16384, no data", JpegHeaderOnly(16384, 16384, 1, true), false},
      {"baseline 16384 x 16384, no data", JpegHeaderOnly(16384, 16384, 3, false), false},
      // 6.3 M blocks at 4:2:0: a quarter of them takes 197 KB.
      {"progressive 16384 x 16384, 190 KB", withData(JpegHeaderOnly(16384, 16384, 3, true), 190000), false},
      {"progressive 16384 x 16384, 200 KB", withData(JpegHeaderOnly(16384, 16384, 3, true), 200000), true},
      // 4:4:4: 12.6 M blocks, 1.6 GB of coefficients for several scans.
      {"4:4:4 progressive, 512 KB", withData(JpegHeaderOnly(16384, 16384, 3, true, true), 512000), false},
      {"4:4:4 baseline, 512 KB", withData(JpegHeaderOnly(16384, 16384, 3, false, true), 512000), true},
      {"progressive 2350 x 2350 (32 MiB), no data", JpegHeaderOnly(2350, 2350, 3, true), true},
  };
  for (const TCase& c : cases) {
    TOwned<TMemoryStream> stream(JpegStreamOf(c.File));
    TBitmapStore* store = JpegLoader(stream.Get(), u"x.jpg", false, nullptr);
    EXPECT_EQ(store != nullptr, c.Loads) << c.Name;
    if (store) {
      store->_Release();
    } else {
      EXPECT_EQ(stream->GetPosition(), JpegLead) << c.Name;
    }
  }
}

// Every scan of a progressive file is a pass over the whole picture however
// few bytes it holds: 5000 empty scans over 2560 x 2560 grey (a 50 KB file)
// took 7.8 s for levels 3 and 0 (BM_ManyScanJpeg). Up to 500 decode (what the
// scans miss reads as zero), beyond that the file is damage.
TEST(JpegLoader, AFileOfMoreThan500ScansIsRefusedWhenDecoded) {
  for (const int32_t scans : {1, 500, 501, 5000}) {
    SCOPED_TRACE(testing::Message() << scans << " scans");
    TOwned<TJpegBitmapStore> store = LoadJpegStore(JpegEmptyScans(48, 40, scans));
    ASSERT_TRUE(store);
    for (const int32_t level : {3, 0}) {
      if (scans <= 500) {
        TBitmap* bitmap = store->GetBitmap(level);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->Size(), (TSize{48 >> level, 40 >> level}));
      } else {
        EXPECT_THROW(store->GetBitmap(level), EJPEG);
      }
    }
    Release(store.Release());
  }
}

TEST(JpegLoader, RefusedFilesLeaveTheStreamWhereItWas) {
  auto huge = WriteJpeg({.Width = 8, .Height = 8});
  const size_t sof = MarkerAt(huge, 0xC0, 0);
  ASSERT_NE(sof, 0u);
  huge[sof + 5] = 0xFF, huge[sof + 6] = 0xDC, huge[sof + 7] = 0xFF, huge[sof + 8] = 0xDC;  // 65500 x 65500
  const std::vector<uint8_t> notJpeg = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> cases[] = {notJpeg, huge, {}, {0xFF, 0xD8}};
  for (const auto& file : cases) {
    TOwned<TMemoryStream> stream(JpegStreamOf(file));
    EXPECT_EQ(JpegLoader(stream.Get(), u"x.jpg", true, nullptr), nullptr) << file.size();
    EXPECT_EQ(stream->GetPosition(), JpegLead);
  }
}

TEST(JpegLoader, DamagedDataRaisesAtGetBitmapNotAtLoadAndWarningsAreIgnored) {
  auto damaged = WriteJpeg({.Width = 64, .Height = 64, .Progressive = true});
  const size_t sos = MarkerAt(damaged, 0xDA, 1);  // the second scan: make it an impossible one
  ASSERT_NE(sos, 0u);
  const size_t ns = damaged[sos + 4];
  damaged[sos + 5 + 2 * ns] = 0;       // Ss
  damaged[sos + 6 + 2 * ns] = 63;      // Se
  TOwned<TJpegBitmapStore> store = LoadJpegStore(damaged);
  ASSERT_TRUE(store);
  EXPECT_THROW(store->GetBitmap(0), EJPEG);
  EXPECT_THROW(store->GetBitmap(0), EJPEG);  // nothing kept, the lock released
  Release(store.Release());

  auto truncated = WriteJpeg({.Width = 64, .Height = 64});
  truncated.resize(truncated.size() / 2);
  TOwned<TJpegBitmapStore> cut = LoadJpegStore(truncated);
  ASSERT_TRUE(cut);
  TBitmap* bitmap = cut->GetBitmap(0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Height(), 64);
  Release(cut.Release());
}

TEST(JpegLoader, AStoppedDecodeKeepsTheLinesDecodedSoFar) {
  TOwned<TJpegBitmapStore> store = LoadJpegStore(WriteJpeg({.Width = 32, .Height = 256}));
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
  TOwned<TJpegBitmapStore> late = LoadJpegStore(WriteJpeg({.Width = 32, .Height = 256}));
  late->Image()->OnProgress = [](TCommonObject*, TProgressStage stage, int32_t) {
    if (stage == TProgressStage::Ending) throw EAbort("stop");
  };
  TOwned<TSysBitmap> whole(late->Image()->DecodeToBitmap(0));
  ASSERT_TRUE(whole);
  EXPECT_NE(std::count(whole->ScanLine(255), whole->ScanLine(255) + row, 0), static_cast<std::ptrdiff_t>(row));
  Release(late.Release());
}

#ifndef _WIN32
// A picture file of the image tools: djpeg (libjpeg-turbo-progs) and
// ImageMagick's convert write and decode the fixtures natively.
struct TPnm {
  int32_t Width = 0, Height = 0, Channels = 0;
  std::vector<uint8_t> Pixels;
};

std::string FixturePath(const std::string& name) { return TestBinDir() + "/jpeg_fixture_" + name; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void RunTool(const std::string& command) {
  ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command << " (tools/setup.sh installs the tools)";
}

// A binary PGM or PPM as djpeg writes it: "P5" or "P6", width, height, 255.
TPnm ReadPnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int32_t maxValue = 0;
  TPnm pnm;
  in >> magic >> pnm.Width >> pnm.Height >> maxValue;
  in.get();
  pnm.Channels = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
  pnm.Pixels.resize(static_cast<size_t>(pnm.Width) * pnm.Height * pnm.Channels);
  in.read(reinterpret_cast<char*>(pnm.Pixels.data()), static_cast<std::streamsize>(pnm.Pixels.size()));
  if (!in || maxValue != 255) pnm = {};
  return pnm;
}

// djpeg's decode at 1 / 2^scale with the loader's settings: the fast integer
// DCT, and grey through the one-pass quantiser to 236 levels, ordered dither.
TPnm Djpeg(const std::string& jpeg, int32_t scale, bool grey) {
  const std::string out = jpeg + ".s" + std::to_string(scale) + ".pnm";
  const std::string quantise = grey ? " -colors 236 -onepass -dither ordered" : "";
  RunTool("djpeg -dct fast -scale 1/" + std::to_string(1 << scale) + quantise + " -pnm -outfile '" + out + "' '" + jpeg + "'");
  return ReadPnm(out);
}

// Every level 0 to 3 of the file against djpeg's decode: blue, green, red
// against red, green, blue, and grey levels in all three channels.
void ExpectLevelsAsDjpeg(const std::string& path, bool grey) {
  TOwned<TJpegBitmapStore> store = LoadJpegStore(ReadFile(path));
  ASSERT_TRUE(store) << path;
  EXPECT_EQ(store->Image()->Grayscale(), grey);
  for (int32_t level = 0; level <= 3; ++level) {
    SCOPED_TRACE(testing::Message() << path << " level " << level);
    const TPnm reference = Djpeg(path, level, grey);
    ASSERT_EQ(reference.Channels, grey ? 1 : 3);
    TBitmap* bitmap = store->GetBitmap(level);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Size(), (TSize{reference.Width, reference.Height}));
    const auto pixels = Pixels(bitmap);
    size_t differing = 0;
    for (size_t p = 0; p < pixels.size() / 3; ++p)
      for (size_t c = 0; c < 3; ++c) {
        const uint8_t expected = grey ? reference.Pixels[p] : reference.Pixels[3 * p + 2 - c];
        differing += pixels[3 * p + c] != expected;
      }
    EXPECT_EQ(differing, 0u);
  }
  Release(store.Release());
}

TEST(JpegLoader, CmykAndYcckFilesDecodeAsDjpegDecodesThemAtEveryLevel) {
  // ImageMagick writes CMYK pictures as Adobe YCCK; libjpeg's compressor is
  // told to keep plain Adobe CMYK.
  RunTool("convert -size 97x61 gradient:red-blue -swirl 90 -colorspace CMYK -quality 90 '" + FixturePath("ycck.jpg") + "'");
  RunTool("convert -seed 7 -size 83x45 plasma:fractal -colorspace CMYK -interlace Plane -quality 80 '" +
      FixturePath("ycck-progressive.jpg") + "'");
  const auto cmyk = WriteJpeg({.Width = 75, .Height = 50, .Components = 4, .PlainCmyk = true});
  std::ofstream(FixturePath("cmyk.jpg"), std::ios::binary)
      .write(reinterpret_cast<const char*>(cmyk.data()), static_cast<std::streamsize>(cmyk.size()));
  for (const char* name : {"ycck.jpg", "ycck-progressive.jpg", "cmyk.jpg"}) ExpectLevelsAsDjpeg(FixturePath(name), false);
}

TEST(JpegLoader, GreyFilesDecodeToTheValuesDjpegGivesThemAtEveryLevel) {
  RunTool("convert -size 101x67 gradient:white-black -swirl 120 '" + FixturePath("grey.pgm") + "'");
  RunTool("cjpeg -grayscale -quality 85 -outfile '" + FixturePath("grey.jpg") + "' '" + FixturePath("grey.pgm") + "'");
  RunTool("cjpeg -grayscale -progressive -quality 60 -outfile '" + FixturePath("grey-progressive.jpg") + "' '" +
      FixturePath("grey.pgm") + "'");
  for (const char* name : {"grey.jpg", "grey-progressive.jpg"}) ExpectLevelsAsDjpeg(FixturePath(name), true);
}
#endif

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
  TOwned<TJpegBitmapStore> store = LoadJpegStore(file);
  ASSERT_TRUE(store);
  int32_t w = 0, h = 0;
  const auto reference = ReferenceBgr(file, 0, w, h);
  EXPECT_EQ(w, 97);
  EXPECT_TRUE(Pixels(store->GetBitmap(0)) == reference);
  Release(store.Release());
#endif
}

}  // namespace
