/*
 * Tests the reading of button skins and button names, the drawing of nine-part buttons from them,
 * and the host and picture cache behind the drawing. The drawing tests use pictures whose pixels
 * encode their own coordinates, so a pixel of the result shows which skin pixel was copied there.
 * Skin text goes through a stream into a producer, which asks a counting loader for part pictures
 * by full name and answers an image. Part pictures are kept in a global cache, so tests that draw
 * clear it before and after, or they would see each other's pictures.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <thread>

#include "ButtonGenerator2.h"
#include "SysBitmap.h"
#include "SysImage.h"
#include "kxFakeText.h"
#include "kxIniFile.h"
#include "qpStreams.h"

namespace {

// --- Skin settings -------------------------------------------------------------------

TEST(ParseBtnIniString, FileNameThenFourDecimalFields) {
  // Each row gives a setting and the fields expected from it. A field that can't be read becomes 0
  // without shifting the later ones: in "btn.bmp,x,,5" the 5 still lands in Right, the third
  // number, and the missing Bottom is 0.
  struct TCase {
    const char16_t* Value;
    const char16_t* File;
    int32_t L, T, R, B;
  } cases[] = {
      {u"btn.bmp,0,0,10,10", u"btn.bmp", 0, 0, 10, 10},
      {u"btn.bmp, 1 , 2,3 ,4", u"btn.bmp", 1, 2, 3, 4},  // blanks around numbers
      {u"btn.bmp,x,,5", u"btn.bmp", 0, 0, 5, 0},        // not a number, empty, missing
      {u"btn.bmp", u"btn.bmp", 0, 0, 0, 0},
      {u"btn.bmp,1,2,3,4,99,x", u"btn.bmp", 1, 2, 3, 4},  // further fields ignored
      {u"btn.bmp,-5,$10,99999999999,+1", u"btn.bmp", -5, 0, 0, 0},  // no hex, no 64-bit, no plus
      {u"", u"", 0, 0, 0, 0},
      {u",1,2,3,4", u"", 1, 2, 3, 4},
  };
  for (const TCase& c : cases) {
    const TBtnIniString s = ParseBtnIniString(c.Value);
    EXPECT_EQ(s.FileName, WideString(c.File));
    EXPECT_EQ(s.Left, c.L);
    EXPECT_EQ(s.Top, c.T);
    EXPECT_EQ(s.Right, c.R);
    EXPECT_EQ(s.Bottom, c.B);
  }
}

// Takes the same route as a skin file: text into a stream, stream into an ini file, ini file into
// the skin record. The stream goes back to position 0 after the write, so that the load starts at
// the text and not behind it. The record is returned by value, so it outlives the ini file and the
// stream freed here.
TBtnIniFile SkinOfText(const std::string& text) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteAnsiString(text);
  stream->SetPosition(0);
  TOwned<TIniFile> ini(New<TIniFile>());
  ini->LoadFromStream(stream.Get());
  return ReadBtnIniFile(*ini);
}

TEST(ReadBtnIniFile, PartsStateMajorAndTheTextSettings) {
  const TBtnIniFile skin = SkinOfText(
      "[NormalState]\r\nRight=n.bmp,90,10,100,20\r\nBottom=n.bmp,10,20,90,30\r\n"
      "[ClickState]\r\ncenter=c.bmp,1,2,3,4\r\n"
      "[TextParams]\r\nColor=255,128,300\r\nBtnOffset=2.5\r\nBtnMinWidth=1e300\r\nFiltering=BILINEAR\r\n");
  // Right belongs to the normal state, which is state 0, so it is found through Part(0, ...).
  EXPECT_EQ(skin.Part(0, bpRight).FileName, u"n.bmp");
  // Parts lie state by state, nine to a state, with the centre last in each: state 2 * 9 + part 8
  // = 26. The key is written "center" here and "Center" in the drawing tests, so key names are
  // matched without case.
  EXPECT_EQ(skin.Parts[26].FileName, u"c.bmp") << "click state's centre is the last part";
  EXPECT_EQ(skin.Part(2, bpCenter).Bottom, 4);
  EXPECT_TRUE(skin.Part(1, bpCenter).FileName.empty());
  // The skin's size isn't a setting of its own. It comes from the normal state's frame: the right
  // edge of its Right part (100) and the lower edge of its Bottom part (30).
  EXPECT_EQ(skin.SkinWidth, 100);
  EXPECT_EQ(skin.SkinHeight, 30);
  EXPECT_EQ(skin.TextColor.R, 255);
  EXPECT_EQ(skin.TextColor.G, 128);
  // A colour channel above 255 saturates, so 300 is read as 255 and doesn't wrap to 44.
  EXPECT_EQ(skin.TextColor.B, 255);
  EXPECT_EQ(skin.BtnOffset, 2.5f);
  EXPECT_EQ(skin.BtnMinWidth, 0.0f) << "beyond a single";
  EXPECT_EQ(skin.Filtering, 1);

  // Without a normal state there is no frame to take a size from, so the width stays 0. The
  // drawing tests show that such a skin ends in the error picture.
  const TBtnIniFile empty = SkinOfText("[TextParams]\r\nFiltering=Sharp\r\n");
  EXPECT_EQ(empty.Filtering, 2);
  EXPECT_EQ(empty.SkinWidth, 0);
  EXPECT_EQ(empty.TextColor.R, 0);
}

// --- Names ---------------------------------------------------------------------------

TEST(ButtonName, RoundTripTable) {
  // Parsing and range checking are separate steps. Parsing keeps the number as read, even 256 for
  // a state or -160 for a width, and ButtonNameInRange judges it afterwards. A field that is no
  // number becomes 0, which is a usable state or tint but not a usable width. A colon followed by
  // a slash or backslash, as in "C:\Skins\aqua", stays part of the skin name.
  struct TCase {
    const char16_t* Name;
    const char16_t* Skin;
    int32_t State, Width, Hue, Saturation, Lightness;
    bool InRange;
    const char16_t* Formatted;  // null: the name itself
  } cases[] = {
      {u"Button: aqua:1:160:0:0:0", u"aqua", 1, 160, 0, 0, 0, true, nullptr},
      {u"Button: aqua:2:120:-30:10:-5", u"aqua", 2, 120, -30, 10, -5, true, nullptr},
      {u"Button: C:\\Skins\\aqua:0:80:0:0:0", u"C:\\Skins\\aqua", 0, 80, 0, 0, 0, true, nullptr},
      {u"Button: D:/aqua:0:80:0:0:0", u"D:/aqua", 0, 80, 0, 0, 0, true, nullptr},
      {u"Button: aqua:x:160:0:0:0", u"aqua", 0, 160, 0, 0, 0, true, u"Button: aqua:0:160:0:0:0"},
      {u"Button: aqua:1:x:0:0:0", u"aqua", 1, 0, 0, 0, 0, false, u"Button: aqua:1:0:0:0:0"},
      {u"Button: aqua:1:160:x:x:x", u"aqua", 1, 160, 0, 0, 0, true, u"Button: aqua:1:160:0:0:0"},
      {u"Button: aqua:1:160", u"aqua", 1, 160, 0, 0, 0, true, u"Button: aqua:1:160:0:0:0"},
      {u"Button: aqua:1:160:0:0:0:more", u"aqua", 1, 160, 0, 0, 0, true, u"Button: aqua:1:160:0:0:0"},
      // Every field is an integer: a fraction is no number.
      {u"Button: aqua:1:160:0.1234567890123456:0:0", u"aqua", 1, 160, 0, 0, 0, true, u"Button: aqua:1:160:0:0:0"},
      {u"Button: aqua:256:160:0:0:0", u"aqua", 256, 160, 0, 0, 0, false, u"Button: aqua:0:160:0:0:0"},
      {u"Button: aqua:-1:160:0:0:0", u"aqua", -1, 160, 0, 0, 0, false, u"Button: aqua:255:160:0:0:0"},
      {u"Button: aqua:0:99999999999:0:0:0", u"aqua", 0, 0, 0, 0, 0, false, u"Button: aqua:0:0:0:0:0"},
      {u"Button: aqua:0:268435457:0:0:0", u"aqua", 0, 268435457, 0, 0, 0, false, nullptr},
      {u"Button: aqua:0:-160:0:0:0", u"aqua", 0, -160, 0, 0, 0, false, nullptr},
      {u"Button: ", u"", 0, 0, 0, 0, 0, false, u"Button: :0:0:0:0:0"},
  };
  for (const TCase& c : cases) {
    // Names the failing row in the message. The names are plain ASCII, so narrowing them character
    // by character loses nothing.
    SCOPED_TRACE(testing::Message() << std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name)));
    TButtonName f;
    ASSERT_TRUE(ParseButtonName(c.Name, f));
    EXPECT_EQ(f.SkinName, WideString(c.Skin));
    EXPECT_EQ(f.State, c.State);
    EXPECT_EQ(f.Width, c.Width);
    EXPECT_EQ(f.Hue, c.Hue);
    EXPECT_EQ(f.Saturation, c.Saturation);
    EXPECT_EQ(f.Lightness, c.Lightness);
    EXPECT_EQ(ButtonNameInRange(f), c.InRange);
    // The cast to a byte is why out-of-range states come back changed: 256 is written as 0 and -1
    // as 255. Rows that lose something on the way carry the expected text in Formatted.
    EXPECT_EQ(FormatButtonName(f.SkinName, static_cast<uint8_t>(f.State), f.Width, f.Hue, f.Saturation, f.Lightness),
              WideString(c.Formatted ? c.Formatted : c.Name));
  }
  TButtonName f;
  EXPECT_FALSE(ParseButtonName(u"Shadow: aqua:1:160:0:0:0", f));
  // The image cache keys names without case: another case of the prefix is the same name.
  EXPECT_TRUE(ParseButtonName(u"button: aqua:1:160:0:0:0", f));
  EXPECT_EQ(f.SkinName, u"aqua");
  EXPECT_EQ(f.Width, 160);
  // The blank after the colon belongs to the prefix. "Button: " with nothing behind it is a name
  // with empty fields, while "Button:" is no button name at all.
  EXPECT_FALSE(ParseButtonName(u"Button:", f));
}

// --- Rendering -----------------------------------------------------------------------

// The skin picture: every pixel tells its place, and alpha varies too.
TColorARGB SkinPixel(int32_t x, int32_t y) {
  // Alpha runs from 0x80 to 0xFF, red holds x, green holds y and blue is constant. Pixel (10, 20)
  // has alpha 0x80 + 30 = 0x9E and so the value 0x9E0A145A. Both coordinates must stay below 256,
  // or they would spill into the next channel.
  return static_cast<TColorARGB>((0x80 + (x + y) % 128) << 24 | x << 16 | y << 8 | 0x5A);
}

// The same with its centre band (columns 10..89) all like column 10, as a
// skin stretched from there is drawn.
TColorARGB PlainPixel(int32_t x, int32_t y) { return SkinPixel(x >= 10 && x < 90 ? 10 : x, y); }

TSysBitmap* SkinBitmap(int32_t w, int32_t h, TColorARGB (*pixel)(int32_t, int32_t) = SkinPixel) {
  TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
  // Rows are reached through ScanLine one at a time, so nothing is assumed about how they follow
  // each other in memory.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) reinterpret_cast<TColorARGB*>(b->ScanLine(y))[x] = pixel(x, y);
  return b;
}

TColorARGB PixelOf(TImage* image, int32_t x, int32_t y) {
  // Asks for level 0 as A8R8G8B8, since the pixels are then read as whole 32-bit values.
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  return reinterpret_cast<const TColorARGB*>(b->ScanLine(y))[x];
}

// A 100 x 30 skin with 10-pixel corners; the hover state's centre is a picture
// of another size; the click state's picture has a plain centre band.
const char SkinText[] =
    "[NormalState]\r\n"
    "LeftTop=skin.bmp,0,0,10,10\r\nTop=skin.bmp,10,0,90,10\r\nRightTop=skin.bmp,90,0,100,10\r\n"
    "Right=skin.bmp,90,10,100,20\r\nRightBottom=skin.bmp,90,20,100,30\r\nBottom=skin.bmp,10,20,90,30\r\n"
    "LeftBottom=skin.bmp,0,20,10,30\r\nLeft=skin.bmp,0,10,10,20\r\nCenter=skin.bmp,10,10,90,20\r\n"
    "[HoverState]\r\n"
    "LeftTop=skin.bmp,0,0,10,10\r\nTop=skin.bmp,10,0,90,10\r\nRightTop=skin.bmp,90,0,100,10\r\n"
    "Right=skin.bmp,90,10,100,20\r\nRightBottom=skin.bmp,90,20,100,30\r\nBottom=skin.bmp,10,20,90,30\r\n"
    "LeftBottom=skin.bmp,0,20,10,30\r\nLeft=skin.bmp,0,10,10,20\r\nCenter=small.bmp,10,10,40,20\r\n"
    "[ClickState]\r\n"
    "LeftTop=plain.bmp,0,0,10,10\r\nTop=plain.bmp,10,0,90,10\r\nRightTop=plain.bmp,90,0,100,10\r\n"
    "Right=plain.bmp,90,10,100,20\r\nRightBottom=plain.bmp,90,20,100,30\r\nBottom=plain.bmp,10,20,90,30\r\n"
    "LeftBottom=plain.bmp,0,20,10,30\r\nLeft=plain.bmp,0,10,10,20\r\nCenter=plain.bmp,10,10,90,20\r\n";

// The part pictures of the tests by full name, counted as they load.
struct TPartFiles {
  // Only these exact spellings are known, because the map compares with case. A test may erase or
  // resize an entry to make a load fail or a picture change.
  std::map<WideString, std::pair<int32_t, int32_t>> Sizes{{u"aqua\\skin.bmp", {100, 30}},
                                                         {u"aqua\\small.bmp", {50, 30}},
                                                         {u"aqua\\plain.bmp", {100, 30}}};
  std::map<WideString, int32_t> Loads;

  TImage* Load(const WideString& name) {
    // Counted before the lookup, so failed loads show up in Loads as well.
    ++Loads[name];
    auto it = Sizes.find(name);
    if (it == Sizes.end()) return nullptr;
    const bool plain = name == u"aqua\\plain.bmp";
    return ImageFromBitmap(SkinBitmap(it->second.first, it->second.second, plain ? PlainPixel : SkinPixel), true,
                           name);
  }
};

class ButtonRender : public testing::Test {
protected:
  void SetUp() override {
    // The cache is global and these tests share the same picture names. A picture left by an
    // earlier test would be served without asking this test's loader, and the load counts would be
    // wrong.
    PartPictureCache->Clear();
    Producer.Reset(New<TButtonProducer>());
    Producer->ImageLoader = TButtonImageLoader::Of<&TPartFiles::Load>(&Files);
    TOwned<TMemoryStream> stream(New<TMemoryStream>());
    stream->WriteAnsiString(SkinText);
    stream->SetPosition(0);
    // The skin name is also the folder of the part pictures: "skin.bmp" in the settings is asked
    // for as "aqua\skin.bmp".
    Producer->LoadSkin(stream.Get(), u"aqua");
  }
  void TearDown() override { PartPictureCache->Clear(); }

  // The text picture of the message, drawn by a producer of its own.
  void ExpectErrorPicture(TImage* image, const WideString& message) {
    // A failed assertion in this helper ends the helper only; the calling test goes on.
    ASSERT_TRUE(image);
    TOwned<TTextProducer> producer(New<TTextProducer>());
    producer->SetText(CreateSimpleVectorText(DefaultFontParams, {message}), true);
    TOwned<TImage> expected(producer->Produce(0xFFFFFF00, 0xFF0000FF, 1.0));
    // The sizes must agree before the pixels are compared, since the loops run over the size of
    // one image and read both.
    ASSERT_EQ(image->Width(), expected->Width());
    ASSERT_EQ(image->Height(), expected->Height());
    for (int32_t y = 0; y < image->Height(); ++y)
      for (int32_t x = 0; x < image->Width(); ++x)
        ASSERT_EQ(PixelOf(image, x, y), PixelOf(expected.Get(), x, y)) << x << "," << y;
  }

  // Members are destroyed in reverse order, so the producer goes first, while the loader object it
  // points to and the vectorizer still exist. Keep Producer last.
  TFakeVectorizerScope Vectorizer;
  TPartFiles Files;
  TOwned<TButtonProducer> Producer;
};

TEST_F(ButtonRender, ItsOwnWidthReproducesTheSkin) {
  // State 2 uses plain.bmp. The top, centre and bottom parts are filled from their first column
  // alone, so only a picture whose centre band is uniform can come back unchanged at its own
  // width.
  TOwned<TImage> image(Producer->Produce(2, 100, 0, 0, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().FileName, u"Button: aqua:2:100:0:0:0");
  ASSERT_EQ(image->Width(), 100);
  ASSERT_EQ(image->Height(), 30);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(PixelOf(image.Get(), x, y), PlainPixel(x, y)) << x << "," << y;
  EXPECT_EQ(Files.Loads[u"aqua\\plain.bmp"], 1) << "one load for the nine parts of one file";
}

TEST_F(ButtonRender, WiderRepeatsTheCentreColumn) {
  TOwned<TImage> image(Producer->Produce(0, 160, 0, 0, 0));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->Width(), 160);
  ASSERT_EQ(image->Height(), 30);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(PixelOf(image.Get(), x, y), SkinPixel(x, y));
    // The middle is 160 - 10 - 10 = 140 columns wide, and all of them repeat skin column 10, in
    // the top and bottom bands too.
    for (int32_t x = 10; x < 150; ++x) ASSERT_EQ(PixelOf(image.Get(), x, y), SkinPixel(10, y)) << x << "," << y;
    // The right parts keep their 10 columns and move to the canvas edge: canvas column 150 is skin
    // column 90, hence x - 60.
    for (int32_t x = 150; x < 160; ++x) ASSERT_EQ(PixelOf(image.Get(), x, y), SkinPixel(x - 60, y));
  }
}

TEST_F(ButtonRender, NarrowWidthsClipTheRightParts) {
  // The right parts start at Width - 10. At width 5 that is -5, so canvas column 0 shows their
  // sixth column, skin column 95. At width 1 it is -9, and only skin column 99 remains visible.
  struct TCase {
    int32_t Width;
    int32_t X, Y;
    TColorARGB Expected;
  } cases[] = {
      // 15: the right parts start at column 5 and overwrite the left ones, the
      // left bottom corner comes last.
      {15, 4, 0, SkinPixel(4, 0)},
      {15, 5, 0, SkinPixel(90, 0)},
      {15, 14, 15, SkinPixel(99, 15)},
      {15, 9, 25, SkinPixel(9, 25)},
      {15, 10, 25, SkinPixel(95, 25)},
      // 5: below the right parts' width they start left of the canvas.
      {5, 0, 0, SkinPixel(95, 0)},
      {5, 4, 12, SkinPixel(99, 12)},
      {5, 4, 29, SkinPixel(4, 29)},
      {1, 0, 0, SkinPixel(99, 0)},
  };
  for (const TCase& c : cases) {
    TOwned<TImage> image(Producer->Produce(0, c.Width, 0, 0, 0));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Width(), c.Width);
    EXPECT_EQ(PixelOf(image.Get(), c.X, c.Y), c.Expected) << c.Width << ": " << c.X << "," << c.Y;
  }
}

TEST_F(ButtonRender, ErrorPictures) {
  // The skin has states 0 to 2. State 3 has no part file to name, so the message ends after the
  // colon.
  TOwned<TImage> noState(Producer->Produce(3, 160, 0, 0, 0));
  ExpectErrorPicture(noState.Get(), u"Incorrect Image: ");
  // The hover centre's rectangle would fit into small.bmp, which is 50 x 30. It is refused all the
  // same, because a part picture must have the skin's size of 100 x 30.
  TOwned<TImage> small(Producer->Produce(1, 160, 0, 0, 0));
  ExpectErrorPicture(small.Get(), u"Incorrect Image: small.bmp");
  TOwned<TImage> open(Producer->ErrorPicture(u"FileOpenError"));
  ExpectErrorPicture(open.Get(), u"FileOpenError");
  EXPECT_EQ(PixelOf(open.Get(), 0, 0), 0xFF0000FFu) << "opaque blue around the text";
}

TEST_F(ButtonRender, AFailedPartLoadIsTriedAgain) {
  Files.Sizes.erase(u"aqua\\skin.bmp");
  TOwned<TImage> missing(Producer->Produce(0, 120, 0, 0, 0));
  // The message shows the file name as the skin writes it, without the folder.
  ExpectErrorPicture(missing.Get(), u"Incorrect Image: skin.bmp");
  Files.Sizes[u"aqua\\skin.bmp"] = {100, 30};
  TOwned<TImage> image(Producer->Produce(0, 120, 0, 0, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 120);
  // One failed load and one good one. The first missing part ends the drawing, so the failed
  // attempt asks once and not once for each part; after the good load the other parts are served
  // from the cache.
  EXPECT_EQ(Files.Loads[u"aqua\\skin.bmp"], 2);

  // A wrong-sized picture is not kept either: put right, it is loaded again.
  TOwned<TImage> small(Producer->Produce(1, 120, 0, 0, 0));
  ExpectErrorPicture(small.Get(), u"Incorrect Image: small.bmp");
  Files.Sizes[u"aqua\\small.bmp"] = {100, 30};
  TOwned<TImage> hover(Producer->Produce(1, 120, 0, 0, 0));
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->Width(), 120);
}

// A store whose parameters say one size and whose bitmap has another (a
// decoder hook may change the parameters).
TImage* MisstatedImage(int32_t bitmapW, int32_t bitmapH, int32_t saidW, int32_t saidH) {
  // The factory is used only for its side effect: it overwrites the size in the parameters and
  // returns no hook. The sizes are captured by value, so the factory doesn't depend on this
  // function's locals.
  TDecoderHookFactory factory = [=](TImageParams& params) -> TDecoderHook {
    params.Width = saidW;
    params.Height = saidH;
    return nullptr;
  };
  auto* store = New<TWrapperBitmapStore>(u"said", SkinBitmap(bitmapW, bitmapH), true, factory);
  TImage* image = New<TImage>(store);
  // Gives up this function's own reference to the store. From here on the image is what keeps it.
  ReleaseObject(store);
  return image;
}

TEST_F(ButtonRender, TheSizeCheckUsesTheDecodedBitmap) {
  struct TSaid {
    // Ignores the name and answers the same kind of picture for each part.
    TImage* Load(const WideString& name) { return MisstatedImage(W, H, SW, SH); }
    int32_t W, H, SW, SH;
  };
  // The bitmap is 30 x 100 but claims 100 x 30. Trusting the claim would lead to reads beyond
  // column 29, so it has to be refused.
  TSaid liar{30, 100, 100, 30};
  Producer->ImageLoader = TButtonImageLoader::Of<&TSaid::Load>(&liar);
  TOwned<TImage> refused(Producer->Produce(0, 100, 0, 0, 0));
  ExpectErrorPicture(refused.Get(), u"Incorrect Image: skin.bmp");
  // The reverse case: the bitmap fits and only the claim is wrong, so it is drawn. This also needs
  // the refused picture to be absent from the cache, as both go by the same name.
  TSaid modest{100, 30, 30, 100};
  Producer->ImageLoader = TButtonImageLoader::Of<&TSaid::Load>(&modest);
  TOwned<TImage> drawn(Producer->Produce(0, 100, 0, 0, 0));
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->Width(), 100);
}

TEST_F(ButtonRender, TintAndStop) {
  // A saturation of -100 removes all colour, so the three channels must be equal.
  TOwned<TImage> grey(Producer->Produce(2, 100, 0, -100, 0));
  for (int32_t x = 0; x < 100; x += 7) {
    const TColorARGB p = PixelOf(grey.Get(), x, 13);
    EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
    EXPECT_EQ(p >> 8 & 0xFF, p & 0xFF);
    EXPECT_EQ(p >> 24, PlainPixel(x, 13) >> 24) << "alpha kept";
  }
  // A stop after the first column of every part: one column of each part.
  struct TStopper {
    void Ask(TCommonObject*, bool& stop) {
      ++Asked;
      stop = true;
    }
    int32_t Asked = 0;
  } stopper;
  Producer->OnProgress = TButtonProgressEvent::Of<&TStopper::Ask>(&stopper);
  TOwned<TImage> stopped(Producer->Produce(0, 160, 0, 0, 0));
  ASSERT_TRUE(stopped);
  // Nine asks for nine parts: a stop ends the part being drawn, and the next part starts anyway.
  // The caller still gets an image, with the undrawn pixels left at 0.
  EXPECT_EQ(stopper.Asked, 9);
  EXPECT_EQ(PixelOf(stopped.Get(), 0, 0), SkinPixel(0, 0)) << "left top's first column";
  EXPECT_EQ(PixelOf(stopped.Get(), 1, 0), 0u) << "left top stopped after it";
  EXPECT_EQ(PixelOf(stopped.Get(), 10, 15), SkinPixel(10, 15)) << "centre's first column";
  EXPECT_EQ(PixelOf(stopped.Get(), 11, 15), 0u);
}

// Skins that no tool would write: every drawing stays inside the canvas and
// the part picture (the sanitizers see every access), and answers a picture of
// the asked size or the error picture.
TEST_F(ButtonRender, HostileSkins) {
  const std::string parts[] = {
      "Center=skin.bmp,-2147483648,-2147483648,2147483647,2147483647\r\n",
      "Center=skin.bmp,2147483647,0,-2147483648,5\r\n",
      "Top=skin.bmp,500,-40,-7,900\r\nBottom=skin.bmp,-3,29,2147483647,-2147483648\r\n",
      "Left=skin.bmp,90,0,2147483647,30\r\nLeftTop=skin.bmp,-10,-10,120,45\r\n",
      "RightTop=skin.bmp,-2147483648,0,2147483647,2147483647\r\n",
      "RightBottom=skin.bmp,95,-2147483648,-2147483648,2147483647\r\nLeftBottom=skin.bmp,0,2147483647,0,-5\r\n",
  };
  // The normal state's Right and Bottom stand first, so the skin stays 100 x 30 whatever the odd
  // part says. That keeps the drawing going up to the odd rectangle instead of ending early at the
  // size check.
  const std::string normalFrame =
      "[NormalState]\r\nRight=skin.bmp,90,10,100,20\r\nBottom=skin.bmp,10,20,90,30\r\n";
  const std::string allParts =
      "LeftTop=skin.bmp,0,0,10,10\r\nTop=skin.bmp,10,0,90,10\r\nRightTop=skin.bmp,90,0,100,10\r\n"
      "RightBottom=skin.bmp,90,20,100,30\r\nLeftBottom=skin.bmp,0,20,10,30\r\nLeft=skin.bmp,0,10,10,20\r\n"
      "Center=skin.bmp,10,10,90,20\r\n";
  std::vector<std::string> skins;
  for (const std::string& part : parts) {
    // Here the odd part repeats a key that is already set, so it must have no effect. In the next
    // layout it comes before the regular parts and is the one in force.
    skins.push_back(normalFrame + allParts + part);  // later keys of a name: the first is read
    skins.push_back(normalFrame + part + allParts);
    // The hover state: taller and wider than the normal one, with the hostile part.
    skins.push_back(normalFrame + allParts + "[HoverState]\r\n" + part + allParts +
                    "Right=skin.bmp,-5,-100,2147483647,1000\r\nBottom=skin.bmp,0,-2147483648,100,2147483647\r\n");
  }
  // A skin size that no picture has.
  skins.push_back("[NormalState]\r\nRight=skin.bmp,0,0,2147483647,0\r\nBottom=skin.bmp,0,0,0,2147483647\r\n" +
                  allParts);
  // A negative width and a zero height: the size check has to refuse these as well as sizes that
  // are too large.
  skins.push_back("[NormalState]\r\nRight=skin.bmp,0,0,-100,0\r\nBottom=skin.bmp,0,0,0,0\r\n" + allParts);
  const int32_t widths[] = {1, 5, 15, 99, 100, 101, 1000};
  for (const std::string& text : skins) {
    TOwned<TMemoryStream> stream(New<TMemoryStream>());
    stream->WriteAnsiString(text);
    stream->SetPosition(0);
    Producer->LoadSkin(stream.Get(), u"aqua");
    // Only the two skins added after the loop have another size.
    const bool sized = Producer->Skin().SkinWidth == 100 && Producer->Skin().SkinHeight == 30;
    for (int32_t state = 0; state < 2; ++state)
      for (int32_t width : widths) {
        // The tint values are not 0, so the colour change runs on these rectangles too.
        TOwned<TImage> image(Producer->Produce(static_cast<uint8_t>(state), width, 30, 20, 10));
        ASSERT_TRUE(image) << text;
        // A sized skin without a hover section has no parts for state 1. For that case only the
        // presence of some picture is checked, by the assertion above.
        if (sized && (state == 0 || text.find("[HoverState]") != std::string::npos)) {
          EXPECT_EQ(image->Width(), width) << text;
          EXPECT_EQ(image->Height(), 30) << text;
        } else if (!sized) {
          EXPECT_NE(image->Height(), 30) << "the error picture: " << text;
        }
      }
  }
}

TEST_F(ButtonRender, WidthsBeyondTheBoundGiveNothing) {
  // An unusable width gives null and not the error picture. The results are wrapped in TOwned so
  // that a picture returned by mistake is freed.
  EXPECT_FALSE(TOwned<TImage>(Producer->Produce(0, 0, 0, 0, 0)));
  EXPECT_FALSE(TOwned<TImage>(Producer->Produce(0, -5, 0, 0, 0)));
  EXPECT_FALSE(TOwned<TImage>(Producer->Produce(0, INT_MAX, 0, 0, 0)));
  EXPECT_FALSE(TOwned<TImage>(Producer->Produce(0, 10000000, 0, 0, 0))) << "10^7 x 30 pixels";
  // 100000 x 30 is 3 million pixels and within the bound. The tint values are the extremes of
  // int32 and must not prevent the picture.
  TOwned<TImage> wide(Producer->Produce(0, 100000, INT_MAX, INT_MIN, INT_MAX));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Width(), 100000);
}

// --- Host ----------------------------------------------------------------------------

TEST(TButtonProducerHost, OneProducerPerSkinWiredToTheHost) {
  TFakeVectorizerScope vectorizer;
  PartPictureCache->Clear();
  TPartFiles files;
  TOwned<TButtonProducerHost> host(New<TButtonProducerHost>());
  host->ImageLoader = TButtonImageLoader::Of<&TPartFiles::Load>(&files);
  // The producer is made on the first request and stays with the host, so the pointer isn't
  // wrapped in TOwned.
  TButtonProducer* aqua = host->GetProducer(u"aqua");
  EXPECT_EQ(host->GetProducer(u"aqua"), aqua);
  EXPECT_NE(host->GetProducer(u"Aqua"), aqua) << "skin names are compared exactly";
  EXPECT_EQ(host->ProducerCount(), 2);
  EXPECT_FALSE(aqua->SkinLoaded());
  EXPECT_EQ(aqua->ImageLoader, host->ImageLoader);

  TButtonName fields{u"aqua", 0, 160, 0, 0, 0};
  // A host without the skin answers null, unlike a loaded skin with a bad part, which gives an
  // error picture.
  EXPECT_FALSE(TOwned<TImage>(host->Produce(fields))) << "no skin, no picture";
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteAnsiString(SkinText);
  stream->SetPosition(0);
  // Loads into the producer that already exists for this name, so the pointer taken earlier sees
  // the skin.
  host->LoadSkin(u"aqua", stream.Get());
  EXPECT_TRUE(aqua->SkinLoaded());
  EXPECT_EQ(aqua->SkinName(), u"aqua");

  // The image cache asks from several threads at once.
  std::vector<std::thread> threads;
  std::atomic<int32_t> drawn{0};
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 10; ++i) {
        // Leaves out state 1, whose small.bmp would give the error picture. The widths 100 + t *
        // 10 + i run from 100 to 139 without a repeat, so each of the 40 calls draws a different
        // button.
        TButtonName f{u"aqua", i % 2 == 0 ? 0 : 2, 100 + t * 10 + i, 0, 0, 0};
        TOwned<TImage> image(host->Produce(f));
        if (image && image->Width() == f.Width) ++drawn;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(drawn, 40);
  PartPictureCache->Clear();
}

TEST(TPartPictureCache, KeepsPicturesByNameIgnoringCase) {
  PartPictureCache->Clear();
  TPartFiles files;
  const TButtonImageLoader loader = TButtonImageLoader::Of<&TPartFiles::Load>(&files);
  TOwned<TImage> a(PartPictureCache->Get(u"aqua\\skin.bmp", loader));
  // The loader knows no upper-case name and would answer null, so a picture here can only have
  // come from the cache.
  TOwned<TImage> b(PartPictureCache->Get(u"AQUA\\SKIN.BMP", loader));
  ASSERT_TRUE(a && b);
  // The two images share one store, so the pixels exist once however often the picture is asked
  // for.
  EXPECT_EQ(a->Store(), b->Store());
  EXPECT_EQ(files.Loads[u"aqua\\skin.bmp"], 1);
  EXPECT_FALSE(TOwned<TImage>(PartPictureCache->Get(u"aqua\\none.bmp", loader)));
  EXPECT_FALSE(TOwned<TImage>(PartPictureCache->Get(u"aqua\\none.bmp", loader)));
  EXPECT_EQ(files.Loads[u"aqua\\none.bmp"], 2) << "a failed load is not kept";
  EXPECT_EQ(PartPictureCache->Count(), 1);
  // Forgetting ignores case just as getting does.
  PartPictureCache->Forget(u"Aqua\\Skin.bmp");
  EXPECT_EQ(PartPictureCache->Count(), 0);
  EXPECT_EQ(a->Width(), 100) << "an image handed out outlives its entry";
  PartPictureCache->Clear();
}

}  // namespace
