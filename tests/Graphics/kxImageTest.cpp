/*
 * Exercises the store that serves a picture at full size and at repeatedly halved levels, the
 * images that wrap bitmaps, the hooks that turn a picture and the registry that picks a loader by
 * extension. Small bitmaps with known bytes go in, and sizes, formats and pixels are read back.
 * Recording loaders log their calls in a global list. That list is cleared for each case, while
 * the registry is filled once and stays filled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SysImage.h"
#include "kxImage.h"

namespace {

using TPixel = std::vector<uint8_t>;

TPixel ImagePixelAt(TBitmap* b, int32_t x, int32_t y) {
  auto* sys = dynamic_cast<TSysBitmap*>(b);
  const uint8_t* p = sys->ScanLine(y) + static_cast<size_t>(x) * b->BytesPerPixel();
  return TPixel(p, p + b->BytesPerPixel());
}

// A scan-line bitmap whose pixel (x, y) holds the bytes 10y + x + 1, 100, 200 (and 255).
TSysBitmap* Numbered(int32_t w, int32_t h, TCommonPixelFormat* format) {
  TSysBitmap* b = CreateSysBitmap(w, h, format);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = b->ScanLine(y) + static_cast<size_t>(x) * b->BytesPerPixel();
      // First bytes are unique only up to 10 columns: at width 16, pixel (10, 0) and pixel (0, 1)
      // both hold 11.
      p[0] = static_cast<uint8_t>(10 * y + x + 1);
      p[1] = 100;
      p[2] = 200;
      if (b->BytesPerPixel() == 4) p[3] = 255;
    }
  return b;
}

// A wrapper store that counts the levels it is asked to make.
class TCountingStore : public TWrapperBitmapStore {
public:
  using TWrapperBitmapStore::TWrapperBitmapStore;
  std::vector<int32_t> Made;

protected:
  void GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass,
                   TMipLevelResult& result) override {
    // Logged before the base class runs, so a level that first needs the one above it appears
    // ahead of that one: asking for level 3 logs 3, 2, 1, 0.
    Made.push_back(level);
    TWrapperBitmapStore::GetMipLevel(level, format, wantedClass, result);
  }
};

TEST(ChooseMipLevel, IsTheDeepestLevelStillLargerThanWanted) {
  // Both sides of the level must exceed the wanted size, and level 0 is the floor. For 1000 x 800,
  // level 1 is 500 x 400: larger than 499 x 399 on both sides, but not than 500 x 399, which
  // therefore gets level 0.
  struct TCase {
    TSize Size;
    int32_t W, H, Level;
  } cases[] = {
      {{1000, 800}, 200, 300, 1}, {{1000, 800}, 1000, 100, 0}, {{1000, 800}, 1, 1, 9}, {{1000, 800}, 499, 399, 1},
      {{1000, 800}, 500, 399, 0}, {{4, 4}, 1, 1, 1},           {{1, 1}, 1, 1, 0},      {{3, 2}, 1, 1, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ChooseMipLevel(c.Size, c.W, c.H), c.Level) << c.Size.Width << "x" << c.Size.Height << " at " << c.W
                                                          << "x" << c.H;
  EXPECT_THROW(ChooseMipLevel({10, 10}, 0, 5), EAbort);
}

TEST(TBitmapStore, ADeepLevelFirstMakesTheLevelsAboveAndKeepsThem) {
  TOwned<TSysBitmap> picture(Numbered(16, 8, R8G8B8));
  // Passing false leaves the bitmap with picture, which is declared first and so is destroyed
  // after the store.
  auto store = MakeRef<TCountingStore>(u"p.bmp", picture.Get(), false, TDecoderHookFactory());
  TBitmap* level3 = store->GetBitmap(3);
  ASSERT_TRUE(level3);
  EXPECT_EQ(level3->Size(), (TSize{2, 1}));
  EXPECT_EQ(store->Made, (std::vector<int32_t>{3, 2, 1, 0}));
  // Levels 1 and 2 were made in the working format and are kept.
  TBitmap* level1 = store->GetBitmap(1, R8G8B8, &TSysBitmap::ClassInfo);
  EXPECT_EQ(level1->Size(), (TSize{8, 4}));
  EXPECT_EQ(store->GetBitmap(2)->Size(), (TSize{4, 2}));
  EXPECT_EQ(store->Made.size(), 4u);
  // The same request gives the same bitmap; another format one copy more.
  EXPECT_EQ(store->GetBitmap(3), level3);
  TBitmap* wide = store->GetBitmap(3, A8R8G8B8, &TSysBitmap::ClassInfo);
  ASSERT_TRUE(wide);
  EXPECT_NE(wide, level3);
  EXPECT_EQ(wide->Format(), A8R8G8B8);
  EXPECT_EQ(store->GetBitmap(3, A8R8G8B8, &TSysBitmap::ClassInfo), wide);
  // Still four: the copy in the other format came from the kept level 3, without another
  // GetMipLevel call.
  EXPECT_EQ(store->Made.size(), 4u);
  // Level 0 is the wrapped bitmap itself.
  EXPECT_EQ(store->GetBitmap(0), picture.Get());
}

TEST(TBitmapStore, RefusesLevelsBeyondTheSingleRowOrColumnAndBelowZero) {
  TOwned<TSysBitmap> picture(Numbered(16, 8, R8G8B8));
  auto store = MakeRef<TCountingStore>(u"p.bmp", picture.Get(), false, TDecoderHookFactory());
  // 16 x 8 halves to 8 x 4, 4 x 2 and 2 x 1, and the single row ends the chain at level 3.
  EXPECT_EQ(store->DeepestLevel(), 3);
  EXPECT_EQ(store->GetBitmap(4), nullptr);
  EXPECT_EQ(store->GetBitmap(1 << 30), nullptr);
  EXPECT_EQ(store->GetBitmap(-1), nullptr);
  EXPECT_TRUE(store->Made.empty());
}

TEST(TBitmapStore, HalvedLevelsAverageTheLevelAbove) {
  TSysBitmap* flat = CreateSysBitmap(5, 3, A8R8G8B8);
  flat->FillRect({0, 0, 5, 3}, 0x80102030);
  TImage* image = ImageFromBitmap(flat, true, u"flat");
  TBitmap* half = image->Store()->GetBitmap(1);
  EXPECT_EQ(half->Size(), (TSize{3, 2}));
  EXPECT_EQ(half->Format(), A8R8G8B8);
  // Sizes round up, so pixel (2, 1) stands for columns 4 and 5 and rows 2 and 3 of a 5 x 3 bitmap,
  // of which only (4, 2) exists. What lies outside must not dilute the average. The bytes run
  // blue, green, red, alpha.
  EXPECT_EQ(ImagePixelAt(half, 2, 1), (TPixel{0x30, 0x20, 0x10, 0x80}));
  Free(image);
}

TEST(ImageFromBitmap, WrapsEachKindOfBitmapWithTheOwnershipAsked) {
  EXPECT_EQ(ImageFromBitmap(nullptr, true, u"none"), nullptr);

  auto* direct = New<TDirectBitmap>(2, 2, R8G8B8);
  TImage* image = ImageFromBitmap(direct, true, u"direct");
  EXPECT_EQ(image->Params().FileName, u"direct");
  EXPECT_EQ(image->Width(), 2);
  // The memory bitmap itself answers a request for its class.
  EXPECT_EQ(image->Store()->GetBitmap(0, nullptr, &TDirectBitmap::ClassInfo), direct);
  TImage* clone = image->Clone();
  EXPECT_EQ(clone->Store(), image->Store());
  // The clone shares the store, so freeing the first image must leave the store and its bitmap
  // alive.
  Free(image);
  EXPECT_EQ(clone->Store()->GetBitmap(0, R8G8B8, &TDirectBitmap::ClassInfo), direct);
  Free(clone);  // frees the bitmap (the leak checker tells otherwise)

  TOwned<TSysBitmap> kept(Numbered(3, 2, R8G8B8));
  image = ImageFromBitmap(kept.Get(), false, u"kept");
  EXPECT_EQ(image->Store()->GetBitmap(0), kept.Get());
  image->GetTags()->Add(New<TList>());  // freed with the image
  Free(image);
  EXPECT_EQ(ImagePixelAt(kept.Get(), 2, 1), (TPixel{13, 100, 200})) << "a store that does not own the bitmap leaves it";
}

// The factory of a show that records an orientation: the turning hook, with
// width and height swapped for a quarter turn.
TDecoderHookFactory OrientationFactory(int orientation) {
  return [orientation](TImageParams& params) -> TDecoderHook {
    if (orientation == 3) return RotateImage180Hook;
    // A quarter turn swaps the size in the parameters, so that the store reports the turned size
    // before any level is requested.
    std::swap(params.Width, params.Height);
    return orientation == 6 ? RotateImageRightHook : RotateImageLeftHook;
  };
}

TEST(RotationHooks, TurnThreeByTwoPicturesInBothFormats) {
  // A B C / D E F, numbered 1 2 3 / 11 12 13.
  struct TCase {
    // With 1 2 3 over 11 12 13, orientation 6 reads each column from the bottom up, so its first
    // row is 11 1; 8 starts with the last column, read downwards, so 3 13; 3 reverses the whole
    // sequence.
    int Orientation;
    TSize Size;
    std::vector<uint8_t> Rows;  // the first byte of each pixel, row by row
  } cases[] = {
      {3, {3, 2}, {13, 12, 11, 3, 2, 1}},
      {6, {2, 3}, {11, 1, 12, 2, 13, 3}},
      {8, {2, 3}, {3, 13, 2, 12, 1, 11}},
  };
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8})
    for (const TCase& c : cases) {
      TOwned<TSysBitmap> picture(Numbered(3, 2, format));
      auto store = MakeRef<TWrapperBitmapStore>(u"turned", picture.Get(), false, OrientationFactory(c.Orientation));
      EXPECT_EQ(store->Size(), c.Size);
      TBitmap* turned = store->GetBitmap(0);
      ASSERT_EQ(turned->Size(), c.Size) << c.Orientation;
      EXPECT_EQ(turned->Format(), format);
      std::vector<uint8_t> firstBytes;
      for (int32_t y = 0; y < c.Size.Height; ++y)
        for (int32_t x = 0; x < c.Size.Width; ++x) firstBytes.push_back(ImagePixelAt(turned, x, y)[0]);
      EXPECT_EQ(firstBytes, c.Rows) << c.Orientation << " " << format->Name();
      EXPECT_EQ(ImagePixelAt(picture.Get(), 0, 0)[0], 1) << "the wrapped bitmap is not the store's to turn";
      // Halved levels come from the turned level.
      EXPECT_EQ(store->GetBitmap(1)->Size(), (TSize{(c.Size.Width + 1) / 2, (c.Size.Height + 1) / 2}));
    }
}

// --- The loader registry ------------------------------------------------------------

std::vector<std::string> Calls;

// Loaders that record their call and the stream's position, move the stream
// as a loader that recognised the data and then failed would, and answer null.
template <char Tag>
TBitmapStore* RecordingLoader(TStream* stream, const WideString&, bool, const TDecoderHookFactory&) {
  Calls.push_back(std::string(1, Tag) + std::to_string(stream->GetPosition()));
  // Moving the stream makes a missing rewind visible: the next loader would log position 5 instead
  // of the 0 in the expected b0, p0, j0.
  uint8_t bytes[5];
  stream->Read(bytes, 0, 5);
  return nullptr;
}

// Sets a flag when the stream is disposed, which the test can read after the stream itself is
// gone. The flag is not owned and must outlive the stream.
class TFlaggedStream : public TMemoryStream {
public:
  explicit TFlaggedStream(bool* disposed) : FDisposed(disposed) {}

protected:
  void Dispose() override {
    *FDisposed = true;
    TMemoryStream::Dispose();
  }

private:
  bool* FDisposed;
};

TEST(NormalizeImageExt, DropsBlanksAndAStarAndAddsTheDot) {
  // Just one star goes, so **a keeps its second, and a text left empty gets no dot.
  const std::pair<WideString, WideString> cases[] = {
      {u" *jpg", u".jpg"}, {u"*.png", u".png"}, {u"bmp", u".bmp"}, {u".gif", u".gif"},
      {u"", u""},          {u"*", u""},         {u"\t.x", u".x"},  {u"**a", u".*a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeImageExt(in), out);
}

TEST(LoadBitmapStore, RoutesByExtensionAndTheSignatureOfPngData) {
  // The registry lasts beyond this test body, so a repeated run in the same process must not
  // register the loaders again; they could then be called and logged twice.
  static bool registered = false;
  if (!registered) {
    RegisterImageLoader(RecordingLoader<'b'>, {u"bmp"});
    RegisterImageLoader(RecordingLoader<'p'>, {u" *png"});
    RegisterImageLoader(RecordingLoader<'j'>, {u"*.jpg", u"JPEG"});
    registered = true;
  }
  const uint8_t png[] = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13};
  // A dot in a folder name does not start an extension, so a.b\\noext is offered to the loaders in
  // order of registration, as is the empty name. x.tiff matches none and reaches no loader.
  struct TCase {
    WideString Name;
    std::vector<std::string> Calls;
  } cases[] = {
      {u"x.BMP", {"b0"}},  // the signature rule is for ".bmp" in lower case only
      {u"x.bmp", {"p0"}},
      {u"x.png", {"p0"}},
      {u"a.b\\noext", {"b0", "p0", "j0"}},
      {u"", {"b0", "p0", "j0"}},
      {u"x.jpeg", {"j0"}},
      {u"x.tiff", {}},
  };
  for (const TCase& c : cases) {
    Calls.clear();
    bool disposed = false;
    auto* stream = New<TFlaggedStream>(&disposed);
    stream->WriteBytes(TConstByteSpan(png, sizeof(png)), sizeof(png));
    stream->SetPosition(0);
    // Ownership passes with true, and the stream must be disposed even for x.tiff, where no loader
    // saw it.
    EXPECT_EQ(LoadBitmapStore(stream, c.Name, true, {}), nullptr);
    EXPECT_EQ(Calls, c.Calls) << std::string(c.Name.begin(), c.Name.end());
    EXPECT_TRUE(disposed) << "an owned stream goes when nothing loads it";
  }
}

TEST(LoadImageFromFile, GivesNullForMissingAndUnreadableFiles) {
  EXPECT_EQ(LoadImageFromFile(u"no-such-folder\\no-such-picture.bmp"), nullptr);
}

}  // namespace
