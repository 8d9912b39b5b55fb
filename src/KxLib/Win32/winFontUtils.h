// GDI fonts of the text stack: the screen's resolution, fonts made from a
// TFontParams, and the three text metrics of the selected font.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kxTextElement.h"

// The most characters of a face name GDI takes (LF_FACESIZE less the terminator).
inline constexpr size_t MaxFaceLength = 31;

void GetScreenDPI(int32_t& x, int32_t& y);
// A face longer than MaxFaceLength is cut; sizes are bounded (BoundedFontSize).
HFONT CreateFontFromParams(const WideString& face, int32_t resolution, uint8_t style, float size);
// At the screen's vertical resolution. The caller selects, uses and deletes it.
HFONT FontFromParams(const TFontParams& params);
// Zeroed first, so a failing call leaves zeros.
void GetTextMetricsRec(HDC dc, TTextMetricsRec& metrics);

// The screen's device context for the scope.
class TScreenDC {
public:
  TScreenDC() : FDC(GetDC(nullptr)) {}
  ~TScreenDC() { ReleaseDC(nullptr, FDC); }
  TScreenDC(const TScreenDC&) = delete;
  TScreenDC& operator=(const TScreenDC&) = delete;
  HDC Get() const { return FDC; }

private:
  HDC FDC;
};

// Selects a font into a context for the scope and puts the previous one back.
class TSelectedFont {
public:
  TSelectedFont(HDC dc, HFONT font) : FDC(dc), FFont(font), FPrevious(font ? SelectObject(dc, font) : nullptr) {}
  ~TSelectedFont() {
    if (FPrevious) SelectObject(FDC, FPrevious);
    if (FFont) DeleteObject(FFont);
  }
  TSelectedFont(const TSelectedFont&) = delete;
  TSelectedFont& operator=(const TSelectedFont&) = delete;
  bool Selected() const { return FPrevious != nullptr; }

private:
  HDC FDC;
  HFONT FFont;
  HGDIOBJ FPrevious;
};
