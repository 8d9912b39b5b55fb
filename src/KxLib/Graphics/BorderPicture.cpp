#include "BorderPicture.h"

#include <cmath>

#include "SysBitmap.h"
#include "kxSaturate.h"
#include "kxTextParams.h"
#include "qpStringUtils.h"

const TBorderParams DefaultBorderParams{};

namespace {

constexpr size_t BorderPrefixLength = std::char_traits<char16_t>::length(BorderNamePrefix);
constexpr int32_t BorderFieldCount = 19;
constexpr int32_t BorderBytesPerPixel = 4;

// A rectangle of doubles: the layout before it is rounded to pixels.
struct TRectD {
  double Left, Top, Right, Bottom;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
};

// The band of aspect a inside the picture (ws x h), then zoomed about its
// centre and moved by the offsets. vw and vh become the zoomed size.
TRectD FittedRect(const TBorderParams& p, double ws, double h, double& vw, double& vh) {
  const double e = ws / h;
  // The comparisons are written so that NaN takes the default.
  const double a = p.Aspect > 0.001 ? p.Aspect : e;
  const TRectD band = a > e ? TRectD{0, (h - ws / a) / 2, ws, (h + ws / a) / 2}
                            : TRectD{(ws - h * a) / 2, 0, (ws + h * a) / 2, h};
  const double zoom = p.Zoom >= 0.001 && p.Zoom <= 100 ? p.Zoom : 100;
  vw = band.Width() * zoom / 100;
  vh = band.Height() * zoom / 100;
  auto offset = [](float value) { return value >= -100 && value <= 100 ? static_cast<double>(value) : 0.0; };
  const double cx = (band.Left + band.Right) / 2 + (ws - vw) / 2 * offset(p.OffsetX) / 100;
  const double cy = (band.Top + band.Bottom) / 2 + (h - vh) / 2 * offset(p.OffsetY) / 100;
  return {cx - vw / 2, cy - vh / 2, cx + vw / 2, cy + vh / 2};
}

// The crops: left and right against the visible width when both are set,
// else against the visible height; top and bottom against the height.
void ApplyCrops(const TBorderParams& p, TRectD& r, double vw, double vh) {
  if (p.CropLeft >= 0 && p.CropRight >= 0) {
    r.Left += p.CropLeft / 100.0 * vw;
    r.Right -= p.CropRight / 100.0 * vw;
  } else {
    r.Left += p.CropLeftH / 100.0 * vh;
    r.Right -= p.CropRightH / 100.0 * vh;
  }
  r.Top += p.CropTop / 100.0 * vh;
  r.Bottom -= p.CropBottom / 100.0 * vh;
}

// The band's width in pixels, or -1 when the band cannot be drawn.
int64_t BandWidth(const TBorderParams& p, int32_t pictureHeight) {
  if (!p.HasBorder) return 0;
  if (!(p.BorderWidth >= 0) || !std::isfinite(p.BorderWidth)) return -1;
  const double band = static_cast<double>(pictureHeight) * p.BorderWidth / 100;
  // Beyond the bound the canvas could never be made; the test keeps 2b in range.
  if (band > static_cast<double>(MaxBitmapPixels)) return -1;
  return RoundToInt64(band);
}

}  // namespace

// --- Names ---------------------------------------------------------------------------

WideString FormatBorderName(const TBorderParams& params) {
  // Fields are appended one by one: no temporary per field, and GCC 12's false
  // "restrict" warning on ":" + temporary strings stays away from optimised builds.
  WideString name = BorderNamePrefix + FloatToText6(params.BorderWidth);
  const auto field = [&name](const WideString& text) {
    name += u':';
    name += text;
  };
  for (int32_t shift : {0, 8, 16, 24}) field(IntToStrW((params.BorderColor >> shift) & 0xFF));
  for (float value : {params.CropLeftH, params.CropTop, params.CropRightH, params.CropBottom, params.CropLeft,
                      params.CropRight, params.Aspect, params.Zoom, params.OffsetX, params.OffsetY})
    field(FloatToText6(value));
  for (bool flag : {params.HasBorder, params.Crop, params.FitAspect}) field(BoolToDigit(flag));
  field(params.SourceFile);
  return name;
}

TBorderParams ParseBorderName(const WideString& name) {
  const std::vector<WideString> f = NameFields(name, BorderPrefixLength, BorderFieldCount);
  TBorderParams p;
  p.BorderWidth = SingleField(f[0], 0);
  p.BorderColor = 0;
  for (int32_t i = 0; i < 4; ++i) p.BorderColor |= static_cast<TColorARGB>(ByteField(f[1 + i], 0)) << (8 * i);
  float* floats[] = {&p.CropLeftH, &p.CropTop, &p.CropRightH, &p.CropBottom, &p.CropLeft,
                     &p.CropRight, &p.Aspect,  &p.Zoom,       &p.OffsetX,    &p.OffsetY};
  for (size_t i = 0; i < std::size(floats); ++i) *floats[i] = SingleField(f[5 + i], 0);
  p.HasBorder = IntField(f[15], 0) != 0;
  p.Crop = IntField(f[16], 0) != 0;
  p.FitAspect = IntField(f[17], 0) != 0;
  p.SourceFile = f[18];
  return p;
}

bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) {
  return a.HasBorder == b.HasBorder && a.Crop == b.Crop && a.FitAspect == b.FitAspect &&
         a.BorderWidth == b.BorderWidth && a.BorderColor == b.BorderColor && a.CropLeftH == b.CropLeftH &&
         a.CropTop == b.CropTop && a.CropRightH == b.CropRightH && a.CropBottom == b.CropBottom &&
         a.CropLeft == b.CropLeft && a.CropRight == b.CropRight && a.Aspect == b.Aspect && a.Zoom == b.Zoom &&
         a.OffsetX == b.OffsetX && a.OffsetY == b.OffsetY;
}

// --- Layout --------------------------------------------------------------------------

TRect GetBorderLayout(const TBorderParams& params, int32_t width, int32_t height, double scale) {
  const TRect whole{0, 0, std::max(width, 0), std::max(height, 0)};
  if (width <= 0 || height <= 0) return whole;
  const double s = scale > 0.001 ? scale : 1;
  const double ws = width * s, h = height;
  double vw = ws, vh = h;
  TRectD r = params.FitAspect ? FittedRect(params, ws, h, vw, vh) : TRectD{0, 0, ws, h};
  if (params.Crop) ApplyCrops(params, r, vw, vh);
  // Widened to whole pixels; NaN gives 0.
  TRect result{RoundToInt32(std::trunc(r.Left / s)), RoundToInt32(std::trunc(r.Top)),
               RoundToInt32(std::ceil(r.Right / s)), RoundToInt32(std::ceil(r.Bottom))};
  if (RectIsEmpty(result)) return whole;
  result = {std::max(result.Left, 0), std::max(result.Top, 0), std::min(result.Right, width),
            std::min(result.Bottom, height)};
  return RectIsEmpty(result) ? whole : result;
}

// --- Rendering -----------------------------------------------------------------------

TSize BorderCanvasSize(const TBorderParams& params, TSize pictureSize) {
  const int64_t b = BandWidth(params, pictureSize.Height);
  if (b < 0) return {};
  const TRect r = GetBorderLayout(params, pictureSize.Width, pictureSize.Height, 1);
  const int64_t w = int64_t{r.Right} - r.Left + 2 * b, h = int64_t{r.Bottom} - r.Top + 2 * b;
  if (!BitmapSizeAllowed(w, h, BorderBytesPerPixel)) return {};
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

TImage* RenderBorderPicture(TImage* picture, const TBorderParams& params) {
  const TSize size = BorderCanvasSize(params, {picture->Width(), picture->Height()});
  if (size.Width == 0) return nullptr;
  auto* source = static_cast<TSysBitmap*>(picture->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  if (!source) return nullptr;
  const int32_t b = static_cast<int32_t>(BandWidth(params, picture->Height()));
  const TRect r = GetBorderLayout(params, picture->Width(), picture->Height(), 1);
  const int32_t rw = r.Right - r.Left, rh = r.Bottom - r.Top;

  TOwned<TSysBitmap> canvas(CreateSysBitmapOfSize(size, A8R8G8B8));
  canvas->SetOnProgress(source->OnProgress());
  const TRect band[] = {{0, 0, size.Width, b},
                        {0, b, b, b + rh},
                        {b + rw, b, size.Width, b + rh},
                        {0, b + rh, size.Width, size.Height}};
  for (const TRect& part : band)
    if (!RectIsEmpty(part)) canvas->FillRect(part, params.BorderColor);
  canvas->CopyRect({b, b, b + rw, b + rh}, source, {r.Left, r.Top});
  return ImageFromBitmap(canvas.Release(), true, FormatBorderName(params));
}
