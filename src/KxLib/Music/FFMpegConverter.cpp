/*
 * Decodes a sound through a counted reference to the shared media DLL binding. Open acquires the
 * binding, opens the media under FFileName and lets OpenAudioStream decide whether resampling is
 * needed; Convert then decodes one frame into FDecoded and passes that buffer to the inherited
 * Convert. Without an open handle, Convert returns false and Seek does nothing. The functions at
 * the end offer the same binding to other code through MediaDllAccess, where a probe takes and
 * returns a reference of its own.
 */
#include "FFMpegConverter.h"

#include <cstring>

#include "DllDec.h"
#include "kxUTF8.h"

TFFMpegConverter::TFFMpegConverter(const WideString& fileName)
    : FFileName(fileName), FSelector(GetStreamOffset(fileName)), FDecoded(New<TLocalBuffer>()) {
  FBlockSize = 4096;
}

void TFFMpegConverter::Dispose() {
  if (FDll) {
    // Audio and media are closed through FDll, so both calls must come before its reference is
    // given back.
    if (FHandle) {
      FDll->CloseAudio(FHandle);
      FDll->CloseMedia(FHandle);
      FHandle = nullptr;
    }
    ReleaseFFMpegDll(FDll);
  }
  FPcmResampler.Reset();
  FDecoded.Reset();
  TWavConverter::Dispose();
}

bool TFFMpegConverter::Open(const TMediaInfo& info) {
  bool result = TWavConverter::Open(info);
  if (!FDll) {
    try {
      FDll = AcquireFFMpegDll(WideString());
    } catch (...) {
      return false;  // no media DLL: the sound does not play
    }
  }
  FHandle = FDll->OpenMedia(WideToUTF8(FFileName), FStream);
  if (!FHandle) return false;
  if (FHandle->AudioStreamCount > 0 && OpenAudioStream()) return result;
  FDll->CloseMedia(FHandle);
  FHandle = nullptr;
  return false;
}

bool TFFMpegConverter::OpenAudioStream() {
  TAudioInfo audio;
  FDll->GetAudioInfoRec(FHandle, FSelector, audio);
  if (FDll->OpenAudio(FHandle, FSelector) <= 0) return false;
  // A reported size below 8 bits, 0 included, counts as 16; 24 stays 24.
  uint16_t bits = audio.BitsPerSample < 8 ? 16 : static_cast<uint16_t>(audio.BitsPerSample);
  FDecoded->Format = FInfo.Format;
  FDecoded->Grow(FBlockSize);
  FPcmResampler.Reset();
  if (audio.SampleRate == DeviceWaveFormat.nSamplesPerSec && audio.Channels == DeviceWaveFormat.nChannels &&
      bits == DeviceWaveFormat.wBitsPerSample)
    return true;
  FSourceFormat = PcmWaveFormat(audio.SampleRate, audio.Channels, bits);
  FSourceFormat.wFormatTag = DeviceWaveFormat.wFormatTag;
  if (!TPcmResampler::CanConvert(FSourceFormat, FDecoded->Format)) {
    // Undoes only OpenAudio; Open sees the false result and closes the media itself.
    FDll->CloseAudio(FHandle);
    return false;
  }
  FPcmResampler = MakeOwned<TPcmResampler>();
  return true;
}

bool TFFMpegConverter::DecodeFrame() {
  int32_t n = FDll->ReadAudio(FHandle);
  if (n > 0) {
    if (FPcmResampler) {
      // n counts source bytes and m the bytes after conversion, so room is made for m before
      // Convert writes at the tail.
      uint32_t m = FPcmResampler->Init(FSourceFormat, FDecoded->Format, static_cast<uint32_t>(n));
      FDecoded->EnsureFree(m);
      FPcmResampler->Convert(FHandle->AudioBuffer, FDecoded->Tail());
      FDecoded->Commit(m);
    } else {
      FDecoded->EnsureFree(static_cast<uint32_t>(n));
      std::memcpy(FDecoded->Tail(), FHandle->AudioBuffer, static_cast<size_t>(n));
      FDecoded->Commit(static_cast<uint32_t>(n));
    }
  }
  // The count decides, not n: when a read yields nothing, bytes still waiting in FDecoded are
  // handed on.
  return FDecoded->Count() > 0;
}

bool TFFMpegConverter::Convert(TLocalBuffer& input) {
  if (!FHandle) return false;
  if (DecodeFrame()) return TWavConverter::Convert(*FDecoded);
  return false;
}

void TFFMpegConverter::Seek(uint32_t ms) {
  if (!FDll || !FHandle) return;
  // Bytes decoded before the seek would otherwise be heard ahead of the sound at the new position.
  FInput->Clear();
  FOutput->Clear();
  FDecoded->Clear();
  if (FPcmResampler) FPcmResampler->DropPartialFrame();
  FDll->SeekAudio(FHandle, ms);
}

namespace {

bool MediaDllBound() { return FFMpegDllLoaded(); }

// The unit keeps its own reference to the shared binding, so it stays bound.
bool BindMediaDll(const WideString& path) {
  TFFMpegDll* dll = AcquireFFMpegDll(path);
  ReleaseFFMpegDll(dll);
  return true;
}

// The duration of the selected audio stream; the container's duration stands for it.
bool ProbeMediaAudio(TStream& stream, const AnsiString& name, int32_t selector, int64_t& durationUs) {
  TFFMpegDll* dll = nullptr;
  try {
    dll = AcquireFFMpegDll(WideString());
  } catch (...) {
    return false;
  }
  bool found = false;
  if (TMediaHandle* h = dll->OpenMedia(name, &stream)) {
    // Streams count from 0: with 2 of them, selector 1 passes and 2 leaves found false.
    if (selector >= 0 && selector < h->AudioStreamCount) {
      TAudioInfo audio = {};
      dll->GetAudioInfoRec(h, selector, audio);
      found = audio.SampleRate > 0 && audio.Channels > 0;
      durationUs = h->Duration;
    }
    dll->CloseMedia(h);
  }
  ReleaseFFMpegDll(dll);
  return found;
}

}  // namespace

void FFMpegConverterInitialize() { MediaDllAccess = {MediaDllBound, BindMediaDll, ProbeMediaAudio}; }

void FFMpegConverterFinalize() { MediaDllAccess = {}; }
