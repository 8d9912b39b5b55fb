#include "WavConverter.h"

#include <algorithm>
#include <cmath>

#include "StreamWrapper.h"
#include "qpExceptions.h"

TWavConverterFactory WavConverterFactory = nullptr;

TWavConverter::TWavConverter() : FInput(New<TLocalBuffer>()), FOutput(New<TLocalBuffer>()) {}

void TWavConverter::Dispose() {
  FResampler.Reset();
  FInput.Reset();
  FOutput.Reset();
  TCommonObject::Dispose();
}

void TWavConverter::SeekStream(int64_t position) {
  KX_ASSERT_MSG(FStream != nullptr, "WavConverter: no stream");
  // A show's entry is a window that refuses positions past its end, as a file
  // does not: a truncated sound stops at its last byte either way.
  StreamWrapper->Seek(*FStream, soFromBeginning, std::min(position, StreamWrapper->GetSize(*FStream)));
}

bool TWavConverter::Open(const TMediaInfo& info) {
  FInfo = info;
  FInput->Format = info.Format;
  FOutput->Format = info.Format;
  FInput->Grow(FBlockSize);
  FOutput->Grow(FBlockSize);
  Seek(0);
  if (info.Kind == mkFloat) SetTargetFormat(OutputFormatOf(info));
  // A layout the resampler cannot convert is refused here, not met on the refill thread.
  return !FResampler || SameWaveFormat(FInput->Format, FTargetFormat) ||
         TPcmResampler::CanConvert(FInput->Format, FTargetFormat);
}

TWaveFormatEx TWavConverter::OutputFormatOf(const TMediaInfo& info) {
  if (info.Format.wFormatTag == WaveFormatPcm) return info.Format;
  return PcmWaveFormat(info.Format.nSamplesPerSec, info.Format.nChannels, 16);
}

void TWavConverter::Seek(uint32_t ms) {
  FInput->Clear();
  FOutput->Clear();
  if (FResampler) FResampler->DropPartialFrame();
  uint32_t align = FInput->Format.nBlockAlign;
  uint32_t perSecond = FInput->Format.nAvgBytesPerSec;
  if (align == 0 || perSecond == 0) return;
  int64_t bytes = static_cast<int64_t>(std::nearbyint(ms / 1000.0 * perSecond));
  // A time past the sound's end places the source at the end of its data: the
  // sound is over there.
  const int64_t dataEnd = static_cast<int64_t>(FInfo.DataOffset) + FInfo.DataSize;
  SeekStream(std::min(align * (bytes / align) + FInfo.DataOffset, dataEnd));
}

bool TWavConverter::ReadBlock() {
  // 64-bit: a streamed WAV says 0xFFFFFFFF bytes of data and plays to the file's end.
  return FInput->ReadFrom(*FStream, static_cast<int64_t>(FInfo.DataOffset) + FInfo.DataSize);
}

bool TWavConverter::Convert(TLocalBuffer& input) {
  if (FResampler && !SameWaveFormat(input.Format, FTargetFormat)) {
    if (!TPcmResampler::CanConvert(input.Format, FTargetFormat)) return false;
    uint32_t n = FResampler->Init(input.Format, FTargetFormat, input.Count());
    FOutput->EnsureFree(n);
    // Every byte goes to the resampler: the start of a cut frame waits there for the next block.
    FResampler->Convert(input.Data(), FOutput->Tail());
    FOutput->Commit(n);
    input.Clear();
    return true;
  }
  FOutput->EnsureFree(input.Count());
  FOutput->AppendFrom(input);
  return true;
}

bool TWavConverter::Fill(uint32_t n) {
  bool result = FOutput->Count() >= n;
  while (FOutput->Count() < n) {
    if (!ReadBlock()) {
      // The end of the source: what was still buffered counts as sound.
      result = FOutput->Count() > 0;
      FOutput->PadTo(n);
      break;
    }
    result = true;
    if (!Convert(*FInput)) {
      result = false;
      FOutput->PadTo(n);
      break;
    }
  }
  return result;
}

void TWavConverter::SetTargetFormat(const TWaveFormatEx& format) {
  if (!FResampler) FResampler = MakeOwned<TPcmResampler>();
  FTargetFormat = format;
  FOutput->Format = format;
}
