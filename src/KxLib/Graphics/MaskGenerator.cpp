#include "MaskGenerator.h"

#include <algorithm>
#include <cmath>

#include "SysBitmap.h"
#include "kxSaturate.h"
#include "kxTextParams.h"
#include "qpStringUtils.h"

namespace {

constexpr size_t MaskPrefixLength = std::char_traits<char16_t>::length(MaskNamePrefix);
constexpr int32_t MaskFieldCount = 6;  // five fields, then whatever follows them
constexpr int32_t MaskBytesPerPixel = 3;

double EaseInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }

// What every pixel of a mask is measured against.
struct TMaskGeometry {
  int32_t W, H;
  double Cx, Cy;   // the centre
  double Aspect;   // W / H: the ellipse's rows are stretched by it into a circle
  int32_t Half;    // min(W div 2, H div 2)
  int32_t Corner;  // the corner radius in pixels
};

TMaskGeometry GeometryOf(const TMaskParams& p) {
  TMaskGeometry g{p.Width, p.Height, (p.Width - 1) / 2.0, (p.Height - 1) / 2.0,
                  static_cast<double>(p.Width) / p.Height, std::min(p.Width / 2, p.Height / 2), 0};
  // CornerRadius is at most 100, so the corners never pass the middle of a side.
  g.Corner = static_cast<int32_t>(std::trunc(g.Half * static_cast<double>(p.CornerRadius) / 100));
  return g;
}

void SetGrey(uint8_t* row, int32_t x, uint8_t grey) {
  uint8_t* p = row + static_cast<size_t>(x) * MaskBytesPerPixel;
  p[0] = p[1] = p[2] = grey;
}

// Columns first..last of a row, each the grey of its distance.
template <class TDistance>
void FillRun(uint8_t* row, int32_t first, int32_t last, double s, double r, TDistance distance) {
  for (int32_t x = first; x <= last; ++x) SetGrey(row, x, SoftEdgeGrey(s, r, distance(x)));
}

// The distance of a pixel from a corner's centre, in whole pixels on each axis.
double CornerDistance(int32_t dx, int32_t dy) {
  return std::sqrt(static_cast<double>(int64_t{dx} * dx + int64_t{dy} * dy));
}

// Rows first..last through fillRow(row, y); rowDone is asked after each, and
// its false ends the band.
template <class TRowDone, class TFillRow>
void FillBand(TSysBitmap* canvas, int32_t first, int32_t last, TRowDone rowDone, TFillRow fillRow) {
  for (int32_t y = first; y <= last; ++y) {
    fillRow(canvas->ScanLine(y), y);
    if (!rowDone()) return;
  }
}

template <class TRowDone>
void FillEllipse(TSysBitmap* canvas, const TMaskGeometry& g, double softEdge, TRowDone rowDone) {
  const double s = g.Half * softEdge / 100, r = g.Cx;
  FillBand(canvas, 0, g.H - 1, rowDone, [&](uint8_t* row, int32_t y) {
    const double dy = (y - g.Cy) * g.Aspect;
    FillRun(row, 0, g.W - 1, s, r, [&](int32_t x) { return std::sqrt((x - g.Cx) * (x - g.Cx) + dy * dy); });
  });
}

// Three bands of rows: the top and bottom ones hold the corner arcs on their
// sides and the straight edges between; the middle one the side edges around
// a white centre.
template <class TRowDone>
void FillRoundedRect(TSysBitmap* canvas, const TMaskGeometry& g, double softEdge, TRowDone rowDone) {
  const int32_t n = g.Corner, x1 = g.W - n - 1, y1 = g.H - n - 1;
  const double s = n * softEdge / 100 + 1;
  auto cornerRow = [&](int32_t cornerY) {
    return [&, cornerY](uint8_t* row, int32_t y) {
      FillRun(row, 0, n - 1, s, n, [&](int32_t x) { return CornerDistance(x - n, y - cornerY); });
      FillRun(row, n, x1, s, g.Cy, [&](int32_t) { return std::fabs(y - g.Cy); });
      FillRun(row, x1 + 1, g.W - 1, s, n, [&](int32_t x) { return CornerDistance(x - x1, y - cornerY); });
    };
  };
  auto sideDistance = [&](int32_t x) { return std::fabs(x - g.Cx); };
  FillBand(canvas, 0, n - 1, rowDone, cornerRow(n));
  FillBand(canvas, y1 + 1, g.H - 1, rowDone, cornerRow(y1));
  FillBand(canvas, n, y1, rowDone, [&](uint8_t* row, int32_t) {
    FillRun(row, 0, n - 1, s, g.Cx, sideDistance);
    for (int32_t x = n; x <= x1; ++x) SetGrey(row, x, 255);
    FillRun(row, x1 + 1, g.W - 1, s, g.Cx, sideDistance);
  });
}

}  // namespace

uint8_t SoftEdgeGrey(double s, double r, double d) {
  if (s == 0) return d < r ? 255 : 0;
  if (d < r - s) return 255;
  if (d > r) return 0;
  const double eased = EaseInOut((d - r + s) / s);
  return static_cast<uint8_t>(std::clamp<double>(255 - RoundHalfEven(eased * 255), 0, 255));
}

// --- Names ---------------------------------------------------------------------------

WideString FormatMaskName(const TMaskParams& params) {
  return MaskNamePrefix + IntToStrW(params.Width) + u":" + IntToStrW(params.Height) + u":" +
         IntToStrW(params.ShapeType) + u":" + FloatToStrW(params.SoftEdge, 16) + u":" +
         FloatToStrW(params.CornerRadius, 16);
}

TMaskParams ParseMaskName(const WideString& name) {
  const std::vector<WideString> f = NameFields(name, MaskPrefixLength, MaskFieldCount);
  TMaskParams params;
  params.Width = IntField(f[0], 0);
  params.Height = IntField(f[1], 0);
  params.ShapeType = ByteField(f[2], 0);
  params.SoftEdge = SingleField(f[3], 0);
  params.CornerRadius = SingleField(f[4], 0);
  return params;
}

bool MaskParamsAllowed(const TMaskParams& params) {
  return (params.ShapeType == mstRoundedRect || params.ShapeType == mstEllipse) &&
         BitmapSizeAllowed(params.Width, params.Height, MaskBytesPerPixel) && std::isfinite(params.SoftEdge) &&
         params.CornerRadius >= 0 && params.CornerRadius <= MaxMaskCornerRadius;
}

// --- TMaskGenerator ------------------------------------------------------------------

TMaskGenerator::TMaskGenerator() : FLock(New<TCriticalSection>()) {}

void TMaskGenerator::Dispose() {
  FLock.Reset();
  TCommonObject::Dispose();
}

void TMaskGenerator::SetOnProgress(TMaskProgress progress) {
  TLockGuard<TCriticalSection> guard(*FLock);
  FOnProgress = std::move(progress);
}

bool TMaskGenerator::RowDone() {
  bool stop = false;
  if (FOnProgress) FOnProgress(this, stop);
  return !stop;
}

TImage* TMaskGenerator::MakeMask(const TMaskParams& params) {
  if (!MaskParamsAllowed(params)) return nullptr;
  TLockGuard<TCriticalSection> guard(*FLock);
  const TMaskGeometry g = GeometryOf(params);
  TOwned<TSysBitmap> canvas(CreateSysBitmap(g.W, g.H, R8G8B8));
  auto rowDone = [this] { return RowDone(); };
  if (params.ShapeType == mstEllipse)
    FillEllipse(canvas.Get(), g, params.SoftEdge, rowDone);
  else
    FillRoundedRect(canvas.Get(), g, params.SoftEdge, rowDone);
  return ImageFromBitmap(canvas.Release(), true, FormatMaskName(params));
}
