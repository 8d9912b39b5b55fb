// The converter of sounds that only the media DLL decodes (media kind 10). It
// opens the media through the binding of FFMpegDll under the file name (the
// number after its last "?" selects the audio stream), decodes one audio frame
// per Convert into PCM, resamples it to the device format when the stream's
// rate, channels or sample size differ, and hands it to the inherited Convert.
//
// Threads: one refill thread at a time; opening and closing go through the
// binding's call lock.
#pragma once

#include "FFMpegDll.h"
#include "WavConverter.h"

class TFFMpegConverter : public TWavConverter {
public:
  explicit TFFMpegConverter(const WideString& fileName);

  void Seek(uint32_t ms) override;
  bool Convert(TLocalBuffer& input) override;
  // The DLL reads the source stream itself.
  bool ReadBlock() override { return true; }
  // False on any failure, with no media left open.
  bool Open(const TMediaInfo& info) override;

  int32_t Selector() const { return FSelector; }
  // Whether the decoded PCM is resampled to the device format.
  bool Resamples() const { return FPcmResampler.Get() != nullptr; }

protected:
  void Dispose() override;

private:
  bool OpenAudioStream();
  // Decodes the next audio frame into the decoded-PCM buffer; whether that holds bytes.
  bool DecodeFrame();

  WideString FFileName;
  int32_t FSelector;
  TFFMpegDll* FDll = nullptr;
  TMediaHandle* FHandle = nullptr;
  TOwned<TLocalBuffer> FDecoded;
  TOwned<TPcmResampler> FPcmResampler;
  TWaveFormatEx FSourceFormat = {};
};

// Installs the media DLL binding into the decoder DLL unit's access table, so that
// LoadFFmpegDll binds it and the media-information fallback asks it last.
void FFMpegConverterInitialize();
void FFMpegConverterFinalize();
