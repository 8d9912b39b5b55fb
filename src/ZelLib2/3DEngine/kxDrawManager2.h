// The drawing interface through which the show's objects draw: a drawer (the
// Direct3D or the software renderer) puts pictures on its device as
// parallelograms. Only the picture operations are declared so far.
//
// Threads: a drawer is used by one thread at a time, the one that draws the
// frame (the engine thread), with the process-wide draw lock held for the frame.
#pragma once

#include <cstdint>

#include "kxColors.h"
#include "kxGeometry.h"
#include "kxImage.h"

// How a picture is drawn.
struct TImageDrawParams {
  bool SmoothEdges = false;    // anti-aliased borders
  float Opacity = 100;         // percent, 0..100
  uint8_t Filtering = 2;       // 0 nearest, 1 bilinear, 2 the drawer's default
  TRect SourceRect{};          // in picture pixels; empty = the whole picture
  bool TintOn = false;         // the picture's alpha as coverage of the tint colour
  TColorTriple TintColor{255, 255, 255};
  bool MipFlag = false;
  int32_t MipLevel = 0;        // the level of the picture's mip chain to use
  float LevelBias = 0;         // the mip level-of-detail bias
  int32_t FrameColumns = 1;    // the sprite grid of an animated picture
  int32_t FrameRows = 1;
};

// The record that objects start from.
extern const TImageDrawParams DefaultImageDrawParams;

class TDeviceDrawer : public TCommonObject {
public:
  // Uploads a picture ahead of drawing; no result is relied on.
  virtual void PreloadImage(TImage* image, const TImageDrawParams& params) = 0;
  // Releases what PreloadImage made for the picture.
  virtual void UnloadImage(TImage* image) = 0;
  // Draws the picture as a parallelogram: its top-left corner lands at
  // position - (anchor.X x xAxis + anchor.Y x yAxis), and pixel (u, v) at that
  // corner + u x xAxis + v x yAxis (the axes span one picture pixel).
  virtual void DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                         const TPoint3F& yAxis, const TImageDrawParams& params) = 0;
};
