// The show's channels and the thread that opens them. Opening a sound (finding
// it in the show, reading its header, preparing a decoder) would break the
// music player's 5 ms rhythm, so the player hands every TZelChannel it needs to
// TMusicLoader, which opens the audio channel and posts it back, and which also
// releases the channels the player is done with. The unit also takes a show's
// WMA and OGG decoder DLLs out of the show into a new temporary folder and
// binds them by their full path.
//
// Threads and hand-over:
// - The player thread makes a channel, fills its fields and posts it (in a
//   TChannelContainer, which holds one reference) to the loader: code 1 opens
//   it, code 3 releases it. After the post the player reads only ItemId until
//   the channel comes back with code 2; the queue orders everything before.
// - The loader thread alone opens and frees audio channels; the player thread
//   alone plays and stops them (Play, Stop, StartQueuedChannels).
// - ItemId is written by the player while the loader may read it (an item that
//   finished before its channel was opened marks it -1), and EndTime by the
//   loader while the player may still watch the channel's end: both are atomic.
// - The operator's list is used by the player thread only.
// - The decoder paths are process-wide: ExtractDecoders runs where music
//   players are made, CleanUpDecoders at the program's end; one lock guards them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kxZelEngineTypes.h"
#include "qpTypes.h"

class TChannel;
class TChannelOperator;
class TFileAccessor;
class TIniStorage;
class TMusicPlayer;
class TStream;

class TZelChannel : public TCommonRefObject {
public:
  explicit TZelChannel(TChannelOperator* op) : Operator(op) {}

  // Ready and not playing: it plays, and joins the operator's list to start
  // with the others of this player step.
  void Play();
  // Playing: it stops; still in the operator's list it only leaves it,
  // otherwise its audio channel stops with a 10 ms fade.
  void Stop();

  TChannelOperator* const Operator;
  TChannel* AudioChannel = nullptr;  // owned; set by the loader, nil when not opened
  bool Stopped = false;              // the audio channel was stopped by Stop
  std::atomic<int32_t> ItemId{0};    // -1: the item no longer wants it
  bool Ready = false;                // opened and handed back
  bool Playing = false;              // should be playing
  WideString FileName;
  int32_t FileOffset = 0;  // ms into the file
  double StartTime = 0;    // ms on the item's timeline
  std::atomic<double> EndTime{0};

protected:
  void Dispose() override;
};

// The channels told to play during the current player step.
class TChannelOperator : public TCommonObject {
public:
  void Add(TZelChannel* channel) { FChannels.push_back(channel); }
  // Whether the channel was in the list.
  bool Remove(TZelChannel* channel);
  bool Contains(const TZelChannel* channel) const;
  int32_t Count() const { return static_cast<int32_t>(FChannels.size()); }

private:
  friend void StartQueuedChannels(TChannelOperator& op);
  std::vector<TZelChannel*> FChannels;  // not owned: a channel leaves when it stops
};

// Plays every queued channel that has an audio channel (10 ms fade-in), all at
// the end of the same player step, and empties the list.
void StartQueuedChannels(TChannelOperator& op);

class TMusicLoader : public TZelThread {
public:
  // Installs its stream hooks on the device (when there is one). A null
  // accessor is an assertion.
  TMusicLoader(TFileAccessor* accessor, TThreadEventList* playerQueue, TMusicPlayer* device);

  // A name with LoadFromDiskPrefix from disk, any other through the accessor
  // (the show, then the show's folder). Runs under the stream wrapper's lock.
  TStream* OpenStream(const WideString& name);

protected:
  void HandleMessage(TCommonObject* sender, int32_t code, void* data, bool& handled) override;
  void Step() override;

private:
  void OpenChannel(TZelChannel& channel);

  TOwned<TSafeCriticalSection> FLock;
  TMusicPlayer* const FDevice;
  TThreadEventList* const FPlayerQueue;
  TFileAccessor* const FAccessor;
};

// The entry of the show (its own entries only: not the disk) saved under the
// file name in the decoder folder, which is made on first need; its full path,
// or empty when there is no such entry or it cannot be saved.
WideString ExtractFile(TFileAccessor* accessor, const WideString& entryName, const WideString& fileName);
// The show's "opt_wmapath" and "opt_oggpath" entries as "zelwma.dll" and
// "zelogg.dll", each bound unless a decoder of its kind is already known.
void ExtractDecoders(TFileAccessor* accessor, const TIniStorage& settings);
// Unbinds the extracted decoders and deletes the folder with its content.
void CleanUpDecoders();
// The folder (with a trailing separator) and paths; empty while none is made.
WideString DecoderFolder();
WideString WmaDecoderPath();
WideString OggDecoderPath();

void kxZelMusicLoader2Finalize();
