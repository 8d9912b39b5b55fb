// The broom wipe's mesh: a very long hand turns about a pivot outside the
// picture and sweeps across it. The fan about the pivot carries a transparency
// in z (0 where the front has passed, 255 ahead of it) with an eased soft zone
// of the soft angle between. Angles: the rim point (pivot x + r sin phi,
// pivot y - r cos phi), so phi = 0 points up, pi / 2 right, pi down.
//
// The eight directions differ only in their constructors (pivot, soft angle
// and the angles of the first and the last corner the front meets).
#pragma once

#include "ArrowGenerator.h"

class TBroom : public TCommonObject {
public:
  void GetRange(float& startAngle, float& endAngle) const {
    startAngle = FStart;
    endAngle = FEnd;
  }
  // Emits the fan for the front at angle f.
  void Sweep(float front);
  float PivotXFraction() const { return FWidth != 0 ? FPivotX / FWidth : 0.0f; }
  float PivotYFraction() const { return FHeight != 0 ? FPivotY / FHeight : 0.0f; }
  float SoftAngle() const { return FSoftAngle; }
  bool Unwrap() const { return FUnwrap; }

protected:
  // offset: the pivot's distance from the picture (pixels).
  TBroom(const TSweepRect& rect, float offset, TMeshSink sink);
  // Angles below pi count as angles past 2 pi (the downward broom, whose sweep
  // runs through 2 pi).
  void SetUnwrap() { FUnwrap = true; }

  float FTop, FHeight, FLeft, FWidth;
  float FPivotX = 0, FPivotY = 0;
  float FSoftAngle = 0;
  float FStart = 0, FEnd = 0;
  float FOffset;

private:
  float Unwrapped(float phi) const;
  float ZAt(float phi, float front) const;

  bool FUnwrap = false;
  TMeshSink FSink;
};

// Each: (rectangle, soft width in pixels, offset in pixels, sink).
#define KX_BROOM_CLASS(Name)                                                   \
  class Name : public TBroom {                                                 \
  public:                                                                      \
    Name(const TSweepRect& rect, float softWidth, float offset, TMeshSink sink); \
  }
KX_BROOM_CLASS(TBroomUp);
KX_BROOM_CLASS(TBroomRight);
KX_BROOM_CLASS(TBroomDown);
KX_BROOM_CLASS(TBroomLeft);
KX_BROOM_CLASS(TBroomUpRight);
KX_BROOM_CLASS(TBroomDownRight);
KX_BROOM_CLASS(TBroomDownLeft);
KX_BROOM_CLASS(TBroomUpLeft);
#undef KX_BROOM_CLASS
