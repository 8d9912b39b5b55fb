#include "DropShadow2.h"

#include <algorithm>
#include <cmath>

#include "Resample.h"
#include "ShadowParams.h"
#include "kxSaturate.h"
#include "qpLoadCallBack.h"

namespace {

constexpr float KernelSupport = 2;
// The single-precision values of 255 / 4095 and 4095 / 255.
constexpr float TableToCurve = 0.062271062f;
constexpr float CurveToTable = 16.058823f;

// The padded mask: zero, with the source's alpha copied in at (pad, pad). The
// load callback is asked after each row; false ends the copying.
void CopyAlpha(TSysBitmap* source, TSysBitmap* mask, int32_t pad, TCommonObject* owner) {
  const int32_t bytes = source->BytesPerPixel();
  const int32_t alpha = bytes - 1;  // the fourth byte of 4-byte pixels, the only one of 1-byte ones
  for (int32_t y = 0; y < source->Height(); ++y) {
    const uint8_t* p = source->ScanLine(y) + alpha;
    uint8_t* q = mask->ScanLine(y + pad) + pad;
    for (int32_t x = 0; x < source->Width(); ++x, p += bytes) q[x] = *p;
    if (!CallLoadCallBack(owner)) return;
  }
}

}  // namespace

TDropShadowLayout DropShadowLayout(int64_t width, int64_t height, double radius) {
  TDropShadowLayout layout;
  layout.Radius = radius > 0 ? radius : 1;  // NaN too
  const double radiusBound =
      std::max(MinShadowRadiusBound, MaxShadowRadiusPerSide * static_cast<double>(std::max(width, height)));
  if (!(layout.Radius <= radiusBound)) return layout;
  const double pad = std::ceil(2.5 * layout.Radius);
  // Beyond the bound on its own: no mask of that pad can be made (infinity too).
  if (!(pad <= static_cast<double>(MaxBitmapPixels))) return layout;
  layout.Pad = static_cast<int64_t>(pad);
  layout.MaskWidth = width + 2 * layout.Pad;
  layout.MaskHeight = height + 2 * layout.Pad;
  if (!BitmapSizeAllowed(layout.MaskWidth, layout.MaskHeight, 4) ||  // the coloured picture
      layout.MaskWidth * layout.MaskHeight > MaxShadowMaskPixels)
    return layout;
  // A radius below 1 enlarges on the way down: that mask must fit too.
  layout.ReducedWidth = RoundToInt64(static_cast<double>(layout.MaskWidth) / layout.Radius) + 1;
  layout.ReducedHeight = RoundToInt64(static_cast<double>(layout.MaskHeight) / layout.Radius) + 1;
  layout.Valid = BitmapSizeAllowed(layout.ReducedWidth, layout.ReducedHeight, 1) &&
                 // the 16-bit intermediates of the two resizing passes
                 BitmapSizeAllowed(layout.ReducedWidth, layout.MaskHeight, 2) &&
                 BitmapSizeAllowed(layout.MaskWidth, layout.ReducedHeight, 2);
  return layout;
}

void BuildContourTable(const std::array<uint8_t, 256>& curve, std::array<uint8_t, DropShadowContourSize>& table) {
  for (int32_t j = 0; j < static_cast<int32_t>(DropShadowContourSize); ++j) {
    const int32_t p = std::min(static_cast<int32_t>(static_cast<float>(j) * TableToCurve), 255);
    const int32_t q = std::min(p + 1, 255);
    const double cp = curve[static_cast<size_t>(p)], cq = curve[static_cast<size_t>(q)];
    // At the curve's last point both weights vanish: the entry is that point.
    const double v = p == q ? cp
                            : (cp * (q * static_cast<double>(CurveToTable) - j) +
                               cq * (j - p * static_cast<double>(CurveToTable))) *
                                  static_cast<double>(TableToCurve);
    table[static_cast<size_t>(j)] = static_cast<uint8_t>(std::clamp(RoundToInt32(v), 0, 255));
  }
}

TDropShadow::TDropShadow() = default;

void TDropShadow::Dispose() {
  FReducedMask.Reset();
  FResultMask.Reset();
  TCommonObject::Dispose();
}

void TDropShadow::SetRadius(double blur) { FRadius = blur + 1; }

void TDropShadow::Execute(TSysBitmap* bitmap) {
  KX_ASSERT_MSG(bitmap && (bitmap->BytesPerPixel() == 1 || bitmap->BytesPerPixel() == 4),
                "TDropShadow.Execute - Unsupported Format");
  const TDropShadowLayout layout = DropShadowLayout(bitmap->Width(), bitmap->Height(), FRadius);
  if (!layout.Valid) throw EShadowError(Exception::Fmt("Shadow too large: radius %g", FRadius));
  const double r = layout.Radius;
  const int32_t pad = static_cast<int32_t>(layout.Pad);

  FReducedMask.Reset();
  FResultMask.Reset();
  TOwned<TSysBitmap> padded(CreateSysBitmap(static_cast<int32_t>(layout.MaskWidth),
                                            static_cast<int32_t>(layout.MaskHeight), A8));
  CopyAlpha(bitmap, padded.Get(), pad, this);

  FReducedMask.Reset(CreateSysBitmap(static_cast<int32_t>(layout.ReducedWidth),
                                     static_cast<int32_t>(layout.ReducedHeight), A8));
  FResultMask.Reset(CreateSysBitmap(static_cast<int32_t>(layout.MaskWidth),
                                    static_cast<int32_t>(layout.MaskHeight), A8));
  FilteredResize8(padded.Get(), FReducedMask.Get(), BSplineKernel, KernelSupport, static_cast<float>(1 / r), this,
                  {});
  padded.Reset();

  std::array<uint8_t, DropShadowContourSize> table;
  std::span<const uint8_t> contour;
  if (FCurve.PresetIndex() != 0) {  // 0 is "Linear": the identity needs no table
    BuildContourTable(FCurve.Table(), table);
    contour = table;
  }
  FilteredResize8(FReducedMask.Get(), FResultMask.Get(), BSplineKernel, KernelSupport, static_cast<float>(r), this,
                  contour);
}
