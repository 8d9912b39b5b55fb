// The converter factory: the converter of a sound is chosen by the kind of its
// media information. Installed in WavConverterFactory when the unit starts.
#pragma once

#include "WavConverter.h"

// A new converter with the stream given, not yet opened, or nil when the
// decoder of the kind is not available: the decoder DLL slots (kinds 5 to 8)
// and the media DLL (kind 10) while nothing is loaded for them, and Microsoft
// ADPCM outside Windows (it is decoded by the Windows audio compression
// manager). A kind outside the table is a programming error.
TWavConverter* CreateWavConverter(TStream* stream, const WideString& fileName, const TMediaInfo& info);

void WavConvertersInitialize();
void WavConvertersFinalize();
