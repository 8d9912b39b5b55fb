/*
 * Chooses the reader of a sound's media information by its first bytes and only then by its
 * extension, so RIFF data named ".mp3" is still read as RIFF.
 */
#include "MediaInfoExtractor.h"

#include <cstring>

#include "MpegInfo.h"
#include "RiffInfo.h"
#include "StreamWrapper.h"
#include "qpStringUtils.h"

TMediaInfoFallback MediaInfoFallback = nullptr;

namespace {

bool IsMpegExtension(const WideString& extension) {
  WideString lower = LowerCaseW(extension);
  return lower == u".mp3" || lower == u".mp2" || lower == u".mp1";
}

bool AskFallback(TStream& stream, const WideString& extension, TMediaInfo& info) {
  if (MediaInfoFallback == nullptr) return false;
  // A RIFF read that failed may have filled some fields; the fallback starts from a zero record.
  info = TMediaInfo{};
  return MediaInfoFallback(stream, extension, info);
}

}  // namespace

bool TMediaInfoExtractor::Extract(TStream& stream, const WideString& extension, TMediaInfo& info) {
  info = TMediaInfo{};
  uint8_t start[8];
  StreamWrapper->Seek(stream, soFromBeginning, 0);
  if (StreamWrapper->ReadFully(stream, start, 8) < 8) return false;
  bool found;
  if (std::memcmp(start, "RIFF", 4) == 0) {
    found = TRiffInfo::Read(stream, info) || AskFallback(stream, extension, info);
  } else if (IsMpegExtension(extension)) {
    TMpegInfo mpeg;
    // A failed scan is final here: the fallback is not asked about files with an MPEG extension.
    found = mpeg.Scan(stream, info, 0);
  } else {
    found = AskFallback(stream, extension, info);
  }
  if (!found) info = TMediaInfo{};
  return found;
}
