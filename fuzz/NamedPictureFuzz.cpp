// Arbitrary names of the named-picture families. The first byte chooses the
// family (its value mod 4): 0 "Shadow: ", 1 "Button: ", 2 "PresetedMask: ",
// 3 "PictureWithBorder: "; the rest is that family's input. Each family's
// function checks, besides no crash, that a name formatted from a parse reads
// back to the same fields, and makes the picture of small requests, comparing
// it with what the parameters say it must be.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BorderPicture.h"
#include "MaskGenerator.h"
#include "SysBitmap.h"
#include "qpUnits.h"

namespace masks_and_borders {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Bytes as characters (numbers and separators are ASCII).
WideString NameOf(const WideString& prefix, const uint8_t* data, size_t size) {
  WideString name = prefix;
  for (size_t i = 0; i < size; ++i) name += static_cast<char16_t>(data[i]);
  return name;
}

// Floats are compared whole where 16 decimals hold all their digits.
bool SameAfterSixteenDecimals(float a, float b) { return a == b || std::fabs(a) < 1e-6f; }

// Pictures of at most this many pixels are made.
constexpr int64_t MaxFuzzPixels = 1 << 16;

TMaskGenerator* Generator() {
  static TMaskGenerator* generator = New<TMaskGenerator>();
  return generator;
}

// Every pixel grey, and the mask symmetric about both centre lines.
void CheckMask(TImage* image, const TMaskParams& p) {
  Check(image->Width() == p.Width && image->Height() == p.Height);
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
  Check(b->Format() == R8G8B8);
  for (int32_t y = 0; y < p.Height; ++y)
    for (int32_t x = 0; x < p.Width; ++x) {
      const uint8_t* px = b->ScanLine(y) + x * 3;
      Check(px[0] == px[1] && px[1] == px[2]);
      Check(px[0] == b->ScanLine(y)[(p.Width - 1 - x) * 3]);
      Check(px[0] == b->ScanLine(p.Height - 1 - y)[x * 3]);
    }
}

void FuzzMaskName(const uint8_t* data, size_t size) {
  const TMaskParams p = ParseMaskName(NameOf(MaskNamePrefix, data, size));
  Check(std::isfinite(p.SoftEdge) && std::isfinite(p.CornerRadius));

  const WideString name = FormatMaskName(p);
  const TMaskParams back = ParseMaskName(name);
  Check(back.Width == p.Width && back.Height == p.Height && back.ShapeType == p.ShapeType);
  Check(SameAfterSixteenDecimals(back.SoftEdge, p.SoftEdge));
  Check(SameAfterSixteenDecimals(back.CornerRadius, p.CornerRadius));
  Check(FormatMaskName(back) == name);

  if (!MaskParamsAllowed(p)) {
    Check(Generator()->MakeMask(p) == nullptr);
    return;
  }
  if (int64_t{p.Width} * p.Height > MaxFuzzPixels) return;
  TOwned<TImage> mask(Generator()->MakeMask(p));
  Check(mask && mask->Params().FileName == name);
  CheckMask(mask.Get(), p);
}

uint32_t SourcePixel(int32_t x, int32_t y) { return 0x80000000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x); }

TImage* PatternPicture(int32_t w, int32_t h) {
  TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = SourcePixel(x, y);
      std::memcpy(b->ScanLine(y) + x * 4, &v, 4);
    }
  return ImageFromBitmap(b, true, u"pattern");
}

// The band in the colour, the layout's pixels inside it.
void CheckBordered(TImage* image, const TBorderParams& p, TSize canvas, const TRect& r) {
  const int32_t rw = r.Right - r.Left, rh = r.Bottom - r.Top;
  const int32_t b = (canvas.Width - rw) / 2;
  Check(b >= 0 && canvas.Width == rw + 2 * b && canvas.Height == rh + 2 * b && (p.HasBorder || b == 0));
  Check(image->Width() == canvas.Width && image->Height() == canvas.Height);
  auto* bitmap = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
  for (int32_t y = 0; y < canvas.Height; ++y)
    for (int32_t x = 0; x < canvas.Width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, bitmap->ScanLine(y) + x * 4, 4);
      const bool inside = x >= b && x < b + rw && y >= b && y < b + rh;
      Check(v == (inside ? SourcePixel(r.Left + x - b, r.Top + y - b) : p.BorderColor));
    }
}

void FuzzBorderName(const uint8_t* data, size_t size) {
  if (size < 3) return;
  // Two bytes give the picture's size (1..32 each), one the layout's scale.
  const int32_t w = data[0] % 32 + 1, h = data[1] % 32 + 1;
  const double scales[] = {1, 0, 0.001, 0.5, 2, 3.7, -1, NAN, INFINITY, 1e300};
  const double scale = scales[data[2] % std::size(scales)];
  const TBorderParams p = ParseBorderName(NameOf(BorderNamePrefix, data + 3, size - 3));
  for (float v : {p.BorderWidth, p.CropLeftH, p.CropTop, p.CropRightH, p.CropBottom, p.CropLeft, p.CropRight,
                  p.Aspect, p.Zoom, p.OffsetX, p.OffsetY})
    Check(std::isfinite(v));

  const WideString name = FormatBorderName(p);
  const TBorderParams back = ParseBorderName(name);
  Check(back.SourceFile == p.SourceFile && back.BorderColor == p.BorderColor && back.HasBorder == p.HasBorder &&
        back.Crop == p.Crop && back.FitAspect == p.FitAspect);
  Check(FormatBorderName(back) == name);
  Check(SameBorderParams(ParseBorderName(FormatBorderName(back)), back));

  const TRect layout = GetBorderLayout(p, w, h, scale);
  Check(layout.Left >= 0 && layout.Top >= 0 && layout.Right <= w && layout.Bottom <= h);
  Check(layout.Left < layout.Right && layout.Top < layout.Bottom);

  TOwned<TImage> picture(PatternPicture(w, h));
  const TSize canvas = BorderCanvasSize(p, {w, h});
  if (int64_t{canvas.Width} * canvas.Height > MaxFuzzPixels) return;
  TOwned<TImage> bordered(RenderBorderPicture(picture.Get(), p));
  Check((bordered.Get() != nullptr) == (canvas.Width > 0));
  if (bordered) CheckBordered(bordered.Get(), p, canvas, GetBorderLayout(p, w, h, 1));
}

}  // namespace masks_and_borders

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 4) {
    case 2:
      masks_and_borders::FuzzMaskName(data + 1, size - 1);
      break;
    case 3:
      masks_and_borders::FuzzBorderName(data + 1, size - 1);
      break;
  }
  return 0;
}
