// Arbitrary bytes decoded as MPEG audio through the MPEG converter, with the
// output and the number of refills bounded. Every Fill must leave the bytes it
// was asked for; a seek inside the stream must not fail either. The stream is
// read as the media-information reader sees it, or, when it finds no frame, as
// 44,100 Hz stereo from the start, so the decoder also meets what is no MPEG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MediaInfoExtractor.h"
#include "MpegConverter.h"
#include "qpUnits.h"

namespace {

constexpr uint32_t FillSize = 4608;
constexpr int MaxFills = 400;  // about 2 MB of output

void Check(bool condition) {
  if (!condition) std::abort();
}

TMediaInfo InfoFor(TStream& stream) {
  TMediaInfo info;
  // The factory gives this converter only records of MPEG audio (kind 4).
  if (TMediaInfoExtractor::Extract(stream, u".mp3", info) && info.Kind == mkMpeg) return info;
  info = TMediaInfo{};
  info.Kind = mkMpeg;
  info.DataSize = static_cast<uint32_t>(stream.GetSize());
  info.LengthMs = info.DataSize * 8 / 128;
  info.FrameSize = 418;
  info.MsPerFrame = 26.0;
  info.Format = PcmWaveFormat(44100, 2, 16);
  return info;
}

// Fills until the end or the limit; the converter must always deliver n bytes.
void Drain(TMpegConverter& converter) {
  for (int i = 0; i < MaxFills; ++i) {
    bool more = converter.Fill(FillSize);
    Check(converter.Output().Count() >= FillSize);
    converter.Output().Consume(FillSize);
    if (!more) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t seekMs = data[0] * 40u;
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(data + 1, size - 1), 0, static_cast<int32_t>(size - 1));
  TMediaInfo info = InfoFor(*stream);

  TOwned<TMpegConverter> converter(New<TMpegConverter>());
  converter->SetStream(stream.Get());
  if (!converter->Open(info)) return 0;
  Drain(*converter);
  converter->Seek(seekMs);
  Drain(*converter);
  return 0;
}
