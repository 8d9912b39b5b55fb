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

// Steps from frame to frame by each frame's own header. Bytes that are not a
// frame of the stream (a tag, garbage) are passed over to the next header of the
// stream that another one follows, as the resync pass passes them for the decoder.
class TFrameWalk {
public:
  TFrameWalk(TStreamWindow& window, int64_t position, int64_t end, const TMpegHeader& first)
      : Position(position), FWindow(window), FEnd(end), FFirst(first) {}

  // Puts Position on a frame of the stream; false when the data ends first.
  bool Align() {
    if (IsFrame(Position, false)) return true;
    for (int64_t at = FWindow.FindFrameHeader(Position + 1, FEnd); at >= 0; at = FWindow.FindFrameHeader(at + 1, FEnd))
      if (IsFrame(at, true)) {
        Gap = true;
        Position = at;
        return true;
      }
    return false;
  }
  // Passes the frame that Align found.
  void Advance() {
    if (FRateIndex != FFirst.BitRateIndex) OtherRates = true;
    Position += FSize;
    ++Frames;
  }

  int64_t Position;
  uint32_t Frames = 0;
  bool Gap = false;         // bytes between frames were passed over
  bool OtherRates = false;  // a frame of another bit rate than the first was met

private:
  bool IsFrame(int64_t at, bool followed) {
    uint8_t b[4];
    if (at + 4 > FEnd || FWindow.Peek(at, b, 4) < 4 || !FFirst.SameStream(b)) return false;
    FSize = ::FrameSizeAt(b);
    FRateIndex = b[2] >> 4;
    if (!followed || at + FSize + 4 > FEnd) return true;
    uint8_t next[4];
    return FWindow.Peek(at + FSize, next, 4) == 4 && FFirst.SameStream(next);
  }

  TStreamWindow& FWindow;
  int64_t FEnd;
  TMpegHeader FFirst;
  uint32_t FSize = 0;
  uint8_t FRateIndex = 0;
};

// Whether a frame header found by searching starts the stream: where its size
// says, another header of the stream follows (or an ID3v1 tag, or the end). A
// header inside other data (the audio of a free-format stream, whose own headers
// do not pass the test) is seldom followed so.
bool StartsStream(TStreamWindow& window, int64_t at, int64_t total) {
  uint8_t b[4];
  if (window.Peek(at, b, 4) < 4) return false;
  TMpegHeader header = TMpegHeader::Parse(b);
  int64_t next = at + header.FrameSize();
  if (next > total) return false;
  if (next + 4 > total) return true;
  uint8_t c[4];
  return window.Peek(next, c, 4) == 4 && (header.SameStream(c) || std::memcmp(c, "TAG", 3) == 0);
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
  int64_t offset = tagSize;
  for (;; ++offset) {
    offset = window.FindFrameHeader(offset, INT64_MAX);
    if (offset < 0 || offset > UINT32_MAX) return false;
    if (StartsStream(window, offset, total)) break;
  }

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

  if (!FVbr.Found) MeasureFrames(window, offset, dataSize, info);
  if (FVbr.Found) {
    info.MsPerFrame = FVbr.Frames > 0 ? static_cast<double>(lengthMs) / FVbr.Frames : 26.0;
  } else if (info.FramesUneven) {
    // The walk gave the length; each frame is worth the same time.
    info.MsPerFrame = 1000.0 * FHeader.SamplesPerFrame() / rate;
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

void TMpegInfo::MeasureFrames(TStreamWindow& window, int64_t offset, int64_t dataSize, TMediaInfo& info) {
  TFrameWalk walk(window, offset, offset + dataSize, FHeader);
  const int64_t bound = offset + std::min(dataSize, MaxLengthWalk);
  while (walk.Position < bound && walk.Align()) walk.Advance();
  info.FramesUneven = walk.Gap || walk.OtherRates;
  if (!info.FramesUneven) return;  // the bit rate gives the length
  double frames = walk.Frames;
  const int64_t walked = walk.Position - offset;
  if (walk.Position >= bound && walked < dataSize) frames = frames / walked * dataSize;
  info.LengthMs = RoundToUInt32(frames * FHeader.SamplesPerFrame() / FHeader.SampleRate() * 1000.0);
  info.StreamLengthMs = info.LengthMs;
}

bool TMpegInfo::IsFrameAt(TStreamWindow& window, int64_t position, const TMediaInfo& info) {
  uint32_t size = window.FrameSizeAt(position);
  if (size == 0 || (size != info.FrameSize && size + 1 != info.FrameSize)) return false;
  // The last frame has none after it.
  if (position + size + 4 > static_cast<int64_t>(info.DataOffset) + info.DataSize) return true;
  return window.FrameSizeAt(position + size) != 0;
}

uint32_t TMpegInfo::SeekFrame(TStream& stream, uint32_t frame, const TMediaInfo& info) {
  TStreamWindow window(stream);
  int64_t position = info.DataOffset;
  const int64_t end = position + info.DataSize;
  uint32_t landed = 0;
  uint8_t b[4];
  if (frame > 0 && window.Peek(position, b, 4) == 4 && IsFrameHeader(b)) {
    const TMpegHeader first = TMpegHeader::Parse(b);
    const double frameBytes = first.MeanFrameBytes();
    if (info.IsVbr == 0 && !info.FramesUneven && frameBytes > 0) {
      // Constant bit rate: a frame starts within a byte of its multiple of the
      // mean frame size. From a little before it, the next frame that another
      // follows (a false header inside frame data is not), and its number.
      position = std::max(position, position + static_cast<int64_t>(frame * frameBytes) - 4);
      while (window.Peek(position, b, 4) == 4 && !IsFrameAt(window, position, info)) {
        int64_t next = window.FindFrameHeader(position + 1, INT64_MAX);
        if (next < 0) {
          // Fewer than 4 bytes that could start a header remain: stay at the end.
          position = std::max(position, StreamWrapper->GetSize(stream) - 3);
          break;
        }
        position = next;
      }
      landed = static_cast<uint32_t>(std::nearbyint((position - info.DataOffset) / frameBytes));
    } else {
      TFrameWalk walk(window, position, end, first);
      while (walk.Frames < frame && walk.Align()) walk.Advance();
      if (walk.Frames == frame) walk.Align();
      position = walk.Position;
      landed = walk.Frames;
    }
  }
  StreamWrapper->Seek(stream, soFromBeginning, position);
  return landed;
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
