// A drawer that draws nothing and records every call, for the tests of the
// objects that draw through the drawing interface.
#pragma once

#include <vector>

#include "kxDrawManager2.h"

class TFakeDrawer : public TDeviceDrawer {
public:
  struct TDrawCall {
    TImage* Image;
    TPoint3F Position;
    TPointF Anchor;
    TPoint3F XAxis, YAxis;
    TImageDrawParams Params;
  };
  struct TPreloadCall {
    TImage* Image;
    TImageDrawParams Params;
  };

  std::vector<TPreloadCall> Preloads;
  std::vector<TImage*> Unloads;
  std::vector<TDrawCall> Draws;

  void PreloadImage(TImage* image, const TImageDrawParams& params) override { Preloads.push_back({image, params}); }
  void UnloadImage(TImage* image) override { Unloads.push_back(image); }
  void DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                 const TPoint3F& yAxis, const TImageDrawParams& params) override {
    Draws.push_back({image, position, anchor, xAxis, yAxis, params});
  }
};
