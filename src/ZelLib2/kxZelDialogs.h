// What the show's password check and its print and save dialog decide, apart
// from the dialogs themselves (winZelDialogs).
//
// Password ("main"): "opt_usepass" (0) asks for the password "opt_pass"; a show
// that asks for one without having one cannot be opened. The dialog's texts
// are "opt_lng_password_caption", "opt_lng_password_label", "opt_lng_button_ok"
// and "opt_lng_button_cancel".
//
// Print and save: the pictures come from a provider that knows the show and
// the slide: the slide's own picture ("picture" of the slide's section, found
// through the show's slide order), the captured screen, or the picture file's
// bytes. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "qpTypes.h"

class TBitmap;
class TIniStorage;
class TImage;
class TStream;
class TZelShowLocator;

// --- Password -----------------------------------------------------------------------

struct TPasswordTexts {
  WideString Caption, Label, Ok, Cancel;
};
TPasswordTexts PasswordTexts(const TIniStorage& settings);

// Asks the user; false when the dialog was not confirmed, else the text typed.
using TPasswordPrompt = std::function<bool(WideString& typed)>;

// Whether the show is refused: never without "opt_usepass"; with it, always
// without an "opt_pass" key, else unless the prompt is confirmed with exactly
// that text.
bool PasswordRefusedBy(const TIniStorage& settings, const TPasswordPrompt& prompt);
// Equality of two texts in a time that depends on their lengths only.
bool SamePassword(const WideString& typed, const WideString& expected);

// --- Pictures for printing and saving ---------------------------------------------------

// Kinds a provider is asked for.
enum TPictureKind : uint8_t {
  pkSlidePicture = 0,  // the slide's main picture, as a bitmap
  pkCaptured = 1,      // the captured screen, as a bitmap
  pkPictureFile = 2,   // the slide's picture file, as bytes with its file name
};

// Receives a bitmap to print or save (copies it).
using TPictureTarget = std::function<void(TBitmap& bitmap)>;

// ".jpg", ".jpeg", ".jpe" or ".jfif" in any case.
bool IsJpegName(const WideString& fileName);
// The BMP file of a bitmap (32 bits, rows bottom-up).
void WriteBitmapFile(TStream& stream, TBitmap& bitmap);

class TCallBackClass {
public:
  // Neither the show nor the picture is owned; slide -1 for none.
  TCallBackClass(TZelShowLocator* show, TImage* captured, int32_t slide)
      : FShow(show), FCaptured(captured), FSlide(slide) {}

  // Answers one kind: true when the picture was delivered (to target for the
  // bitmaps, into stream at position 0 for the file, whose name fileName then
  // holds, ".bmp" for a picture that is not a JPEG). slide receives the slide
  // index when there is one.
  bool Provide(uint8_t kind, int32_t& slide, WideString& fileName, TStream* stream, const TPictureTarget& target);

private:
  WideString SlidePictureName() const;

  TZelShowLocator* FShow;
  TImage* FCaptured;
  int32_t FSlide;
};

// The page orientation of a picture: landscape (1) when it is wider than high.
uint8_t PrintOrientation(int32_t width, int32_t height);
// The name the save dialog proposes for the screen picture of a slide index.
WideString ScreenPictureName(int32_t slide);
