// Button skins: the skin file "btn.ini" of a skin folder cuts the skin picture
// into nine parts (four corners, four edges, the centre) for each of three
// states (normal, hover, click).
//
// Sections "NormalState", "HoverState" and "ClickState" hold the keys
// "LeftTop", "Top", "RightTop", "Right", "RightBottom", "Bottom", "LeftBottom",
// "Left" and "Center"; each value is "file, left, top, right, bottom": the part
// picture's file name (relative to the skin folder; it cannot hold a comma) and
// the part's rectangle in it (right and bottom exclusive). Every part picture
// has the size of the whole skin picture; the normal state's Right and Bottom
// parts give that size. Section "TextParams" holds the caption's "Color"
// (red, green, blue), "BtnOffset", "BtnMinWidth" and "Filtering" ("Nearest",
// "Bilinear" or "Default", any case), which the show model's button objects use.
//
// The values come from a show: nothing read here is trusted. The drawing
// (ButtonGenerator2) clips every rectangle to the canvas and the part picture.
#pragma once

#include <array>
#include <cstdint>

#include "kxColors.h"
#include "kxIniStorage.h"
#include "qpTypes.h"

inline constexpr char16_t ButtonSkinFileName[] = u"btn.ini";

// The parts of a state, in the order the skin record keeps them.
enum TButtonPart : int32_t {
  bpLeftTop,
  bpTop,
  bpRightTop,
  bpRight,
  bpRightBottom,
  bpBottom,
  bpLeftBottom,
  bpLeft,
  bpCenter,
};
inline constexpr int32_t ButtonPartCount = 9;
inline constexpr int32_t ButtonStateCount = 3;  // 0 normal, 1 hover, 2 click

// "Filtering" of the skin: 0 Nearest, 1 Bilinear, 2 Default.
inline constexpr uint8_t ButtonFilteringDefault = 2;

struct TBtnIniString {
  WideString FileName;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TBtnIniFile {
  // State-major: normal, hover, click; each in TButtonPart order.
  std::array<TBtnIniString, ButtonStateCount * ButtonPartCount> Parts;
  TColorTriple TextColor;  // black unless set
  float BtnOffset = 0;
  float BtnMinWidth = 0;
  uint8_t Filtering = ButtonFilteringDefault;
  int32_t SkinWidth = 0;   // the normal state's Right.Right
  int32_t SkinHeight = 0;  // the normal state's Bottom.Bottom

  const TBtnIniString& Part(int32_t state, TButtonPart part) const {
    return Parts[static_cast<size_t>(state * ButtonPartCount + part)];
  }
};

// "file, left, top, right, bottom": the text before the first comma is the file
// name; the next four fields are decimal integers (blanks around them allowed),
// 0 when missing or not a 32-bit integer; further fields are ignored.
TBtnIniString ParseBtnIniString(const WideString& value);

// The whole skin of a settings document; a missing key gives an empty part, a
// missing or unreadable number its default.
TBtnIniFile ReadBtnIniFile(const TIniStorage& ini);

// "Nearest", "Bilinear", "Default".
extern const std::array<WideString, 3> ButtonFilteringNames;
