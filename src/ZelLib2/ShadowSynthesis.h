// The image-synthesis callback of "Shadow: " names: the image cache asks it
// for a name it does not hold, and it makes the shadow picture with a
// generator. The unit registers it, with a generator of its own, on the
// source of the global file accessor; a show's own sources register it with
// their slide host's generator.
//
// Threads: called by the image cache from the slide loader thread and the GUI
// thread at once, under the cache handle's lock of the name; the generator
// locks itself.
#pragma once

#include "ShadowGenerator2.h"
#include "kxZelFileAccessor2.h"

// A TImageCallback: userData is the TShadowGenerator. Null for a name that is
// not a shadow's; for a name whose fields cannot be made into a picture (or
// whose source nests named shadows more than MaxShadowNesting deep) the
// cache's "Image load error:" placeholder. The caller owns the image.
TImage* SynthesizeShadowImage(void* userData, TFileSource* source, const WideString& fileName);

inline constexpr int32_t MaxShadowNesting = 4;

// The generator of the global accessor's shadows.
extern TShadowGenerator* GlobalShadowGenerator;

void ShadowSynthesisInitialize();
void ShadowSynthesisFinalize();
