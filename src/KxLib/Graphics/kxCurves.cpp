/*
 * Builds a 256-entry tone table from control points read from a stream or a built-in preset.
 * LoadPreset reads the name first, then LoadFromStream takes the points from the same stream and
 * calls ComputeTable, which draws one spline segment between neighbouring points. A point list
 * that fails to load leaves the identity curve.
 */
#include "kxCurves.h"

#include <algorithm>
#include <cmath>

#include "ContourPresets.h"
#include "kxSaturate.h"

namespace {

constexpr int32_t MaxPresetNameLength = 999999;

// A point of the stream; false when a coordinate lies outside 0..255.
bool ReadCurvePoint(TStream& stream, TPoint& point) {
  point.X = stream.ReadWordBE();
  point.Y = stream.ReadWordBE();
  return point.X <= 255 && point.Y <= 255;
}

uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(RoundHalfEven(v), 0.0, 255.0)); }

// One coordinate of a Catmull-Rom segment as forward differences over steps of h.
struct TCubicSteps {
  double F, D1, D2, D3;
  // The polynomial a*t^3 + b*t^2 + c*t + p1 runs from p1 at t = 0 to p2 at t = 1. D1 to D3 are its
  // forward differences at t = 0, so a step needs only three additions.
  TCubicSteps(double p0, double p1, double p2, double p3, double h) {
    const double a = (-p0 + 3 * p1 - 3 * p2 + p3) / 2, b = (2 * p0 - 5 * p1 + 4 * p2 - p3) / 2, c = (p2 - p0) / 2;
    const double h2 = h * h, h3 = h2 * h;
    F = p1;
    D1 = a * h3 + b * h2 + c * h;
    D2 = 6 * a * h3 + 2 * b * h2;
    D3 = 6 * a * h3;
  }
  void Step() {
    // Each line must use the next difference before that one is advanced.
    F += D1;
    D1 += D2;
    D2 += D3;
  }
};

}  // namespace

AnsiString ReadPresetName(TStream& stream) {
  const int32_t length = stream.ReadInteger();
  if (length <= 0 || length > MaxPresetNameLength) return {};
  AnsiString name(static_cast<size_t>(length), '\0');
  if (stream.ReadAnsiChars(name, 1, length) != length) throw EStreamReadError();
  return name;
}

TCurvesData::TCurvesData() { Reset(); }

void TCurvesData::Reset() {
  FFirst = {0, 0};
  FLast = {255, 255};
  FMiddle.clear();
  for (int32_t i = 0; i < 256; ++i) FTable[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

bool TCurvesData::LoadFromStream(TStream& stream) {
  try {
    const int32_t count = stream.ReadWordBE();
    if (count >= 2 && count <= 255) {
      FMiddle.clear();
      bool valid = ReadCurvePoint(stream, FFirst);
      for (int32_t i = 0; valid && i < count - 2; ++i) {
        TPoint p;
        valid = ReadCurvePoint(stream, p);
        FMiddle.push_back(p);
      }
      if (valid && ReadCurvePoint(stream, FLast)) {
        ComputeTable();
        return true;
      }
    }
  } catch (const EStreamReadError&) {
  }
  // The points may already be partly overwritten, so every failure ends here.
  Reset();
  return false;
}

void TCurvesData::LoadPreset(int32_t index) {
  FPresetIndex = index;
  if (index < 0 || index >= ContourPresetCount) {
    FPresetIndex = -1;
    FPresetName.clear();
    return;
  }
  const std::span<const uint8_t> blob = ContourPreset(index);
  TOwned<TStringStream> stream(New<TStringStream>(AnsiString(blob.begin(), blob.end())));
  try {
    FPresetName = ReadPresetName(*stream);
  } catch (const EStreamReadError&) {
    FPresetName.clear();
  }
  LoadFromStream(*stream);
}

void TCurvesData::SplineSegment(const TPoint& p0, const TPoint& p1, const TPoint& p2, const TPoint& p3) {
  constexpr int32_t Steps = 1000;
  TCubicSteps x(p0.X, p1.X, p2.X, p3.X, 1.0 / Steps), y(p0.Y, p1.Y, p2.Y, p3.Y, 1.0 / Steps);
  for (int32_t k = 0; k <= Steps; ++k) {
    // x moves by less than half an entry per step, so no entry between the ends is skipped.
    // Overshoot is clamped to 0..255, and a later sample replaces an earlier one at the same x.
    FTable[ClampByte(x.F)] = ClampByte(y.F);
    x.Step();
    y.Step();
  }
}

void TCurvesData::ComputeTable() {
  std::vector<TPoint> list{FFirst};
  for (const TPoint& p : FMiddle)
    if (p.X != list.back().X) list.push_back(p);
  list.push_back(FLast);
  const size_t n = list.size();
  for (size_t j = 0; j + 1 < n; ++j) {
    // The end segments have no outer neighbour on one side, so the end point itself stands in for
    // it.
    const TPoint& before = j == 0 ? list[j] : list[j - 1];
    const TPoint& after = j + 2 < n ? list[j + 2] : list[j + 1];
    SplineSegment(before, list[j], list[j + 1], after);
  }
  for (int32_t k = 0; k < 256; ++k) {
    if (k < FFirst.X) FTable[static_cast<size_t>(k)] = static_cast<uint8_t>(FFirst.Y);
    if (k >= FLast.X) FTable[static_cast<size_t>(k)] = static_cast<uint8_t>(FLast.Y);
  }
  // Done last, because samples that round to a control point's x may have left another y there.
  for (const TPoint& p : list) FTable[static_cast<size_t>(p.X)] = static_cast<uint8_t>(p.Y);
}
