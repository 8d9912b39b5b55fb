// Helpers of the music tests: the sound fixtures that sox and lame made in the
// build tree, streams over bytes, a writer of RIFF WAVE files, and the decoder
// library's own decode of an MP3 as the reference for the converters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MusicTypes.h"
#include "qpStreams.h"

using TByteVector = std::vector<uint8_t>;

// The path of a fixture made at build time ("tone.wav").
WideString FixturePath(const std::string& name);
// A fixture's bytes.
TByteVector FixtureBytes(const std::string& name);
// A memory stream holding the bytes, positioned at 0.
TOwned<TMemoryStream> StreamOf(const TByteVector& bytes);

// The contents of the "data" chunk of a WAV fixture.
TByteVector WavData(const TByteVector& file);

// A RIFF WAVE file: "fmt " with the given fields (and extra bytes after an extra
// size when given), optional chunks, then "data".
struct TWavFile {
  uint16_t Tag = WaveFormatPcm, Channels = 2;
  uint32_t Rate = 44100, BytesPerSecond = 176400;
  uint16_t BlockAlign = 4, Bits = 16;
  std::vector<uint8_t> Extra;                                  // written with its size when not empty
  std::vector<std::pair<std::string, TByteVector>> Before;     // chunks between "fmt " and "data"
  TByteVector Data;
  uint32_t DataSizeField = 0xFFFFFFFE;  // 0xFFFFFFFE: the real size
  TByteVector Bytes() const;
};

// Little-endian 16-bit samples of PCM bytes.
std::vector<int16_t> Samples16(const TByteVector& bytes);
std::vector<int16_t> Samples16(const uint8_t* bytes, size_t count);

// The decoder library's own decode of MP3 bytes (fed whole, read to the end),
// 16-bit at the stream's rate and channels, frames as they stand.
TByteVector ReferenceDecode(const TByteVector& mp3, uint32_t rate, uint16_t channels);

// The positions of the frames of an MPEG-1 layer III stream at 44,100 Hz, walked
// frame by frame from `from`.
std::vector<size_t> FramePositions(const TByteVector& mp3, size_t from);
