// The worker threads of playback and the events that cross between them: a
// thread with its own message queue that runs a start hook, a step in a loop
// and a stop hook; the engine base that posts notices to the GUI thread and
// turns them back into the viewer's callbacks there; the payloads of the
// events and the table of their codes.
//
// Threads: a thread's queue is drained only by that thread (in its Step); any
// thread posts or sends to it. Notices are posted on the engine thread and
// dispatched on the GUI thread, which alone writes the request counter.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "kxApplication.h"
#include "kxEventList.h"
#include "kxForms.h"
#include "kxMethod.h"
#include "qpThreads2.h"
#include "qpTypes.h"

class TFileAccessor;
class TIniStorage;
class TDrawContainer;
class TZelChannel;

// Codes of the engine thread's queue.
constexpr int32_t EngineEventMouse = 11;        // TEngineMouseData, posted by the viewer
constexpr int32_t EngineEventCapture = 13;      // capture the current picture
constexpr int32_t EngineEventCloseDialog = 15;  // close the open overlay dialog
constexpr int32_t EngineEventHelp = 16;         // open the help dialog
constexpr int32_t EngineEventSlides = 101;      // TSlideData, sent by the slide loader
constexpr int32_t EngineEventOpen = 102;        // TOpenParams: open a show, or seek without settings
constexpr int32_t EngineEventMode = 103;        // TModeData: pause or resume
// Codes of the music player thread's queue.
constexpr int32_t MusicEventChannelOpened = 2;  // a requested channel has been opened
constexpr int32_t MusicEventStart = 10;         // start the show clock and playing
constexpr int32_t MusicEventStop = 11;          // stop the show clock and playing
constexpr int32_t MusicEventSetTime = 12;       // TTimeData, sent: set the show time and the barrier
// Codes of the music loader thread's queue.
constexpr int32_t LoaderEventOpenChannel = 1;
constexpr int32_t LoaderEventReleaseChannel = 3;
// Notices from the engine to the GUI thread.
constexpr int32_t NoticeFirstFrame = 1;  // the first frame after a (re)initialised drawer was drawn
constexpr int32_t NoticePosition = 2;    // request id, time ms, duration ms, end flag
constexpr int32_t NoticeAction = 12;     // kind, number; the text as an owned TStrValue
constexpr int32_t NoticePicture = 14;    // the captured picture as an owned TImage

// A thread with a message queue whose messages reach HandleMessage on the
// thread itself.
class TZelThread : public TThread {
public:
  TZelThread();

  // Starts the system thread; the result is kept as the started flag.
  virtual bool Start();
  // Terminate, then waits for the thread at most StopTimeoutMs; false (logged)
  // when it did not end in that time.
  virtual bool Stop();
  // Closes the queue first (senders waiting are released, queued messages
  // freed, later posts freed at once), then marks the thread terminated.
  void Terminate() override;

  TThreadEventList* Queue() const { return FQueue.Get(); }
  bool Started() const { return FStarted.load(); }

  uint32_t StopTimeoutMs = 10000;

protected:
  // Every message of the queue, on the thread that drains it; empty here.
  virtual void HandleMessage(TCommonObject* sender, int32_t code, void* data, bool& handled) {}
  // Before the first and after the last step, on the thread; OnStop clears the
  // started flag.
  virtual void OnStart() {}
  virtual void OnStop();
  // One pass of the thread's work, with its own sleep.
  virtual void Step() = 0;

  // OnStart, steps until terminated, OnStop. A start or a step that raises ends
  // the thread as a stop would: the queue closes, OnStop runs, the error is logged.
  void Execute() override;
  void Dispose() override;

private:
  TOwned<TThreadEventList> FQueue;
  std::atomic<bool> FStarted{false};
};

// The payload of every notice from the engine to the GUI thread.
// The numbers a notice carries, at most four, kept inside the notice: the
// engine posts a position every few frames, and a notice is then one
// allocation, not two.
class TNoticeValues {
public:
  static constexpr size_t Capacity = 4;
  TNoticeValues(std::initializer_list<int32_t> values);

  size_t size() const { return FCount; }
  int32_t operator[](size_t index) const { return FItems[index]; }
  const int32_t* begin() const { return FItems.data(); }
  const int32_t* end() const { return FItems.data() + FCount; }

private:
  std::array<int32_t, Capacity> FItems{};
  size_t FCount = 0;
};

// The memory of a freed notice, kept to be used again (TZelEventData's operator delete).
struct TFreedNotice;

class TZelEventData : public TCommonObject {
public:
  TZelEventData(int32_t code, std::initializer_list<int32_t> values, TCommonObject* value, bool ownsValue)
      : Code(code), Values(values), Value(value), OwnsValue(ownsValue) {}

  // The memory of a freed notice is kept for the engines' next notices (any
  // thread frees, the posting thread takes them back in one exchange), so a
  // position every few frames costs the heap nothing once the first notices
  // have come back from the GUI thread. What is kept is never more than the
  // most notices ever waiting at once.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* block, size_t size);

  const int32_t Code;
  const TNoticeValues Values;
  TCommonObject* Value;
  const bool OwnsValue;

protected:
  void Dispose() override;
};

class TCustomZelEngine;

using TEngineEvent = TMethod<void(TCustomZelEngine* engine)>;
using TEnginePositionEvent = TMethod<void(TCustomZelEngine* engine, int32_t timeMs, int32_t durationMs, bool endReached)>;
using TEngineNoticeEvent = TMethod<void(TCustomZelEngine* engine, TZelEventData* data)>;

// The engine's side of the channel to the GUI thread.
class TCustomZelEngine : public TZelThread {
public:
  // Takes a new event id of the application's event list as its channel.
  explicit TCustomZelEngine(TApplication* application);

  // Posts a notice on the channel (on the engine thread).
  void PostNotice(int32_t code, std::initializer_list<int32_t> values = {}, TCommonObject* value = nullptr,
                  bool ownsValue = false);
  // The number of a new open or seek request (the first is 1); GUI thread.
  int32_t NewRequestId() { return ++FRequestCounter; }
  int32_t RequestCounter() const { return FRequestCounter.load(); }
  int32_t Channel() const { return FChannel; }

  // Optional, called on the GUI thread.
  TEngineEvent OnFirstFrame;
  TEnginePositionEvent OnPosition;
  TEngineNoticeEvent OnNotice;

protected:
  void Dispose() override;
  // A delivered notice (GUI thread): position notices of older requests are
  // dropped; every code but 2 also reaches OnNotice. The application frees the
  // data afterwards: an owned value must be used or copied inside the callbacks.
  void DispatchNotice(TCommonObject* sender, int32_t eventID, void* data);

  TApplication* const FApplication;

private:
  TZelEventData* NewNotice(int32_t code, std::initializer_list<int32_t> values, TCommonObject* value, bool ownsValue);

  int32_t FChannel = 0;
  TFreedNotice* FNoticeBlocks = nullptr;  // freed notices' memory taken for the next ones; the posting thread's
  std::atomic<int32_t> FRequestCounter{0};
};

// --- Actions --------------------------------------------------------------------

// What a show asks the player to do. The kinds are those of the show's action
// texts; the overlay and the navigation panel make 19 and 20 themselves.
enum TZelActionKind : uint8_t {
  akNone = 0,
  akExit = 1,
  akPrevSlide = 2,
  akNextSlide = 3,
  akHelp = 4,
  akPause = 5,
  akPrint = 6,
  akGotoSlide = 7,
  akOpenWebSite = 8,
  akWriteEmail = 9,
  akRunApp = 10,
  akRunAppAndExit = 11,
  akRunPresentation = 12,
  akStop = 13,
  akRunPresentationAndReturn = 14,
  akOpenDialog = 15,
  akCloseDialog = 16,
  akSaveSlide = 17,
  akChangePrinter = 18,
  akSeek = 19,      // number: the show time in ms
  akNavPanel = 20,  // never carried out by the main form
};

struct TZelActionInfo {
  uint8_t Kind = akNone;
  int32_t Number = 0;
  WideString Text;
};

TZelActionInfo MakeActionInfo(uint8_t kind, int32_t number, const WideString& text = WideString());

// --- Payloads -------------------------------------------------------------------

// Engine event 102: open a show (settings given) or seek (none).
class TOpenParams : public TCommonObject {
public:
  // Moves the accessor, the settings, the request id and the start time into
  // target (a new instance when null), so that only one instance owns them.
  TOpenParams* MoveTo(TOpenParams* target = nullptr);

  bool Pause = false;  // to apply once the request has been carried out
  int32_t RequestId = 0;
  TFileAccessor* Accessor = nullptr;  // owned
  TIniStorage* Settings = nullptr;    // owned; null means a seek only
  int32_t StartTime = 0;              // ms

protected:
  void Dispose() override;
};

// Engine event 103.
class TModeData : public TCommonObject {
public:
  explicit TModeData(bool pause) : Pause(pause) {}
  const bool Pause;
};

// Engine event 11: a mouse event of the show window, its values as the form
// received them, with the action the input mapping attached (kind 0: none).
class TEngineMouseData : public TCommonObject {
public:
  TEngineMouseData(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action,
                   TZelActionInfo info = TZelActionInfo())
      : Shift(shift), X(x), Y(y), Button(button), Action(action), Info(std::move(info)) {}

  TFormShift Shift;
  int32_t X;
  int32_t Y;
  int32_t Button;
  uint8_t Action;  // 0 move, 1 down, 2 up, 3 double click
  TZelActionInfo Info;
};

// What the engine last found under the pointer: a named object (Over, with
// its class name, "TZelButton" for a skinned button) or, without one, the
// navigation panel (the class name "NavPanel") or nothing.
struct TEngineHover {
  bool Over = false;
  WideString ClassName;
  bool operator==(const TEngineHover&) const = default;
};

// Engine event 101: the slide window, in slide order (not owned).
class TSlideData : public TCommonObject {
public:
  static constexpr int32_t MaxContainers = 3;
  // The first count entries of an array whose highest index is highIndex
  // (at most three entries).
  TSlideData(TDrawContainer* const* containers, int32_t highIndex, int32_t count);

  TDrawContainer* Containers[MaxContainers] = {};
  int32_t Count = 0;
};

// The text of notice 12.
class TStrValue : public TCommonObject {
public:
  explicit TStrValue(WideString value) : Value(std::move(value)) {}
  const WideString Value;
};

// Music player event 12; a negative time keeps the current one.
class TTimeData : public TCommonObject {
public:
  TTimeData(double showTime, double barrierTime) : ShowTime(showTime), BarrierTime(barrierTime) {}
  const double ShowTime;
  const double BarrierTime;
};

// Music player event 2, music loader events 1 and 3: one channel between the
// threads. The container holds a reference on the channel while it lives.
class TChannelContainer : public TCommonObject {
public:
  explicit TChannelContainer(TZelChannel* channel);
  TZelChannel* Channel() const { return FChannel; }

protected:
  void Dispose() override;

private:
  TZelChannel* FChannel;
};
