// The software rotating-band template: a hand turns clockwise about the
// centre from straight up, and the part it has swept shows the first input.
// The mask of a pixel (0: the second input, 255: the first) is built from two
// soft edges of the soft width s, both shaped by the S-curve of the
// transitions: the band across the centre column (0 left of it, 255 right),
// and the edge along the hand's line at angle a (255 on the side already
// swept). In the first half of the turn the swept part is the right half cut
// by the hand's line, so the two combine by their smaller value; in the second
// half it is the right half joined by the part of the left half behind the
// hand, so they combine by their larger one. The inputs are blended by the
// mask: second + floor((first - second) x w / 256) with w = mask + mask div
// 128 (so 255 gives the first input exactly).
//
// Positions run from 1 to 6283 (the angle in thousandths of a radian). The
// catalogue makes this effect only when its build-time setting for it is on;
// in this build it is off.
//
// Threads: the engine thread, inside the software drawer's frame.
#pragma once

#include <cstdint>
#include <vector>

#include "GdiEffTypes.h"

class TGdiArrowMaket : public TGdiEffect {
public:
  TGdiArrowMaket(int32_t softWidth, TGdiEffSurface* second, TGdiEffSurface* first, TGdiEffSurface* output);

  int32_t CentreX() const { return FCentreX; }
  int32_t CentreY() const { return FCentreY; }

protected:
  void RenderAt(float position) override;

private:
  // The S-curve at a signed distance from an edge's middle, in soft widths.
  uint8_t Edge(double distance) const;

  double FSoft;
  int32_t FCentreX, FCentreY;
  std::vector<uint8_t> FBand;  // per column, the band's value
  std::vector<uint8_t> FMask;  // one row of the mask
};
