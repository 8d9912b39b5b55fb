// Surfaces for the tests of the software transitions: pictures painted by a
// function of the pixel, read back by picture coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "GdiEffTypes.h"

using TPixel = std::array<uint8_t, 3>;  // blue, green, red
using TPainter = std::function<TPixel(int32_t x, int32_t y)>;

inline TPixel PixelAt(const TGdiEffSurface& s, int32_t x, int32_t y) {
  const uint8_t* p = s.DIB()->Row(y) + static_cast<ptrdiff_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

inline void Paint(TGdiEffSurface& s, const TPainter& painter) {
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x) {
      const TPixel c = painter(x, y);
      uint8_t* p = s.DIB()->Row(y) + static_cast<ptrdiff_t>(x) * 3;
      p[0] = c[0], p[1] = c[1], p[2] = c[2];
    }
}

inline TGdiEffSurface* NewSurface(int32_t w, int32_t h, const TPainter& painter = {}) {
  TGdiEffSurface* s = New<TGdiEffSurface>();
  s->SetDIB(New<TEffDIB>(w, h));
  if (painter) Paint(*s, painter);
  s->SetAllDirty();
  return s;
}

// A picture whose every pixel differs from its neighbours', so that a pixel
// taken from the wrong place shows: the first input's and the second's.
inline TPixel FirstPattern(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(200 + (x * 7 + y * 3) % 50), static_cast<uint8_t>(x * 5 + y), static_cast<uint8_t>(y * 5 + x)};
}
inline TPixel SecondPattern(int32_t x, int32_t y) {
  return {static_cast<uint8_t>((x * 3 + y * 7) % 50), static_cast<uint8_t>(255 - x * 3 - y), static_cast<uint8_t>(128 + x - y)};
}

// Output, first and second input of one size, freed together.
struct TEffectSurfaces {
  TEffectSurfaces(int32_t w, int32_t h, const TPainter& first = FirstPattern, const TPainter& second = SecondPattern)
      : Output(NewSurface(w, h)), First(NewSurface(w, h, first)), Second(NewSurface(w, h, second)) {}
  ~TEffectSurfaces() {
    Free(Output);
    Free(First);
    Free(Second);
  }
  TEffectSurfaces(const TEffectSurfaces&) = delete;
  TEffectSurfaces& operator=(const TEffectSurfaces&) = delete;
  TGdiEffSurface* Output;
  TGdiEffSurface* First;
  TGdiEffSurface* Second;
};
