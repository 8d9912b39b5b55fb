// The image loader of Windows bitmap files (".bmp", ".dib"), registered after
// the packed-picture loader, which sees packed pictures under these names first.
#pragma once

#include "kxImage.h"

// The loader routine (kxImage.h): a store around the bitmap ReadBitmapFile
// reads, or null with the stream back where it was, also when reading raises.
TBitmapStore* BmpLoader(TStream* stream, const WideString& fileName, bool ownsStream,
                        const TDecoderHookFactory& hookFactory);

// Registers BmpLoader for ".bmp" and ".dib".
void SysBitmapLoaderInitialize();
