// The transition effects that move or bend the slide picture instead of only
// masking it: the clock wipe (type 3), the broom wipe (11), the page roll (14,
// 15), the flip (16) and the swap (17). The clock and the broom emit alpha
// triangles through the whole-grid receiver; the roll, the flip and the swap
// address each cell tile and emit textured triangles with 3-D destinations and
// grey shades, plus untextured black background triangles.
//
// Options arrive as the show stores them: each becomes geometry only inside
// bounds that keep every point within MaxGeometryExtent, values that are no
// number take the show's defaults (depth factors that are none project flat),
// and variants outside a class's table draw as variant 1 (logged once per
// effect).
//
// Geometry made on the first frame (the arrow, the broom, the roller with its
// splitters and cell maps) is made again when the controller's grid or clip
// rectangle changes, as after a resize or a new device mid-transition.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ArrowGenerator.h"
#include "BroomGenerator.h"
#include "RollTriangles3.h"
#include "kxColors.h"
#include "kxDrawFilter.h"

// Three opaque black colours, for background triangles.
inline constexpr TEffColors BlackColors = {0xFF000000u, 0xFF000000u, 0xFF000000u};

// 2 t^2 below t = 0.5, 1 - 2 (1 - t)^2 from there.
float EaseInOut(float t);

// Remembers the grid and the clip rectangle of the controller the geometry was
// made for.
class TGridWatch {
public:
  // True the first time and whenever the controller's grid or clip differs.
  bool Changed(TEffController* controller);

private:
  TEffController* FController = nullptr;
  std::vector<float> FColumns, FRows;
  TRect FClip;
};

class TClockEffect : public TDrawFilter {
public:
  // otherSense: the hand turns anticlockwise (mirrored about the vertical centre line).
  TClockEffect(bool otherSense, float centreXFraction, float centreYFraction);
  void BuildMesh(TEffController* controller) override;

protected:
  void Dispose() override;

private:
  void MakeArrow();
  void AddTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c);

  TOwned<TArrow> FArrow;
  float FCentreX, FCentreY;
  bool FOtherSense;
  TEffTile* FReceiver = nullptr;
  TRectMapping FMapping;
  TGridWatch FGrid;
};

class TBroomEffect : public TDrawFilter {
public:
  // variant 1..8 the direction, 9..16 the same reversed; offset in pixels.
  TBroomEffect(int32_t variant, float offset);
  void BuildMesh(TEffController* controller) override;
  int32_t Direction() const { return FDirection; }

protected:
  void Dispose() override;

private:
  void MakeBroom();
  void AddTriangle(const TPoint3F& pivot, const TPoint3F& j, const TPoint3F& i);

  TOwned<TBroom> FBroom;
  float FOffset;
  int32_t FDirection;
  float FStart = 0, FSpan = 0;
  TEffTile* FReceiver = nullptr;
  TRectMapping FMapping;
  TGridWatch FGrid;
};

class TRollEffect2 : public TDrawFilter {
public:
  // effectType 14 (along the axes) or 15 (diagonal); variants 5..8 are reversed.
  TRollEffect2(int32_t effectType, int32_t variant);
  // The roll options: roll variants (roll up to 3 pi / 2, else half a turn),
  // the back's own colour, 3-D with its depth factor, and the cylinder's radius
  // (the stored roll diameter) in pixels.
  void SetRollOptions(bool rollVariants, bool useBackColor, const TColorTriple& backColor, bool threeD, float curving,
                      int32_t rollDiameter);
  void BuildMesh(TEffController* controller) override;
  int32_t RollerDirection() const { return FDirectionNumber; }
  int32_t RollDiameter() const { return FRollDiameter; }
  bool Flat() const { return !F3D; }
  const TRoller3* Roller() const { return FRoller.Get(); }

protected:
  void Dispose() override;

private:
  void Release();
  bool PrepareGrid(TEffController* controller);
  void PrepareRoller();
  void AddStripTriangle(const TPoint3F& a, const TPoint3F& b, bool back, const TPoint3F& c);
  void DrawCell(const T2DSeparator& splitter, int32_t column, int32_t row, bool back);
  void DrawTexturedTriangle(TEffTile* tile, const TPoint3F& a, const TPoint3F& b, const TPoint3F& c);
  void DrawColorTriangle(TEffTile* tile, const TPoint3F& a, const TPoint3F& b, const TPoint3F& c);

  int32_t FDirectionNumber;
  TOwned<TRoller3> FRoller;
  TOwned<T2DSeparator> FBack, FFront;
  bool FRollVariants = false;
  int32_t FRollDiameter = 2;
  bool FUseBackColor = false;
  TColorTriple FBackColor;
  bool F3D = false;
  float FCurving = 0;
  float FStart = 0, FEnd = 0;
  TRect FClip;
  std::vector<int32_t> FColumnMap, FRowMap;
  TEffController* FController = nullptr;
  TGridWatch FGrid;
};

class TOverturnEffect : public TDrawFilter {
public:
  // Kinds 1..4 keep the nearer edge in the screen plane, 5..8 (centre) turn
  // about the centre line; odd kinds turn one way, even ones the other.
  TOverturnEffect(int32_t variant, float curving, bool centre, bool smooth);
  void BuildMesh(TEffController* controller) override;
  int32_t Kind() const { return FKind; }

private:
  int32_t FKind;
  bool FSmooth;
  float FCurving;
};

class TTwoSlidesEffect : public TDrawFilter {
public:
  TTwoSlidesEffect(int32_t variant, float depth, float width, float maxAngleDegrees);
  // Also starts the frame's pair of calls over: the first BuildMesh after it
  // draws the farther slide.
  void SetPosition(float position) override;
  void BuildMesh(TEffController* controller) override;

private:
  void DrawSlide(TEffController* controller, float a, float b, float progress);
  TPoint3F MovePoint(const TPoint3F& p, float a, float b, float progress) const;

  int32_t FSwapVariant;
  float FDepth, FWidth, FMaxAngle;
  int32_t FCalls = 0;
};

// The black background in the screen plane on every cell.
void DrawBlackBackground(TEffController* controller);
