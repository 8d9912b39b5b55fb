#include "MpegConverter.h"

#include <algorithm>

#include "StreamWrapper.h"

namespace {
// Decoded output is taken in steps of at least this much room (the library needs 4,608).
constexpr uint32_t DecodeRoom = 8192;
constexpr uint32_t MaxBlockSize = 4096;
}  // namespace

TMpegConverter::TMpegConverter() : FDecoded(New<TLocalBuffer>()) { AcquireMpg123(); }

void TMpegConverter::Dispose() {
  SharedMpg123->ExitDecoder(FDecoder);
  ReleaseMpg123();
  FDecoded.Reset();
  TWavConverter::Dispose();
}

bool TMpegConverter::Open(const TMediaInfo& info) {
  // The first frame tells the frame length in samples and the pre-roll of seeks.
  uint8_t first[4];
  SeekStream(info.DataOffset);
  if (StreamWrapper->ReadFully(*FStream, first, 4) == 4 && IsFrameHeader(first)) {
    const TMpegHeader header = TMpegHeader::Parse(first);
    FSamplesPerFrame = header.SamplesPerFrame();
    FPreRollFrames = header.PreRollFrames();
  }
  if (info.IsVbr == 0 && !info.FramesUneven)
    FBlockSize = std::min(MaxBlockSize, std::max(6 * info.FrameSize, MaxFrameSizeAt(info.Format.nSamplesPerSec)));
  FDecoded->Format = PcmWaveFormat(info.Format.nSamplesPerSec, info.Format.nChannels, 16);
  FDecoded->Grow(FBlockSize);
  // The inherited Open seeks to 0, which starts the decoder.
  return TWavConverter::Open(info) && FDecoder != nullptr;
}

bool TMpegConverter::ReadBlock() {
  uint32_t before = FInput->Count();
  bool result = TWavConverter::ReadBlock();
  int32_t n = static_cast<int32_t>(FInput->Count() - before);
  if (n > 0) FMpegInfo.Resync(*FStream, FInput->Data() + before, FResyncPosition, n);
  return result;
}

bool TMpegConverter::DecodeInput(TLocalBuffer& input) {
  auto makeRoom = [this] {
    if (FDecoded->FreeSpace() < DecodeRoom) FDecoded->Grow(DecodeRoom);
  };
  makeRoom();
  uint32_t done = 0;
  TMpegDecodeResult result =
      SharedMpg123->Decode(FDecoder, input.Data(), input.Count(), FDecoded->Tail(), FDecoded->FreeSpace(), done);
  FDecoded->Commit(done);
  input.Clear();  // the library keeps what it did not use
  // Drain what the library can still decode from the input it holds.
  while (result == TMpegDecodeResult::NewFormat || (result == TMpegDecodeResult::Decoded && done > 0)) {
    makeRoom();
    result = SharedMpg123->Decode(FDecoder, nullptr, 0, FDecoded->Tail(), FDecoded->FreeSpace(), done);
    FDecoded->Commit(done);
  }
  FNeedMore = result == TMpegDecodeResult::NeedMore;
  return FDecoded->Count() > 0;
}

bool TMpegConverter::Convert(TLocalBuffer& input) {
  if (DecodeInput(input)) return TWavConverter::Convert(*FDecoded);
  // A frame longer than what was fed so far: the next block completes it.
  return FNeedMore;
}

void TMpegConverter::Seek(uint32_t ms) {
  if (FInput->Format.nAvgBytesPerSec == 0) return;
  SharedMpg123->ExitDecoder(FDecoder);
  // The output starts at the sample of ms. The decoder starts the pre-roll's
  // frames before the frame that holds it, and what it gives before that sample
  // is dropped.
  const TWaveFormatEx& decoded = FDecoded->Format;
  const uint64_t target = uint64_t{ms} * decoded.nSamplesPerSec / 1000;
  const uint32_t perFrame = FSamplesPerFrame;
  const uint64_t frame = perFrame != 0 ? target / perFrame : 0;
  const uint32_t preRoll = FPreRollFrames;
  const uint32_t start = static_cast<uint32_t>(std::min<uint64_t>(frame > preRoll ? frame - preRoll : 0, UINT32_MAX));
  const uint32_t landed = TMpegInfo::SeekFrame(*FStream, start, FInfo);
  FInput->Clear();
  FDecoded->Clear();
  FOutput->Clear();
  FResyncPosition = 0;
  FDecoder = SharedMpg123->InitDecoder(FInfo.Format);
  // A landing after the target (the data ended before it) has nothing to drop.
  const uint64_t landedSample = uint64_t{landed} * perFrame;
  if (landed < start || landedSample > target) return;
  const uint64_t drop = (target - landedSample) * decoded.nBlockAlign;
  if (drop == 0 || drop > UINT32_MAX) return;
  Fill(static_cast<uint32_t>(drop));
  FOutput->Consume(static_cast<uint32_t>(drop));
}
