/*
 * Turns envelope points into linear gain ramps over byte positions and tracks each envelope's
 * current gain. Points are added or loaded first, Prepare then builds the segments, and Seek and
 * Step work on those. Seek computes a gain outright, while Step returns just the change for one
 * frame, which StepAll adds. FCurrent carries the segment from one call to the next, so an
 * envelope serves one playing position at a time.
 */
#include "VolumeParams.h"

#include <algorithm>

#include "kxSaturate.h"
#include "qpStringUtils.h"

// Dividing before multiplying by 4 drops the part frame: 1 ms is 44.1 frames and gives 44 frames
// or 176 bytes, 10 ms gives 441 frames or 1764 bytes.
int64_t CompositeBytes(int64_t ms) { return (ms * 176400 / 4000) * 4; }

void TVolumeParams::AddPoint(int32_t timeMs, int32_t volume) {
  if (FPoints.size() >= static_cast<size_t>(MaxEnvelopePoints)) return;
  FPoints.push_back({timeMs, std::clamp(volume, 0, MaxVolume)});
}

int32_t TVolumeParams::FirstVolume() const { return FPoints.empty() ? 1000 : FPoints.front().Volume; }

void TVolumeParams::Save(TIniStorage& document, const WideString& name) const {
  for (size_t j = 0; j < FPoints.size(); ++j) {
    const WideString section = u"Vol_" + name + u"_" + IntToStrW(static_cast<int64_t>(j));
    document.WriteInteger(section, u"0", FPoints[j].Time);
    document.WriteInteger(section, u"1", FPoints[j].Volume);
  }
}

void TVolumeParams::Load(const TIniStorage& document, const WideString& name) {
  FPoints.clear();
  for (int32_t j = 0; j < MaxEnvelopePoints; ++j) {
    const WideString section = u"Vol_" + name + u"_" + IntToStrW(j);
    const int32_t volume = document.ReadInteger(section, u"1", -1);
    if (volume < 0) break;
    AddPoint(document.ReadInteger(section, u"0", -1), volume);
  }
}

void TVolumeParams::Prepare(int32_t lengthMs) {
  std::vector<TVolumeItem> points = FPoints;
  if (!points.empty()) points.push_back({lengthMs, FPoints.back().Volume});
  // The sort must be stable: points at one time stay in the order added, which the filter below
  // relies on. The end point was pushed last, so it wins at lengthMs.
  std::stable_sort(points.begin(), points.end(),
                   [](const TVolumeItem& a, const TVolumeItem& b) { return a.Time < b.Time; });
  // Of two points at the same time the later one wins.
  std::vector<TVolumeItem> kept;
  for (size_t i = 0; i < points.size(); ++i)
    if (i + 1 == points.size() || points[i + 1].Time != points[i].Time) kept.push_back(points[i]);

  FSegments.clear();
  int32_t prevVolume = FirstVolume();
  int64_t prevPosition = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    TVolumeItem2 segment;
    segment.EndPosition = CompositeBytes(kept[i].Time);
    // A point at time 0 ends where its ramp would start; it keeps a step of 0, as the division
    // below would be by zero.
    if (segment.EndPosition == prevPosition) {
      segment.Flat = true;
    } else {
      // Volume / 1000 is gain and bytes / 4 are frames, hence 250. Rising from 0 to 1000 over 1764
      // bytes gives 1000 / 441000, which is 1/441 per frame.
      segment.Step = (kept[i].Volume - prevVolume) / (static_cast<double>(segment.EndPosition - prevPosition) * 250);
      segment.Flat = kept[i].Volume == prevVolume;
    }
    segment.TargetGain = kept[i].Volume / 1000.0;
    segment.Last = i + 1 == kept.size();
    FSegments.push_back(segment);
    prevVolume = kept[i].Volume;
    prevPosition = segment.EndPosition;
  }
  FCurrent = 0;
  SetGain(FirstVolume() / 1000.0);
}

double TVolumeParams::Step(int64_t position, bool& ended) {
  ended = false;
  if (position < 0) {
    SetGain(FirstVolume() / 1000.0);
    return 0;
  }
  if (FSegments.empty() || position > FSegments.back().EndPosition) {
    ended = true;
    return 0;
  }
  if (position <= FSegments.front().EndPosition) return 0;
  // Positions only grow between seeks: go on from the segment found last, and
  // search afresh (in log time, an envelope may hold 10,000 points) otherwise.
  if (FCurrent == 0 || FCurrent >= FSegments.size() || FSegments[FCurrent - 1].EndPosition >= position)
    FCurrent = FirstSegmentFrom(position, 1);
  while (FSegments[FCurrent].EndPosition < position) ++FCurrent;
  return FSegments[FCurrent].Step;
}

size_t TVolumeParams::FirstSegmentFrom(int64_t position, size_t from) const {
  const auto found = std::lower_bound(FSegments.begin() + static_cast<std::ptrdiff_t>(from), FSegments.end(), position,
                                      [](const TVolumeItem2& s, int64_t p) { return s.EndPosition < p; });
  return static_cast<size_t>(found - FSegments.begin());
}

void TVolumeParams::Seek(int64_t position) {
  FCurrent = 0;
  if (FSegments.empty()) {
    SetGain(1);  // an envelope without points does not change the sound
    return;
  }
  // The segment that ends first after the position; the mixer re-seeks every
  // frame of a large gain, so this is a binary search.
  const size_t i = FirstSegmentFrom(position + 1, 0);
  if (i == FSegments.size()) {
    SetGain(0);
    return;
  }
  const TVolumeItem2& segment = FSegments[i];
  // Works back from the segment's end: at byte 884 of a 0 to 1 ramp over bytes 0 to 1764, 220
  // frames remain, so the gain is 1 - 220/441, about 0.501.
  SetGain(segment.TargetGain - static_cast<double>(segment.EndPosition - position) / 4 * segment.Step);
  // Step goes on from here (it is asked next for the position after this one).
  FCurrent = i;
}

void TVolumeParams::SetGain(double gain) {
  FGain = gain;
  // The tolerance of 1 % absorbs rounding left by adding many small steps; Product treats such a
  // gain as exactly 1.
  FUnity = gain > 0.99 && gain < 1.01;
}

TVolumeParams* TVolumeParamsList::Add() {
  if (FEnvelopes.size() >= static_cast<size_t>(MaxEnvelopes)) return nullptr;
  FEnvelopes.push_back(MakeOwned<TVolumeParams>());
  return FEnvelopes.back().Get();
}

void TVolumeParamsList::RemoveAutomatic() {
  std::erase_if(FEnvelopes, [](const TOwned<TVolumeParams>& e) { return e->Automatic(); });
}

void TVolumeParamsList::Save(TIniStorage& document, const WideString& name) {
  // Load would bring a saved fade back as an ordinary envelope, and Prepare would add a second
  // one. Afterwards the list has no fade until it is prepared again.
  RemoveAutomatic();
  document.WriteInteger(name, u"FadeCount", Count());
  for (int32_t k = 0; k < Count(); ++k) Item(k).Save(document, name + u"_" + IntToStrW(k));
}

bool TVolumeParamsList::Load(const TIniStorage& document, const WideString& name) {
  Clear();
  const int32_t count = document.ReadInteger(name, u"FadeCount", 0);
  // Checked before the loop so that Add cannot return nil there; a refused count leaves the list
  // empty.
  if (count < 0 || count > MaxEnvelopes) return false;
  for (int32_t k = 0; k < count; ++k) Add()->Load(document, name + u"_" + IntToStrW(k));
  return true;
}

void TVolumeParamsList::Prepare(int32_t lengthMs) {
  RemoveAutomatic();
  for (auto& envelope : FEnvelopes) envelope->Prepare(lengthMs);
  if (!FAutomaticFade) return;
  auto fade = MakeOwned<TVolumeParams>();
  fade->SetAutomatic(true);
  fade->AddPoint(0, 0);
  fade->AddPoint(10, 1000);
  // Below 20 ms this point falls before the one at 10 ms, and the sort in Prepare puts them in
  // order: for 15 ms the volume rises until 5, holds until 10 and falls until 15.
  fade->AddPoint(SaturateToInt32(int64_t{lengthMs} - 10), 1000);
  fade->AddPoint(lengthMs, 0);
  fade->Prepare(lengthMs);
  FEnvelopes.push_back(std::move(fade));
}

bool TVolumeParamsList::StepAll(int64_t position) {
  bool allEnded = true;
  for (auto& envelope : FEnvelopes) {
    bool ended;
    // A segment includes its end position, so the added byte puts a frame that starts on a
    // boundary into the next segment. Step may set the gain itself, so Gain is read only
    // afterwards.
    const double change = envelope->Step(position + 1, ended);
    envelope->SetGain(envelope->Gain() + change);
    allEnded = allEnded && ended;
  }
  return allEnded;
}

double TVolumeParamsList::Product(bool& unity) const {
  double product = 1;
  unity = true;
  for (const auto& envelope : FEnvelopes) {
    if (envelope->Unity()) continue;
    product *= envelope->Gain();
    unity = false;
  }
  return product;
}

void TVolumeParamsList::SeekAll(int64_t position) {
  for (auto& envelope : FEnvelopes) envelope->Seek(position);
}
