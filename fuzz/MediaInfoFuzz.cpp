// Arbitrary bytes through the media-information reader, under the three
// extensions that choose its paths. The record must be the same whether the
// stream hands out its bytes whole or a few at a time, and a recognised sound
// must describe data inside the file in a format the converters accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "MediaInfoExtractor.h"
#include "qpUnits.h"

namespace {

// A memory stream that hands out at most 7 bytes per read.
class TTrickleStream : public TMemoryStream {
public:
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override {
    return TMemoryStream::Read(buffer, offset, count < 7 ? count : 7);
  }
};

template <class TStreamClass>
bool ExtractFrom(const uint8_t* data, size_t size, const WideString& extension, TMediaInfo& info) {
  TOwned<TStreamClass> stream(New<TStreamClass>());
  stream->Write(TConstByteSpan(data, size), 0, static_cast<int32_t>(size));
  return TMediaInfoExtractor::Extract(*stream, extension, info);
}

// Field by field: the record's padding bytes are not part of it.
bool SameInfo(const TMediaInfo& a, const TMediaInfo& b) {
  return a.DataOffset == b.DataOffset && a.DataSize == b.DataSize && a.LengthMs == b.LengthMs &&
         a.StreamLengthMs == b.StreamLengthMs && a.FrameSize == b.FrameSize &&
         std::memcmp(&a.MsPerFrame, &b.MsPerFrame, sizeof(double)) == 0 && a.Embedded == b.Embedded &&
         a.Kind == b.Kind && SameWaveFormat(a.Format, b.Format) &&
         std::memcmp(a.FormatExtra, b.FormatExtra, sizeof(a.FormatExtra)) == 0;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const WideString Extensions[] = {u".mp3", u".WAV", u".mp3?12"};
  const WideString& extension = Extensions[data[0] % 3];
  ++data;
  --size;

  TMediaInfo whole, trickled;
  bool found = ExtractFrom<TMemoryStream>(data, size, extension, whole);
  Check(found == ExtractFrom<TTrickleStream>(data, size, extension, trickled));
  Check(SameInfo(whole, trickled));
  if (!found) {
    Check(whole.Kind == mkNone);
    return 0;
  }
  Check(whole.Kind >= mkPcm && whole.Kind <= mkMpeg);
  Check(whole.DataOffset <= size);
  const TWaveFormatEx& f = whole.Format;
  Check(f.nChannels >= 1 && f.nChannels <= 8 && f.nSamplesPerSec >= 1 && f.nSamplesPerSec <= 384000);
  Check(f.nBlockAlign != 0 && f.nAvgBytesPerSec != 0);
  if (whole.Kind == mkMpeg) Check(whole.FrameSize >= 4 && whole.DataOffset + 4 <= size);
  return 0;
}
