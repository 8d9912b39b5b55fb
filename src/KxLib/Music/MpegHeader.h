// The 4-byte frame header of MPEG audio (layers I to III of MPEG-1, MPEG-2 and
// MPEG-2.5) and the sizes that follow from it.
#pragma once

#include <cstdint>

// The header test of the scanner and the resync pass: b0 = 0xFF, the top three
// bits of b1 set, a known version, a layer, a bit-rate index neither 0 (free
// format) nor 15, a sample-rate index not 3 and an emphasis not 2.
bool IsFrameHeader(const uint8_t* b);

struct TMpegHeader {
  uint8_t Raw[4] = {};
  uint8_t Version = 0;          // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
  uint8_t Layer = 0;            // 3 = layer I, 2 = layer II, 1 = layer III
  uint8_t BitRateIndex = 0;
  uint8_t SampleRateIndex = 0;
  uint8_t Padding = 0;
  uint8_t ChannelMode = 0;      // 3 = mono

  // Reads the fields of 4 bytes that pass IsFrameHeader.
  static TMpegHeader Parse(const uint8_t* b);

  uint32_t BitRateKbps() const;
  uint32_t SampleRate() const;
  uint16_t Channels() const { return ChannelMode == 3 ? 1 : 2; }
  // Samples per frame / 8: 48 for layer I, 144 for layer II and MPEG-1 layer
  // III, 72 for MPEG-2/2.5 layer III.
  uint32_t Coefficient() const;
  // The frame's length in bytes, header included.
  uint32_t FrameSize() const;
  // Where a Xing header stands after the frame's start (after the side information).
  uint32_t XingOffset() const;
  // Samples of each channel in a frame.
  uint32_t SamplesPerFrame() const { return Coefficient() * 8; }
  // The bytes of a frame without its padding slot, as a fraction: frames of a
  // constant bit rate start at whole multiples of it, give or take a byte.
  double MeanFrameBytes() const;
  // Whether 4 bytes are a frame header of the same stream: same version, layer
  // and sample rate.
  bool SameStream(const uint8_t* b) const;
  // The frames a decoder must run over before a frame so that the frame comes
  // out as a decode from the start gives it. Layer III takes up to 511 bytes
  // (MPEG-1) or 255 bytes (MPEG-2 and 2.5) of its main data from the frames
  // before it, which hold least at the lowest bit rate; and the frame just before
  // overlaps into it, so its own data must be there too. Other layers: one frame.
  uint32_t PreRollFrames() const;
};

// The frame size of 4 bytes that are a frame header, else 0.
uint32_t FrameSizeAt(const uint8_t* b);

// The longest frame any layer can have at a sample rate of MPEG audio (2,881
// bytes at most); 0 for a rate that MPEG audio does not have.
uint32_t MaxFrameSizeAt(uint32_t sampleRate);

// Where a VBRI header stands after the frame's start, whatever the version.
inline constexpr uint32_t VbriOffset = 36;
