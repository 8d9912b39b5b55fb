/*
 * Unpacks the bit fields of an MPEG audio frame header and derives frame lengths and offsets from
 * them by table and integer arithmetic. Parse does no checking, so its bytes must have passed
 * IsFrameHeader, as FrameSizeAt ensures. PreRollFrames and MaxFrameSizeAt fill in headers of their
 * own to get extreme lengths from FrameSize. A sample rate of 0 gives a length of 0 instead of a
 * division by zero.
 */
#include "MpegHeader.h"

#include <algorithm>

namespace {

// Bit rates in kbit/s by index, for MPEG-1 layers I, II, III and for MPEG-2 and
// MPEG-2.5 layer I and layers II/III (ISO/IEC 11172-3 and 13818-3).
const uint16_t BitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Sample rates by version id (0 = MPEG-2.5, 2 = MPEG-2, 3 = MPEG-1) and index.
const uint32_t SampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

bool IsFrameHeader(const uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 &&
         (b[2] >> 4) != 15 && (b[2] >> 4) != 0 && ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

TMpegHeader TMpegHeader::Parse(const uint8_t* b) {
  TMpegHeader h;
  std::copy(b, b + 4, h.Raw);
  h.Version = (b[1] >> 3) & 3;
  h.Layer = (b[1] >> 1) & 3;
  h.BitRateIndex = b[2] >> 4;
  h.SampleRateIndex = (b[2] >> 2) & 3;
  h.Padding = (b[2] >> 1) & 1;
  h.ChannelMode = b[3] >> 6;
  return h;
}

uint32_t TMpegHeader::BitRateKbps() const {
  int table = Version == 3 ? 3 - Layer : (Layer == 3 ? 3 : 4);
  return BitRates[table][BitRateIndex & 15];
}

uint32_t TMpegHeader::SampleRate() const { return SampleRateIndex < 3 ? SampleRates[Version & 3][SampleRateIndex] : 0; }

uint32_t TMpegHeader::Coefficient() const {
  if (Layer == 3) return 48;
  if (Layer == 2 || Version == 3) return 144;
  return 72;
}

uint32_t TMpegHeader::FrameSize() const {
  uint32_t rate = SampleRate();
  if (rate == 0) return 0;
  uint64_t bits = static_cast<uint64_t>(BitRateKbps()) * 1000;
  // Layer I counts in slots of 4 bytes; the other layers in bytes.
  if (Layer == 3) return static_cast<uint32_t>((12 * bits / rate + Padding) * 4);
  // MPEG-1 layer III at 128 kbit/s and 44,100 Hz: 144 * 128,000 / 44,100 is cut to 417, or 418
  // with padding.
  return static_cast<uint32_t>(Coefficient() * bits / rate + Padding);
}

uint32_t TMpegHeader::XingOffset() const {
  bool mono = ChannelMode == 3;
  // The 4 header bytes plus the side information: 32 bytes for MPEG-1 stereo, 17 for MPEG-1 mono
  // or MPEG-2 stereo, 9 for MPEG-2 mono.
  if (Version == 3) return mono ? 21 : 36;
  return mono ? 13 : 21;
}

double TMpegHeader::MeanFrameBytes() const {
  uint32_t rate = SampleRate();
  if (rate == 0) return 0;
  double bits = BitRateKbps() * 1000.0;
  if (Layer == 3) return 12 * bits / rate * 4;
  return Coefficient() * bits / rate;
}

// Bit rate, padding and channel mode may differ, so frames of a variable bit rate still match.
bool TMpegHeader::SameStream(const uint8_t* b) const {
  return IsFrameHeader(b) && ((b[1] >> 3) & 3) == Version && ((b[1] >> 1) & 3) == Layer &&
         ((b[2] >> 2) & 3) == SampleRateIndex;
}

uint32_t TMpegHeader::PreRollFrames() const {
  if (Layer != 1) return 1;
  TMpegHeader lowest = *this;
  lowest.BitRateIndex = 1;
  lowest.Padding = 0;
  // Header, CRC and the side information of two channels come before the main data.
  const int32_t before = 4 + 2 + (Version == 3 ? 32 : 17);
  // At least 1, because it is the divisor below.
  const int32_t mainBytes = std::max<int32_t>(1, static_cast<int32_t>(lowest.FrameSize()) - before);
  const int32_t reach = Version == 3 ? 511 : 255;
  // Rounded up, plus the overlapping frame. MPEG-1 at 44,100 Hz: the lowest rate gives 104 bytes,
  // 66 after the 38 before the main data; 511 / 66 rounds up to 8, so 9 frames.
  return static_cast<uint32_t>((reach + mainBytes - 1) / mainBytes) + 1;
}

uint32_t FrameSizeAt(const uint8_t* b) { return IsFrameHeader(b) ? TMpegHeader::Parse(b).FrameSize() : 0; }

uint32_t MaxFrameSizeAt(uint32_t sampleRate) {
  uint32_t largest = 0;
  // Version 1 is left out: its table row holds zeros, which would match a sampleRate of 0.
  for (uint8_t version : {0, 2, 3})
    for (uint8_t index = 0; index < 3; ++index) {
      if (SampleRates[version][index] != sampleRate) continue;
      for (uint8_t layer = 1; layer <= 3; ++layer) {
        TMpegHeader h;
        h.Version = version;
        h.Layer = layer;
        h.SampleRateIndex = index;
        // Index 14 is the highest rate in each row. At 8,000 Hz, layer II gives 144 * 160,000 /
        // 8,000 + 1 = 2,881 bytes.
        h.BitRateIndex = 14;
        h.Padding = 1;
        largest = std::max(largest, h.FrameSize());
      }
    }
  return largest;
}
