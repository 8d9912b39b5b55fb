// The mixer of a composite sound: a converter that opens the items' files at
// most 5 seconds before they are due, decodes them through the ordinary
// converters (resampled to the device format), shapes each with its envelopes
// and mixes them, with the master envelopes, into 16-bit stereo at 44,100 Hz,
// 10,000 bytes a block.
//
// An item moves waiting -> starting (opened, placed at its BeginTime, due soon)
// -> playing -> finished (its length reached, its file ended, or it could not be
// opened: such an item is dropped with a line in the music log, so the items
// after it still play). A Seek puts every item back to waiting.
//
// Threads: as every converter (WavConverter.h): Open and Seek run on the thread
// that prepares the instance, Convert on its refill thread, which opens at most
// one item a block so that a composite start never holds the refill pass for
// long. Items read their files through StreamWrapper and the player's hooks.
#pragma once

#include <vector>

#include "CompositeParams.h"
#include "StreamWrapper.h"
#include "WavConverter.h"

class TMusicPlayer;

// An item with its playing state.
class TCompositeItem2 : public TCompositeItem {
public:
  // Opens the item's file through the player's stream hooks and a converter for
  // it (not yet targeted or positioned); true when already open. Any failure
  // closes the item again and answers false.
  bool Open(TMusicPlayer* player);
  // Frees the converter and releases the stream.
  void Close();
  // TimeLine + Duration, or TimeLine + the file's length + 10,000 for Duration 0.
  int64_t EndTime() const;

  TWavConverter* Converter() const { return FConverter; }
  int32_t Skip = -1;  // bytes of the current mix block before the item begins; -1 = none

protected:
  void Dispose() override;

private:
  TMusicPlayer* FPlayer = nullptr;
  TReleaseStreamHook FReleaseHook;
  TWavConverter* FConverter = nullptr;
  TMediaInfo FInfo;
  bool FOpened = false;
  TStream* FStream = nullptr;
};

class TCompositeParams2 : public TCompositeParams {
protected:
  TCompositeItem* NewItem() const override { return New<TCompositeItem2>(); }
};

// A list of composite items ordered by TimeLine once sorted; it owns them.
class TChannelList {
public:
  void Add(TOwned<TCompositeItem2> item);
  // Takes out the item at index i.
  TOwned<TCompositeItem2> Extract(size_t i);
  void Clear() { FItems.clear(); }
  // By TimeLine, ascending (equal TimeLines keep their order).
  void Sort();
  size_t Count() const { return FItems.size(); }
  TCompositeItem2& operator[](size_t i) const { return *FItems[i]; }
  bool Sorted() const { return FSorted; }

private:
  std::vector<TOwned<TCompositeItem2>> FItems;
  bool FSorted = false;
};

class TCompositeConverter : public TWavConverter {
public:
  // The composite text and the player whose stream hooks open the items (may be nil).
  TCompositeConverter(const WideString& text, TMusicPlayer* player);

  void Seek(uint32_t ms) override;
  bool Convert(TLocalBuffer& input) override;
  bool ReadBlock() override { return true; }
  // False when the text does not load (no duration or no items).
  bool Open(const TMediaInfo& info) override;

  // One block into the mix buffer; false once the block reaches the end.
  bool MixBlock();

  // For tests and the benchmark: the lists' sizes and the mix position.
  size_t WaitingCount() const { return FWaiting.Count(); }
  size_t StartingCount() const { return FStarting.Count(); }
  size_t PlayingCount() const { return FPlaying.Count(); }
  size_t FinishedCount() const { return FFinished.Count(); }
  int64_t MixPosition() const { return FMixPosition; }

  static constexpr uint32_t MixBlockBytes = 10000;
  static constexpr uint32_t MixBlockFrames = MixBlockBytes / 4;
  static constexpr int32_t OpenAheadMs = 5000;

protected:
  void Dispose() override;

private:
  // Opens an item, targets the device format and places it; false (and the item
  // logged) when it cannot be opened.
  bool StartItem(TCompositeItem2& item, int64_t positionMs);
  // Puts a waiting item where the time ms finds it: finished when it has ended,
  // playing from inside when it began before, else starting. An item that cannot
  // be opened is finished.
  void PlaceItem(TOwned<TCompositeItem2> item, int64_t ms);
  void Finish(TOwned<TCompositeItem2> item);
  void MoveAllToWaiting();
  void MoveDueToPlaying();
  void MixPlaying();
  // Adds one item's frames to the accumulator; whether it is finished.
  bool MixItem(TCompositeItem2& item);
  void ApplyMaster();
  void WriteBlock();
  void OpenNextWaiting();

  WideString FText;
  TMusicPlayer* FPlayer;
  TOwned<TCompositeParams2> FParams;
  TChannelList FWaiting, FStarting, FPlaying, FFinished;
  TOwned<TLocalBuffer> FMix;
  int64_t FMixPosition = 0;
  int64_t FAccumulator[MixBlockFrames * 2] = {};
  int32_t FDuration = 0;
  bool FPrepared = false;
  TOwned<TVolumeParamsList> FMaster;
};
