#include "ArrowGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kxSCurve.h"
#include "kxSaturate.h"

namespace {

float Ease(double index) { return static_cast<float>(SCurveAt(RoundToInt32(index))); }

TPointF Mid(const TPointF& a, const TPointF& b) { return PointF((a.X + b.X) / 2, (a.Y + b.Y) / 2); }

// ((10 - n) a + n b) / 10.
TPointF Blend10(const TPointF& a, const TPointF& b, int32_t n) {
  const float wa = static_cast<float>(10 - n), wb = static_cast<float>(n);
  return PointF((wa * a.X + wb * b.X) / 10, (wa * a.Y + wb * b.Y) / 10);
}

}  // namespace

// The points of one frame of the mesh (see Sweep).
struct TArrow::TFrame {
  bool FirstHalf = true;
  float X[11]{};
  TPointF P[11], B[11], Q[11], F[11], J[11], G[11];
  float V[11]{};
};

TArrow::TArrow(const TSweepRect& rect, float centreX, float centreY, float softWidth, TMeshSink sink)
    : FTop(rect.Top),
      FHeight(rect.Height),
      FLeft(rect.Left),
      FWidth(rect.Width),
      FCentreX(centreX),
      FCentreY(centreY),
      FSoft(softWidth > 0 ? softWidth : 0.001f),
      FSink(std::move(sink)) {}

// The ramp across the vertical band (a1) and across the hand band (a2),
// combined by the quarter of the turn. Every table index is clamped: near a
// quarter turn the projection onto the bottom edge runs far outside the band.
float TArrow::ShadeAt(const TPointF& p) const {
  const float s = FSoft;
  const float a1 = Ease((p.X - FCentreX + s / 2) * 255.0 / s);
  const float q = p.X - (FTop + FHeight - p.Y) * FTan;
  const float a2 = FTheta <= Pi / 2 || FTheta >= 3 * Pi / 2 ? Ease((q - FI1) * 255.0 / (FI2 - FI1))
                                                            : Ease((q - FI2) * 255.0 / (FI1 - FI2));
  const float lo = std::min(a1, a2), hi = std::max(a1, a2);
  float z;
  if (FTheta < 0.9f * Pi) {  // a soft product, blended into the minimum
    const float o = (0.9f * Pi - FTheta) / 0.9f / Pi;
    z = lo + (a1 + a2 - 255 - lo) * o * o;
  } else if (FTheta > 1.1f * Pi) {  // a soft sum, blended into the maximum
    const float o = (FTheta - 1.1f * Pi) / 0.9f / Pi;
    z = hi + (a1 + a2 - hi) * o * o;
  } else {
    z = FTheta < Pi ? lo : hi;
  }
  return 255 - std::clamp(z, 0.0f, 255.0f);
}

// Moves p along the hand direction to x.
TPointF TArrow::Carry(const TPointF& p, float x) const { return PointF(x, p.Y - (x - p.X) / FTan); }

TPoint3F TArrow::Shaded(const TPointF& p) const { return Point3F(p.X, p.Y, ShadeAt(p)); }

void TArrow::Emit(const TPointF& a, float za, const TPointF& b, float zb, const TPointF& c, float zc) {
  FSink(Point3F(a.X, a.Y, za), Point3F(b.X, b.Y, zb), Point3F(c.X, c.Y, zc));
}

void TArrow::EmitShaded(const TPointF& a, const TPointF& b, const TPointF& c) { FSink(Shaded(a), Shaded(b), Shaded(c)); }

// The hand band of width s centred on the line through the centre at theta:
// i1 and i2 are where its edge lines cross the bottom edge.
void TArrow::SetUpBand() {
  FTan = std::tan(FTheta);
  const float s = FSoft;
  const float first = (FCentreX + std::cos(FTheta) * s / 2) - (FTop + FHeight - FCentreY - std::sin(FTheta) * s / 2) * FTan;
  const float second = first - s / std::cos(FTheta);
  if (FTheta >= Pi / 2 && FTheta <= 3 * Pi / 2) {
    FI2 = first;
    FI1 = second;
  } else {
    FI1 = first;
    FI2 = second;
  }
}

void TArrow::Sweep(float theta) {
  FTheta = theta;
  if (std::fabs(theta) < 1e-6f) return;
  if (std::fabs(theta - Pi) < 1e-6f) FTheta = 3.1415915f;
  if (std::fabs(theta - 2 * Pi) < 1e-6f) {
    const TPointF tl = PointF(FLeft, FTop), tr = PointF(FLeft + FWidth, FTop);
    const TPointF bl = PointF(FLeft, FTop + FHeight), br = PointF(FLeft + FWidth, FTop + FHeight);
    Emit(tl, 0, bl, 0, tr, 0);
    Emit(tr, 0, bl, 0, br, 0);
    return;
  }
  SetUpBand();
  const float s = FSoft, t = FTheta;
  const float cot = 1 / FTan, sinT = std::sin(t);
  TFrame f;
  f.FirstHalf = t < Pi;
  f.X[0] = FCentreX - s / 2;
  for (int32_t k = 1; k < 10; ++k) f.X[k] = f.X[k - 1] + s / 10;
  f.X[10] = FCentreX + s / 2;
  if (f.FirstHalf) {
    const float h = std::tan(t / 2);
    f.P[0] = PointF(FCentreX - s / 2, FCentreY - h * s / 2);
    f.B[0] = PointF(FCentreX + s / 2, FCentreY + h * s / 2);
  } else {
    const float c = 1 / std::tan(Pi - t / 2);
    f.P[0] = f.B[0] = PointF(FCentreX - s / 2, FCentreY - c * s / 2);
  }
  for (int32_t k = 1; k <= 10; ++k) {
    f.P[k] = PointF(f.X[k], f.P[k - 1].Y - (s / 10) * cot);
    f.B[k] = PointF(f.B[0].X, f.B[k - 1].Y - s / (10 * sinT));
  }
  f.P[10].Y = f.P[0].Y - s * cot;
  if (f.FirstHalf)
    f.B[10] = f.P[10];
  else
    f.B[10].Y = f.P[0].Y - s / sinT;
  const float bandOther = f.FirstHalf ? FCentreX - s / 2 : FCentreX + s / 2;
  const float handSide = f.FirstHalf ? FLeft + FWidth : FLeft, otherSide = f.FirstHalf ? FLeft : FLeft + FWidth;
  for (int32_t k = 0; k <= 10; ++k) {
    f.Q[k] = PointF(f.X[k], f.P[k].Y + s / std::fabs(sinT));
    f.F[k] = Carry(f.B[k], bandOther);
    f.J[k] = Carry(f.B[k], handSide);
    f.G[k] = Carry(f.F[k], otherSide);
    f.V[k] = Ease(255 - 25.5 * k);
  }
  for (int32_t k = 0; k < 10; ++k) {
    EmitCrossing(f, k);
    EmitArms(f, k);
  }
  FillRest(f);
}

// The rhombus where the two bands cross, slice k: bent strips from the band
// edges toward the midpoints on one of its diagonals, from the hand band's
// edge points (P, F) and then from the vertical band's (B, Q), the latter with
// the triangles turned.
void TArrow::EmitCrossing(const TFrame& f, int32_t k) {
  const TPointF m0 = Mid(f.P[k], f.B[k]), m1 = Mid(f.P[k + 1], f.B[k + 1]);
  const TPointF n0 = Mid(f.Q[k], f.F[k]), n1 = Mid(f.Q[k + 1], f.F[k + 1]);
  for (const bool turned : {false, true}) {
    const TPointF* upper = turned ? f.B : f.P;
    const TPointF* lower = turned ? f.Q : f.F;
    for (int32_t n = 0; n < 10; ++n) {
      const TPointF a = Blend10(upper[k], m0, n), a1 = Blend10(upper[k], m0, n + 1);
      const TPointF b = Blend10(upper[k + 1], m1, n), b1 = Blend10(upper[k + 1], m1, n + 1);
      const TPointF c = Blend10(lower[k], n0, n), c1 = Blend10(lower[k], n0, n + 1);
      const TPointF d = Blend10(lower[k + 1], n1, n), d1 = Blend10(lower[k + 1], n1, n + 1);
      if (turned) {
        EmitShaded(a1, a, b);
        EmitShaded(a1, b, b1);
        EmitShaded(d1, c, d);
        EmitShaded(c1, c, d1);
      } else {
        EmitShaded(a, a1, b);
        EmitShaded(b, a1, b1);
        EmitShaded(c, d1, d);
        EmitShaded(c, c1, d1);
      }
    }
  }
}

// The arms of slice k: the vertical band above the crossing and the hand with
// the corner values; the vertical band below it and the hand band beyond the
// centre, constant.
void TArrow::EmitArms(const TFrame& f, int32_t k) {
  const TPointF r = PointF(f.X[k], FTop);
  const TPointF s = PointF(f.X[k + 1], f.P[k + 1].Y <= FTop ? f.P[k + 1].Y : FTop);
  const float v0 = f.V[k], v1 = f.V[k + 1];
  Emit(r, v0, f.P[k], v0, s, v1);
  Emit(s, v1, f.P[k], v0, f.P[k + 1], v1);
  Emit(f.B[k + 1], v1, f.B[k], v0, f.J[k], v0);
  Emit(f.J[k], v0, f.J[k + 1], v1, f.B[k + 1], v1);
  const float z = f.FirstHalf ? 255.0f : 0.0f;
  const TPointF d0 = PointF(f.X[k], FTop + FHeight), d1 = PointF(f.X[k + 1], FTop + FHeight);
  Emit(d0, z, d1, z, f.Q[k + 1], z);
  Emit(d0, z, f.Q[k + 1], z, f.Q[k], z);
  Emit(f.F[k], z, f.F[k + 1], z, f.G[k + 1], z);
  Emit(f.F[k], z, f.G[k + 1], z, f.G[k], z);
}

// The four regions outside both bands, each of constant z.
void TArrow::FillRest(const TFrame& f) {
  const float right = FLeft + FWidth, bottom = FTop + FHeight, s = FSoft;
  const TPointF tl = PointF(FLeft, FTop), tr = PointF(right, FTop), bl = PointF(FLeft, bottom), br = PointF(right, bottom);
  const TPointF ul = PointF(FCentreX - s / 2, FTop), ur = PointF(FCentreX + s / 2, FTop);
  const TPointF dl = PointF(FCentreX - s / 2, bottom), dr = PointF(FCentreX + s / 2, bottom);
  const TPointF pl = Carry(f.P[0], FLeft), pr = Carry(f.P[10], right);
  const auto tri = [this](const TPointF& a, const TPointF& b, const TPointF& c, float z) { Emit(a, z, b, z, c, z); };
  if (f.FirstHalf) {
    // Between the 12 o'clock line and the hand: uncovered; the rest covered.
    if (pr.Y >= FTop) {
      tri(ur, f.P[10], tr, 0);
      tri(tr, f.P[10], pr, 0);
      tri(dl, f.Q[0], bl, 255);
      tri(bl, f.Q[0], f.G[0], 255);
    } else {
      tri(ur, f.P[10], pr, 0);
      tri(dl, f.Q[0], f.G[0], 255);
    }
    if (f.J[0].Y > bottom) {
      tri(f.J[0], f.B[0], dr, 255);
      tri(pl, f.P[0], ul, 255);
    } else {
      tri(br, f.B[0], dr, 255);
      tri(br, f.J[0], f.B[0], 255);
      tri(tl, f.P[0], ul, 255);
      tri(pl, f.P[0], tl, 255);
    }
  } else {
    // Between the hand and the 12 o'clock line: still covered; the rest uncovered.
    if (pl.Y >= FTop) {
      tri(ul, tl, f.P[0], 255);
      tri(tl, pl, f.P[0], 255);
      tri(br, f.F[10], dr, 0);
      tri(br, f.G[10], f.F[10], 0);
    } else {
      tri(ul, pl, f.P[0], 255);
      tri(f.G[10], f.F[10], dr, 0);
    }
    if (f.J[10].Y > bottom) {
      tri(dl, f.B[10], f.J[10], 0);
      tri(ur, f.P[10], pr, 0);
    } else {
      tri(dl, f.B[10], bl, 0);
      tri(bl, f.B[10], f.J[10], 0);
      tri(ur, f.P[10], tr, 0);
      tri(tr, f.P[10], pr, 0);
    }
  }
}
