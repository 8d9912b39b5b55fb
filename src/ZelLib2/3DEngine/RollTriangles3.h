// The page-roll geometry: a page (a rectangle on the screen) is rolled onto a
// cylinder whose axis, the roll line, moves across it in one of eight
// directions. The roller cuts the page into strips across the roll direction
// (50 pixels where the page is flat, the fine step inside the curl), hands
// every strip as two triangles to a sink with whether it shows its back, and
// maps any page point onto the rolled page, flattened into the screen plane or
// as a 3-D point with depth. Strip vertices carry a shade in z (the bright
// shade where the page is flat, the dark one where it stands at 90 degrees).
//
// Directions: 1 right, 2 left, 3 up, 4 down, 5 down right, 6 up right, 7 down
// left, 8 up left; other numbers leave the direction zero (nothing rolls).
// The position is the roll line as a coordinate along the roll axis (x for the
// horizontal and diagonal directions, y for the vertical ones).
#pragma once

#include <functional>

#include "kxGeometry.h"
#include "qpTypes.h"

using TStripSink = std::function<void(const TPoint3F& a, const TPoint3F& b, bool back, const TPoint3F& c)>;

// The visible-angle formula of the curl as seen by the viewer.
float VisibleAngle(float a, float b, float c);

class TRoller3 : public TCommonObject {
public:
  // curving: the depth factor of the 3-D projection (> 0 where threeD is set).
  TRoller3(int32_t direction, float left, float top, float right, float bottom, bool threeD, float curving);

  void SetRadius(float radius) { FRadius = radius; }
  void SetShades(float bright, float dark) {
    FBright = bright;
    FDark = dark;
  }
  void SetFineStep(int32_t step) { FFineStep = step; }
  // Capped to 3 pi / 2 when the strips are built.
  void SetMaxAngle(float angle) { FMaxAngle = angle; }
  void SetSink(TStripSink sink) { FSink = std::move(sink); }

  // The roll line's positions at the beginning and the end of an unrolling.
  void GetRange(float& start, float& end) const;
  // Stores the position and hands the strips to the sink.
  void SetPosition(float position);
  // The page point (x, y) on the rolled page: x, y on the screen, z the depth.
  TPoint3F Project(const TPoint3F& p) const;

  // Calls routine(column, row) for every cell: columns outer, from the left
  // when the roll goes right (or straight up or down), else from the right;
  // rows inner, from the top when it goes down, else from the bottom.
  template <class TRoutine>
  void ForEachCell(int32_t columns, int32_t rows, TRoutine&& routine) const {
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t c = FDx >= 0 ? i : columns - 1 - i;
      for (int32_t j = 0; j < rows; ++j) routine(c, FDy >= 0 ? j : rows - 1 - j);
    }
  }

  float Dx() const { return FDx; }
  float Dy() const { return FDy; }
  float MaxAngle() const { return FMaxAngle; }
  float Radius() const { return FRadius; }

private:
  bool Diagonal() const { return FDx != 0 && FDy != 0; }
  bool Vertical() const { return FDx == 0; }
  float AngleOf(float g) const;
  float ShadeOfAngle(float angle) const;
  // The switch angle between front and back, from the curl's centre.
  float SwitchAngle(float from, float to, float k, float unit) const;
  void BuildAxisStrips();
  void BuildDiagStrips();
  void EmitStrip(const TPoint3F& p0, const TPoint3F& p1, const TPoint3F& q0, const TPoint3F& q1, bool back,
                 bool farFirst);
  void StripEnds(float v, TPoint3F& a, TPoint3F& b) const;
  void DiagStripEnds(float v, TPoint3F& a, TPoint3F& b) const;
  // The distance past the base and the depth of a point g pixels past it.
  void Roll(float g, float k, float& along, float& z) const;
  TPoint3F ProjectAxis(const TPoint3F& p) const;
  TPoint3F ProjectDiag(const TPoint3F& p) const;

  float FDx = 0, FDy = 0;
  float FPosition = 0;
  float FNearX, FNearY;
  float FWidth, FHeight;
  float FFarX, FFarY;
  float FCornerA = 0, FCornerB = 0, FShadeBase = 0;
  float FAxis = 0;
  float FRadius = 2;
  bool F3D;
  float FCurving;
  float FMaxAngle = 0;
  float FBright = 255, FDark = 50;
  int32_t FFineStep = 8;
  TStripSink FSink;
};
