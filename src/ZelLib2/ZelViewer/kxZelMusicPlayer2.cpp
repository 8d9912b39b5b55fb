/*
 * Plays a show's music and slide sounds in step with a clock that other threads may read. Each
 * step handles the queued messages, makes items for the stretch of show time that has newly come
 * within the preload distance, updates every unfinished item, starts the channels they queued and
 * frees the finished items. An item asks the loader for its channels, gets them back as messages
 * matched by item id, and plays or releases them by time. The clock is one stored value whose
 * meaning depends on the running flag, guarded by a version counter; the item list has no lock and
 * belongs to the player thread while that runs.
 */
#include "kxZelMusicPlayer2.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "MusicClasses.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxZelFileAccessor2.h"
#include "kxZelMusicSource2.h"
#include "kxZelSource2.h"
#include "qpTime.h"

namespace {

constexpr double SlideSoundStopMs = 10;  // a slide sound stops this long before its end
// At most this many play-list items are walked by one Run; the next step goes on.
constexpr int32_t MaxItemsPerRun = 1000;
// At most this many loops of a synchronised show get a sequence in one scheduling.
constexpr int64_t MaxCyclesPerSchedule = 64;

// The player's clock changes for the life of the guard: its version stays odd,
// so that readers wait and read it again.
class TClockChange {
public:
  // The first addition makes the version odd and the destructor's makes it even again. Two guards
  // alive at once would make it even in the middle of a change, so they must not be nested or used
  // from two threads.
  explicit TClockChange(std::atomic<uint32_t>& version) : FVersion(version) { FVersion.fetch_add(1); }
  ~TClockChange() { FVersion.fetch_add(1); }
  TClockChange(const TClockChange&) = delete;
  TClockChange& operator=(const TClockChange&) = delete;

private:
  std::atomic<uint32_t>& FVersion;
};

// trunc(time / duration) for a duration above 0, within 0 .. 10^12 (NaN gives 0):
// loop numbers of show and list times that no count can overflow.
int64_t WholeCycles(double time, double duration) {
  // A time of 25000 with a duration of 10000 gives 2. NaN and negative results fail the comparison
  // below, so the cast sees only values it can hold.
  const double cycles = std::trunc(time / duration);
  return cycles > 0 ? static_cast<int64_t>(std::min(cycles, 1e12)) : 0;
}

// Logs the milliseconds since start when they exceed 1.
void LogOverrun(const char16_t* prefix, double start) {
  const double spent = ProgramClockMs() - start;
  if (spent > 1) GetLog()->AddFloat(prefix, WideString(), spent);
}

}  // namespace

double ProgramClockMs() {
  // The base is taken at the first call, so the clock starts near 0; a steady clock does not jump
  // when the system time is set.
  static const auto base = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - base).count();
}

// --- TPlayItem ------------------------------------------------------------------

TPlayItem::TPlayItem(TZelMusicPlayer* player) : Player(player), Id(player ? player->NewItemId() : -1) {
  KX_ASSERT(player);
  // The player's list holds the item from here on, which is why callers may drop the pointer that
  // New returns; FreeFinishedItems or FreeAllItems frees it.
  player->AddItem(this);
}

// Finish comes first because releasing channels needs the player. Leaving the list here is what
// lets FreeAllItems reach its end.
void TPlayItem::Dispose() {
  Finish(true);
  Player->RemoveItem(this);
  TCommonObject::Dispose();
}

// --- TPlayComment ---------------------------------------------------------------

void TPlayComment::Open(const WideString& name, int32_t fileOffset, double end, double start) {
  KX_ASSERT(!FChannel);
  FChannel = MakeRef<TZelChannel>(&Player->Operator());
  // The id is the only link back: when the opened channel returns, the player looks for the item
  // that carries it.
  FChannel->ItemId.store(Id);
  FChannel->FileName = name;
  FChannel->FileOffset = fileOffset;
  FChannel->StartTime = start;
  FChannel->EndTime.store(end);
  Player->RequestChannel(FChannel.Get());
}

void TPlayComment::ChannelReady(TZelChannel* channel) {
  KX_ASSERT(channel == FChannel.Get());
  channel->Ready = true;
  Ready = true;
}

void TPlayComment::Finish(bool) {
  Finished = true;
  // Finish may be called again, at the latest by TPlayItem::Dispose; the channel was reset by the
  // first call, so the repeat ends here.
  if (!FChannel) return;
  if (FChannel->Playing)
    FChannel->Stop();
  else
    FChannel->ItemId.store(-1);
  Player->ReleaseChannel(FChannel);
}

void TPlayComment::Update(bool playing, double t) {
  if (Finished || !Ready) return;
  KX_ASSERT(FChannel);
  // The end is tested before the playing state, so a paused comment whose time is over ends too,
  // and one opened too late is never started. With an end of 8000 it finishes from 7990 on.
  if (t >= FChannel->EndTime.load() - SlideSoundStopMs) {
    Finish(false);
    return;
  }
  if (FChannel->Playing) {
    if (!playing && PausesWithShow) FChannel->Stop();
  } else if (playing && t >= FChannel->StartTime) {
    FChannel->Play();
    Player->CurrentComment = this;
  }
}

void TPlayComment::Dispose() {
  // CurrentComment is a plain pointer and would dangle once this item is gone.
  if (Player->CurrentComment == this) {
    Player->CurrentComment = nullptr;
    GetLog()->Add(u"Clear CurComment !!!!!!!!!!!");
  } else {
    GetLog()->Add(u"Dispose noncurrent channel !!!!!!!!!!!");
  }
  TPlayItem::Dispose();
}

// --- TPlaySequence --------------------------------------------------------------

TPlaySequence::TPlaySequence(TZelMusicPlayer* player, bool random, bool synchronised, const TPlayList& list)
    : TPlayItem(player), FList(&list), FFreeRunning(!synchronised) {
  // A random sequence walks its own shuffled copy, leaving the given list as it is for other
  // sequences. Without random the given list is only pointed at and has to outlive the sequence.
  if (random) {
    FOwnedList.Reset(New<TPlayList>(list.Repeat));
    FOwnedList->CopyShuffled(list, list.Repeat ? 7 : 1);
    FList = FOwnedList.Get();
  }
  // An empty list requests no channel, so nothing would ever come back to make the sequence ready,
  // and the player would keep reporting that it is not.
  Ready = FList->Count() == 0;
}

void TPlaySequence::StopOrDrop(TRef<TZelChannel>& channel) {
  if (channel->Playing)
    channel->Stop();
  else
    channel->ItemId.store(-1);
  // This resets the caller's reference, so the slot in FChannels is empty afterwards and has to be
  // erased or cleared.
  Player->ReleaseChannel(channel);
}

void TPlaySequence::Finish(bool force) {
  // A free-running sequence ignores an unforced finish. Reset finishes items that way on a seek,
  // so such music plays on while synchronised sequences end and are scheduled anew.
  if (Finished || !(force || !FFreeRunning)) return;
  Finished = true;
  GetLog()->AddFloat(u"Finally sequence stop ", WideString(), Player->DeviceTime() - FDeviceStart);
  for (TRef<TZelChannel>& channel : FChannels) {
    if (channel->Playing) GetLog()->Add(u"Stop Channel: " + channel->FileName);
    StopOrDrop(channel);
  }
  FChannels.clear();
}

void TPlaySequence::ChannelReady(TZelChannel* channel) {
  const bool own = std::any_of(FChannels.begin(), FChannels.end(),
                               [channel](const TRef<TZelChannel>& c) { return c.Get() == channel; });
  KX_ASSERT(own);
  channel->Ready = true;
  // Readiness is worked out over all channels again, because one that is still with the loader
  // holds the whole sequence back.
  Ready = std::all_of(FChannels.begin(), FChannels.end(), [](const TRef<TZelChannel>& c) { return c->Ready; });
}

void TPlaySequence::AddChannel(const TMusicItemInfo& item, double x) {
  if (x > item.Length) return;
  TRef<TZelChannel> channel = MakeRef<TZelChannel>(&Player->Operator());
  channel->ItemId.store(Id);
  channel->FileName = item.Name;
  // Here x is how far into the item playing begins. With Start 20000, Begin 1500 and x 3000 the
  // file is entered at 4500 and the channel starts at 23000, while its end still counts from
  // 20000.
  channel->FileOffset = TruncToInt32(x + item.Begin);
  channel->StartTime = item.Start + x;
  channel->EndTime.store(item.Start + item.Length);
  FChannels.push_back(channel);
  Ready = false;
  Player->RequestChannel(channel.Get());
}

void TPlaySequence::Run(double t) {
  const TPlayList& list = *FList;
  int64_t last = INT64_MAX;
  if (!list.Repeat) {
    // The finish is forced because a free-running sequence would otherwise ignore it and stay in
    // the list after its last item.
    if (t > list.Total()) {
      Finish(true);
      return;
    }
    last = list.Count();
  } else if (list.Count() == 0 || !(list.Total() > 0)) {
    return;  // nothing, or nothing that moves on
  } else {
    // Whole loops before the one of t are over: no need to walk them.
    FNextIndex = std::max(FNextIndex, WholeCycles(t, list.Total()) * list.Count());
  }
  // For a repeating list of 4 items and 60000 ms, a time of 130000 lies after two whole loops, so
  // the walk begins at index 8 or later. Taking the maximum keeps it from going back and
  // requesting an item twice.
  int64_t index = FNextIndex;
  for (int32_t walked = 0; index < last && index <= INT32_MAX && walked < MaxItemsPerRun; ++index, ++walked) {
    const TMusicItemInfo item = TPlayList::ItemInfo(list, static_cast<int32_t>(index));
    // Leaving the loop here does not advance the index, so the next run tests this item again.
    if (item.Start >= t + MusicPreloadMs) break;
    if (t >= item.Start + item.Length) continue;  // already over
    GetLog()->Add(u"Preload " + item.Name);
    GetLog()->AddFloat(u"Preload to time start ", WideString(), item.Start);
    // An item already under way is entered at the elapsed part; one still ahead gives a negative
    // difference and is entered at its beginning.
    AddChannel(item, std::max(t - item.Start, 0.0));
  }
  FNextIndex = index;
  // Until the sequence has started, Run only opens channels ahead; nothing is played or released
  // by time.
  if (FStarted) WatchChannels(t);
}

void TPlaySequence::WatchChannels(double t) {
  const double watchStart = ProgramClockMs();
  // The index moves on only when a channel stays. After an erase the next channel has slid into
  // the same slot, and the reference taken from it must not be used any more.
  for (size_t i = 0; i < FChannels.size();) {
    TRef<TZelChannel>& channel = FChannels[i];
    if (t < channel->EndTime.load()) {
      if (channel->Ready && !channel->Playing && t >= channel->StartTime) {
        channel->Play();
        GetLog()->AddInt(u"Start Channel: " + channel->FileName + u"   IntTime: ", WideString(), TruncToInt32(t));
      }
      ++i;
      continue;
    }
    const double releaseStart = ProgramClockMs();
    if (channel->Playing)
      GetLog()->AddInt(u"Stop Channel: " + channel->FileName + u"   IntTime: ", WideString(), TruncToInt32(t));
    StopOrDrop(channel);
    FChannels.erase(FChannels.begin() + static_cast<std::ptrdiff_t>(i));
    GetLog()->AddFloat(u"Release Channel Time ", WideString(), ProgramClockMs() - releaseStart);
  }
  LogOverrun(u"|||||||||||||||||||||||||| Watch Synch Time ", watchStart);
}

void TPlaySequence::Update(bool playing, double x) {
  if (Finished) return;
  if (FStarted) {
    // A pause stops the channels but keeps them, and clearing FStarted sends control on to the
    // branch for waiting sequences, which starts them again once the show plays.
    if (!playing && !FFreeRunning) {
      for (TRef<TZelChannel>& channel : FChannels)
        if (channel->Playing) channel->Stop();
      FStarted = false;
    }
    if (FStarted) {
      // Free-running music counts device time since its own start and so ignores pauses and seeks
      // of the show; synchronised music follows the show time.
      Run(FFreeRunning ? Player->DeviceTime() - FDeviceStart + Offset : x - Start + Offset);
      return;
    }
  }
  if (x >= Start) {
    if (playing) {
      FStarted = true;
      if (FFreeRunning) FDeviceStart = Player->DeviceTime();
      GetLog()->AddFloat(u"Sequence started at abs Time ", WideString(), x);
    }
    Run(FFreeRunning ? Offset : x - Start + Offset);
    // A waiting free-running sequence does not become current before the show plays, so it does
    // not yet end the sequence that sounds now.
    if (playing || !FFreeRunning) Player->MakeCurrent(this);
  } else {
    Run(Offset);  // its first items are opened ahead
  }
}

void TPlaySequence::Dispose() {
  Finish(true);
  if (Player->CurrentSequence == this) {
    Player->CurrentSequence = nullptr;
    GetLog()->Add(u"Clear CurSequence");
  }
  FChannels.clear();
  FOwnedList.Reset();
  GetLog()->Add(u"TPlaySequence.Disposed");
  TPlayItem::Dispose();
}

// --- TZelMusicPlayer ------------------------------------------------------------

TZelMusicPlayer::TZelMusicPlayer(TZelSource* source, bool ownsSource)
    : FSource(source), FOwnsSource(ownsSource) {
  KX_ASSERT_MSG(source, "No ZelSource for ZelMusicPlayer");
  FAccessor.Reset(source->Accessor()->Clone());
  FMusicSource.Reset(New<TZelMusicSource>(source));
  ExtractDecoders(FAccessor.Get(), *source->Settings());
  FDevice = MusicPlayerFactory ? MusicPlayerFactory() : nullptr;
  // A device that is not ready is treated like none: the clock falls back to ProgramClockMs and
  // items run silently. This has to be settled before the loader is made, which keeps the pointer
  // for good.
  if (FDevice && !FDevice->IsDeviceReady()) FreeAndNil(FDevice);
  FLoader.Reset(New<TMusicLoader>(FAccessor.Get(), Queue(), FDevice));
  FOperator.Reset(New<TChannelOperator>());
  FSynchronised = FMusicSource->Synchronised;
  // A synchronised show list gets a sequence per loop from the scheduling;
  // only free-running music gets its one sequence here.
  const TPlayList& list = FMusicSource->ShowPlayList();
  if (list.Count() > 0 && !FSynchronised) New<TPlaySequence>(this, FMusicSource->RandomMusic, false, list);
  // The loader and the operator must exist by now, since scheduling makes items that request
  // channels at once.
  Reset(false, 0);
}

bool TZelMusicPlayer::Start() {
  FLoader->Start();
  return TZelThread::Start();
}

bool TZelMusicPlayer::Stop() {
  FLoader->Stop();
  const bool stopped = TZelThread::Stop();
  // The items are freed on the calling thread, so the player thread has to be over first.
  FreeAllItems();
  SleepMs(15);
  FreeAndNil(FDevice);
  SleepMs(15);
  return stopped;
}

void TZelMusicPlayer::Dispose() {
  try {
    Stop();
  } catch (const std::exception&) {
    // Disposal goes on; the thread is over or cannot be waited for.
  }
  StopThread();
  // This repeats a part of Stop for the case that it threw. Items go before the loader and the
  // operator because finishing them posts to the loader's queue and may take channels out of the
  // operator's list.
  FreeAllItems();
  FLoader.Reset();
  FMusicSource.Reset();
  FAccessor.Reset();
  FOperator.Reset();
  FreeAndNil(FDevice);
  if (FOwnsSource) FreeAndNil(FSource);
  TZelThread::Dispose();
}

void TZelMusicPlayer::SetPlaying(bool play) {
  if (FPlayingRequested.exchange(play) == play) return;
  Queue()->PostEvent(play ? MusicEventStart : MusicEventStop, nullptr);
}

void TZelMusicPlayer::Seek(double time, double barrier) {
  // Reset will halt the clock, so the request flag has to follow; otherwise a later
  // SetPlaying(true) would see no change and post nothing. A negative time moves only the barrier
  // and leaves playing alone.
  if (time >= 0) FPlayingRequested.store(false);
  FReady.store(false);
  TOwned<TTimeData> data(New<TTimeData>(time, barrier));
  // The data is owned by this call, so the player must be done with it when SendEvent returns.
  Queue()->SendEvent(MusicEventSetTime, data.Get());
}

double TZelMusicPlayer::DeviceTime() { return FDevice ? FDevice->GetClockTime() : ProgramClockMs(); }

double TZelMusicPlayer::GetTime() {
  for (;;) {
    const uint32_t version = FClockVersion.load();
    if (version & 1) {
      std::this_thread::yield();  // the player is changing the clock
      continue;
    }
    // While running, the stored value is the device time at which the show time was 0; while
    // stopped, it is the show time itself. Value and flag must therefore come from the same
    // version, or the result would be far off.
    const double value = FClockValue.load();
    // The device is read inside the version's span too, so a reading is never
    // one from before a change that completed while it was taken.
    const double time = FRunning.load() ? DeviceTime() - value : value;
    if (FClockVersion.load() == version) return std::min(time, FLimit.load());
  }
}

bool TZelMusicPlayer::IsRunning() { return FRunning.load(); }

float TZelMusicPlayer::GetVolume() { return FDevice ? FDevice->GetVolume() : 0.0f; }

void TZelMusicPlayer::SetVolume(float volume) {
  if (FDevice) FDevice->SetVolume(volume);
}

int32_t TZelMusicPlayer::NewItemId() {
  const int32_t id = FNextItemId;
  // The counter wraps to 0 and not to a negative number, which keeps -1 free as the mark of an
  // unwanted channel.
  FNextItemId = id == INT32_MAX ? 0 : id + 1;
  return id;
}

void TZelMusicPlayer::RemoveItem(TPlayItem* item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it != FItems.end()) FItems.erase(it);
}

void TZelMusicPlayer::MakeCurrent(TPlaySequence* sequence) {
  if (CurrentSequence == sequence) return;
  // The finish is forced, so a newly current sequence also ends free-running music.
  if (CurrentSequence) CurrentSequence->Finish(true);
  CurrentSequence = sequence;
}

void TZelMusicPlayer::RequestChannel(TZelChannel* channel) {
  FLoader->Queue()->PostEvent(LoaderEventOpenChannel, New<TChannelContainer>(channel));
}

void TZelMusicPlayer::ReleaseChannel(TRef<TZelChannel>& channel) {
  if (!channel) return;
  FLoader->Queue()->PostEvent(LoaderEventReleaseChannel, New<TChannelContainer>(channel.Get()));
  channel.Reset();
}

void TZelMusicPlayer::HandleMessage(TCommonObject*, int32_t code, void* data, bool& handled) {
  handled = true;
  switch (code) {
    case MusicEventChannelOpened: {
      auto* container = dynamic_cast<TChannelContainer*>(static_cast<TCommonObject*>(data));
      if (!container) return;
      TZelChannel* channel = container->Channel();
      GetLog()->Add(u"Receive Channel: " + channel->FileName);
      // A channel whose item has finished or gone matches nothing here, and its reference simply
      // goes with the container.
      const int32_t id = channel->ItemId.load();
      for (TPlayItem* item : FItems)
        if (item->Id == id) {
          item->ChannelReady(channel);
          break;
        }
      return;
    }
    case MusicEventStart:
      SetRunning(true);
      return;
    case MusicEventStop:
      SetRunning(false);
      return;
    case MusicEventSetTime: {
      auto* time = dynamic_cast<TTimeData*>(static_cast<TCommonObject*>(data));
      if (!time) return;
      GetLog()->AddFloat(u"Set Time ", WideString(), time->ShowTime);
      // A negative barrier or time means that this part stays as it is.
      if (time->BarrierTime >= 0) FLimit.store(time->BarrierTime);
      if (time->ShowTime >= 0) Reset(true, time->ShowTime);
      return;
    }
    default:
      KX_ASSERT_MSG(false, "Unknown EventID");
  }
}

void TZelMusicPlayer::SetRunning(bool run) {
  if (FRunning.load() == run) return;
  // One formula serves both directions. Stopped at 2000 with the device at 50000, starting stores
  // 48000, so at 51000 the show time is 3000; stopping then stores 51000 - 48000 = 3000.
  TClockChange change(FClockVersion);
  // Stopping keeps the show time; starting continues from it.
  FClockValue.store(DeviceTime() - FClockValue.load());
  FRunning.store(run);
}

void TZelMusicPlayer::Reset(bool stopItems, double position) {
  {
    // The guard ends before items are finished and scheduled, since readers in GetTime spin as
    // long as it lives.
    TClockChange change(FClockVersion);
    FRunning.store(false);
    FClockValue.store(position);
  }
  if (stopItems) {
    const std::vector<TPlayItem*> items = FItems;
    for (TPlayItem* item : items) item->Finish(false);
  }
  FPreloadEnd = position + MusicPreloadMs;
  Schedule(true, position + MusicPreloadMs, position);
}

bool TZelMusicPlayer::HasRoomForItem() {
  if (static_cast<int32_t>(FItems.size()) < MaxPlayItems) return true;
  if (!FItemsFullLogged)
    GetLog()->Add(u"The show schedules more sounds at once than the player holds: the rest are left out");
  FItemsFullLogged = true;
  return false;
}

// With reset, whatever is already under way at from is included; without it, only what begins
// after from. Step passes the end of the last stretch as from, so consecutive stretches neither
// overlap nor leave a gap.
void TZelMusicPlayer::Schedule(bool reset, double to, double from) {
  ScheduleShowCycles(reset, to, from);
  ScheduleSlides(reset, to, from);
}

void TZelMusicPlayer::ScheduleShowCycles(bool reset, double to, double from) {
  const TPlayList& list = FMusicSource->ShowPlayList();
  const double duration = FMusicSource->GetShowDuration();
  if (!FSynchronised || list.Count() == 0 || !(duration > 0)) return;
  const bool repeats = FSource->RepeatMode() == rmRepeat;
  // With a duration of 60000, a stretch from 59000 to 61000 gives loop 1 alone, as loop 0 was
  // scheduled before; a reset gives loops 0 and 1.
  const int64_t first = WholeCycles(from, duration) + (reset ? 0 : 1);
  const int64_t lastCycle = repeats ? WholeCycles(to, duration) : 0;
  // Of the loops a far jump passes only the last ones can still sound.
  const int64_t start = std::max(first, lastCycle - MaxCyclesPerSchedule + 1);
  for (int64_t c = start; c <= lastCycle && HasRoomForItem(); ++c) {
    auto* sequence = New<TPlaySequence>(this, FMusicSource->RandomMusic, true, list);
    const double s = static_cast<double>(c) * duration;
    if (from < s) {
      sequence->Start = s;
    } else {
      sequence->Start = from;
      // For a loop that began at 20000 and is entered at 25000, Start is 25000 and Offset 5000, so
      // its first list time is 5000.
      sequence->Offset = from - s;
    }
  }
}

void TZelMusicPlayer::ScheduleSlides(bool reset, double to, double from) {
  const int32_t count = FMusicSource->GetSlideCount();
  if (count == 0) return;
  const double duration = FMusicSource->GetShowDuration();
  const bool repeats = FSource->RepeatMode() == rmRepeat;
  // Without repeating there is no position beyond the last slide.
  const int32_t lastPosition = repeats ? MaxPlayingPosition : count - 1;
  FSlideCursor = std::clamp(FSource->FindSlideAt(from), -1, lastPosition);
  // A reset looks back one whole round of slides, because a sound can outlast its slide: with 5
  // slides and the cursor at 12 it begins at 7, otherwise at 13.
  const int32_t first = reset ? std::max(FSlideCursor - count, 0) : FSlideCursor + 1;
  const int32_t last = std::min(FSource->FindSlideAt(to), lastPosition);
  for (int32_t p = first; p <= last && p >= 0 && HasRoomForItem(); ++p) {
    const TSlideMusicInfo& info = FMusicSource->GetSlideInfo(p % count);
    // Positions count on through the loops: with 5 slides, position 12 is slide 2 in the loop that
    // begins at twice the duration.
    double s = static_cast<double>(p / count) * duration + info.Timing.Start;
    if (!info.Sound.empty()) {
      GetLog()->Add(u"New Comment begin " + info.Sound);
      double late = 0;
      if (from > s) {
        late = from - s;
        s = from;
      }
      if (late < info.SoundLength) {
        const double end = s + info.SoundLength - late;
        // A sound of 8000 ms due at 10000 and joined at 13000 is 3000 late: it starts at 13000,
        // ends at 18000 and, with SoundBegin 500, enters the file at 3500.
        const int32_t offset = RoundToInt32(late + info.SoundBegin);
        const double params[] = {s, static_cast<double>(offset), end};
        GetLog()->AddFloats(u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params ", params, WideString());
        New<TPlayComment>(this, FSynchronised)->Open(info.Sound, offset, end, s);
      }
    }
    // The slides looked back at give only their sounds; play lists are taken from the cursor's
    // slide on.
    if (p >= FSlideCursor && info.PlayList)
      New<TPlaySequence>(this, FMusicSource->RandomMusic, FSynchronised, *info.PlayList)->Start = s;
    // Adding to INT32_MAX would overflow, which is undefined for a signed integer.
    if (p == INT32_MAX) break;
  }
}

void TZelMusicPlayer::Step() {
  Queue()->ProcessMessages();
  const double limit = FLimit.load();
  double d = GetTime();
  // GetTime already stops at the barrier, so a time that has reached it becomes 1 ms less, such as
  // 29999 for a barrier of 30000.
  if (d >= limit) d = limit - 1;
  const bool running = IsRunning();
  double mark = ProgramClockMs();
  if (running) {
    Schedule(false, d + MusicPreloadMs, FPreloadEnd);
    FPreloadEnd = d + MusicPreloadMs;
  }
  LogOverrun(u"+++++++++++++++++++ Main Synch Time ", mark);
  mark = ProgramClockMs();
  // A channel is heard the output's start latency after it is told to play,
  // while the clock counts what is heard: items start and stop that much ahead.
  const double itemTime = running && FDevice ? d + FDevice->GetStartLatency() : d;
  const std::vector<TPlayItem*> items = FItems;
  for (TPlayItem* item : items)
    if (!item->Finished) item->Update(running, itemTime);
  LogOverrun(u"+++++++++++++++++++ Total Synch Time ", mark);
  mark = ProgramClockMs();
  // All items have been updated by now, so a channel stopped in this step has left the list and
  // the remaining ones start together.
  StartQueuedChannels(*FOperator);
  FreeFinishedItems();
  const bool allReady = std::all_of(FItems.begin(), FItems.end(), [](const TPlayItem* i) { return i->Ready; });
  // While stopped, the player is ready once every item has its channels back, which an empty list
  // satisfies; while running it always counts as ready.
  FReady.store(allReady || running);
  LogOverrun(u"+++++++++++++++++++ Total Free and Pack Time ", mark);
  SleepMs(5);
}

void TZelMusicPlayer::FreeFinishedItems() {
  // Freeing an item removes it from FItems, so the loop walks a copy.
  const std::vector<TPlayItem*> items = FItems;
  for (TPlayItem* item : items)
    if (item->Finished) Free(item);
}

void TZelMusicPlayer::FreeAllItems() {
  while (!FItems.empty()) Free(FItems.back());
  CurrentSequence = nullptr;
  CurrentComment = nullptr;
}
