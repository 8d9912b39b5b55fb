// A slide stand-in for the tests, fuzz targets and benchmarks of slide
// objects: the root of an object tree that answers the questions of the tree
// (time origins, camera, depth factor, opacity factor, its size and base
// frame) from plain fields. Its base frame's origin is the slide's centre, so
// the slide covers (0, 0) .. (Width, Height); the camera looks at that centre
// from a distance of Height, as the producer's camera does for a window of the
// slide's size.
#pragma once

#include <cmath>
#include <numbers>

#include "kxZelObject.h"

class TTestSlide : public TZelObject {
public:
  TTestSlide(int32_t width, int32_t height) : TZelObject(nullptr) {
    Width = width;
    Height = height;
    PosMode = pmAbsolute;
    Camera = {width / 2.0f, height / 2.0f, -static_cast<float>(height)};
    DepthFactor = height > 0 ? static_cast<float>(std::tan(std::numbers::pi / 6)) : 1;
    InitFrame3D(BaseFrame, {width / 2.0f, height / 2.0f, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  }

  double OriginTime(uint8_t origin) override { return Origins[origin & 3]; }
  TSize GetContainerSize() override { return {Width, Height}; }
  TFrame3D GetContainerFrame() override { return BaseFrame; }
  bool HitTest(const TPointF& screen, TPointF& local) override { return false; }
  TZelObject* GetSlide() override { return this; }
  TPoint3F GetCamera() override { return Camera; }
  float GetDepthFactor() override { return DepthFactor; }
  float OpacityFactor() override { return FadeLevel; }
  bool AcceptsDegenerateHit(TZelObject* object) override { return DegenerateHits; }

  double Origins[4] = {0, 0, 1e9, 1e9};  // slide begin, incoming end, outgoing begin, slide end
  TPoint3F Camera;
  float DepthFactor;
  float FadeLevel = 100;
  bool DegenerateHits = false;
  TFrame3D BaseFrame;
};

// A slide of the size the tests draw at unless they say otherwise.
using TSlide = TOwned<TTestSlide>;
inline TSlide MakeSlide(int32_t width = 800, int32_t height = 600) { return MakeOwned<TTestSlide>(width, height); }
