/*
 * Runs the decisions behind the show's dialogs without opening one: whether a password is refused,
 * which texts the question shows, how a print is turned and which picture is handed out. The
 * password tests build settings in memory and pass a callback that plays the user. The provider
 * tests share a fixture that writes a small show executable, opens it again and keeps it in FShow.
 * Each of them then builds its own providers on that show, one per slide index, and checks the
 * slide number, name, stream or bitmap that comes back.
 */
#include "kxZelDialogs.h"

#include <gtest/gtest.h>

#include <optional>

#include "kxBitmap.h"
#include "kxBitmapLoader.h"
#include "kxImage.h"
#include "kxPictureWriter.h"
#include "kxShowFixtures.h"
#include "kxShowSettings.h"
#include "kxTestSupport.h"
#include "kxZelLoader2.h"

namespace {

TEST(PasswordRefusedBy, DecisionTable) {
  struct TCase {
    const char* What;
    const char* Lines;
    std::optional<const char16_t*> Typed;  // none: the dialog is cancelled
    // Kept apart from Refused because a show can be refused without any question, as in the row
    // without an opt_pass key.
    bool Asked;
    bool Refused;
  };
  // When opt_usepass is 0 or absent, the show opens without a question, whatever opt_pass holds.
  // When it is 1, an empty opt_pass is still a password, matched by empty text alone, while an
  // absent opt_pass refuses at once.
  const TCase cases[] = {
      {"no password asked", "opt_usepass=0\r\nopt_pass=x", u"", false, false},
      {"no key at all", "opt_pass=x", u"", false, false},
      {"the exact text", "opt_usepass=1\r\nopt_pass=Secret", u"Secret", true, false},
      {"another case", "opt_usepass=1\r\nopt_pass=Secret", u"secret", true, true},
      {"a prefix", "opt_usepass=1\r\nopt_pass=Secret", u"Secre", true, true},
      {"a longer text", "opt_usepass=1\r\nopt_pass=Secret", u"Secrets", true, true},
      {"cancelled", "opt_usepass=1\r\nopt_pass=Secret", std::nullopt, true, true},
      {"an empty password typed empty", "opt_usepass=1\r\nopt_pass=", u"", true, false},
      {"an empty password typed", "opt_usepass=1\r\nopt_pass=", u"x", true, true},
      {"no opt_pass key", "opt_usepass=1", u"", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TIniFile> settings(NewSettings(AnsiString("[main]\r\n") + c.Lines + "\r\n"));
    bool asked = false;
    // Returning false stands for a cancelled dialog; returning true hands the text back through
    // the reference. The flag is set first so that a cancelled question still counts as asked.
    const bool refused = PasswordRefusedBy(*settings, [&](WideString& typed) {
      asked = true;
      if (!c.Typed) return false;
      typed = *c.Typed;
      return true;
    });
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(refused, c.Refused);
  }
}

TEST(SamePassword, ComparesWholeTexts) {
  EXPECT_TRUE(SamePassword(u"", u""));
  EXPECT_TRUE(SamePassword(u"abc", u"abc"));
  EXPECT_FALSE(SamePassword(u"abc", u"abd"));
  EXPECT_FALSE(SamePassword(u"abc", u"ab"));
  EXPECT_FALSE(SamePassword(u"", u"a"));
  // The explicit length of 2 keeps the zero character in the text. A comparison that stopped at
  // the first zero would take both sides for "a".
  EXPECT_FALSE(SamePassword(WideString(u"a\0", 2), u"a"));
}

TEST(PasswordTexts, DefaultsAndSettings) {
  TOwned<TIniFile> plain(NewSettings({"[main]"}));
  const TPasswordTexts defaults = PasswordTexts(*plain);
  EXPECT_EQ(Narrow(defaults.Caption), "Password required");
  EXPECT_EQ(Narrow(defaults.Label), "Enter password:");
  EXPECT_EQ(Narrow(defaults.Ok), "OK");
  EXPECT_EQ(Narrow(defaults.Cancel), "Cancel");
  // Each key replaces its own text, so a show may translate some of them and leave the rest at
  // their defaults.
  TOwned<TIniFile> custom(NewSettings({"[main]", "opt_lng_password_caption=Kennwort", "opt_lng_button_cancel=Nein"}));
  EXPECT_EQ(Narrow(PasswordTexts(*custom).Caption), "Kennwort");
  EXPECT_EQ(Narrow(PasswordTexts(*custom).Cancel), "Nein");
}

TEST(IsJpegName, Extensions) {
  // Upper and lower case count the same, and the dot in the folder "x.y" does not disturb the
  // search for the extension.
  for (const char16_t* name : {u"a.jpg", u"b.JPEG", u"c.Jpe", u"d.jfif", u"C:\\x.y\\e.jpg"}) EXPECT_TRUE(IsJpegName(name));
  // The last extension decides, so "b.jpg.bmp" is no JPEG, and neither is "jpg", which has no dot
  // at all.
  for (const char16_t* name : {u"a.png", u"b.jpg.bmp", u"jpg", u"c.jp", u""}) EXPECT_FALSE(IsJpegName(name));
}

TEST(PrintDialogRules, OrientationAndScreenPictureName) {
  // Only a picture wider than it is high gives 1; a square one falls on the side of 0.
  EXPECT_EQ(PrintOrientation(800, 600), 1);
  EXPECT_EQ(PrintOrientation(600, 800), 0);
  EXPECT_EQ(PrintOrientation(800, 800), 0);
  // The index counts from 0 and the name from 1, so slide 2 becomes "Slide3".
  EXPECT_EQ(Narrow(ScreenPictureName(2)), "Slide3.bmp");
}

// --- The picture provider ---------------------------------------------------------------

// A 3 x 2 bitmap file of 24 bits whose pixels are (x, y, 7).
TBytes SmallBitmapFile() {
  // Each pixel is pushed as blue, green, red, so (2, 1) is stored as 7, 1, 2. The rows are put
  // together without padding, 9 bytes each and 18 in all.
  TBytes rows;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) rows.insert(rows.end(), {7, static_cast<uint8_t>(y), static_cast<uint8_t>(x)});
  TBmpFile file;
  file.Width = 3;
  file.Height = 2;
  file.Pixels = StoredRows(rows, 24, 3, 2);
  return WriteBmpFile(file);
}

// Gives every test a newly written show with one slide for each path through the provider: a JPEG
// that is copied, a packed picture that is converted, and a name with no file behind it. Provider
// indexes count from 0, so index 2 is [slide3].
class TProviderTest : public testing::Test {
protected:
  void SetUp() override {
    const AnsiString project = JoinLines({"[main]", "opt_slidescount=3", "opt_synchpos1=1000", "opt_synchpos2=2000",
                                          "opt_synchpos3=3000", "[slide1]", "picture=photo.jpg", "[slide2]",
                                          "picture=drawing.png", "[slide3]", "picture=missing.jpg"});
    const TBytes bmp = SmallBitmapFile();
    // missing.jpg is left out of this list on purpose: slide 3 names it, and the failure test
    // depends on its absence.
    const WideString exe = WriteShow("MZ", {{u"Project.zel", project},
                                            {u"photo.jpg", Jpeg},
                                            {u"drawing.png", AsText(PackBitmapFile(bmp, 3, 2, "drawing.png"))}});
    WideString error;
    FShow.Reset(OpenShowExecutable(exe, error));
    // A fatal failure in SetUp makes gtest skip the test body, which would otherwise work on an
    // empty FShow.
    ASSERT_TRUE(FShow) << Narrow(error);
  }

  // Not a real JPEG: the provider copies a JPEG's bytes without decoding them.
  const AnsiString Jpeg = AnsiString("\xFF\xD8\xFF\xE0 any bytes\0 kept\xFF\xD9", 20);
  // Owns the opened show for the length of a test. The providers get a bare pointer to it, so it
  // has to outlive them.
  TOwned<TZelShowLocator> FShow;
};

TEST_F(TProviderTest, PictureFileKeepsJpegBytes) {
  TCallBackClass provider(FShow.Get(), nullptr, 0);
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  // Starts at a value that is no slide, so that the 0 checked below must have been written by the
  // provider.
  int32_t slide = -1;
  WideString name;
  ASSERT_TRUE(provider.Provide(pkPictureFile, slide, name, stream.Get(), {}));
  EXPECT_EQ(slide, 0);
  EXPECT_EQ(Narrow(name), "photo.jpg");
  // The stream comes back rewound, so a reader can start at once without seeking.
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(ReadStreamBytes(*stream), Jpeg);
}

TEST_F(TProviderTest, PackedPictureBecomesBitmapFile) {
  TCallBackClass provider(FShow.Get(), nullptr, 1);
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  int32_t slide = -1;
  WideString name;
  ASSERT_TRUE(provider.Provide(pkPictureFile, slide, name, stream.Get(), {}));
  EXPECT_EQ(slide, 1);
  // The extension follows the delivered format and not the name in the settings, since the bytes
  // are now a bitmap file.
  EXPECT_EQ(Narrow(name), "drawing.bmp");
  // The file reads back as the picture: the library's own bitmap reader.
  TOwned<TDirectBitmap> bitmap(ReadBitmapFile(*stream));
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->Width(), 3);
  ASSERT_EQ(bitmap->Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      TColorARGB pixel = 0;
      bitmap->GetPixels32(std::span<TColorARGB>(&pixel, 1), 0, x, y, 1);
      // The mask drops the alpha byte. Pixel (2, 1) must read 0x020107: x in red, y in green and
      // the constant 7 in blue, so swapped channels or flipped rows would show.
      EXPECT_EQ(pixel & 0xFFFFFF, static_cast<uint32_t>(x << 16 | y << 8 | 7)) << x << "," << y;
    }
}

TEST_F(TProviderTest, FailsWithoutAPicture) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  int32_t slide = -1;
  WideString name;
  TCallBackClass missing(FShow.Get(), nullptr, 2);
  EXPECT_FALSE(missing.Provide(pkPictureFile, slide, name, stream.Get(), {}));
  // The name is filled in even though the call fails, so the caller can tell which picture was not
  // found.
  EXPECT_EQ(Narrow(name), "missing.jpg");
  int32_t delivered = 0;
  const TPictureTarget count = [&](TBitmap&) { ++delivered; };
  // A slide picture that is missing prints as the library's placeholder.
  EXPECT_TRUE(missing.Provide(pkSlidePicture, slide, name, nullptr, count));
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(missing.Provide(pkCaptured, slide, name, nullptr, count));  // nothing was captured
  // Index -1 means that there is no slide. Both kinds of slide picture fail, and the slide
  // variable keeps the 5 it was given.
  TCallBackClass none(FShow.Get(), nullptr, -1);
  name.clear();
  slide = 5;
  EXPECT_FALSE(none.Provide(pkPictureFile, slide, name, stream.Get(), {}));
  EXPECT_EQ(slide, 5);
  EXPECT_FALSE(none.Provide(pkSlidePicture, slide, name, nullptr, count));
  // Kind 9 is refused although both a stream and a target are offered. The count stays at 1, from
  // the placeholder above.
  EXPECT_FALSE(none.Provide(9, slide, name, stream.Get(), count));
  EXPECT_EQ(delivered, 1);
}

TEST_F(TProviderTest, BitmapsOfTheSlideAndTheCapture) {
  TCallBackClass provider(FShow.Get(), nullptr, 1);
  int32_t slide = -1;
  WideString name;
  TSize size{};
  // Copies the size during the call, so the test holds nothing of the bitmap afterwards.
  const TPictureTarget keep = [&](TBitmap& bitmap) { size = bitmap.Size(); };
  ASSERT_TRUE(provider.Provide(pkSlidePicture, slide, name, nullptr, keep));
  EXPECT_EQ(size.Width, 3);
  EXPECT_EQ(size.Height, 2);

  // The test owns the captured image and passes on a bare pointer. It is declared before the
  // provider that uses it, so it is destroyed after it.
  TOwned<TImage> captured(FShow->Accessor()->LoadImage(u"drawing.png"));
  ASSERT_TRUE(captured);
  TCallBackClass withCapture(FShow.Get(), captured.Get(), 0);
  // Cleared so that the 3 expected below cannot be left over from the slide picture above.
  size = {};
  EXPECT_TRUE(withCapture.Provide(pkCaptured, slide, name, nullptr, keep));
  EXPECT_EQ(size.Width, 3);
}

}  // namespace
