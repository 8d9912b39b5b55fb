// Reading MPEG audio files: where the frames start, how long the sound is, the
// Xing and VBRI headers of variable-bit-rate files, ID3v2 and ID3v1 tags; and
// the frame-level helpers of the MPEG converter (seek to a time, resync).
//
// All stream access goes through StreamWrapper; byte-wise searches read through
// a TStreamWindow.
#pragma once

#include <cstdint>

#include "MpegHeader.h"
#include "MusicTypes.h"
#include "qpStreams.h"

class TStreamWindow;

// A Xing or VBRI header found in the first frame.
struct TVbrHeader {
  bool Found = false;
  char Tag[4] = {};         // "Xing" or "VBRI"
  uint32_t Frames = 0;      // 0 when the header does not give it
  uint32_t Bytes = 0;
  uint8_t Quality = 0;
  uint8_t Encoder[8] = {};  // Xing: the 8 bytes after the quality field
};

class TMpegInfo {
public:
  // Fills the record's MPEG fields (kind 4, 16-bit PCM at the stream's rate and
  // channels) from the stream; hint is a bit rate in bits per second that
  // replaces the header's for the length (0 for none). False when no frame
  // header is found, or a hint below 1,000 would give 0 kbit/s.
  bool Scan(TStream& stream, TMediaInfo& info, uint32_t hint);

  // The length of an ID3v2 tag (header included) that 10 bytes start, else 0.
  static uint32_t Id3v2Size(const uint8_t* b);

  // Leaves the stream at the start of a frame, counted from the first frame of
  // the data as the decoder meets them, and returns the frame it stands at: that
  // one, or the frame after the last when the data ends before it.
  static uint32_t SeekFrame(TStream& stream, uint32_t frame, const TMediaInfo& info);
  // Whether a frame of the scanned frame size (or one less) starts at the
  // position and another frame header follows it (or the data ends).
  static bool IsFrameAt(TStreamWindow& window, int64_t position, const TMediaInfo& info);

  // Cuts what is not MPEG frames out of n new bytes of a block just read from
  // the stream (which stands at the block's end): bytes from the next frame
  // header on are read again over them. position is where the next frame header
  // is expected, relative to the block's start, and is carried to the next block.
  void Resync(TStream& stream, uint8_t* block, int32_t& position, int32_t n);

  const TVbrHeader& Vbr() const { return FVbr; }
  const TMpegHeader& Header() const { return FHeader; }

  // The most bytes of data that a scan walks to count the frames of a stream
  // without a VBR header; the length of the rest is taken in proportion.
  static constexpr int64_t MaxLengthWalk = 32ll << 20;

private:
  void ReadVbrHeader(const uint8_t* frame, int32_t count);
  // Walks the frames of a stream without a VBR header once for its length.
  void MeasureFrames(TStreamWindow& window, int64_t offset, int64_t dataSize, TMediaInfo& info);

  TVbrHeader FVbr;
  TMpegHeader FHeader;
};
