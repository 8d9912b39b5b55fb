// Reading RIFF WAVE files: the "fmt " chunk that must follow the RIFF header,
// then the chunks up to "data".
//
// Formats read: PCM of 8 or 16 bits, Microsoft ADPCM (4 bits, the 32 extra
// format bytes of its 7 coefficients), IEEE float of 32 bits, and MPEG layer 3
// (tag 85), whose data is scanned as MPEG audio. Every format is checked before
// it is taken: 1 to 8 channels (1 or 2 for ADPCM), 1 to 384,000 samples per
// second, a block alignment and bytes per second that are not 0 and agree with
// the rest. Anything else is not read here (the media DLL may open it).
#pragma once

#include "MusicTypes.h"
#include "qpStreams.h"

class TRiffInfo {
public:
  // Fills the record from a stream that starts with "RIFF"; false when the file
  // is not one of the formats above or has no "data" chunk.
  static bool Read(TStream& stream, TMediaInfo& info);
};
