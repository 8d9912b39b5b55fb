// Colours a blurred alpha into a shadow picture.
//
// Threads: a producer belongs to one thread at a time (its generator's lock).
#pragma once

#include <cstdint>

#include "DropShadow2.h"
#include "kxColors.h"
#include "kxImage.h"
#include "kxMethod.h"

// Asked after every row of a shadow picture; setting stop ends the picture.
using TShadowProgressEvent = TMethod<void(TCommonObject* sender, bool& stop)>;

class TShadowProducer : public TCommonObject {
public:
  TShadowProducer();

  // The image's level 0 as a 32-bit picture (asserted), blurred by the drop
  // shadow with this producer's blur, then coloured: mask byte m gives the
  // colour with alpha m x Alpha div 255. Answers a new image of the given
  // image's name, owned by the caller. After a stop the rows not made stay
  // transparent black. Raises EShadowError when the blurred picture would
  // leave the bitmap bound.
  TImage* Produce(TImage* image);

  TDropShadow& DropShadow() { return *FDropShadow; }
  TColorTriple Color;
  uint8_t Alpha = 255;  // the opacity
  double Blur = 0;
  TShadowProgressEvent OnProgress;

protected:
  void Dispose() override;

private:
  TOwned<TDropShadow> FDropShadow;
};
