#include "MpegConverter.h"

#include <algorithm>

namespace {
// Decoded output is taken in steps of at least this much room (the library needs 4,608).
constexpr uint32_t DecodeRoom = 8192;
constexpr uint32_t MaxBlockSize = 4096;
constexpr uint32_t PreRollMs = 100;
// Fill calls of 100 ms at most that a seek spends on its pre-roll.
constexpr int PreRollFills = 11;
}  // namespace

TMpegConverter::TMpegConverter() : FDecoded(New<TLocalBuffer>()) { AcquireMpg123(); }

void TMpegConverter::Dispose() {
  SharedMpg123->ExitDecoder(FDecoder);
  ReleaseMpg123();
  FDecoded.Reset();
  TWavConverter::Dispose();
}

bool TMpegConverter::Open(const TMediaInfo& info) {
  if (info.IsVbr == 0)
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
  uint32_t preRoll = std::min(ms, PreRollMs);
  TMpegInfo().SeekTime(*FStream, ms - preRoll, FInfo);
  FInput->Clear();
  FDecoded->Clear();
  FOutput->Clear();
  FResyncPosition = 0;
  FDecoder = SharedMpg123->InitDecoder(FInfo.Format);
  const TWaveFormatEx& decoded = FDecoded->Format;
  uint32_t preRollBytes = static_cast<uint32_t>(static_cast<uint64_t>(preRoll) * decoded.nSamplesPerSec / 1000) *
                          decoded.nBlockAlign;
  for (int i = 0; i < PreRollFills && FOutput->Count() < preRollBytes; ++i) Fill(FInput->Format.nAvgBytesPerSec / 10);
  FOutput->Consume(preRollBytes);
}
