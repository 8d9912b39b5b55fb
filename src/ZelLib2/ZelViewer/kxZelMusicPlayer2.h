// The thread that plays a show's music and owns the show clock. Every 5 ms it
// schedules what must sound in the next 5 seconds (play sequences for play
// lists, play comments for slide sounds), has their channels opened ahead by
// the music loader, starts and stops channels at their times and reports
// whether everything needed is ready. Its clock, read from the audio device,
// is the time base of the whole show: the engine derives the show time from it.
//
// The clock's seam is the audio device (TMusicPlayer::GetClockTime); without a
// ready device the program's 64-bit millisecond clock stands in.
//
// Threads:
// - Engine thread: SetPlaying (posts), Seek and SetBarrier (send: they return
//   once the player thread re-scheduled), GetTime, IsReady, the volume.
// - Player thread: everything else; play items and channels are touched only
//   there. It alone changes the clock (the running flag and the clock value),
//   which any thread reads without a lock (see GetTime).
// - Music loader thread: opens and releases the channels (kxZelMusicLoader2).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kxZelEngineTypes.h"
#include "kxZelMusicLoader2.h"
#include "qpTypes.h"

class TFileAccessor;
class TMusicPlayer;
class TPlayList;
class TPlayComment;
class TPlaySequence;
class TZelMusicPlayer;
class TZelMusicSource;
class TZelSource;

// How far ahead the player schedules and opens sounds, in ms.
inline constexpr double MusicPreloadMs = 5000;
// The most play items a player holds at once: far above what any show sounds
// together, a bound on what a show of loops of a few milliseconds schedules.
inline constexpr int32_t MaxPlayItems = 256;

// Something the player plays: a slide sound or a play list.
class TPlayItem : public TCommonObject {
public:
  // Joins the player's items with the next item id; a null player is an assertion.
  explicit TPlayItem(TZelMusicPlayer* player);

  // Ends the item (a free-running sequence only when forced).
  virtual void Finish(bool force) = 0;
  // One of the item's channels came back from the loader.
  virtual void ChannelReady(TZelChannel* channel) = 0;
  // A player step at show time `time`, playing or not.
  virtual void Update(bool playing, double time) = 0;

  TZelMusicPlayer* const Player;
  const int32_t Id;
  bool Ready = false;
  bool Finished = false;

protected:
  // Finish (forced), then leaves the player's items.
  void Dispose() override;
};

// One slide sound.
class TPlayComment : public TPlayItem {
public:
  TPlayComment(TZelMusicPlayer* player, bool pausesWithShow) : TPlayItem(player), PausesWithShow(pausesWithShow) {}

  // Asks the loader for the sound from file offset, to sound from start to end.
  void Open(const WideString& name, int32_t fileOffset, double end, double start);
  void Finish(bool force) override;
  void ChannelReady(TZelChannel* channel) override;
  void Update(bool playing, double time) override;
  TZelChannel* Channel() const { return FChannel.Get(); }

  const bool PausesWithShow;

protected:
  void Dispose() override;

private:
  TRef<TZelChannel> FChannel;
};

// A play list played one item after another.
class TPlaySequence : public TPlayItem {
public:
  // With random the sequence plays a shuffled copy of the list (7 passes of a
  // repeating list, else 1); a free-running (not synchronised) sequence runs on
  // the device clock.
  TPlaySequence(TZelMusicPlayer* player, bool random, bool synchronised, const TPlayList& list);

  void Finish(bool force) override;
  void ChannelReady(TZelChannel* channel) override;
  void Update(bool playing, double time) override;
  // Opens ahead what sounds before t + 5000 (t: sequence time), starts what is
  // due and releases what is over.
  void Run(double t);

  double Start = 0;   // show time at which the sequence starts
  double Offset = 0;  // sequence time at its start
  bool Started() const { return FStarted; }
  bool FreeRunning() const { return FFreeRunning; }
  int32_t ChannelCount() const { return static_cast<int32_t>(FChannels.size()); }

protected:
  void Dispose() override;

private:
  void AddChannel(const struct TMusicItemInfo& item, double x);
  void StopOrDrop(TRef<TZelChannel>& channel);
  void WatchChannels(double t);

  std::vector<TRef<TZelChannel>> FChannels;
  const TPlayList* FList;
  TOwned<TPlayList> FOwnedList;
  int64_t FNextIndex = 0;
  bool FStarted = false;
  const bool FFreeRunning;
  double FDeviceStart = 0;
};

class TZelMusicPlayer : public TZelThread {
public:
  // A null source is the assertion "No ZelSource for ZelMusicPlayer". Reads
  // the source's music, extracts its decoders, takes an audio device from the
  // audio engine (kept only when ready) and schedules from show time 0.
  TZelMusicPlayer(TZelSource* source, bool ownsSource);

  // The loader first, then the player's own thread.
  bool Start() override;
  // The loader, then the player's thread; then the items and the device go.
  bool Stop() override;

  // Engine thread: asks the clock to run or stop (posted).
  void SetPlaying(bool play);
  // Engine thread: a negative value keeps the time or the barrier. Returns once
  // the player re-scheduled.
  void Seek(double time, double barrier);
  void SetBarrier(double time) { Seek(-2147483647.0, time); }
  // The show time in ms, never beyond the barrier. Any thread.
  double GetTime();
  // The audio device's clock, or the program's without a device.
  double DeviceTime();
  float GetVolume();
  void SetVolume(float volume);
  bool IsReady() const { return FReady.load(); }
  bool IsRunning();
  // The barrier the clock stops at.
  double Barrier() const { return FLimit.load(); }

  // Engine thread: the source played, and whether the player frees it (the
  // engine hands a running player the show it plays when another show opens).
  TZelSource* Source() const { return FSource; }
  bool OwnsSource() const { return FOwnsSource; }
  void SetOwnsSource(bool owns) { FOwnsSource = owns; }

  // Player thread: hand a channel to the loader to be opened, or released
  // (the caller's reference goes with it).
  void RequestChannel(TZelChannel* channel);
  void ReleaseChannel(TRef<TZelChannel>& channel);

  // Used by the play items on the player thread.
  TChannelOperator& Operator() { return *FOperator; }
  int32_t NewItemId();
  void AddItem(TPlayItem* item) { FItems.push_back(item); }
  void RemoveItem(TPlayItem* item);
  TPlaySequence* CurrentSequence = nullptr;
  TPlayComment* CurrentComment = nullptr;
  // Makes the sequence current, finishing (forced) the one before.
  void MakeCurrent(TPlaySequence* sequence);
  TZelMusicSource& MusicSource() const { return *FMusicSource; }
  TMusicPlayer* Device() const { return FDevice; }

protected:
  void HandleMessage(TCommonObject* sender, int32_t code, void* data, bool& handled) override;
  void Step() override;
  void Dispose() override;

private:
  void SetRunning(bool run);
  void Reset(bool stopItems, double position);
  void Schedule(bool reset, double to, double from);
  // Whether a new play item fits under MaxPlayItems (the first refusal is logged).
  bool HasRoomForItem();
  void ScheduleShowCycles(bool reset, double to, double from);
  void ScheduleSlides(bool reset, double to, double from);
  void FreeFinishedItems();
  void FreeAllItems();

  TZelSource* FSource;
  bool FOwnsSource;
  TOwned<TFileAccessor> FAccessor;
  TOwned<TZelMusicSource> FMusicSource;
  TMusicPlayer* FDevice = nullptr;  // owned
  int32_t FNextItemId = 0;
  TOwned<TMusicLoader> FLoader;
  TOwned<TChannelOperator> FOperator;
  std::vector<TPlayItem*> FItems;  // owned; items join and leave themselves
  int32_t FSlideCursor = 0;
  std::atomic<bool> FPlayingRequested{false};
  // The clock, read by the engine every frame, so without a lock: a change
  // (player thread only) keeps the version odd until it is complete, and a
  // reader that saw it odd or changed reads the clock again. The value is the
  // show time while the clock stands, the device time at show time 0 while it runs.
  std::atomic<uint32_t> FClockVersion{0};
  std::atomic<bool> FRunning{false};
  std::atomic<double> FClockValue{0};
  double FPreloadEnd = 0;
  std::atomic<bool> FReady{false};
  std::atomic<double> FLimit{2147483647.0};
  bool FSynchronised = false;
  bool FItemsFullLogged = false;
};

// The program's millisecond clock, 64-bit: it never wraps.
double ProgramClockMs();
