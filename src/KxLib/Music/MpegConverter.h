// The converter of MPEG audio (".mp3", ".mp2", ".mp1" and MPEG layer 3 inside
// RIFF WAVE files): raw blocks are cleaned of what is not MPEG frames (tags,
// garbage) by a resync pass, decoded to 16-bit PCM by the decoder library
// through SharedMpg123, and handed to the inherited Convert.
//
// A seek starts decoding some frames before the frame of the target and throws
// what comes before the target away, so that the bit reservoir of layer III
// holds the data of the frames it refers to; the sound from the target on is the
// sound of a decode from the start.
#pragma once

#include "Mpg123.h"
#include "MpegInfo.h"
#include "WavConverter.h"

class TMpegConverter : public TWavConverter {
public:
  TMpegConverter();

  void Seek(uint32_t ms) override;
  bool Convert(TLocalBuffer& input) override;
  bool ReadBlock() override;
  // Blocks hold about six frames (at most 4,096 bytes) and never less than the
  // longest frame the stream's sample rate allows, so a frame always fits.
  bool Open(const TMediaInfo& info) override;

protected:
  void Dispose() override;

private:
  // Decodes the input buffer into the decoded-PCM buffer; whether that holds bytes.
  bool DecodeInput(TLocalBuffer& input);

  TOwned<TLocalBuffer> FDecoded;
  TMpg123State FDecoder = nullptr;
  TMpegInfo FMpegInfo;
  uint32_t FSamplesPerFrame = 0;  // of the stream's first frame; 0: seeks start at the first frame
  uint32_t FPreRollFrames = 0;
  int32_t FResyncPosition = 0;  // where the next frame header is expected in the next block
  bool FNeedMore = false;       // the last decode used all input without ending a frame
};
