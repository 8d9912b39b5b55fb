// The canvas and font of the printer: a TFont that knows its pixels per inch
// and its size in points, and the abstract TCanvas over a device context.
#pragma once

#include <windows.h>

#include "qpTypes.h"

class TFont : public TCommonObject {
public:
  // The screen's vertical pixels per inch, taken when the unit starts; 9 points.
  TFont();
  int32_t PixelsPerInch;
  int32_t Size = 9;
};

class TCanvas : public TCommonObject {
public:
  TCanvas() : FFont(New<TFont>()) {}
  virtual void SetHandle(HDC dc) = 0;
  virtual HDC GetHandle() = 0;
  virtual void Refresh() = 0;
  TFont* Font() const { return FFont.Get(); }

protected:
  void Dispose() override {
    FFont.Reset();
    TCommonObject::Dispose();
  }

private:
  TOwned<TFont> FFont;
};

void winGraphicsInitialize();
