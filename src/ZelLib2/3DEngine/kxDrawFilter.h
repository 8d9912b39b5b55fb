// The transition effect objects of the Direct3D drawer and the reveal masks.
//
// Per-frame protocol: a filter is made and initialised once per transition,
// then every frame the drawer sets the position and asks for the mesh of that
// position, which the filter emits into the receivers of a grid controller.
// Everything runs on the drawing thread.
//
// A mask shows the new slide (or, reversed, the old one) through an area that
// grows from a centre: opaque inside the distance f - soft edge, fading to alpha
// 0 at the front distance f along a 15-point S-curve, in at most 15 bands. Its
// triangles carry the alpha in z and go through the whole-grid receiver.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kxGeometry.h"
#include "kxTriController.h"
#include "kxZelSource2.h"
#include "qpTypes.h"

// Options become geometry only inside these bounds, so that no point of a mesh
// lies farther than 2^20 pixels out, whatever the show stores.
inline constexpr float MaxGeometryExtent = 1048576.0f;
// value clamped to lo..hi; fallback when it is not finite.
float ClampOption(float value, float lo, float hi, float fallback);

// 1 / value, or 0 when value is 0, negative or not finite.
double InverseOrZero(double value);
// The distance of the point from the rectangle; 0 inside it.
float PointToRectDistance(const TPointF& point, const TRect& rect);
// centre + radius (cos angle, sin angle), with z.
TPoint3F PolarPoint(const TPointF& centre, float radius, float angle, float z);

// The soft-edge curve: 15 positions p[i] = i * 255 / 14 and their values
// SoftEdgeCurve(p[i]).
float SoftEdgeCurve(float v);
struct TSoftEdgeTable {
  std::array<float, 15> P{}, C{};
};
TSoftEdgeTable BuildSoftEdgeTable();

// Maps points linearly from one rectangle onto another (the effect rectangle
// onto the drawer's view rectangle); an empty source maps onto the target's
// origin.
class TRectMapping {
public:
  TRectMapping() = default;
  TRectMapping(const TRect& from, const TRect& to);
  TPoint3F Map(const TPoint3F& p) const {
    return Point3F(FToX + (p.X - FFromX) * FScaleX, FToY + (p.Y - FFromY) * FScaleY, p.Z);
  }

private:
  float FFromX = 0, FFromY = 0, FToX = 0, FToY = 0;
  float FScaleX = 0, FScaleY = 0;
};

class TDrawFilter : public TCommonObject {
public:
  // A soft edge below 0 or not finite is 0; a duration that is 0 or not finite
  // keeps t at 0.
  virtual void Init(const TRect& rect, float duration, float softEdge);
  // 0 when not >= 0 (negative or NaN), the duration when above it.
  virtual void SetPosition(float position);
  // Emits the triangles of the current position; a nil controller: nothing.
  virtual void BuildMesh(TEffController* controller) = 0;

  // The normalised time of the frame, 0..1.
  float T() const;

  float Duration() const { return FDuration; }
  float Position() const { return FPosition; }
  float SoftEdge() const { return FSoftEdge; }
  const TRect& EffectRect() const { return FEffectRect; }
  bool Reversed() const { return FReversed; }
  void SetReversed(bool reversed) { FReversed = reversed; }
  bool EdgeCopy() const { return FEdgeCopy; }
  const TRect& ViewRect() const { return FViewRect; }
  void SetViewRect(const TRect& rect) { FViewRect = rect; }
  int32_t EffectType() const { return FEffectType; }
  int32_t Variant() const { return FVariant; }
  const TEffectOptions& Options() const { return FOptions; }
  // Stored by the factory with the scaled option copy.
  void SetEffect(int32_t type, int32_t variant, const TEffectOptions& options);

protected:
  // The effect rectangle onto the view rectangle.
  TRectMapping ViewMapping() const { return TRectMapping(FEffectRect, FViewRect); }

  float FDuration = 0;
  double FInverseDuration = 0;
  float FPosition = 0;
  float FSoftEdge = 0;
  TRect FEffectRect;
  bool FReversed = false;
  bool FEdgeCopy = false;
  TRect FViewRect;
  int32_t FEffectType = 0, FVariant = 0;
  TEffectOptions FOptions;
};

// Base of the growing masks.
class TCommonFilter : public TDrawFilter {
public:
  // Centre fractions: 0 the left or top edge, 1 the right or bottom edge.
  TCommonFilter(float centreXFraction, float centreYFraction);

  void Init(const TRect& rect, float duration, float softEdge) override;
  void BuildMesh(TEffController* controller) override;

  const TPointF& Centre() const { return FCentre; }
  float Radius() const { return FRadius; }

protected:
  virtual void ComputeRadius() = 0;
  // One band between the distances d0 and d1 with alphas a0 and a1 there;
  // index -1 is the opaque inside, 0.. the soft bands.
  virtual void EmitBand(int32_t index, float d0, float d1, float a0, float a1) = 0;

  // The opaque inside up to inner, then the soft bands to outer.
  void EmitBands(float outer, float inner);
  // Points in effect-rectangle coordinates, mapped onto the view rectangle.
  void EmitTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c);
  // The axis-aligned quadrilateral left..right, top..bottom with an alpha per
  // corner (top left, top right, bottom right, bottom left).
  void EmitStrip(float left, float top, float right, float bottom, float aTL, float aTR, float aBR, float aBL);
  // The triangles A, B, D and B, C, D.
  void EmitQuad(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c, const TPoint3F& d);

  float FCentreX, FCentreY;  // fractions
  TPointF FCentre;
  float FRadius = 0;

private:
  TEffTile* FReceiver = nullptr;
  TRectMapping FMapping;
};

class TCircleFilter : public TCommonFilter {
public:
  TCircleFilter(bool reversed, float centreXFraction, float centreYFraction);
  int32_t SegmentCount() const { return FSegments; }

protected:
  void ComputeRadius() override;
  void EmitBand(int32_t index, float d0, float d1, float a0, float a1) override;

private:
  float FFar = 0, FNear = 0;
  int32_t FSegments = 128;
};

// Two strips moving apart from the centre's vertical line.
class THLines : public TCommonFilter {
public:
  using TCommonFilter::TCommonFilter;

protected:
  void ComputeRadius() override;
  void EmitBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

// Two strips moving apart from the centre's horizontal line.
class TVLines : public TCommonFilter {
public:
  using TCommonFilter::TCommonFilter;

protected:
  void ComputeRadius() override;
  void EmitBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

class TRhombFilter : public TCommonFilter {
public:
  using TCommonFilter::TCommonFilter;

protected:
  void ComputeRadius() override;
  void EmitBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

class TSquareFilter : public TCommonFilter {
public:
  using TCommonFilter::TCommonFilter;

protected:
  void ComputeRadius() override;
  void EmitBand(int32_t index, float d0, float d1, float a0, float a1) override;

private:
  double FAspect = 0;
};

// A 45-degree front: mode 0 moves right from the left edge, mode 2 left from
// the far corner, mode 1 both ways from the middle diagonal; flip mirrors it.
class TDiagLines : public TCommonFilter {
public:
  TDiagLines(uint8_t mode, bool flip, bool reversed);
  // Type 8: mode 1, flip for variants above 2, reversed for 1 and 3; type 10:
  // mode 0 for variants 1 and 3, else 2, flip for variants above 2.
  static TDiagLines* CreateFor(int32_t effectType, int32_t variant);

  uint8_t Mode() const { return FMode; }
  bool Flip() const { return FFlip; }

protected:
  void ComputeRadius() override;
  void EmitBand(int32_t index, float d0, float d1, float a0, float a1) override;

private:
  uint8_t FMode;
  bool FFlip;
  float FTopOffset = 0, FBottomOffset = 0;
};

// The uniform cross-fade: the whole view at alpha t x 255. It ignores the soft
// edge, the centre and the reversed flag.
class TAlphaFilter : public TDrawFilter {
public:
  void BuildMesh(TEffController* controller) override;
};

// The mosaic: a columns x rows grid of cells, each fading in over 255 clock
// units, in a random order drawn from the seed when the transition starts.
class TRandomFilter : public TDrawFilter {
public:
  // Counts below 0 are 0 (no cell is drawn).
  TRandomFilter(int32_t columns, int32_t rows, int32_t seed);
  // Draws the delays; the counts are capped at the rectangle's pixels and at
  // 256, so that cells stay at least one pixel and a frame's quads bounded.
  void Init(const TRect& rect, float duration, float softEdge) override;
  void BuildMesh(TEffController* controller) override;
  // How far the delays spread against the fade (x 100 clock units); below 0
  // or not finite is 0.
  void SetScatter(float scatter);

  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }
  float Scatter() const { return FScatter; }
  int32_t Delay(int32_t column, int32_t row) const {
    return FDelays[static_cast<size_t>(column)][static_cast<size_t>(row)];
  }

private:
  void EmitCells(TEffTile* receiver, int32_t clock);

  int32_t FColumns, FRows, FSeed;
  float FScatter = 0;
  std::vector<std::vector<int32_t>> FDelays;  // [column][row]
};

// The new slide moving in from a side: variant 1 from the left, 2 from the
// right, 3 from the top, 4 from the bottom; any other moves it down from its
// place. Each tile draws the part of the rendered slide it holds, moved.
class TMoveFilter : public TDrawFilter {
public:
  explicit TMoveFilter(int32_t variant);
  void BuildMesh(TEffController* controller) override;
  int32_t MoveVariant() const { return FMoveVariant; }
  // The size x position x inverse duration of the frame.
  float Travel(int32_t size) const;

private:
  int32_t FMoveVariant;
};

class TSlideFilter : public TMoveFilter {
public:
  using TMoveFilter::TMoveFilter;
};

// The push: the new slide enters as with the slide, and the drawer draws the
// old one moved by PushOffset, so it leaves on the other side.
class TPushFilter : public TMoveFilter {
public:
  using TMoveFilter::TMoveFilter;
};

TPointF PushOffset(const TPushFilter* filter, const TRect& viewRect);
