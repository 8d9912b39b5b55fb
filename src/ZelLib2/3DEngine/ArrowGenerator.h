// The clock wipe's mesh: a hand turning clockwise about a centre from 12
// o'clock uncovers the new slide. Triangles carry a transparency in z (0 the
// new slide fully shown, 255 not shown); the soft edges, of width s along the
// 12 o'clock line and along the hand, follow the S-curve.
//
// Angles run clockwise on the screen from straight up (y grows downward).
#pragma once

#include <functional>

#include "kxGeometry.h"
#include "qpTypes.h"

// Receives every triangle, positions in the effect rectangle.
using TMeshSink = std::function<void(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c)>;

// The rectangle of a sweep generator, in the order top, height, left, width.
struct TSweepRect {
  float Top = 0, Height = 0, Left = 0, Width = 0;
};

class TArrow : public TCommonObject {
public:
  // A soft width of 0 (or less) is 0.001.
  TArrow(const TSweepRect& rect, float centreX, float centreY, float softWidth, TMeshSink sink);

  // Emits the mesh for the hand at theta (0..2 pi): nothing at 0, the whole
  // rectangle uncovered at 2 pi.
  void Sweep(float theta);
  // The z of a point for the hand set up by the last Sweep.
  float ShadeAt(const TPointF& p) const;
  // The hand's angle as the last Sweep placed it.
  float Theta() const { return FTheta; }

private:
  struct TFrame;
  void SetUpBand();
  TPointF Carry(const TPointF& p, float x) const;
  TPoint3F Shaded(const TPointF& p) const;
  void Emit(const TPointF& a, float za, const TPointF& b, float zb, const TPointF& c, float zc);
  void EmitShaded(const TPointF& a, const TPointF& b, const TPointF& c);
  void EmitCrossing(const TFrame& f, int32_t k);
  void EmitArms(const TFrame& f, int32_t k);
  void FillRest(const TFrame& f);

  float FTop, FHeight, FLeft, FWidth;
  float FCentreX, FCentreY;
  float FSoft;
  float FTheta = 0;
  float FTan = 0;
  float FI1 = 0, FI2 = 0;  // where the hand band's edges cross the bottom edge
  TMeshSink FSink;
};
