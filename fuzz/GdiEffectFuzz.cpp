// Arbitrary software transitions: any effect type and variant letter, soft
// width, mosaic counts and scale, broom offset, centre, roll size and back
// colour (small values, raw integers and raw floats), on surfaces of 1..200
// pixels a side, rendered at positions inside and outside the range, NaN and
// infinities included. The sanitizers catch reads and writes outside the
// pictures. Second path: the two inputs are flat colours, so every output
// channel lies between theirs, or (page roll) is the first colour or the back
// colour darkened; the rows' padding stays untouched.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>

#include "GdiEffectGenerator.h"
#include "kxFuzzReader.h"
#include "qpUnits.h"

namespace {

int32_t Int32(TFuzzReader& in) {
  uint32_t v = 0;
  for (int32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in.Byte()) << (8 * i);
  return static_cast<int32_t>(v);
}
// Mostly small values, sometimes any int32.
int32_t Small(TFuzzReader& in, int32_t lo, int32_t hi) {
  return in.Byte() < 24 ? Int32(in) : lo + in.Byte() % (hi - lo + 1);
}
float Position(TFuzzReader& in, const TEffectGenerator& g) {
  switch (in.Byte() % 8) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return (in.Byte() & 1 ? 1 : -1) * std::numeric_limits<float>::infinity();
    case 2: return in.Float();
    default: return g.ProgressStart + static_cast<float>(in.Byte() % 141 - 20) / 100 * (g.ProgressEnd - g.ProgressStart);
  }
}

TGdiEffSurface* Flat(int32_t w, int32_t h, const TColorTriple& c) {
  TGdiEffSurface* s = New<TGdiEffSurface>();
  s->SetDIB(New<TEffDIB>(w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) std::memcpy(s->DIB()->Row(y) + 3 * x, &c, 3);
  return s;
}

uint32_t Key(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

// The colour darkened by every shade factor.
void AddDarkened(std::set<uint32_t>& set, const TColorTriple& c) {
  for (uint32_t f = 0; f <= 256; ++f) {
    const uint8_t d[3] = {static_cast<uint8_t>(c.B * f >> 8), static_cast<uint8_t>(c.G * f >> 8),
                          static_cast<uint8_t>(c.R * f >> 8)};
    set.insert(Key(d));
  }
}

bool Between(const uint8_t* o, const TColorTriple& a, const TColorTriple& b) {
  const uint8_t* pa = &a.B;
  const uint8_t* pb = &b.B;
  for (int32_t c = 0; c < 3; ++c)
    if (o[c] < std::min(pa[c], pb[c]) || o[c] > std::max(pa[c], pb[c])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzReader in(data, size);
  const int32_t w = 1 + in.Byte() % 200, h = 1 + in.Byte() % 200;
  const TColorTriple a{in.Byte(), in.Byte(), in.Byte()}, b{in.Byte(), in.Byte(), in.Byte()};
  TGdiEffSurface* incoming = Flat(w, h, a);
  TGdiEffSurface* outgoing = Flat(w, h, b);
  TEffectGenerator* g = New<TEffectGenerator>(Flat(w, h, b), outgoing, incoming);
  g->EffectWidth = Small(in, 0, 400);
  g->EffectHeight = Small(in, 0, 400);
  g->MosaicDX = Small(in, -2, 50);
  g->MosaicDY = Small(in, -2, 50);
  g->MosaicSC = Small(in, -5, 120);
  g->BroomOffset = Small(in, -50, 300);
  g->CentreX = Small(in, -100, 300);
  g->CentreY = Small(in, -100, 300);
  g->Roll.RollSize = in.Byte() < 24 ? in.Float() : static_cast<float>(in.Byte());
  g->Roll.RollAngle = in.Byte() & 1 ? 6.2831855f : 3.1415927f;
  g->Roll.UseBackColor = in.Byte() & 1;
  g->Roll.BackColor = {in.Byte(), in.Byte(), in.Byte()};
  static const char Letters[] = "12345678abcdefghA9";
  const int32_t type = in.Byte() % 22 - 1;
  const char letter = Letters[in.Byte() % (sizeof Letters - 1)];
  const int32_t soft = Small(in, -5, 60);
  if (in.Byte() & 1) g->SwapSurfaces();
  TGdiEffect* effect = g->CreateEffect(type, AnsiString(1, letter), soft);
  if (effect) {
    const bool roll = dynamic_cast<TGdiRollEffect*>(effect) != nullptr;
    std::set<uint32_t> allowed;
    if (roll) {
      AddDarkened(allowed, a);
      AddDarkened(allowed, b);
      if (g->Roll.UseBackColor) AddDarkened(allowed, g->Roll.BackColor);
    }
    // The first frame recomposes everything, as the drawer's first frame of a pair does.
    effect->FirstInput()->FullUpdate = true;
    const TEffDIB& out = *g->Output()->DIB();
    for (int32_t frame = 0; frame < 6 && !in.Empty(); ++frame) {
      effect->Render(Position(in, *g));
      effect->FirstInput()->FullUpdate = in.Byte() & 1;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = out.Row(y);
        for (int32_t x = 0; x < w; ++x)
          Check(roll ? allowed.count(Key(row + 3 * x)) > 0 || Between(row + 3 * x, a, b)
                     : Between(row + 3 * x, a, b));
        for (ptrdiff_t k = 3 * w; k < out.Stride(); ++k) Check(row[k] == 0);
      }
    }
    Free(effect);
  }
  Free(g);
  Free(incoming);
  Free(outgoing);
  return 0;
}
