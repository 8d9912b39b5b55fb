// "PresetedMask: " pictures: grey masks (white inside, black outside, an eased
// soft edge between) of a rounded rectangle or an ellipse, which the show uses
// as the masks of masked containers.
//
// The name carries every parameter after the prefix, joined by ":":
//   Width, Height, ShapeType (decimal integers), SoftEdge, CornerRadius
//   (percentages, fixed notation with up to 16 decimals, "." as the point).
// A field that does not read as a number gives 0.
//
// Threads: the image cache asks for masks from the slide loader thread and the
// GUI thread at once, so one generator serves both: MakeMask and
// SetOnProgress hold the generator's lock. The progress event runs on the
// thread that makes the mask, under that lock; it may not make a mask itself.
#pragma once

#include <cstdint>
#include <functional>

#include "kxImage.h"
#include "qpThreads2.h"

inline constexpr char16_t MaskNamePrefix[] = u"PresetedMask: ";

enum : uint8_t {
  mstRoundedRect = 0,
  mstEllipse = 1,
};

struct TMaskParams {
  uint8_t ShapeType = mstRoundedRect;
  float SoftEdge = 0;      // percent of the soft band against the shape's radius
  float CornerRadius = 0;  // percent of half the shorter side (rounded rectangles)
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TMaskParams&) const = default;
};

// The largest CornerRadius: the corners then meet at the middle of the shorter side.
inline constexpr float MaxMaskCornerRadius = 100;

WideString FormatMaskName(const TMaskParams& params);
// Reads the fields after the prefix (whatever the prefix's letters are); fields
// past the fifth are ignored. SoftEdge and CornerRadius are always finite.
TMaskParams ParseMaskName(const WideString& name);

// True when a mask can be made of the parameters: a shape type of 0 or 1, a
// size that fits the bitmap bound (24-bit pixels), a CornerRadius from 0 to
// MaxMaskCornerRadius and a finite SoftEdge.
bool MaskParamsAllowed(const TMaskParams& params);

// (sender, stop): asked after every row; setting stop ends the current band.
using TMaskProgress = std::function<void(TCommonObject* sender, bool& stop)>;

class TMaskGenerator : public TCommonObject {
public:
  TMaskGenerator();

  // A new 24-bit grey picture named FormatMaskName(params); the caller owns it.
  // Null for parameters that MaskParamsAllowed refuses. A stop asked by the
  // progress event ends the current band of rows (a rounded rectangle goes on
  // with its next one); rows not made stay black.
  TImage* MakeMask(const TMaskParams& params);

  void SetOnProgress(TMaskProgress progress);

protected:
  void Dispose() override;

private:
  // False once the progress event asked to stop.
  bool RowDone();

  TOwned<TCriticalSection> FLock;
  TMaskProgress FOnProgress;
};

// The grey of a pixel at distance d from the shape's centre line, with the
// shape's radius r and soft width s: 255 inside r - s, 0 beyond r, eased
// between; with s = 0 the edge is hard (d < r white, else black).
uint8_t SoftEdgeGrey(double s, double r, double d);
