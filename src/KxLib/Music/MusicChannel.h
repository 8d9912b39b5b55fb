// One playing instance of a channel's sound file: its stream, its converter and
// one output buffer, whose refill thread pulls the sound through the instance's
// callbacks and fades it as it passes. An instance is never freed by the thread
// that stops it: when its fade-out reaches silence or its sound runs out it works
// out how many queued bytes will still play and hands itself to the channel
// killer, which frees it once the play cursor has passed them (or, for a device
// whose cursor stops, ReleaseBoundMs after the time they take).
//
// Threads: Create, Open, Prepare, Play, Stop, SetVolume and GetPosition run on
// the channel's caller under the channel's instance lock; the three callbacks
// (and so ScheduleRelease) on the buffer's refill thread under the buffer lock;
// IsReleaseDue on the killer thread. The fields they share are atomics, and the
// release bookkeeping is under the instance's release lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "MusicTypes.h"
#include "PcmFade.h"
#include "StreamWrapper.h"
#include "WavConverter.h"
#include "WaveOut.h"

class TChannelMusic;

enum class TMusicChannelState : uint8_t { Prepared = 0, Playing = 1, Stopping = 2 };

// Where a stopped instance's fade-out ends in its ring, told by its own play
// cursor while its buffer lives. Every buffer of a device is mixed in the same
// steps, so the bytes that cursor still has to go are the silence a new buffer
// started now must begin with to be heard from that end: the system timer would
// miss the step the mixer is in. Shared with the instance that takes over, which
// may read it after the stopped one is freed.
class TFadeOutCue {
public:
  TFadeOutCue(TWaveOutBuffer* buffer, uint32_t end, const TWaveFormatEx& format);
  // The bytes, in a buffer of `format`, from the stopped buffer's play cursor to
  // the fade's end (0 once past it); false when that buffer is gone or its cursor
  // cannot be read.
  bool BytesToEnd(const TWaveFormatEx& format, uint32_t& bytes);
  // The stopped buffer is being freed: its cursor is read no more.
  void Detach();

private:
  std::mutex FLock;
  TWaveOutBuffer* FBuffer;
  uint32_t FEnd;
  uint32_t FRingBytes;
  uint32_t FBytesPerSecond;
};

// A moment of what is heard: Ms after the tick Tick (GetTickMs), and, when the
// moment is a fade-out's end, that fade-out's cue, which measures it better.
struct TSoundMoment {
  uint32_t Tick = 0;
  double Ms = 0;
  std::shared_ptr<TFadeOutCue> Cue;
};

class TMusicChannel : public TCommonObject {
public:
  TMusicChannel(TChannelMusic* channel, const TMediaInfo& info, TWaveOutDevice* device);

  // Opens the stream and the converter; true when the converter opened.
  bool Open(const WideString& fileName);
  // Places the source at ms and decodes the prefill block.
  void Prepare(int32_t ms);
  // Starts output with a fade-in (a 0 ms fade still fades over one frame).
  void Play(int32_t fadeInMs);
  // Play, with silence before the sound until `start`: the sound that replaces a
  // stopped one begins where that one's fade-out ends (FadeOutEnd), instead of
  // sounding together with what it still plays unfaded.
  void PlayFrom(int32_t fadeInMs, const TSoundMoment& start);
  // Fades out what is queued (after the flush margin) and what follows.
  void Stop(int32_t fadeOutMs);
  // Where the fade-out that the last Stop asked for ends in the sound, in ms:
  // what was heard before it ends there, so playing on from it repeats nothing.
  int32_t ResumePosition() const { return FResumePosition.load(); }
  // When the fade-out that the last Stop asked for is heard to end.
  TSoundMoment FadeOutEnd() const { return FFadeOutEnd; }
  // The played time after the silence PlayFrom put first, plus where the last
  // Prepare placed the source.
  int32_t GetPosition();
  void SetVolume(float volume);
  // Whether the killer's delay has run out.
  bool IsReleaseDue();
  // Frees the output buffer (its refill thread ends): no callback runs and the
  // instance is never handed to the killer after this.
  void EndOutput();

  // Whether the output buffer was made (a failed buffer never plays).
  bool IsCreated() const { return FCreated; }
  TMusicChannelState State() const { return FState.load(); }
  bool Ended() const { return FEnded.load(); }
  TChannelMusic* Channel() const { return FChannel; }
  TWaveOutBuffer* Buffer() const { return FBuffer; }
  const TWaveFormatEx& OutputFormat() const { return FFormat; }
  int32_t ReleaseDelay() const { return FReleaseDelay.load(); }
  // How long past the time the queued sound takes an instance waits for a play
  // cursor that stopped moving.
  static constexpr int32_t ReleaseBoundMs = 500;

protected:
  void Dispose() override;

private:
  void OnPrefill(TWaveOutBuffer* buffer, uint8_t* destination, uint32_t count);
  void OnRewrite(TWaveOutBuffer* buffer, uint8_t* destination, uint32_t count);
  void OnRefill(TWaveOutBuffer* buffer, uint8_t* destination, uint32_t count);
  void ScheduleRelease(uint32_t offsetBytes);
  // The ms the bytes take to play, + 20 (2,020 for none).
  int32_t ComputeReleaseDelay(uint64_t bytes);
  TFadeSilenceHandler SilenceHandler();
  int32_t MsToFrames(int32_t ms) const;
  // The sound's position when the buffer has played playedMs.
  int32_t PositionAt(int32_t playedMs) const;
  // The silence the prefill of count bytes begins with: what is left of the
  // wait PlayFrom asked for, whole frames.
  uint32_t LeadBytes(uint32_t count) const;
  // Copies what is left of the prefill block (the lead pushed its end past the
  // prefill) through the fade; the bytes written.
  uint32_t CopyPrefill(uint8_t* destination, uint32_t count);

  TChannelMusic* FChannel;
  TWaveOutBuffer* FBuffer = nullptr;
  bool FCreated = false;
  WideString FFileName;
  TStream* FStream = nullptr;
  TReleaseStreamHook FReleaseHook;
  std::atomic<TMusicChannelState> FState{TMusicChannelState::Prepared};
  std::atomic<int32_t> FReleaseDelay{-1};
  std::atomic<uint32_t> FReleaseStamp{0};
  std::atomic<bool> FFlushPending{false};
  // The release bookkeeping: the play cursor at the last look and the bytes it
  // still has to pass; the killer stops reading the cursor once the output ends.
  std::mutex FReleaseLock;
  uint32_t FReleaseCursor = 0;
  int64_t FReleaseBytes = 0;
  bool FOutputEnding = false;
  std::atomic<int32_t> FResumePosition{0};
  std::atomic<bool> FEnded{false};
  std::atomic<bool> FDisposing{false};
  int32_t FStartPosition = 0;
  TMediaInfo FInfo;
  TWavConverter* FConverter = nullptr;
  TWaveFormatEx FFormat;
  TPcmFade FFade;
  TBytes FPrefill;  // the block Prepare decoded; empty when none
  uint32_t FPrefillAt = 0;  // how much of it the ring has (refill thread)
  bool FHasPrefill = false;
  TSoundMoment FFadeOutEnd;  // caller's thread (its cue: Detach from any)
  TSoundMoment FStartAt;     // set before the buffer starts, read by its refill thread
  std::atomic<int32_t> FLeadMs{0};
};
