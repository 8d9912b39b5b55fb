#include "RollTriangles3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float MaxRollAngle = 4.712389f;  // 3 pi / 2
constexpr float FlatStep = 50;
constexpr float DiagUnit = 0.70710677f;

float Sign(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

// arccot(p / q) = arctan(q / p), pi / 2 when p is 0.
float ArcCotOf(float p, float q) { return p == 0 ? Pi / 2 : std::atan(q / p); }

// Whether the step from v to next passes x going in the direction dir.
bool Passes(float v, float next, float x, float dir) { return (v - x) * dir < 0 && (next - x) * dir > 0; }

}  // namespace

float VisibleAngle(float a, float b, float c) {
  const float g = a * a - 2 * b * (c - b / 2);
  if (g < 0) return Pi / 2;
  const float root = std::sqrt(g), q = 2 * c - b;
  return std::min(Pi - 2 * ArcCotOf(root - a, q), Pi - 2 * ArcCotOf(-a - root, q));
}

TRoller3::TRoller3(int32_t direction, float left, float top, float right, float bottom, bool threeD, float curving)
    : F3D(threeD), FCurving(curving) {
  static const float Directions[8][2] = {{1, 0},         {-1, 0},         {0, -1},         {0, 1},
                                         {DiagUnit, DiagUnit}, {DiagUnit, -DiagUnit}, {-DiagUnit, DiagUnit},
                                         {-DiagUnit, -DiagUnit}};
  if (direction >= 1 && direction <= 8) {
    FDx = Directions[direction - 1][0];
    FDy = Directions[direction - 1][1];
  }
  FNearX = FDx >= 0 ? left : right;
  FFarX = FDx >= 0 ? right : left;
  FNearY = FDy >= 0 ? top : bottom;
  FFarY = FDy >= 0 ? bottom : top;
  FWidth = right - left;
  FHeight = bottom - top;
  FAxis = Vertical() ? FDy : FDx;
}

void TRoller3::GetRange(float& start, float& end) const {
  const float b = F3D ? Pi / 2 : 1.0f;
  if (Diagonal()) {
    start = FNearX - Sign(FDx) * ((FHeight - FWidth) / 2 + b * FRadius / 1.41421356f);
    end = FFarX;
  } else if (Vertical()) {
    start = FNearY - Sign(FDy) * b * FRadius;
    end = FFarY;
  } else {
    start = FNearX - Sign(FDx) * b * FRadius;
    end = FFarX;
  }
}

float TRoller3::AngleOf(float g) const { return std::min(g / FRadius, FMaxAngle); }

float TRoller3::ShadeOfAngle(float angle) const {
  return FDark + std::fabs(std::cos(std::max(angle, 0.0f))) * (FBright - FDark);
}

// The angle past the roll line where the curl turns its back to the viewer.
// from, to: the near and the far edge in position units; unit: the direction
// component along them (a position difference over unit is pixels).
float TRoller3::SwitchAngle(float from, float to, float k, float unit) const {
  if (!F3D) return Pi / 2;
  float cx = FPosition, cy = FRadius;
  if (k > 0) {
    cx = from - std::sin(k / FRadius) * unit * FRadius;
    cy = std::cos(k / FRadius) * FRadius;
  }
  return VisibleAngle((cx - (from + to) / 2) / unit, std::fabs(FHeight) / FCurving + FRadius - cy, FRadius);
}

void TRoller3::SetPosition(float position) {
  FPosition = position;
  FMaxAngle = std::min(FMaxAngle, MaxRollAngle);
  if (FDx == 0 && FDy == 0) return;
  if (Diagonal())
    BuildDiagStrips();
  else
    BuildAxisStrips();
}

// The strip from the ends p0, p1 to q0, q1 as two triangles, wound by
// farFirst as the direction needs.
void TRoller3::EmitStrip(const TPoint3F& p0, const TPoint3F& p1, const TPoint3F& q0, const TPoint3F& q1, bool back,
                         bool farFirst) {
  if (farFirst) {
    FSink(p0, q0, back, p1);
    FSink(q0, q1, back, p1);
  } else {
    FSink(p0, p1, back, q0);
    FSink(q0, p1, back, q1);
  }
}

void TRoller3::StripEnds(float v, TPoint3F& a, TPoint3F& b) const {
  const float shade = ShadeOfAngle(AngleOf((v - FPosition) * FAxis));
  if (Vertical()) {
    a = Point3F(FNearX, v, shade);
    b = Point3F(FFarX, v, shade);
  } else {
    a = Point3F(v, FNearY, shade);
    b = Point3F(v, FFarY, shade);
  }
}

void TRoller3::BuildAxisStrips() {
  const float d = FAxis;
  const float from = Vertical() ? FNearY : FNearX, to = Vertical() ? FFarY : FFarX;
  const float c = SwitchAngle(from, to, (from - FPosition) * d, d);
  const float maxPoint = FPosition + d * FRadius * FMaxAngle;
  const float switchPoint = FPosition + d * FRadius * c;
  float v = from;
  TPoint3F p0, p1, q0, q1;
  StripEnds(v, p0, p1);
  while ((v - to) * d < 0) {
    const bool flat = (v + FlatStep * d - FPosition) * d < 0 || (v - maxPoint) * d > 0;
    const float step = (flat ? FlatStep : static_cast<float>(FFineStep)) * d;
    const bool back = (v - switchPoint) * d >= 0;
    float next = v + step;
    if (Passes(v, next, switchPoint, d)) next = switchPoint;
    if ((next - to) * d > 0 || next == v) next = to;  // no progress at coordinates beyond the step's precision
    v = next;
    StripEnds(v, q0, q1);
    EmitStrip(p0, p1, q0, q1, back, FDy < 0 || FDx > 0);
    p0 = q0;
    p1 = q1;
  }
}

void TRoller3::DiagStripEnds(float v, TPoint3F& a, TPoint3F& b) const {
  const float sx = Sign(FDx), sy = Sign(FDy);
  const float shade = ShadeOfAngle(std::min((v - FShadeBase) / FDx / FRadius, FMaxAngle));
  if ((v - FCornerB) * sx > 0)
    a = Point3F(FNearX + sx * 2 * std::fabs(v - FCornerB), FFarY, shade);
  else
    a = Point3F(FNearX, FNearY + sy * 2 * std::fabs(v - FNearX), shade);
  if ((v - FCornerA) * sx >= 0)
    b = Point3F(FFarX, FNearY + sy * 2 * std::fabs(v - FCornerA), shade);
  else
    b = Point3F(FNearX + sx * 2 * std::fabs(v - FNearX), FNearY, shade);
}

// Along-coordinates are measured in x units from the near corner.
void TRoller3::BuildDiagStrips() {
  const float sx = Sign(FDx), w = std::fabs(FWidth), h = std::fabs(FHeight);
  FCornerA = FNearX + sx * w / 2;
  FCornerB = FNearX + sx * h / 2;
  FShadeBase = FPosition - sx * (w - h) / 2;
  const float nearPos = FNearX - sx * (h - w) / 2;  // the near corner in position units
  const float c = SwitchAngle(nearPos, FFarX, (nearPos - FPosition) / FDx, FDx);
  const float breaks[4] = {FNearX + sx * std::min(w, h) / 2, FNearX + sx * std::max(w, h) / 2,
                           FShadeBase + FDx * FRadius * c, FNearX + sx * (w + h) / 2};
  const float switchPoint = breaks[2], farCorner = breaks[3];
  const float maxPoint = FShadeBase + FDx * FRadius * FMaxAngle;
  float v = FNearX;
  TPoint3F p0, p1, q0, q1;
  DiagStripEnds(v, p0, p1);
  while ((v - farCorner) * sx < 0) {
    const bool fine = (v + FlatStep * sx - FShadeBase) * FDx >= 0 && (v - maxPoint) * FDx <= 0;
    const float step = (fine ? static_cast<float>(FFineStep) : FlatStep) * sx;
    const bool back = (v - switchPoint) * FDx >= 0;
    float next = v + step;
    for (float x : breaks)
      if (Passes(v, next, x, sx)) next = x;
    if (next == v) next = farCorner;  // no progress at coordinates beyond the step's precision
    v = next;
    DiagStripEnds(v, q0, q1);
    EmitStrip(p0, p1, q0, q1, back, FDx * FDy <= 0);
    p0 = q0;
    p1 = q1;
  }
}

// A point g pixels past base rolls onto the cylinder: along becomes its
// distance past base in the screen plane (the part beyond the maximum angle
// goes on along the tangent), z its depth. With the roll line still before the
// near edge (k > 0) the rolled page is turned further about that edge.
void TRoller3::Roll(float g, float k, float& along, float& z) const {
  const float angle = AngleOf(g);
  along = FRadius * std::sin(angle) + std::cos(angle) * (g - angle * FRadius);
  z = 0;
  if (!F3D) return;
  z = -(1 - std::cos(angle)) * FRadius * FCurving;
  if (k > 0 && z != 0) {
    const float w = -along, h = z / FCurving;
    const float r = std::sqrt(w * w + h * h);
    float phi = ArcCotOf(w, h);
    if (phi < 0) phi += Pi;
    phi += k / FRadius;
    along = r * std::cos(phi);
    z = -r * std::sin(phi) * FCurving;
  }
}

TPoint3F TRoller3::ProjectAxis(const TPoint3F& p) const {
  const float d = FAxis;
  const float nearEdge = Vertical() ? FNearY : FNearX;
  const float v = Vertical() ? p.Y : p.X;
  const float k = F3D ? (nearEdge - FPosition) * d : 0.0f;
  const float base = k > 0 ? nearEdge : FPosition;
  const float g = (v - base) * d;
  if (!(AngleOf(g) > 0)) return Point3F(p.X, p.Y, 0);
  float along, z;
  Roll(g, k, along, z);
  const float coordinate = base + along * d;
  return Vertical() ? Point3F(p.X, coordinate, z) : Point3F(coordinate, p.Y, z);
}

TPoint3F TRoller3::ProjectDiag(const TPoint3F& p) const {
  const float sx = Sign(FDx), sy = Sign(FDy);
  const float ax = std::fabs(p.X - FFarX), ay = std::fabs(p.Y - FFarY);
  const float u = FFarX - sx * (ax + ay) / 2, j = (ax - ay) / 2;
  const float nearPos = FNearX - sx * (std::fabs(FHeight) - std::fabs(FWidth)) / 2;
  const float k = F3D ? (nearPos - FPosition) / FDx : 0.0f;
  const float base = k > 0 ? nearPos : FPosition;
  const float g = (u - base) / FDx;
  if (!(AngleOf(g) > 0)) return Point3F(p.X, p.Y, 0);
  float along, z;
  Roll(g, k, along, z);
  const float rolled = base + along * FDx;
  return Point3F(rolled - sx * j, sy * j + FFarY - sy * std::fabs(FFarX - rolled), z);
}

TPoint3F TRoller3::Project(const TPoint3F& p) const {
  if (FDx == 0 && FDy == 0) return Point3F(p.X, p.Y, 0);
  return Diagonal() ? ProjectDiag(p) : ProjectAxis(p);
}
