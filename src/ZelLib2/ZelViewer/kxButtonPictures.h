// "Button: " pictures for the image cache: the synthesis callback that answers
// such names from the producers of a button host (ButtonGenerator2), and the
// disk source's own registration.
//
// Threads: the image cache calls the callbacks from the slide loader thread
// and the GUI thread, under the cache's lock of the name being made; the
// callback takes the host's lock inside it (see ButtonGenerator2.h).
#pragma once

#include "ButtonGenerator2.h"
#include "kxZelFileAccessor2.h"

// The callback (user data: the TButtonProducerHost). Null for a name that does
// not begin with "Button: " and for a skin the host has not loaded (the cache
// then tries the name as a file). A name with a field out of range, or one the
// producer cannot draw, gives the cache's "Image load error:" placeholder.
TImage* SynthesizeButtonPicture(void* host, TFileSource* source, const WideString& fileName);

// Registers the callback with the host on the source; the caller owns the
// handle (and frees it before the host).
TCallbackHandle* RegisterButtonPictures(TFileSource* source, TButtonProducerHost* host);

// The host of the disk accessor's source (GlobalFileAccessor): a skin is read
// from its folder's "btn.ini" through that accessor when a picture of it is
// first asked for (and again on the next request while the file cannot be
// opened); its part pictures load through the same accessor.
extern TButtonProducerHost* DiskButtonHost;

// Registers the disk host on the global accessor's source.
void kxButtonPicturesInitialize();
void kxButtonPicturesFinalize();
