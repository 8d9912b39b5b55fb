/*
 * Tests that a picture name starting with "Button:" yields a skinned button, both through the
 * image cache with a fake file source and through the disk source with real files. The skin is an
 * ini text naming nine areas of one bitmap. Failures show up as placeholder images instead of
 * exceptions, so a replacement text renderer records what the placeholder would say.
 * PartPictureCache and the renderer are global, so the tests clear the cache at both ends and
 * restore the renderer.
 */
#include <gtest/gtest.h>

#include "SysBitmap.h"
#include "kxButtonPictures.h"
#include "kxFakeFileSource.h"
#include "kxFakeText.h"
#include "kxPictureWriter.h"
#include "kxTempManager.h"
#include "kxZelImageCache.h"
#include "qpFileStream.h"
#include "qpFileUtils.h"

namespace {

// A 100 x 30 skin of one 24-bit picture with 10-pixel corners.
const char SkinText[] =
    "[NormalState]\r\n"
    "LeftTop=skin.bmp,0,0,10,10\r\nTop=skin.bmp,10,0,90,10\r\nRightTop=skin.bmp,90,0,100,10\r\n"
    "Right=skin.bmp,90,10,100,20\r\nRightBottom=skin.bmp,90,20,100,30\r\nBottom=skin.bmp,10,20,90,30\r\n"
    "LeftBottom=skin.bmp,0,20,10,30\r\nLeft=skin.bmp,0,10,10,20\r\nCenter=skin.bmp,10,10,90,20\r\n";

TBytes SkinPicture() {
  TBmpFile f;
  f.Width = 100;
  f.Height = 30;
  f.BitCount = 24;
  // A row of 100 pixels takes 300 bytes, already a multiple of four, so the buffer is 300 * 30 =
  // 9000 bytes of one grey.
  f.Pixels = TBytes(static_cast<size_t>(BmpRowStride(24, 100)) * 30, 0x40);
  return WriteBmpFile(f);
}

// Measures up to the terminating zero and leaves it out, so the fake file holds only the text.
TBytes Bytes(const char* text) { return TBytes(text, text + std::char_traits<char>::length(text)); }

std::vector<WideString> PlaceholderAsked;

TImage* RecordingRenderer(const std::vector<WideString>& lines, TColorARGB, TColorARGB, double) {
  // Keeps the lines for the test to inspect. The 7 x 3 image returned below cannot be mistaken for
  // a button, which is 30 high here.
  PlaceholderAsked = lines;
  return ImageFromBitmap(CreateSysBitmap(7, 3, A8R8G8B8), true, WideString());
}

// Starts with nothing recorded: an earlier run of the test leaves its last
// placeholder behind.
class TRecordingPlaceholders {
public:
  TRecordingPlaceholders() : FPrevious(PlaceholderTextRenderer) {
    PlaceholderAsked.clear();
    PlaceholderTextRenderer = RecordingRenderer;
  }
  // Runs on an early return from a failed ASSERT as well, so later tests do not inherit the
  // recording renderer.
  ~TRecordingPlaceholders() { PlaceholderTextRenderer = FPrevious; }

private:
  TPlaceholderTextRenderer FPrevious;
};

// Parts load through the same source and cache, as a show's slide host does.
struct TSourceParts {
  TFileSource* Source;
  TImage* Load(const WideString& name) { return LoadCachedImage(Source, name); }
};

TEST(ButtonPictures, TheImageCacheAnswersButtonNames) {
  TFakeVectorizerScope vectorizer;
  TRecordingPlaceholders placeholders;
  PartPictureCache->Clear();
  auto source = MakeRef<TFakeFileSource>();
  source->Files = {{u"aqua\\btn.ini", Bytes(SkinText)}, {u"aqua\\skin.bmp", SkinPicture()}};
  // The host's loader is bound to this object by address, so it is declared before the host and
  // outlives it.
  TSourceParts parts{source.Get()};
  TOwned<TButtonProducerHost> host(New<TButtonProducerHost>());
  host->ImageLoader = TButtonImageLoader::Of<&TSourceParts::Load>(&parts);
  TOwned<TCallbackHandle> registration(RegisterButtonPictures(source.Get(), host.Get()));
  {
    TOwned<TStream> skin(source->OpenStream(u"aqua\\btn.ini"));
    // The skin is registered under the name aqua, which is the first field of the button names
    // requested below.
    host->LoadSkin(u"aqua", skin.Get());
  }

  TOwned<TImage> button(LoadCachedImage(source.Get(), u"Button: aqua:0:160:0:0:0"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Width(), 160);
  // The name gives only the width; the height comes from the skin, whose rows of 10, 10 and 10 add
  // up to 30.
  EXPECT_EQ(button->Height(), 30);
  EXPECT_TRUE(PlaceholderAsked.empty());
  // The cache keys names without case, so the prefix is read so too.
  TOwned<TImage> upper(LoadCachedImage(source.Get(), u"BUTTON: aqua:0:120:0:0:0"));
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->Width(), 120);
  EXPECT_TRUE(PlaceholderAsked.empty());

  // The header separates two outcomes: a known skin with unusable numbers is a load error, while
  // an unknown skin counts as not found. The width 99999999 at height 30 would need about 3
  // billion pixels, more than a signed 32-bit count can hold.
  struct TCase {
    const char16_t* Name;
    const char16_t* Header;
  } cases[] = {
      {u"Button: aqua:0:0:0:0:0", u"Image load error:"},          // width 0
      {u"Button: aqua:0:x:0:0:0", u"Image load error:"},          // width "x" reads as 0
      {u"Button: aqua:0:-3:0:0:0", u"Image load error:"},
      {u"Button: aqua:0:99999999:0:0:0", u"Image load error:"},   // beyond the bound at height 30
      {u"Button: aqua:256:100:0:0:0", u"Image load error:"},      // no byte
      {u"Button: nope:0:100:0:0:0", u"Image not found:"},         // a skin the host does not have
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    // Cleared for each row, so the header checked below cannot be left over from the previous one.
    PlaceholderAsked.clear();
    TOwned<TImage> image(LoadCachedImage(source.Get(), c.Name));
    // Even a failed load returns an image, namely the placeholder.
    ASSERT_TRUE(image);
    ASSERT_FALSE(PlaceholderAsked.empty());
    EXPECT_EQ(PlaceholderAsked[0], WideString(c.Header));
  }
  button.Reset();
  // The registration ends while the host and the source it was given still exist.
  registration.Reset();
  PartPictureCache->Clear();
}

TEST(ButtonPictures, TheDiskSourceReadsSkinsFromTheirFolders) {
  TFakeVectorizerScope vectorizer;
  PartPictureCache->Clear();
  const WideString folder = CreateTempFolder(false);
  {
    TOwned<TStream> skin(New<TStringStream>(AnsiString(SkinText)));
    SaveStreamToFile(*skin, folder + u"\\btn.ini");
    const TBytes picture = SkinPicture();
    TOwned<TMemoryStream> bmp(New<TMemoryStream>());
    bmp->WriteBytes(picture, static_cast<int32_t>(picture.size()));
    // Writing leaves the position at the end, so the stream is rewound before it is saved.
    bmp->SetPosition(0);
    SaveStreamToFile(*bmp, folder + u"\\skin.bmp");
  }
  // Here the folder path itself is the skin name, and no host is set up by the test: the disk
  // source has to find btn.ini in that folder and skin.bmp beside it.
  TOwned<TImage> button(GlobalFileAccessor->LoadImage(FormatButtonName(folder, 0, 130, 0, 0, 0)));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Width(), 130);
  EXPECT_EQ(button->Height(), 30);
  // Confirms that the skin was really read under this folder's name, in addition to the picture
  // having the right size.
  EXPECT_TRUE(DiskButtonHost->GetProducer(folder)->SkinLoaded());
  button.Reset();
  PartPictureCache->Clear();
}

}  // namespace
