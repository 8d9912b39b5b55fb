#include "MpegInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "StreamWindow.h"
#include "StreamWrapper.h"

namespace {

uint32_t BigEndian32(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}


// Whether a frame header found by searching starts a run of frames: the frame
// after it starts with a header of the same version, layer and sample rate
// (when that lies inside the block). Text in tags (the byte-order mark FF FE of
// UTF-16) passes the header test on its own.
bool IsResyncPoint(const uint8_t* block, int32_t at, int32_t n) {
  uint32_t size = ::FrameSizeAt(block + at);
  if (size == 0) return false;
  int64_t next = static_cast<int64_t>(at) + size;
  if (next + 4 > n) return true;
  const uint8_t* b = block + next;
  return IsFrameHeader(b) && (b[1] & 0xFE) == (block[at + 1] & 0xFE) && (b[2] & 0x0C) == (block[at + 2] & 0x0C);
}

// The bytes of the first frame the VBR headers are looked for in.
constexpr int32_t FirstFrameBytes = 1729;
// The size of an ID3v1 tag at the end of a file.
constexpr int64_t Id3v1Size = 128;

}  // namespace

uint32_t TMpegInfo::Id3v2Size(const uint8_t* b) {
  if (std::memcmp(b, "ID3", 3) != 0 || b[3] == 255 || b[4] == 255) return 0;
  if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
  return ((uint32_t(b[6]) << 21) | (uint32_t(b[7]) << 14) | (uint32_t(b[8]) << 7) | b[9]) + 10;
}

void TMpegInfo::ReadVbrHeader(const uint8_t* frame, int32_t count) {
  FVbr = TVbrHeader{};
  int32_t x = static_cast<int32_t>(FHeader.XingOffset());
  if (count >= x + 8 && std::memcmp(frame + x, "Xing", 4) == 0) {
    // The fields present are named by the flags; each follows the one before.
    uint32_t flags = BigEndian32(frame + x + 4);
    int32_t at = x + 8;
    auto field = [&](uint32_t flag, int32_t size) -> const uint8_t* {
      if (!(flags & flag)) return nullptr;
      const uint8_t* f = at + size <= count ? frame + at : nullptr;
      at += size;
      return f;
    };
    const uint8_t* frames = field(1, 4);
    const uint8_t* bytes = field(2, 4);
    field(4, 100);  // the seek table
    const uint8_t* quality = field(8, 4);
    FVbr.Found = true;
    std::memcpy(FVbr.Tag, "Xing", 4);
    if (frames) FVbr.Frames = BigEndian32(frames);
    if (bytes) FVbr.Bytes = BigEndian32(bytes);
    if (quality) FVbr.Quality = quality[3];
    if (at + 8 <= count) std::memcpy(FVbr.Encoder, frame + at, 8);
    return;
  }
  int32_t v = static_cast<int32_t>(VbriOffset);
  if (count >= v + 18 && std::memcmp(frame + v, "VBRI", 4) == 0) {
    FVbr.Found = true;
    std::memcpy(FVbr.Tag, "VBRI", 4);
    FVbr.Quality = frame[v + 9];
    FVbr.Bytes = BigEndian32(frame + v + 10);
    FVbr.Frames = BigEndian32(frame + v + 14);
  }
}

bool TMpegInfo::Scan(TStream& stream, TMediaInfo& info, uint32_t hint) {
  TStreamWindow window(stream);
  int64_t total = std::max<int64_t>(0, StreamWrapper->GetSize(stream));
  uint8_t head[10];
  uint32_t tagSize = window.Peek(0, head, 10) == 10 ? Id3v2Size(head) : 0;
  int64_t offset = window.FindFrameHeader(tagSize, INT64_MAX);
  if (offset < 0 || offset > UINT32_MAX) return false;

  uint8_t frame[FirstFrameBytes];
  int32_t frameBytes = window.Peek(offset, frame, FirstFrameBytes);
  FHeader = TMpegHeader::Parse(frame);
  ReadVbrHeader(frame, frameBytes);

  int64_t dataSize = std::max<int64_t>(0, total - offset);
  uint8_t tail[3];
  if (dataSize >= Id3v1Size && window.Peek(total - Id3v1Size, tail, 3) == 3 && std::memcmp(tail, "TAG", 3) == 0)
    dataSize -= Id3v1Size;

  uint32_t rate = FHeader.SampleRate();
  uint32_t lengthMs, streamLengthMs;
  if (FVbr.Found && FVbr.Frames > 0) {
    lengthMs = RoundToUInt32(8.0 * FHeader.Coefficient() * FVbr.Frames / rate * 1000);
    streamLengthMs = lengthMs;
  } else {
    uint32_t kbit = hint != 0 ? hint / 1000 : FHeader.BitRateKbps();
    if (kbit == 0) return false;
    lengthMs = SaturateToUInt32(dataSize * 8 / kbit);
    streamLengthMs = SaturateToUInt32(total * 8 / kbit);
  }

  info.DataOffset = static_cast<uint32_t>(offset);
  info.DataSize = SaturateToUInt32(dataSize);
  info.LengthMs = lengthMs;
  info.StreamLengthMs = streamLengthMs;
  info.Kind = mkMpeg;
  info.Format = PcmWaveFormat(rate, FHeader.Channels(), 16);
  info.FrameSize = FHeader.FrameSize();
  info.IsVbr = FVbr.Found ? 0xFFFFFFFFu : 0;

  if (FVbr.Found) {
    info.MsPerFrame = FVbr.Frames > 0 ? static_cast<double>(lengthMs) / FVbr.Frames : 26.0;
  } else if (dataSize == 0) {
    info.MsPerFrame = 26.0;
  } else {
    // The largest of the first three frames, so that a padded frame counts.
    int64_t at = offset;
    for (int i = 0; i < 3 && at >= 0; ++i) {
      at = window.FindFrameHeader(at, total);
      if (at < 0) break;
      uint32_t size = window.FrameSizeAt(at);
      info.FrameSize = std::max(info.FrameSize, size);
      at += size;
    }
    info.MsPerFrame = static_cast<double>(lengthMs) / static_cast<double>(dataSize) * info.FrameSize;
  }
  return true;
}

bool TMpegInfo::IsFrameAt(TStreamWindow& window, int64_t position, const TMediaInfo& info) {
  uint32_t size = window.FrameSizeAt(position);
  if (size == 0 || (size != info.FrameSize && size + 1 != info.FrameSize)) return false;
  return window.FrameSizeAt(position + size) != 0;
}

void TMpegInfo::SeekTime(TStream& stream, uint32_t ms, const TMediaInfo& info) {
  TStreamWindow window(stream);
  int64_t position = info.DataOffset;
  if (info.IsVbr != 0) {
    // Walk frame by frame, each worth MsPerFrame.
    double remaining = ms;
    uint8_t b[4];
    if (remaining >= info.MsPerFrame) {
      while (window.Peek(position, b, 4) == 4) {
        uint32_t size = ::FrameSizeAt(b);
        if (size == 0) {
          ++position;
          continue;
        }
        position += size;
        remaining -= info.MsPerFrame;
        if (remaining <= 0) break;
      }
    }
  } else {
    // Constant bit rate: the byte position in proportion, then the next frame
    // that is followed by another.
    if (info.LengthMs != 0)
      position += static_cast<int64_t>(std::nearbyint(static_cast<double>(info.DataSize) / info.LengthMs * ms));
    uint8_t b[4];
    while (window.Peek(position, b, 4) == 4 && !IsFrameAt(window, position, info)) {
      int64_t next = window.FindFrameHeader(position + 1, INT64_MAX);
      if (next < 0) {
        // Fewer than 4 bytes that could start a header remain: stay at the end.
        position = std::max(position, StreamWrapper->GetSize(stream) - 3);
        break;
      }
      position = next;
    }
  }
  StreamWrapper->Seek(stream, soFromBeginning, position);
}

void TMpegInfo::Resync(TStream& stream, uint8_t* block, int32_t& position, int32_t n) {
  int32_t a = std::max(position, 0);
  while (a < n - 4) {
    uint32_t d = ::FrameSizeAt(block + a);
    if (d >= 4 && d <= static_cast<uint32_t>(n)) {
      a += static_cast<int32_t>(d);
      continue;
    }
    // Not a frame: read the bytes from the next header on over it.
    int32_t next = a + 1;
    while (next < n - 4 && !IsResyncPoint(block, next, n)) ++next;
    StreamWrapper->Seek(stream, soFromCurrent, -static_cast<int64_t>(n - next));
    if (StreamWrapper->ReadFully(stream, block + a, n - a) < n - a) {
      std::memset(block + a, 0, static_cast<size_t>(n - a));
      position = 0;
      return;
    }
  }
  position = a - n;
  if (position >= -4 && position < 0) {
    // A header may straddle the block's end.
    int64_t end = StreamWrapper->GetPosition(stream);
    StreamWrapper->Seek(stream, soFromBeginning, end + position);
    uint8_t b[4];
    int32_t got = StreamWrapper->ReadFully(stream, b, 4);
    StreamWrapper->Seek(stream, soFromBeginning, end);
    if (got == 4 && IsFrameHeader(b)) position += static_cast<int32_t>(::FrameSizeAt(b));
  }
  if (position < 0) position = 0;
}
