// The front of the audio engine: the music player, which owns the output device,
// the show clock and the channels, and the channel, one per sound file, which
// owns its playing instances (TMusicChannel). Moving a playing channel fades the
// old instance out over 10 ms, and a new one fades in where that fade ends.
//
// Threads and locks: the player's lock guards its channel list; a channel's
// instance lock guards its instance list and every call on the current instance.
// Both are re-entrant. A channel never takes its player's lock while holding its
// own. Channels are made on the music loader thread, played, stopped and moved on
// the music player thread, and their stopped instances released by the channel
// killer thread. GetClockTime takes no lock after the clock's first start.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "MusicTypes.h"
#include "StreamWrapper.h"
#include "WaveOut.h"
#include "kxLists.h"
#include "qpThreads2.h"

class TChannel;
class TMusicChannel;

class TMusicPlayer : public TCommonObject {
public:
  virtual bool IsDeviceReady() = 0;
  virtual float GetVolume() { return FVolume; }
  virtual void SetVolume(float volume) { FVolume = volume; }
  virtual void SetReleaseStreamHook(const TReleaseStreamHook& hook) = 0;
  virtual void SetOpenStreamHook(const TOpenStreamHook& hook) = 0;
  virtual TOpenStreamHook GetOpenStreamHook() = 0;
  virtual TReleaseStreamHook GetReleaseStreamHook() = 0;
  // The show clock in ms; the first call starts it.
  virtual double GetClockTime() = 0;
  // A channel for the sound, positioned at startMs unless it is -1; nil when the
  // sound cannot be played.
  virtual TChannel* CreateChannel(const WideString& fileName, int32_t startMs) = 0;
  // How long a channel started now takes to be heard against the show clock, in
  // ms (0 when the output does not know).
  virtual int32_t GetStartLatency() { return 0; }

protected:
  float FVolume = 1.0f;
};

using TChannelEndHandler = TMethod<void(TChannel* channel)>;

class TChannel : public TCommonObject {
public:
  // Called by the killer thread when an instance is released because its sound ran out.
  TChannelEndHandler OnEnd;

  virtual TMusicPlayer* GetPlayer() = 0;
  virtual WideString GetFileName() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual uint32_t GetLength() = 0;
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t ms) = 0;
  virtual float GetPlayerGain() { return FPlayerGain.load(); }
  // Stores the gain and passes the new product on to the playing instance.
  virtual void SetPlayerGain(float gain);
  virtual bool Play(int32_t fadeInMs) = 0;
  virtual bool Stop(int32_t fadeOutMs) = 0;
  virtual bool IsPlaying() = 0;

protected:
  // Set by the player's volume walk while the channel's own callers read it.
  std::atomic<float> FPlayerGain{1.0f};
};

class TMusicPlayerClass : public TMusicPlayer {
public:
  TMusicPlayerClass();

  bool IsDeviceReady() override;
  float GetVolume() override { return FMasterVolume.load(); }
  void SetVolume(float volume) override;
  void SetReleaseStreamHook(const TReleaseStreamHook& hook) override { FReleaseHook = hook; }
  void SetOpenStreamHook(const TOpenStreamHook& hook) override { FOpenHook = hook; }
  TOpenStreamHook GetOpenStreamHook() override { return FOpenHook; }
  TReleaseStreamHook GetReleaseStreamHook() override { return FReleaseHook; }
  double GetClockTime() override;
  TChannel* CreateChannel(const WideString& fileName, int32_t startMs) override;
  int32_t GetStartLatency() override;

  // The timer channel, made on first need (nil without a ready device or when it
  // cannot be made).
  TTimerChannel* GetTimerChannel();
  void RemoveChannel(TChannel* channel);
  TWaveOutDevice* Device() const { return FDevice; }
  int32_t ChannelCount();

protected:
  void Dispose() override;

private:
  TList* FChannels;
  TOwned<TSafeCriticalSection> FLock;
  std::atomic<float> FMasterVolume{1.0f};
  TWaveOutDevice* FDevice = nullptr;
  std::atomic<TTimerChannel*> FTimer{nullptr};
  std::mutex FTimerOnce;  // the timer channel is made and first started once
  bool FTimerTried = false;
  TOpenStreamHook FOpenHook;
  TReleaseStreamHook FReleaseHook;
};

class TCustomChannel : public TChannel {
public:
  TCustomChannel(TMusicPlayerClass* player, const TReleaseStreamHook& releaseHook, const TOpenStreamHook& openHook,
                 const WideString& fileName);

  TMusicPlayer* GetPlayer() override { return FPlayer; }
  WideString GetFileName() override { return FFileName; }
  uint32_t GetLength() override { return FInfo.LengthMs; }

  TMusicPlayerClass* Player() const { return FPlayer; }
  void ClearPlayer() { FPlayer = nullptr; }
  const TMediaInfo& MediaInfo() const { return FInfo; }

protected:
  void Dispose() override;
  // Takes the channel out of its player's list, once: the player's volume walk
  // must not reach a channel whose instances or locks are being freed.
  void LeavePlayer();

  TMediaInfo FInfo;
  TOwned<TSafeCriticalSection> FInstanceLock;
  TMusicPlayerClass* FPlayer;
  WideString FFileName;
  bool FLeftPlayer = false;
};

class TChannelMusic : public TCustomChannel {
public:
  TChannelMusic(TMusicPlayerClass* player, const TReleaseStreamHook& releaseHook, const TOpenStreamHook& openHook,
                const WideString& fileName);

  float GetVolume() override { return FVolume.load(); }
  void SetVolume(float volume) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t ms) override;
  bool Play(int32_t fadeInMs) override;
  bool Stop(int32_t fadeOutMs) override;
  bool IsPlaying() override;

  // Called by the channel killer: removes and frees the instance.
  void ReleaseInstance(TMusicChannel* instance);

  bool Opened() const { return FOpened; }
  // The current instance (the last of the list), or nil.
  TMusicChannel* CurrentInstance() { return Current(); }
  int32_t InstanceCount();
  // How long Dispose waits for the killer to release the stopping instances.
  static constexpr int32_t DisposeWaitMs = 3000;

protected:
  void Dispose() override;

private:
  bool CreateInstance();
  // Frees the instances the killer did not release in time: each one's output
  // ends, the killer lets go of it, then it is freed.
  void ReclaimInstances();
  TMusicChannel* Current() const;
  // A new instance prepared at ms; false when it cannot be opened.
  bool NewPreparedInstance(int32_t ms);

  TList* FInstances;
  std::atomic<int32_t> FLastPosition{0};
  std::atomic<float> FVolume{1.0f};
  bool FOpened = false;
  bool FReclaiming = false;  // under the instance lock: Dispose takes the instances back
};

// The composite sound hooks (installed by the composite sound unit, nil until
// then): the media information of a composite text, and its converter.
using TCompositeMediaInfoHook = bool (*)(const WideString& name, TMediaInfo& info);
extern TCompositeMediaInfoHook CompositeMediaInfoHook;
class TWavConverter;
using TCompositeConverterHook = TWavConverter* (*)(TMusicPlayer* player, const WideString& name,
                                                   const TMediaInfo& info);
extern TCompositeConverterHook CompositeConverterHook;

// Makes the show's music player: nil when the probe of its device raises.
using TMusicPlayerFactory = TMusicPlayer* (*)();
extern TMusicPlayerFactory MusicPlayerFactory;
TMusicPlayer* CreateMusicPlayer();

void MusicClassesInitialize();
void MusicClassesFinalize();
