/*
 * Holds the hook that opens clips and picks a frame rate to divide by; with no opener installed,
 * an owned stream is freed and the result is null.
 */
#include "kxVideoSource.h"

#include <cmath>

TVideoSourceOpener VideoSourceOpener = nullptr;

double UsableFrameRate(double rate, double fallback) {
  if (std::isfinite(rate) && rate > 0) return rate;
  if (std::isfinite(fallback) && fallback > 0) return fallback;
  return 25;
}

TFrameSource* OpenVideoSource(TStream* stream, bool ownsStream, const WideString& fileName) {
  if (!VideoSourceOpener) {
    if (ownsStream && stream) Free(stream);  // handed over: nobody else frees it
    return nullptr;
  }
  return VideoSourceOpener(stream, ownsStream, fileName);
}
