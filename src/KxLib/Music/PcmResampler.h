// Conversion of PCM between sample rates, channel counts and sample sizes by
// quadratic (3-point Lagrange) interpolation, block by block.
//
// Sources: 1 or 2 channels of 8-bit, 16-bit or 32-bit float samples, and 6
// channels of 16 bits (mixed down to 2); targets: 1 or 2 channels of 8 or 16
// bits. The output lags the input by one frame (frames before the first count
// as silence). The interpolation history and the position carry over from one
// block to the next, and so do the bytes of a frame that a block cut in two.
#pragma once

#include <cstdint>

#include "MusicTypes.h"

class TPcmResampler : public TCommonObject {
public:
  // Whether a source layout can be converted to a target layout.
  static bool CanConvert(const TWaveFormatEx& source, const TWaveFormatEx& target);

  // Takes the formats and the size of the next block; returns the bytes
  // Convert will write for it. The formats must pass CanConvert.
  uint32_t Init(const TWaveFormatEx& source, const TWaveFormatEx& target, uint32_t inputBytes);
  // Converts the block given to Init into destination, which holds the bytes Init answered.
  void Convert(const uint8_t* input, uint8_t* destination);
  uint32_t OutputBytes() const { return FOutputBytes; }
  // Drops the bytes of a cut frame (the source moved to another position).
  void DropPartialFrame() { FPendingCount = 0; }

  // The state carried from block to block.
  struct TState {
    double X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;  // first and second side, one and two frames back
    double Position = 0;                    // in input frames, relative to the next block's start
  };

private:
  uint32_t FrameBytes() const { return FSourceChannels * FSourceBits / 8; }
  uint32_t ComputeOutputSize() const;

  uint32_t FSourceRate = 0, FSourceChannels = 0, FSourceBits = 0, FInputBytes = 0;
  uint32_t FTargetRate = 0, FTargetChannels = 0, FTargetBits = 0, FOutputBytes = 0;
  TState FState;
  uint8_t FPending[12] = {};  // the start of a frame the last block cut
  uint32_t FPendingCount = 0;
};
