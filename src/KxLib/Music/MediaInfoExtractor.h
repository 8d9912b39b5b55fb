// Reading a sound's media information once, before it plays: RIFF WAVE and
// MPEG audio files are read here; anything else goes to the fallback that the
// decoder DLL unit installs (the decoder DLLs, then the media DLL).
#pragma once

#include "MusicTypes.h"
#include "qpStreams.h"

// (stream, extension, media information) -> whether the sound was recognised.
using TMediaInfoFallback = bool (*)(TStream& stream, const WideString& extension, TMediaInfo& info);
// Nil until the decoder DLL unit installs it.
extern TMediaInfoFallback MediaInfoFallback;

class TMediaInfoExtractor {
public:
  // Zeroes the record and fills it; extension is that of the full name (with a
  // "?" suffix it is no MPEG extension). False leaves the record zero.
  static bool Extract(TStream& stream, const WideString& extension, TMediaInfo& info);
};
