/*
 * Builds a composite sound in fixed blocks, with the list an item sits in serving as its state.
 * Open parses the text, fills the waiting list and relies on the base class to seek to 0; Seek
 * gathers the items again and places those around the new time. Each Convert then runs one
 * MixBlock: due items start playing, their samples are added up in 64-bit sums, the master gain is
 * applied, and the clipped block goes through FMix to the base class. FMixPosition, counted in
 * bytes of 4-byte stereo frames, is the clock these steps share; only Seek and WriteBlock move it.
 */
#include "CompositeConverter.h"

#include <algorithm>
#include <cmath>

#include "MediaInfoExtractor.h"
#include "MusicClasses.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "qpFileUtils.h"

namespace {

// Blocks ahead within which an item is opened although another was opened in this block.
constexpr int64_t DueBlocks = 2;

// NaN is the one value unequal to itself and becomes 0. The clamp keeps the conversion to an
// integer defined and leaves the 64-bit sums ample room.
int64_t RoundSample(double value) {
  // Gains from a show text can be large: the value is clamped before it becomes an integer.
  if (!(value == value)) return 0;
  return static_cast<int64_t>(RoundHalfEven(std::clamp(value, -1e12, 1e12)));
}

int16_t Saturate16(int64_t sum) { return static_cast<int16_t>(std::clamp<int64_t>(sum, -32768, 32767)); }

}  // namespace

// --- TCompositeItem2 ------------------------------------------------------------

bool TCompositeItem2::Open(TMusicPlayer* player) {
  if (FOpened) return true;
  Skip = -1;
  FPlayer = player;
  const TOpenStreamHook hook = player ? player->GetOpenStreamHook() : TOpenStreamHook{};
  FReleaseHook = player ? player->GetReleaseStreamHook() : TReleaseStreamHook{};
  const WideString name = StripStreamOffset(FileName);
  // MPEG audio inside a RIFF file, found by an earlier opening, is read as a window over its data.
  const bool shifted = FInfo.Kind == mkMpeg && FInfo.Embedded != 0 && FInfo.DataOffset > 0;
  try {
    FStream = shifted ? StreamWrapper->OpenShifted(this, name, FInfo.DataOffset, hook)
                      : StreamWrapper->Open(this, name, hook);
    if (!FStream) return false;
    FOpened = true;
    // The converter gets a copy: in a shifted stream the data starts at 0, while FInfo keeps the
    // real offset for the next opening.
    TMediaInfo info = FInfo;
    if (shifted) {
      info.DataOffset = 0;
    } else if (!TMediaInfoExtractor::Extract(*FStream, ExtractFileExtW(FileName), info)) {
      Close();
      return false;
    } else {
      FInfo = info;
    }
    StreamWrapper->Seek(*FStream, soFromBeginning, 0);
    FConverter = WavConverterFactory ? WavConverterFactory(FStream, FileName, info) : nullptr;
    if (FConverter) FConverter->SetStream(FStream);
    if (!FConverter || !FConverter->Open(info)) {
      Close();
      return false;
    }
    return true;
  } catch (const std::exception&) {
    Close();
    return false;
  }
}

// The converter goes before the stream it was given. FInfo stays, so EndTime still has the file's
// length and a reopening can use the offset.
void TCompositeItem2::Close() {
  FreeAndNil(FConverter);
  if (FStream) StreamWrapper->Release(this, FStream, FReleaseHook);
  FStream = nullptr;
  FOpened = false;
}

// With Duration 0, TimeLine 2,000 and a file of 30,000 ms, the end is 42,000.
int64_t TCompositeItem2::EndTime() const {
  if (Duration != 0) return int64_t{TimeLine} + Duration;
  return int64_t{TimeLine} + FInfo.LengthMs + 10000;
}

void TCompositeItem2::Dispose() {
  Close();
  TCompositeItem::Dispose();
}

// --- TChannelList ---------------------------------------------------------------

void TChannelList::Add(TOwned<TCompositeItem2> item) {
  FItems.push_back(std::move(item));
  FSorted = false;
}

TOwned<TCompositeItem2> TChannelList::Extract(size_t i) {
  TOwned<TCompositeItem2> item = std::move(FItems[i]);
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
  return item;
}

void TChannelList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [](const TOwned<TCompositeItem2>& a, const TOwned<TCompositeItem2>& b) {
    return a->TimeLine < b->TimeLine;
  });
  FSorted = true;
}

// --- TCompositeConverter --------------------------------------------------------

TCompositeConverter::TCompositeConverter(const WideString& text, TMusicPlayer* player)
    : FText(text), FPlayer(player), FParams(New<TCompositeParams2>()), FMix(New<TLocalBuffer>()) {}

void TCompositeConverter::Dispose() {
  // The items release their files through the player's hooks.
  FWaiting.Clear();
  FStarting.Clear();
  FPlaying.Clear();
  FFinished.Clear();
  FMaster.Reset();
  FParams.Reset();
  FMix.Reset();
  TWavConverter::Dispose();
}

bool TCompositeConverter::Open(const TMediaInfo& info) {
  FInput->Format = DeviceWaveFormat;
  FMix->Format = DeviceWaveFormat;
  SetTargetFormat(DeviceWaveFormat);
  if (!FParams->LoadFromText(FText)) return false;
  FDuration = FParams->Duration;
  for (TOwned<TCompositeItem>& base : FParams->TakeItems()) {
    TOwned<TCompositeItem2> item(static_cast<TCompositeItem2*>(base.Release()));
    const int64_t left = int64_t{FDuration} - item->TimeLine;
    // Envelopes are prepared for the part that can sound: in a 60,000 ms composite, an item at
    // 50,000 with Duration 20,000 gets 10,000.
    item->Envelopes().Prepare(static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(item->Duration, left), INT32_MIN, INT32_MAX)));
    FWaiting.Add(std::move(item));
  }
  FMaster = FParams->TakeMainVolume();
  if (FMaster) FMaster->Prepare(FDuration);
  FWaiting.Sort();
  return TWavConverter::Open(info);  // which seeks to 0
}

bool TCompositeConverter::StartItem(TCompositeItem2& item, int64_t positionMs) {
  if (!item.Open(FPlayer)) {
    if (MutedLog) MutedLog->Add(u"Composite item not opened: " + item.FileName);
    return false;
  }
  item.Converter()->SetTargetFormat(DeviceWaveFormat);
  item.Converter()->Seek(static_cast<uint32_t>(std::clamp<int64_t>(positionMs, 0, UINT32_MAX)));
  return true;
}

void TCompositeConverter::Finish(TOwned<TCompositeItem2> item) {
  item->Close();  // its file is released as soon as it is done
  FFinished.Add(std::move(item));
}

void TCompositeConverter::PlaceItem(TOwned<TCompositeItem2> item, int64_t ms) {
  if (item->EndTime() <= ms) return Finish(std::move(item));
  item->Envelopes().SeekAll(CompositeBytes(ms - item->TimeLine));
  const bool inside = item->TimeLine < ms;
  // An item already under way skips the part of its file that has passed: TimeLine 1,000,
  // BeginTime 500 and ms 3,000 give file position 2,500.
  if (!StartItem(*item, inside ? item->BeginTime + (ms - item->TimeLine) : item->BeginTime))
    return Finish(std::move(item));
  (inside ? FPlaying : FStarting).Add(std::move(item));
}

// Starting and playing items keep their files open, so a later StartItem only repositions them;
// finished ones were closed and are opened again.
void TCompositeConverter::MoveAllToWaiting() {
  for (TChannelList* list : {&FStarting, &FPlaying, &FFinished}) {
    while (list->Count() > 0) {
      TOwned<TCompositeItem2> item = list->Extract(0);
      item->Skip = -1;
      FWaiting.Add(std::move(item));
    }
  }
  FWaiting.Sort();
}

void TCompositeConverter::Seek(uint32_t ms) {
  FPrepared = true;
  MoveAllToWaiting();
  FInput->Clear();
  FOutput->Clear();
  FMix->Clear();
  FMixPosition = CompositeBytes(ms);
  while (FWaiting.Count() > 0) {
    const TCompositeItem2& first = FWaiting[0];
    // The list is sorted by TimeLine, so nothing behind the first item beyond the open-ahead limit
    // can be due. Items met earlier that have ended go straight to finished.
    if (first.EndTime() > ms && first.TimeLine > int64_t{ms} + OpenAheadMs) break;
    PlaceItem(FWaiting.Extract(0), ms);
  }
}

void TCompositeConverter::MoveDueToPlaying() {
  for (size_t i = 0; i < FStarting.Count();) {
    const int64_t start = CompositeBytes(FStarting[i].TimeLine);
    if (start <= FMixPosition + MixBlockBytes) {
      TOwned<TCompositeItem2> item = FStarting.Extract(i);
      // An item opened late (its start already passed) begins with this block.
      item->Skip = static_cast<int32_t>(std::max<int64_t>(start - FMixPosition, 0));
      FPlaying.Add(std::move(item));
    } else {
      ++i;
    }
  }
}

bool TCompositeConverter::MixItem(TCompositeItem2& item) {
  uint32_t frames = MixBlockFrames, take = MixBlockBytes, first = 0;
  int64_t itemStart = CompositeBytes(item.TimeLine);
  if (item.Skip >= 0) {
    // The item begins inside this block: its first frame is envelope position 0.
    take = MixBlockBytes - static_cast<uint32_t>(item.Skip);
    // Skip 6,000 leaves take = 4,000: 1,000 frames, added from frame 1,500 of the block.
    frames = take / 4;
    first = MixBlockFrames - frames;
    itemStart = FMixPosition;
    item.Skip = -1;
  }
  TWavConverter& converter = *item.Converter();
  // The end is only noted here: this block is still mixed and consumed before the item is reported
  // finished.
  const bool ended = !converter.Fill(take);
  TVolumeParamsList& envelopes = item.Envelopes();
  const int64_t base = FMixPosition - itemStart;
  envelopes.SeekAll(base);
  const auto* samples = reinterpret_cast<const int16_t*>(converter.Output().Data());
  int64_t* sums = FAccumulator + 2 * first;
  bool done = false;
  for (uint32_t o = 0; o < frames; ++o) {
    const int64_t position = base + 4 * int64_t{o};
    // An envelope that ends inside the block stops the item there; the frames already added stay
    // in the sums.
    if (envelopes.StepAll(position)) {
      done = true;
      break;
    }
    // Stepping goes on over the whole block, large gains too: the seek at the
    // block's start bounds the rounding drift of 2,500 additions to a few parts
    // in 10^13 of the gain, far below one step of a 16-bit sample.
    bool unity;
    const double gain = envelopes.Product(unity);
    for (int c = 0; c < 2; ++c) {
      const int16_t s = samples[2 * o + c];
      // Gains within about one percent of 1 add the sample unchanged, and those up to 0.00001 add
      // nothing. A gain of 0.5 turns sample 1,000 into 500.
      if (unity || (gain >= 0.99 && gain < 1.01)) {
        sums[2 * o + c] += s;
      } else if (gain > 0.00001) {
        sums[2 * o + c] += RoundSample(gain * s);
      }
    }
  }
  converter.Output().Consume(take);
  return done || ended;
}

void TCompositeConverter::MixPlaying() {
  for (size_t i = 0; i < FPlaying.Count();) {
    if (MixItem(FPlaying[i])) {
      // The index stays put, because Extract moves the next item into this place.
      Finish(FPlaying.Extract(i));
    } else {
      ++i;
    }
  }
}

// Works on the unclipped sums, so a sum of 40,000 under a master gain of 0.5 becomes 20,000 and is
// not cut to 32,767 first. The result of StepAll is ignored: a finished master envelope does not
// end the sound.
void TCompositeConverter::ApplyMaster() {
  if (!FMaster) return;
  FMaster->SeekAll(FMixPosition);
  for (uint32_t c = 0; c < MixBlockFrames; ++c) {
    FMaster->StepAll(FMixPosition + 4 * int64_t{c});
    bool unity;
    const double gain = FMaster->Product(unity);
    if (unity) continue;
    for (int k = 0; k < 2; ++k) {
      int64_t& sum = FAccumulator[2 * c + k];
      if (gain >= 1.01 || (gain < 0.99 && gain > 0.001)) {
        sum = RoundSample(gain * static_cast<double>(sum));
      } else if (gain < 0.001) {
        sum = 0;
      }
    }
  }
}

void TCompositeConverter::WriteBlock() {
  FMix->EnsureFree(MixBlockBytes);
  auto* out = reinterpret_cast<int16_t*>(FMix->Tail());
  for (uint32_t i = 0; i < MixBlockFrames * 2; ++i) out[i] = Saturate16(FAccumulator[i]);
  FMix->Commit(MixBlockBytes);
  FMixPosition += MixBlockBytes;
}

void TCompositeConverter::OpenNextWaiting() {
  // One item a block is opened ahead of time; an item due within the next blocks
  // (or already late) is opened whatever else this block did.
  bool openedOne = false;
  // 44,100 frames of 4 bytes make 176,400 bytes a second, so position 1,764,000 is 10,000 ms.
  const int64_t ms = FMixPosition * 1000 / 176400;
  while (FWaiting.Count() > 0) {
    const int64_t start = CompositeBytes(FWaiting[0].TimeLine);
    if (start > FMixPosition + CompositeBytes(OpenAheadMs)) break;
    // Two blocks are 20,000 bytes, about 113 ms: a second item is opened in the same call only if
    // it starts within that time.
    if (openedOne && start > FMixPosition + DueBlocks * MixBlockBytes) break;
    PlaceItem(FWaiting.Extract(0), ms);
    openedOne = true;
  }
}

bool TCompositeConverter::MixBlock() {
  if (!FPrepared) Seek(0);
  std::fill(std::begin(FAccumulator), std::end(FAccumulator), 0);
  // Due items move first so that they sound in this block. Opening comes last, after WriteBlock
  // has advanced the position, so new items are placed for the next block.
  MoveDueToPlaying();
  MixPlaying();
  ApplyMaster();
  WriteBlock();
  OpenNextWaiting();
  // With the end at byte 176,400, block 17 stops at 170,000 and answers true; block 18 reaches
  // 180,000 and answers false, so Convert discards it.
  return CompositeBytes(FDuration) > FMixPosition;
}

bool TCompositeConverter::Convert(TLocalBuffer&) {
  if (MixBlock()) return TWavConverter::Convert(*FMix);
  FMix->Clear();  // the block that crosses the end is not delivered
  return false;
}
