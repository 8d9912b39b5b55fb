// Arbitrary engines (pictures of 1..300 pixels a side, 24- or 32-bit, fills,
// source rectangles anywhere, opacities from -10 to 1000 % and NaN, every mode
// and a mask colour; placements rotated, tiny, huge or raw floats) composed by
// TAffinnType into a 64 x 48 surface. Every source row is an allocation of its
// own, so a read outside the picture is an overrun the sanitizer reports, as is
// a write outside the surface. Second path: composing the same frame again
// changes no pixel and leaves no dirty cell.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "AffinnObject.h"
#include "kxFuzzReader.h"
#include "kxPixelFormat.h"
#include "qpUnits.h"

namespace {

int32_t Int16(TFuzzReader& in) { return static_cast<int16_t>(in.Byte() | (in.Byte() << 8)); }
// Mostly sensible values, sometimes raw floats (NaN, infinities, huge).
float Value(TFuzzReader& in, float scale) {
  return in.Byte() < 16 ? in.Float() : (static_cast<float>(Int16(in)) / 32768.0f) * scale;
}

// A picture whose rows are separate allocations of exactly one row each.
struct TGuardedPicture {
  std::vector<std::unique_ptr<uint8_t[]>> Rows;
  TSysBitmap* Bitmap = nullptr;
};

TSysBitmap* MakePicture(TFuzzReader& in, std::vector<TGuardedPicture>& keep) {
  const int32_t w = 1 + (in.Byte() | (in.Byte() << 8)) % 300, h = 1 + (in.Byte() | (in.Byte() << 8)) % 300;
  const bool alpha = in.Byte() & 1;
  const int32_t bpp = alpha ? 4 : 3;
  TGuardedPicture p;
  TScanLines lines;
  const uint8_t seed = in.Byte();
  for (int32_t y = 0; y < h; ++y) {
    p.Rows.emplace_back(new uint8_t[static_cast<size_t>(w) * bpp]);
    for (int32_t i = 0; i < w * bpp; ++i) p.Rows.back()[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + 37 * i + y);
    lines.push_back(p.Rows.back().get());
  }
  p.Bitmap = New<TSysBitmap>(TSize{w, h}, alpha ? A8R8G8B8 : R8G8B8, std::move(lines));
  TSysBitmap* b = p.Bitmap;
  keep.push_back(std::move(p));
  return b;
}

struct TPlacement {
  TPointF Origin, X, Y;
};

TPlacement MakePlacement(TFuzzReader& in) {
  if (in.Byte() < 32) return {{in.Float(), in.Float()}, {in.Float(), in.Float()}, {in.Float(), in.Float()}};
  const float angle = Value(in, 4), shear = Value(in, 1);
  // Scales from 1e-7 to 1e4.
  const float scale = std::pow(10.0f, Value(in, 5.5f) - 1.5f);
  const TPointF x{scale * std::cos(angle), scale * std::sin(angle)};
  const TPointF y{-scale * std::sin(angle) + shear, scale * std::cos(angle)};
  return {{Value(in, 200), Value(in, 200)}, x, y};
}

struct TItem {
  TAffinn* Engine;
  TPlacement Place;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzReader in(data, size);
  TGdiEffSurface* surface = New<TGdiEffSurface>();
  surface->SetDIB(New<TEffDIB>(64, 48));
  TOwned<TAffinnType> target(New<TAffinnType>(surface));
  std::vector<TGuardedPicture> pictures;
  std::vector<TItem> items;
  const int32_t count = 1 + in.Byte() % 4;
  for (int32_t i = 0; i < count && !in.Empty(); ++i) {
    TAffinn* e = New<TAffinn>();
    items.push_back({e, {}});
    const uint8_t kind = in.Byte();
    if (kind & 1) {
      e->SetFill(true);
      e->SetHasAlpha(kind & 2);
    } else {
      e->SetBorrowed(true);  // the fuzzer's pictures are freed by the fuzzer
      e->SetSource(MakePicture(in, pictures));
    }
    if (kind & 4 || e->IsFill()) e->SetSourceRect({Int16(in), Int16(in), Int16(in), Int16(in)});
    const uint8_t o = in.Byte();
    e->SetOpacity(o < 8 ? std::nanf("") : o < 16 ? in.Float() : -10.0f + static_cast<float>(o) * 1010.0f / 255.0f);
    e->SetModes(kind & 8 ? 1 : 0, kind & 16 ? 1 : 0);
    if (e->IsFill()) {
      uint32_t c1 = 0, c2 = 0;
      for (int32_t k = 0; k < 4; ++k) c1 = c1 << 8 | in.Byte(), c2 = c2 << 8 | in.Byte();
      e->SetGradient(c1, c2, {Value(in, 3), Value(in, 3)});
    } else if (kind & 32) {
      e->SetMaskColour({in.Byte(), in.Byte(), in.Byte()});
    }
    items.back().Place = MakePlacement(in);
  }
  for (const TItem& item : items) target->AddItem(item.Engine, item.Place.Origin, item.Place.X, item.Place.Y);
  target->Compose();
  target->EndFrame();
  std::vector<uint8_t> first(surface->DIB()->Bits(), surface->DIB()->Bits() + surface->DIB()->Stride() * 48);
  for (const TItem& item : items) target->AddItem(item.Engine, item.Place.Origin, item.Place.X, item.Place.Y);
  target->Compose();
  Check(std::memcmp(first.data(), surface->DIB()->Bits(), first.size()) == 0);
  for (int32_t r = 0; r < surface->GetRowCount(); ++r)
    for (int32_t c = 0; c < surface->GetColumnCount(); ++c) Check(surface->Cell(c, r).Dirty == 0);
  target.Reset();
  for (const TItem& item : items) Free(item.Engine);
  for (TGuardedPicture& p : pictures) Free(p.Bitmap);
  return 0;
}
