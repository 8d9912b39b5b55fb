// Key points: the time-ordered key frames of a slide object, each giving ten
// animated values (opacity, three rotations, scale, position, depth, centre,
// blur). Setting a show time on the list computes the current values from the
// two key points around it. Rotation, zoom and pan may follow a speed curve
// that eases over a run of key points, and zoom and pan may be corrected for
// perspective so that a zoom looks like a camera moving at constant speed
// (the reciprocal of the scale changes linearly with time).
//
// Times are milliseconds (doubles), angles radians, scales, opacities and
// positions percent. A key point's time is an offset from one of the four
// time origins of its slide (0 slide begin, 1 end of the incoming transition,
// 2 begin of the outgoing transition, 3 slide end), which the list's owner
// answers.
//
// Threads: a list is read on the slide loader thread and animated on the
// engine thread, handed over whole; it has no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kxGeometry.h"
#include "kxSpeedStorage.h"
#include "kxSplines.h"

// The most key points an object reads from its block: a speed curve, which
// runs over all of them, holds at most MaxSpeedTextItems keys, so no show's
// object has more. Each costs its block's items and its key point, and 300,000
// on one object cost 1.2 GB.
inline constexpr int32_t MaxObjectKeyPoints = MaxSpeedTextItems;

class TCommonIniSection;
class TKeyPointList;

// The animated values of a key point and the current values of a list.
struct TKeyValues {
  float Opacity = 100;
  float Angle = 0;  // in the picture plane
  float ScaleX = 100, ScaleY = 100;
  TPointF Position;
  float ZPos = 0;
  TPointF CenterPos;  // centre of rotation and scaling
  float AngleX = 0, AngleY = 0;
  float Blur = 0;
  int32_t Reserved[4] = {};  // copied along, never interpolated nor read
};

// Scales never fall below this (a key point of scale 0 would give no frame).
inline constexpr float MinKeyScale = 0.001f;

class TKeyPoint : public TCommonObject {
public:
  // With an owner, joins the end of the owner's keys (unsorted until its time
  // is set). A new key point is changed.
  explicit TKeyPoint(TKeyPointList* owner);

  bool Changed = true;
  TKeyPointList* Owner() const { return FOwner; }
  uint8_t Origin() const { return FOrigin; }
  double Offset() const { return FTime; }
  // The owner's time of the origin plus the offset; 0 without an owner.
  double GetTime() const;
  // GetTime truncated toward zero.
  int32_t GetTimeMs() const;
  // Stores both; with an owner, sorts the owner's keys and re-synchronises its curves.
  void SetTime(uint8_t origin, double offset);

  const TKeyValues& Values() const { return FValues; }
  // Each setter raises Changed when the value differs in its fourth decimal
  // (see ChangedBeyondTest); the value is stored in any case.
  void SetOpacity(float value) { Assign(FValues.Opacity, value); }
  void SetAngle(float value) { Assign(FValues.Angle, value); }
  void SetScaleX(float value) { Assign(FValues.ScaleX, value < MinKeyScale ? MinKeyScale : value); }
  void SetScaleY(float value) { Assign(FValues.ScaleY, value < MinKeyScale ? MinKeyScale : value); }
  void SetPosition(const TPointF& value) { Assign(FValues.Position, value); }
  void SetZPos(float value) { Assign(FValues.ZPos, value); }
  void SetCenterPos(const TPointF& value) { Assign(FValues.CenterPos, value); }
  void SetAngleX(float value) { Assign(FValues.AngleX, value); }
  void SetAngleY(float value) { Assign(FValues.AngleY, value); }
  void SetBlur(float value) { Assign(FValues.Blur, value); }
  void SetReserved(const int32_t (&values)[4]);

protected:
  friend class TKeyPointList;
  // Still held by its owner: takes its time out of the owner's curves and
  // leaves the owner's keys.
  void Dispose() override;

private:
  void Assign(float& field, float value);
  void Assign(TPointF& field, const TPointF& value);

  TKeyPointList* FOwner;
  double FTime = 0;
  uint8_t FOrigin = 0;
  TKeyValues FValues;
};

// The change test: v and w differ when v * 10000 and w * 10000, each taken to
// the nearest integer (ties to even), differ.
bool ChangedBeyondTest(float v, float w);

// The three groups of values that follow a speed curve.
enum TSpeedGroup : uint8_t { sgPan, sgZoom, sgRotate };

// An interval of a speed curve that eases at a time: its first and last key
// points and its fractions.
struct TEasedInterval {
  TKeyPoint* A = nullptr;
  TKeyPoint* B = nullptr;
  double X = 0, Y = 1;
};

class TKeyPointList : public TSmoother {
public:
  TKeyPointList() = default;

  // The show time of a time origin (0..3).
  virtual double OriginTime(uint8_t origin) = 0;
  // The current values at time t (see the unit's source for the steps).
  virtual void SetTime(double t);

  // A key point at the origin and offset, owned by the list, its provisional
  // time added to every present curve first.
  TKeyPoint* AddKeyPoint(uint8_t origin, double offset);
  // The current values into the key point, through its setters.
  void StoreToKey(TKeyPoint* key) const;
  // The key point's values become the current values.
  void LoadKey(const TKeyPoint* key);
  // Reads a key-point settings block ("Opacity", "Angle" in degrees, ...) into
  // the current values; a value that is missing or does not parse takes its
  // default.
  void ReadValues(const TCommonIniSection* block);

  int32_t Count() const { return static_cast<int32_t>(FKeys.size()); }
  // Null for an index outside the keys.
  TKeyPoint* Get(int32_t index) const;
  bool IsChanged() const;
  void SetChangedAll(bool changed);
  void SetScale(float x, float y);

  // The group's curve, made from the key points when there is none: one
  // interval over all of them with the default fractions (linear motion).
  TSpeedStorage* GetSpeed(TSpeedGroup group);
  TSpeedStorage* GetPanSpeed() { return GetSpeed(sgPan); }
  TSpeedStorage* GetZoomSpeed() { return GetSpeed(sgZoom); }
  TSpeedStorage* GetRotateSpeed() { return GetSpeed(sgRotate); }
  // Replaces the group's curve by a stored curve text. A text whose curve does
  // not fit the key points (another key count, an interval naming keys that
  // are not there or none) gives the linear curve over the key times instead.
  void LoadSpeedText(TSpeedGroup group, std::u16string_view text);

  // Makes every present curve's key times those of the key points again,
  // sorting the key points when their times are out of order.
  void SyncSpeedKeys();
  // The interval of the curve that eases at t; false when none does.
  bool FindEasedInterval(const TSpeedStorage* curve, double t, TEasedInterval& interval) const;
  // The perspective warps of zoom and pan (inputs unchanged when off).
  double WarpTime(const TKeyPoint* a, const TKeyPoint* b, double t) const;
  float WarpFraction(double t, float f) const;
  // The current values between two key points at t, f the linear fraction.
  void Interpolate(const TKeyPoint* prev, const TKeyPoint* next, double t, float f);

  // Frees every key point (they no longer reach the list) and the curves.
  void Clear();
  // While on, key points whose time is set are put in order once, when it goes
  // off, rather than each time: a block of many thousand key points read one
  // by one would cost their square. Only a list without curves defers (the
  // curves follow each key point's time as it is set), and a curve asked for
  // ends it. The order is the same: by time, equal times in the order set.
  void DeferSorting(bool defer);

  double CurrentTime = 0;
  TKeyValues Current;
  bool PerspectiveCorrection = false;

protected:
  void Dispose() override;

private:
  friend class TKeyPoint;
  // Sorts by time, keeping the order of reading among equal times.
  void SortKeys();
  // A curve over the key points' times, with one interval over all of them.
  std::unique_ptr<TSpeedStorage> MakeLinearCurve() const;
  std::unique_ptr<TSpeedStorage>& Curve(TSpeedGroup group) { return FCurves[group]; }
  const TSpeedStorage* PresentCurve(TSpeedGroup group) const { return FCurves[group].get(); }
  // Leaves the keys (a key point being freed).
  void Remove(TKeyPoint* key);
  // Sets up the smoother over the interval and gives its value at tau.
  float EasedValue(const TEasedInterval& interval, float from, float to, float tau);

  std::vector<TKeyPoint*> FKeys;
  std::unique_ptr<TSpeedStorage> FCurves[3];  // by TSpeedGroup
  bool FSortDeferred = false;
  // The four origin times while SetTime runs, which nothing inside it
  // changes: every key point's time would otherwise ask the slide again,
  // through the tree, several times a frame.
  double FHeldOrigins[4] = {};
  bool FOriginsHeld = false;
  double KeyOriginTime(uint8_t origin) {
    return FOriginsHeld && origin < 4 ? FHeldOrigins[origin] : OriginTime(origin);
  }
};

// The "Origin" of a key-point block: "SlideBegin", "PrevEffectEnd",
// "NextEffectBegin" or "SlideEnd" (case ignored) as 0..3; anything else 0.
uint8_t ReadKeyOrigin(const TCommonIniSection* block);
