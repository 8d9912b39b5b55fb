// Volume envelopes of composite sounds: an envelope is a list of points (time in
// ms, volume 0..1000 for 0..100 %); prepared for a length it becomes ramp
// segments in byte positions of the device format, which the mixer steps frame
// by frame. The envelopes of an item multiply; every item's list also gets an
// automatic envelope that fades it in over its first and out over its last 10 ms.
//
// Bounds (the values come from show texts): at most MaxEnvelopes envelopes per
// list and MaxEnvelopePoints points per envelope are read, volumes are clamped
// to 0..MaxVolume (the largest gain of the 16.16 fixed-point values the show
// writes). An envelope without points leaves the gain at 1.
//
// Threads: built on the thread that loads the text, then used by one mixer only.
#pragma once

#include <cstdint>
#include <vector>

#include "kxIniStorage.h"
#include "qpTypes.h"

inline constexpr int32_t MaxEnvelopes = 64;
inline constexpr int32_t MaxEnvelopePoints = 10000;
inline constexpr int32_t MaxVolume = 32767 * 1000;

// Whole frames of the device format (44,100 Hz, 16-bit stereo) of a time, as
// bytes: (ms x 176,400 div 4000) x 4.
int64_t CompositeBytes(int64_t ms);

// One envelope point.
struct TVolumeItem {
  int32_t Time = 0;    // ms
  int32_t Volume = 0;  // 0..1000 for 0..100 %
};

// One ramp segment of a prepared envelope, up to the byte position of its point.
struct TVolumeItem2 {
  int64_t EndPosition = 0;
  double Step = 0;        // gain change per frame
  bool Last = false;      // the final segment
  double TargetGain = 0;  // the point's volume / 1000
  bool Flat = false;      // no change over the segment
};

class TVolumeParams : public TCommonObject {
public:
  // Volumes are clamped to 0..MaxVolume; at most MaxEnvelopePoints points are kept.
  void AddPoint(int32_t timeMs, int32_t volume);
  int32_t GetPointCount() const { return static_cast<int32_t>(FPoints.size()); }
  const std::vector<TVolumeItem>& Points() const { return FPoints; }
  // The volume of the first point added, 1000 without points.
  int32_t FirstVolume() const;

  // Point j as section "Vol_" + name + "_" + j, keys "0" (time) and "1" (volume).
  void Save(TIniStorage& document, const WideString& name) const;
  // Reads points j = 0, 1, ... until a volume is missing or negative.
  void Load(const TIniStorage& document, const WideString& name);

  // Builds the segments for a length in ms (the last volume holds to the end).
  void Prepare(int32_t lengthMs);
  // The gain change for the frame at a byte position; ended is set when the
  // position lies beyond the last segment.
  double Step(int64_t position, bool& ended);
  // The gain at a byte position.
  void Seek(int64_t position);
  void SetGain(double gain);
  double Gain() const { return FGain; }
  bool Unity() const { return FUnity; }
  bool Automatic() const { return FAutomatic; }
  void SetAutomatic(bool automatic) { FAutomatic = automatic; }
  const std::vector<TVolumeItem2>& Segments() const { return FSegments; }

private:
  // The first segment at or after index from that ends at or after the position.
  size_t FirstSegmentFrom(int64_t position, size_t from) const;

  std::vector<TVolumeItem> FPoints;
  std::vector<TVolumeItem2> FSegments;
  double FGain = 1;
  bool FAutomatic = false;
  size_t FCurrent = 0;  // where Step found its last segment
  bool FUnity = true;
};

class TVolumeParamsList : public TCommonObject {
public:
  explicit TVolumeParamsList(bool automaticFade) : FAutomaticFade(automaticFade) {}

  // A new envelope at the end; nil when the list holds MaxEnvelopes already.
  TVolumeParams* Add();
  int32_t Count() const { return static_cast<int32_t>(FEnvelopes.size()); }
  TVolumeParams& Item(int32_t i) const { return *FEnvelopes[static_cast<size_t>(i)]; }
  void Clear() { FEnvelopes.clear(); }
  bool AutomaticFade() const { return FAutomaticFade; }

  // Drops the automatic envelope, then writes "FadeCount" into section name and
  // envelope k under name + "_" + k.
  void Save(TIniStorage& document, const WideString& name);
  // False when "FadeCount" lies outside 0..MaxEnvelopes.
  bool Load(const TIniStorage& document, const WideString& name);
  // Prepares every envelope for the length; with the automatic fade, adds the
  // fade-in and fade-out envelope too.
  void Prepare(int32_t lengthMs);
  // Every gain += its Step(position + 1); true when every envelope has ended.
  bool StepAll(int64_t position);
  // The product of the gains not at unity; unity tells that all are (product 1).
  double Product(bool& unity) const;
  void SeekAll(int64_t position);

private:
  void RemoveAutomatic();

  std::vector<TOwned<TVolumeParams>> FEnvelopes;
  bool FAutomaticFade;
};
