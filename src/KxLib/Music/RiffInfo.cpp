#include "RiffInfo.h"

#include <algorithm>
#include <cstring>

#include "MpegInfo.h"
#include "StreamWrapper.h"
#include "kxBitUtils.h"

namespace {

constexpr uint32_t MaxChannels = 8;
constexpr uint32_t MaxSampleRate = 384000;
// The extra format bytes of Microsoft ADPCM: samples per block, the count of
// coefficient pairs and the 7 standard pairs.
constexpr uint16_t AdpcmExtraBytes = 32;
// The fmt chunk as the file stores it after the RIFF header (PCMWAVEFORMAT).
#pragma pack(push, 1)
struct TFmtStart {
  char FormType[4];
  char ChunkId[4];
  uint32_t ChunkSize;
  uint16_t FormatTag, Channels;
  uint32_t SamplesPerSec, AvgBytesPerSec;
  uint16_t BlockAlign, BitsPerSample;
};
#pragma pack(pop)
static_assert(sizeof(TFmtStart) == 28, "the fmt start is 28 bytes");


bool ReadAt(TStream& stream, int64_t position, void* buffer, int32_t count) {
  StreamWrapper->Seek(stream, soFromBeginning, position);
  return StreamWrapper->ReadFully(stream, buffer, count) == count;
}

// Integer PCM and float: the alignment is one frame and the bytes per second
// one second of frames.
bool FramesAgree(const TWaveFormatEx& f) {
  return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nAvgBytesPerSec == static_cast<uint64_t>(f.nSamplesPerSec) * f.nBlockAlign;
}

// Microsoft ADPCM: a block holds a 7-byte header per channel (its first two
// samples), then two samples per byte. A block decodes the samples per block of
// the first extra field, which may leave bytes of it unused, but never more than
// it holds.
bool AdpcmAgrees(const TWaveFormatEx& f, const uint8_t* extra) {
  if (f.nChannels > 2 || f.wBitsPerSample != 4 || f.nBlockAlign < 7 * f.nChannels) return false;
  uint32_t samplesPerBlock = ReadLe16(extra);
  return samplesPerBlock >= 2 && samplesPerBlock <= (f.nBlockAlign - 7u * f.nChannels) * 2 / f.nChannels + 2;
}

bool FormatAcceptable(const TWaveFormatEx& f, const uint8_t* adpcmExtra) {
  if (f.nChannels < 1 || f.nChannels > MaxChannels) return false;
  if (f.nSamplesPerSec < 1 || f.nSamplesPerSec > MaxSampleRate) return false;
  if (f.nBlockAlign == 0 || f.nAvgBytesPerSec == 0) return false;
  switch (f.wFormatTag) {
    case WaveFormatPcm:
      return (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && FramesAgree(f);
    case WaveFormatIeeeFloat:
      return f.wBitsPerSample == 32 && FramesAgree(f);
    case WaveFormatAdpcm:
      return AdpcmAgrees(f, adpcmExtra);
    default:
      return false;
  }
}

// Walks the chunks from a position to "data": its contents' offset and size.
bool FindDataChunk(TStream& stream, int64_t position, TMediaInfo& info) {
  uint8_t header[8];
  while (ReadAt(stream, position, header, 8)) {
    uint32_t size = ReadLe32(header + 4);
    if (std::memcmp(header, "data", 4) == 0) {
      if (position + 8 > UINT32_MAX) return false;  // the record holds 32-bit offsets
      info.DataOffset = static_cast<uint32_t>(position + 8);
      info.DataSize = size;
      return true;
    }
    // A chunk of odd size is followed by a pad byte.
    position += 8 + static_cast<int64_t>(size) + (size & 1);
  }
  return false;
}

}  // namespace

bool TRiffInfo::Read(TStream& stream, TMediaInfo& info) {
  TFmtStart fmt;
  if (!ReadAt(stream, 8, &fmt, sizeof(fmt))) return false;
  if (std::memcmp(fmt.FormType, "WAVE", 4) != 0 || std::memcmp(fmt.ChunkId, "fmt ", 4) != 0) return false;
  if (fmt.ChunkSize < 16) return false;

  TWaveFormatEx format = {fmt.FormatTag, fmt.Channels, fmt.SamplesPerSec, fmt.AvgBytesPerSec,
                          fmt.BlockAlign, fmt.BitsPerSample, 0};
  if (fmt.FormatTag == WaveFormatMpegLayer3) {
    // The file's bytes per second give the bit rate of the length.
    if (fmt.Channels < 1 || fmt.Channels > 2 || fmt.SamplesPerSec < 1 || fmt.SamplesPerSec > MaxSampleRate) return false;
    uint64_t hint = static_cast<uint64_t>(fmt.AvgBytesPerSec) * 8;
    if (hint < 1000 || hint > UINT32_MAX) return false;
    TMpegInfo mpeg;
    if (!mpeg.Scan(stream, info, static_cast<uint32_t>(hint))) return false;
    info.Embedded = 1;
    return true;
  }

  uint8_t extra[2 + AdpcmExtraBytes] = {};
  if (fmt.FormatTag == WaveFormatAdpcm) {
    // The extra size, then the 32 extra bytes.
    if (fmt.ChunkSize < 18 + AdpcmExtraBytes || !ReadAt(stream, 8 + sizeof(fmt), extra, sizeof(extra))) return false;
    if (ReadLe16(extra) != AdpcmExtraBytes) return false;
    format.cbSize = AdpcmExtraBytes;
  }
  if (!FormatAcceptable(format, extra + 2)) return false;

  info.Kind = static_cast<uint8_t>(fmt.FormatTag);
  info.Format = format;
  if (fmt.FormatTag == WaveFormatAdpcm) std::memcpy(info.FormatExtra, extra + 2, AdpcmExtraBytes);
  int64_t afterFmt = 20 + static_cast<int64_t>(fmt.ChunkSize) + (fmt.ChunkSize & 1);
  if (!FindDataChunk(stream, afterFmt, info)) {
    info = TMediaInfo{};
    return false;
  }
  // A streamed file says 0xFFFFFFFF bytes of data; a cut one more than it has.
  // Either plays what the file holds, and is as long as that.
  int64_t held = std::max<int64_t>(0, StreamWrapper->GetSize(stream) - info.DataOffset);
  int64_t played = std::min<int64_t>(info.DataSize, held);
  info.LengthMs = RoundToUInt32(static_cast<double>(played) / format.nAvgBytesPerSec * 1000.0);
  return true;
}
