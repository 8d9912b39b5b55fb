// The converter of a playing sound instance: it turns the instance's opened
// stream into PCM in its output buffer, from which the instance takes exactly
// the bytes its output ring wants. TWavConverter converts plain WAV data and is
// the base of every decoding converter.
//
// Threads: the instance opens and seeks its converter before the refill thread
// starts; from then on only that instance's refill thread calls it. Stream
// access goes through StreamWrapper.
//
// Fill is the one entry of the refill pass: it reads raw blocks (ReadBlock),
// converts them (Convert) and pads with silence of the output format at the end.
#pragma once

#include <cstdint>

#include "LocalBuffer.h"
#include "MusicTypes.h"
#include "PcmResampler.h"
#include "qpStreams.h"

class TWavConverter : public TCommonObject {
public:
  TWavConverter();

  // Places the source at a time: both buffers are emptied and the stream put at
  // the whole frame of that time (at the data's end for a time past it).
  virtual void Seek(uint32_t ms);
  // Moves what the input buffer holds into the output buffer, resampling it to
  // the target format when one was set; false when nothing more can come.
  virtual bool Convert(TLocalBuffer& input);
  // Reads the next raw block (at most the input buffer's free space, never past
  // the data) into the input buffer; false at the end of the source.
  virtual bool ReadBlock();
  // Prepares for a source described by a media-information record: the buffers
  // take its format, the stream goes to the start, and IEEE float is converted
  // to OutputFormatOf. False for a source the converter cannot convert.
  virtual bool Open(const TMediaInfo& info);

  // The PCM a converter delivers for a sound, which is the format of the output
  // buffer that plays it: PCM as it stands, anything else 16-bit PCM at the
  // sound's own rate and channel count.
  static TWaveFormatEx OutputFormatOf(const TMediaInfo& info);

  // Makes the output buffer hold at least n bytes. False once the source is
  // exhausted and the output was already empty when its end was met, or when
  // Convert failed; the missing bytes are silence either way.
  bool Fill(uint32_t n);

  // The output is converted to this format from now on.
  void SetTargetFormat(const TWaveFormatEx& format);
  // Positions the source stream from its start, never past its end.
  void SeekStream(int64_t position);

  // The instance gives the converter its stream before Open; it stays the instance's.
  void SetStream(TStream* stream) { FStream = stream; }
  TStream* Stream() const { return FStream; }
  TLocalBuffer& Input() { return *FInput; }
  TLocalBuffer& Output() { return *FOutput; }
  const TMediaInfo& MediaInfo() const { return FInfo; }
  uint32_t BlockSize() const { return FBlockSize; }

protected:
  void Dispose() override;

  TMediaInfo FInfo;
  TOwned<TPcmResampler> FResampler;
  TWaveFormatEx FTargetFormat = {};
  TStream* FStream = nullptr;
  TOwned<TLocalBuffer> FInput;
  TOwned<TLocalBuffer> FOutput;
  uint32_t FBlockSize = 4096;
};

// (stream, file name, media information) -> a converter for the sound, not yet
// opened, or nil. Installed by the converter factory unit.
using TWavConverterFactory = TWavConverter* (*)(TStream* stream, const WideString& fileName, const TMediaInfo& info);
extern TWavConverterFactory WavConverterFactory;
