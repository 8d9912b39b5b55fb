/*
 * Decides whether a show's password check refuses the user, and supplies the pictures that dialogs
 * ask for. The password part reads the show's "main" section and gets the typed text through a
 * prompt callback. The picture part hands a bitmap to a target callback or writes a picture file
 * into a stream, depending on the requested kind. Failures come back as a refusal or as false.
 */
#include "kxZelDialogs.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "kxBitmap.h"
#include "kxDibInfo.h"
#include "kxImage.h"
#include "kxIniFile.h"
#include "kxPixelFormat.h"
#include "kxZelFileAccessor2.h"
#include "kxZelLoader2.h"
#include "kxZelSlideRandom.h"
#include "qpFileUtils.h"
#include "qpStreams.h"
#include "qpStringUtils.h"

// --- Password ---------------------------------------------------------------------------

TPasswordTexts PasswordTexts(const TIniStorage& settings) {
  const WideString main = u"main";
  return {settings.ReadString(main, u"opt_lng_password_caption", u"Password required"),
          settings.ReadString(main, u"opt_lng_password_label", u"Enter password:"),
          settings.ReadString(main, u"opt_lng_button_ok", u"OK"),
          settings.ReadString(main, u"opt_lng_button_cancel", u"Cancel")};
}

bool SamePassword(const WideString& typed, const WideString& expected) {
  // Every character of the longer text is looked at, whatever differs first.
  const size_t length = std::max(typed.size(), expected.size());
  // Starts at 1 for unequal lengths because the loop pads the shorter text with zeros: a text
  // ending in a zero character would otherwise equal the one without it.
  uint32_t difference = typed.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < length; ++i) {
    const char16_t a = i < typed.size() ? typed[i] : 0;
    const char16_t b = i < expected.size() ? expected[i] : 0;
    // The XOR is zero only for equal characters, and the OR keeps any difference found: "ab"
    // against "ac" leaves 1. Case counts.
    difference |= static_cast<uint32_t>(a ^ b);
  }
  return difference == 0;
}

// True means refused. A show that does not switch opt_usepass on is let through without a prompt.
bool PasswordRefusedBy(const TIniStorage& settings, const TPasswordPrompt& prompt) {
  if (!settings.ReadBool(u"main", u"opt_usepass", false)) return false;
  const TIniSection* main = settings.FindSection(u"main");
  // No built-in password stands in for a missing one.
  if (!main || !main->FindIdent(u"opt_pass")) return true;
  WideString typed;
  // A missing prompt and a prompt that returns false both refuse.
  if (!prompt || !prompt(typed)) return true;
  return !SamePassword(typed, main->ReadString(u"opt_pass", u""));
}

// --- Pictures -----------------------------------------------------------------------------

bool IsJpegName(const WideString& fileName) {
  const WideString ext = LowerCaseW(ExtractFileExtW(fileName));
  return ext == u".jpg" || ext == u".jpeg" || ext == u".jpe" || ext == u".jfif";
}

void WriteBitmapFile(TStream& stream, TBitmap& source) {
  TOwned<TBitmap> converted;
  // The copy is owned here and freed on return; a bitmap already in this format is read directly.
  if (source.Format() != A8R8G8B8) converted.Reset(source.MakeCopy(A8R8G8B8, nullptr));
  TBitmap& bitmap = converted ? *converted : source;
  const int32_t width = bitmap.Width();
  const int32_t height = bitmap.Height();
  TDibInfo info{};
  SetDibFormat(info, width, height, 32, {});
  const size_t rowPixels = static_cast<size_t>(width);
  // For a picture 2 wide and 3 high this holds 6 pixels, and row y = 0 lands at (3 - 1 - 0) * 2 =
  // 4. Rows of 32-bit pixels are whole multiples of four bytes, so no padding is added.
  std::vector<TColorARGB> pixels(rowPixels * static_cast<size_t>(height));
  // The file's rows go from the bottom up.
  for (int32_t y = 0; y < height; ++y)
    bitmap.GetPixels32(std::span<TColorARGB>(pixels).subspan(static_cast<size_t>(height - 1 - y) * rowPixels, rowPixels),
                       0, 0, y, width);
  WriteDibFile(stream, info, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * sizeof(TColorARGB));
}

namespace {

// The result tells whether a bitmap exists, so a call without a target still succeeds as a mere
// test.
bool DeliverLevel0(TImage* image, const TPictureTarget& target) {
  if (!image || !image->Store()) return false;
  TBitmap* bitmap = image->Store()->GetBitmap(0);
  if (!bitmap) return false;
  if (target) target(*bitmap);
  return true;
}

}  // namespace

WideString TCallBackClass::SlidePictureName() const {
  if (!FShow || !FShow->Settings()) return u"";
  const TIniSection* slide = GetSlideSection(FShow->Settings(), FSlide);
  return slide ? slide->ReadString(u"picture", u"") : u"";
}

bool TCallBackClass::Provide(uint8_t kind, int32_t& slide, WideString& fileName, TStream* stream,
                             const TPictureTarget& target) {
  // A slide set in this object overrides what the caller passed; with a negative FSlide the
  // caller's slide and file name stay in use.
  if (FSlide >= 0) {
    slide = FSlide;
    fileName = SlidePictureName();
  }
  if (kind == pkCaptured) return DeliverLevel0(FCaptured, target);
  if (kind == pkPictureFile) {
    if (!stream || fileName.empty() || !FShow) return false;
    TOwned<TStream> file(FShow->Accessor()->OpenStream(fileName));
    if (!file) return false;
    try {
      // Cleared only after the source has opened, so the earlier failures leave the caller's
      // stream untouched. A failure from here on can leave it empty or partly written.
      stream->SetSize(0);
      if (IsJpegName(fileName)) {
        stream->CopyFrom(*file, std::numeric_limits<int64_t>::max());  // the bytes as stored
      } else {
        TOwned<TImage> picture(LoadImageFromStream(file.Get(), ChangeFileExtW(fileName, u".kxgfx")));
        if (!picture || !picture->Store()) return false;
        TBitmap* bitmap = picture->Store()->GetBitmap(0);
        if (!bitmap) return false;
        WriteBitmapFile(*stream, *bitmap);
        // Keeps the name in step with the bytes written: "photo.png" becomes "photo.bmp".
        fileName = ChangeFileExtW(fileName, u".bmp");
      }
    } catch (const Exception&) {
      return false;  // a damaged picture file
    }
    // Rewound so that the caller reads from the first byte.
    stream->SetPosition(0);
    return true;
  }
  if (kind == pkSlidePicture && !fileName.empty() && FShow) {
    // The picture is freed on return, so the target must finish with the bitmap during its call.
    TOwned<TImage> picture(FShow->Accessor()->LoadImage(fileName));
    return DeliverLevel0(picture.Get(), target);
  }
  return false;
}

// Gives 1 only when wider than high: 800 by 600 gives 1, a square gives 0.
uint8_t PrintOrientation(int32_t width, int32_t height) { return height < width ? 1 : 0; }

// Slides count from 0, so slide 0 becomes "Slide1.bmp". Widening before the addition keeps the
// largest int32_t from overflowing.
WideString ScreenPictureName(int32_t slide) { return u"Slide" + IntToStrW(static_cast<int64_t>(slide) + 1) + u".bmp"; }
