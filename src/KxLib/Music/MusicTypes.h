// The records every sound travels with: the wave format of its data, its media
// kind and the media-information record read once per channel, plus the
// convention of stream names that end in "?" and a number.
//
// Stream names: a name may end in "?" and a decimal number, which selects the
// audio stream that the media DLL decodes. Files are always opened under the
// name before the last "?"; the extension of such a name includes the suffix
// (".mp3?1200"), so it never counts as plain MPEG audio.
#pragma once

#include <cstdint>
#include <cstring>

#include "qpTypes.h"

// The wave format record of the sound files and the Windows audio interfaces
// (WAVEFORMATEX: 18 bytes, packed, the extra bytes counted by cbSize follow it).
#pragma pack(push, 1)
struct TWaveFormatEx {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18, "WAVEFORMATEX is 18 bytes");

// The format tags the engine reads.
inline constexpr uint16_t WaveFormatPcm = 1;
inline constexpr uint16_t WaveFormatAdpcm = 2;
inline constexpr uint16_t WaveFormatIeeeFloat = 3;
inline constexpr uint16_t WaveFormatMpegLayer3 = 85;

// Whether two formats are the same in all 18 bytes.
inline bool SameWaveFormat(const TWaveFormatEx& a, const TWaveFormatEx& b) {
  return std::memcmp(&a, &b, sizeof(TWaveFormatEx)) == 0;
}

// PCM with the given rate, channels and bits, its bytes per second and block
// alignment worked out, no extra bytes.
TWaveFormatEx PcmWaveFormat(uint32_t rate, uint16_t channels, uint16_t bits);

// The format of the sound device: PCM, 2 channels, 44,100 Hz, 16 bits.
extern const TWaveFormatEx DeviceWaveFormat;

// What decodes a sound (TMediaInfo::Kind).
enum TMediaKind : uint8_t {
  mkNone = 0,       // not recognised
  mkPcm = 1,        // RIFF WAVE, PCM
  mkAdpcm = 2,      // RIFF WAVE, Microsoft ADPCM
  mkFloat = 3,      // RIFF WAVE, IEEE float
  mkMpeg = 4,       // MPEG audio, also inside a RIFF WAVE file
  mkWma = 5,        // the decoder DLLs' slots
  mkOgg = 6,
  mkApe = 7,
  mkAac = 8,
  mkComposite = 9,  // a composite sound
  mkMediaDll = 10,  // anything the media DLL opens
};

// The media-information record of a sound: filled once per channel (zeroed
// before every fill) and handed to the instance and its converter.
struct TMediaInfo {
  uint32_t DataOffset = 0;      // where the audio data starts in the stream
  uint32_t DataSize = 0;        // bytes of audio data
  uint32_t LengthMs = 0;        // the sound's length
  uint32_t StreamLengthMs = 0;  // MPEG: the length estimated from the whole stream
  uint32_t FrameSize = 0;       // MPEG: the frame size in bytes
  double MsPerFrame = 0;        // MPEG: ms per frame, 26.0 when it cannot be told
  uint32_t Embedded = 0;        // 1: MPEG audio inside a RIFF WAVE file
  uint8_t Kind = mkNone;        // TMediaKind
  TWaveFormatEx Format = {};    // the data's format as the converter sees it
  union {
    uint8_t FormatExtra[32];  // ADPCM: the extra format bytes after the WAVEFORMATEX
    uint32_t IsVbr;           // MPEG: all bits set when a Xing or VBRI header was found
  };
  // MPEG without a VBR header: a walk over the frames met other bit rates than
  // the first frame's, or bytes between frames. Its length is the walk's, and
  // seeks walk the frames instead of taking a byte position in proportion.
  bool FramesUneven = false;
  TMediaInfo() : FormatExtra{} {}
};

// Values for the record's unsigned 32-bit fields: clamped to 0 .. 0xFFFFFFFF,
// rounded ties-to-even; NaN gives 0.
inline uint32_t SaturateToUInt32(int64_t value) {
  return value <= 0 ? 0 : value >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}
uint32_t RoundToUInt32(double value);

// The name up to, not including, its last "?" (the whole name without one).
WideString StripStreamOffset(const WideString& name);
// The decimal number after the last "?" that is not the name's last character;
// 0 when there is none or it does not read as an integer.
int32_t GetStreamOffset(const WideString& name);
