// The converter of MPEG audio (".mp3", ".mp2", ".mp1" and MPEG layer 3 inside
// RIFF WAVE files): raw blocks are cleaned of what is not MPEG frames (tags,
// garbage) by a resync pass, decoded to 16-bit PCM by the decoder library
// through SharedMpg123, and handed to the inherited Convert.
//
// A seek starts decoding 100 ms before the target and throws that pre-roll
// away, so the bit reservoir of layer III has the frames it refers to.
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
  int32_t FResyncPosition = 0;  // where the next frame header is expected in the next block
  bool FNeedMore = false;       // the last decode used all input without ending a frame
};
