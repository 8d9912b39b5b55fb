// Tone curves: a curve through 2 to 255 control points made into a 256-entry
// lookup table with a Catmull-Rom spline.
//
// Point-list stream format (big-endian): uint16 count (2..255), then count
// points of uint16 x and uint16 y, each in 0..255; the first and last are the
// curve's ends, the others its middle points. A preset blob puts a
// little-endian int32 name length (0..999,999) and the name's bytes before it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qpStreams.h"

class TCurvesData {
public:
  TCurvesData();

  // The identity: ends (0, 0) and (255, 255), no middle points, table[i] = i.
  void Reset();
  // True when a point list was read (and the table computed); otherwise the
  // curve becomes the identity.
  bool LoadFromStream(TStream& stream);
  // Loads built-in contour preset 0..9; any other index sets PresetIndex to -1
  // and clears the name, keeping the points and the table.
  void LoadPreset(int32_t index);
  // Rebuilds the table from the points.
  void ComputeTable();
  uint8_t GetValue(int32_t i) const { return FTable[static_cast<uint8_t>(i)]; }

  const std::array<uint8_t, 256>& Table() const { return FTable; }
  const AnsiString& PresetName() const { return FPresetName; }
  int32_t PresetIndex() const { return FPresetIndex; }
  TPoint FirstPoint() const { return FFirst; }
  TPoint LastPoint() const { return FLast; }
  const std::vector<TPoint>& MiddlePoints() const { return FMiddle; }

private:
  // Samples one Catmull-Rom segment from p1 to p2 (p0 and p3 the outer points)
  // into the table.
  void SplineSegment(const TPoint& p0, const TPoint& p1, const TPoint& p2, const TPoint& p3);

  AnsiString FPresetName;
  int32_t FPresetIndex = 0;
  std::array<uint8_t, 256> FTable{};
  TPoint FFirst, FLast;
  std::vector<TPoint> FMiddle;
};

// The name of a preset blob: a length outside 0..999,999, or 0, gives "".
AnsiString ReadPresetName(TStream& stream);
