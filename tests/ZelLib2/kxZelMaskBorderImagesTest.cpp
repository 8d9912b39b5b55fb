/*
 * Checks pictures that are made from their names: masks under "PresetedMask: " and bands drawn
 * around a file or another named picture under "PictureWithBorder: ". Most tests build a
 * TNamedPictures, which swaps the global placeholder renderer for one that records headers and
 * registers the callback on a fake source; they then load a name and judge the result by size,
 * pixels, recorded headers and file opens. The renderer and the header list are global, so these
 * objects should not overlap or be used from several threads. The first and last tests use the
 * global source instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "BorderPicture.h"
#include "MaskGenerator.h"
#include "SysBitmap.h"
#include "kxFakeFileSource.h"
#include "kxPictureWriter.h"
#include "kxZelImageCache.h"
#include "kxSaturate.h"
#include "kxZelMaskBorderImages.h"
#include "qpStringUtils.h"

namespace {

// The headers of the placeholders drawn meanwhile, each a 7 x 3 picture.
std::vector<WideString> Headers;

// Takes only the first line, so the list must not be empty. A width of 7 tells a placeholder from
// the masks 4 or 2 wide that the tests below expect.
TImage* HeaderRecordingRenderer(const std::vector<WideString>& lines, TColorARGB, TColorARGB, double) {
  Headers.push_back(lines.front());
  return ImageFromBitmap(CreateSysBitmap(7, 3, A8R8G8B8), true, WideString());
}

// A fake source with the callback registered and placeholders recorded, for a test.
class TNamedPictures {
public:
  // FPrevious takes the current renderer before the body replaces it, so the destructor can put it
  // back. Clearing Headers drops what an earlier test recorded.
  TNamedPictures() : FPrevious(PlaceholderTextRenderer), FSource(MakeRef<TFakeFileSource>()) {
    PlaceholderTextRenderer = HeaderRecordingRenderer;
    Headers.clear();
    FHandle.Reset(AddMaskBorderCallback(FSource.Get()));
  }
  ~TNamedPictures() { PlaceholderTextRenderer = FPrevious; }
  TNamedPictures(const TNamedPictures&) = delete;
  TNamedPictures& operator=(const TNamedPictures&) = delete;

  TFakeFileSource* Source() { return FSource.Get(); }
  TImage* Load(const WideString& name) { return LoadCachedImage(FSource.Get(), name); }

private:
  TPlaceholderTextRenderer FPrevious;
  TRef<TFakeFileSource> FSource;
  // Declared last and so destroyed first, while FSource still holds its reference to the source
  // the callback was registered on.
  TOwned<TCallbackHandle> FHandle;
};

// Asks the store for the picture as A8R8G8B8, four bytes a pixel, so x = 10 starts at byte 40 of
// its row. Read as a little-endian number, opaque red is 0xFFFF0000.
uint32_t PixelAt(TImage* image, int32_t x, int32_t y) {
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  uint32_t v = 0;
  std::memcpy(&v, b->ScanLine(y) + x * 4, 4);
  return v;
}

// "PictureWithBorder: " with a band of width percent in opaque red around the file.
WideString RedBand(const WideString& width, const WideString& file) {
  // The file stands last, so its own colons, as in a drive letter or a nested name, do not disturb
  // the fields before it.
  return u"PictureWithBorder: " + width + u":0:0:255:255:0:0:0:0:0:0:0:0:0:0:1:0:0:" + file;
}

}  // namespace

TEST(MaskBorderImages, TheGlobalSourceMakesMasksByName) {
  TFileSource* source = GlobalFileAccessor->Source();
  TOwned<TImage> mask(LoadCachedImage(source, u"PresetedMask: 20:10:1:0:0"));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->Width(), 20);
  EXPECT_EQ(mask->Height(), 10);
  EXPECT_EQ(PixelAt(mask.Get(), 10, 5), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(mask.Get(), 0, 0), 0xFF000000u);
  // The prefix is read without regard to case, as the cache keys names.
  TOwned<TImage> lower(LoadCachedImage(source, u"presetedmask: 21:10:1:0:0"));
  // Width 21 instead of 20 makes this another name for the cache, so the mask made above cannot
  // answer for it and the lower-case prefix itself has to be understood.
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->Width(), 21);
}

TEST(MaskBorderImages, ABorderedNameLoadsItsPictureThroughTheSameSource) {
  TNamedPictures named;
  TBmpFile bmp;
  bmp.Width = 5;
  bmp.Height = 4;
  bmp.BitCount = 24;
  // A row of 5 pixels at 24 bits is 15 bytes, padded to 16, so 4 rows take 64. With every byte
  // 0x40, neither the padding nor the order of rows and channels affects the expected colour.
  bmp.Pixels = TBytes(static_cast<size_t>(BmpRowStride(24, 5)) * 4, 0x40);
  named.Source()->Files[u"C:\\pics\\a.bmp"] = WriteBmpFile(bmp);

  // 4 x 50 % = a band of 2 around the whole picture.
  TOwned<TImage> bordered(named.Load(RedBand(u"50", u"C:\\pics\\a.bmp")));
  ASSERT_TRUE(bordered);
  EXPECT_EQ(bordered->Width(), 9);
  EXPECT_EQ(bordered->Height(), 8);
  EXPECT_EQ(PixelAt(bordered.Get(), 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(bordered.Get(), 8, 7), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(bordered.Get(), 2, 2), 0xFF404040u);
  EXPECT_EQ(named.Source()->Opens, 1);

  // The picture may itself be a named one: a 4 x 2 white mask with a band of 1.
  TOwned<TImage> framedMask(named.Load(RedBand(u"50", u"PresetedMask: 4:2:0:0:0")));
  ASSERT_TRUE(framedMask);
  EXPECT_EQ(framedMask->Width(), 6);
  EXPECT_EQ(PixelAt(framedMask.Get(), 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(framedMask.Get(), 0, 1), 0xFFFF0000u);
  // Nested once more: the 6 x 4 picture gets a band of 2.
  TOwned<TImage> twice(named.Load(RedBand(u"50", RedBand(u"50", u"PresetedMask: 4:2:0:0:0"))));
  // The band is a percentage of the height: 50 % of 4 is 2 on each side, giving 6 + 4 = 10 by 4 +
  // 4 = 8.
  EXPECT_EQ(twice->Width(), 10);
  EXPECT_EQ(twice->Height(), 8);
  EXPECT_EQ(named.Source()->Opens, 1) << "named pictures never touch the files";
  EXPECT_TRUE(Headers.empty());
}

TEST(MaskBorderImages, AMissingPictureIsFramedAsTheNotFoundPlaceholder) {
  TNamedPictures named;
  TOwned<TImage> bordered(named.Load(RedBand(u"100", u"missing.jpg")));
  ASSERT_TRUE(bordered);
  ASSERT_EQ(Headers, std::vector<WideString>{u"Image not found:"});
  // 100 % of the placeholder's height is a band of 3 on each side, 13 in all: the border is still
  // drawn, only around the placeholder.
  EXPECT_EQ(bordered->Width(), 7 + 2 * 3);
}

TEST(MaskBorderImages, BadNamesGiveTheLoadErrorPlaceholder) {
  struct TCase {
    const char16_t* Name;
    bool Made;  // a picture of the name's own, not a placeholder
  };
  const TCase cases[] = {
      {u"PresetedMask: 100:100:0:0:500", false},  // CornerRadius beyond 100
      {u"PresetedMask: 100:100:0:0:-50", false},
      {u"PresetedMask: 100:100:2:0:0", false},  // no such shape
      {u"PresetedMask: 0:100:0:0:0", false},
      {u"PresetedMask: -5:100:0:0:0", false},
      {u"PresetedMask: 2147483647:2147483647:1:0:0", false},
      {u"PresetedMask: 30000:30000:1:0:0", false},  // beyond the bitmap bound
      {u"PresetedMask: 4:4:0:NaN:NaN", true},       // text that is no number reads as 0
      {u"PresetedMask: ", false},
      {u"PictureWithBorder: 1e9:0:0:0:0:0:0:0:0:0:0:0:0:0:0:1:0:0:PresetedMask: 4:4:0:0:0", false},
      {u"PictureWithBorder: -1e9:0:0:0:0:0:0:0:0:0:0:0:0:0:0:1:0:0:PresetedMask: 4:4:0:0:0", false},
      {u"PictureWithBorder: -1:0:0:0:0:0:0:0:0:0:0:0:0:0:0:1:0:0:PresetedMask: 4:4:0:0:0", false},
      {u"PictureWithBorder: NaN:0:0:0:0:NaN:0:0:0:NaN:0:NaN:0:0:0:1:1:1:PresetedMask: 4:4:0:0:0", true},
      {u"PictureWithBorder: -1e9:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:PresetedMask: 4:4:0:0:0", true},  // no band
  };
  for (const TCase& c : cases) {
    // A new object for each case starts with an empty header list and a new source, so neither
    // headers nor opens carry over from the case before.
    TNamedPictures named;
    TOwned<TImage> image(named.Load(c.Name));
    ASSERT_TRUE(image) << std::u16string(c.Name).size();
    const std::vector<WideString> expected =
        c.Made ? std::vector<WideString>{} : std::vector<WideString>{u"Image load error:"};
    EXPECT_EQ(Headers, expected) << std::u16string(c.Name).size();
    if (c.Made) {
      EXPECT_EQ(image->Width(), 4);
    }
    EXPECT_EQ(named.Source()->Opens, 0);
  }
}

TEST(MaskBorderImages, DeeplyNestedBordersEndInAPlaceholder) {
  TNamedPictures named;
  WideString name = u"PresetedMask: 2:2:0:0:0";
  // Wraps from the inside out. A band of 0 leaves the size alone, so whatever picture ends the
  // nesting shows its own width at the top: 7 for the placeholder, 2 for the mask.
  for (int32_t i = 0; i < 200; ++i) name = RedBand(u"0", name);
  TOwned<TImage> image(named.Load(name));
  ASSERT_TRUE(image);
  // The bordered name below the MaxBorderNesting-th is not made: the placeholder takes its place.
  EXPECT_EQ(Headers, std::vector<WideString>{u"Image load error:"});
  EXPECT_EQ(image->Width(), 7);

  Headers.clear();
  name = u"PresetedMask: 2:2:0:0:0";
  for (int32_t i = 0; i < MaxBorderNesting; ++i) name = RedBand(u"0", name);
  TOwned<TImage> deepest(named.Load(name));
  EXPECT_TRUE(Headers.empty()) << "MaxBorderNesting bordered names are made";
  EXPECT_EQ(deepest->Width(), 2);
}

TEST(MaskBorderImages, SeveralThreadsMakeNamedPicturesAtOnce) {
  TFileSource* source = GlobalFileAccessor->Source();
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([source, t] {
      for (int32_t i = 0; i < 10; ++i) {
        const WideString mask = u"PresetedMask: " + IntToStrW(10 + t) + u":" + IntToStrW(5 + i) + u":1:20:0";
        // Odd rounds load the bare mask, even ones frame it. The band follows the height even
        // where the width is smaller: t = 0, i = 8 gives a 10 x 13 mask, 13 x 0.2 = 2.6 rounds to
        // 3, and the width becomes 16.
        TOwned<TImage> image(LoadCachedImage(source, i % 2 ? mask : RedBand(u"20", mask)));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Width(), i % 2 ? 10 + t : 10 + t + 2 * RoundToInt32((5 + i) * 0.2));
      }
    });
  for (std::thread& thread : threads) thread.join();
}
