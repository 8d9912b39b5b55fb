#include "kxZelEngineTypes.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "kxAddressSanitizer.h"
#include "kxIniStorage.h"
#include "kxLog.h"
#include "kxUTF8.h"
#include "kxZelFileAccessor2.h"
#include "kxZelMusicLoader2.h"

namespace {

// The memory of freed notices, pushed by the threads that free them.
std::atomic<TFreedNotice*> FreedNoticeBlocks{nullptr};

void LogThreadFailure(const TZelThread* thread, const char* what) {
  GetLog()->Add(UTF8ToWideLenient(thread->ClassName()) + u": the thread ends on an error: " +
                UTF8ToWideLenient(what));
}

}  // namespace

// --- TZelThread -----------------------------------------------------------------

TZelThread::TZelThread() : FQueue(New<TThreadEventList>()) {
  FQueue->OnEvent = TThreadEventHandler::Of<&TZelThread::HandleMessage>(this);
}

bool TZelThread::Start() {
  const bool started = TThread::Start();
  FStarted.store(started);
  return started;
}

bool TZelThread::Stop() {
  Terminate();
  if (WaitFor(StopTimeoutMs)) return true;
  GetLog()->AddInt(UTF8ToWideLenient(ClassName()) + u".Stop: the thread did not end within ", u" ms",
                   StopTimeoutMs);
  return false;
}

void TZelThread::Terminate() {
  FQueue->Close();
  TThread::Terminate();
}

void TZelThread::OnStop() { FStarted.store(false); }

void TZelThread::Execute() {
  try {
    OnStart();
    while (!Terminated()) Step();
  } catch (const std::exception& e) {
    LogThreadFailure(this, e.what());
  } catch (...) {
    LogThreadFailure(this, "unknown exception");
  }
  // A thread that ended on its own must not leave senders waiting for it.
  FQueue->Close();
  try {
    OnStop();
  } catch (...) {
    // The thread is over; nothing is left to report it to.
  }
}

void TZelThread::Dispose() {
  StopThread();
  FQueue.Reset();
  TThread::Dispose();
}

// --- TZelEventData --------------------------------------------------------------

TNoticeValues::TNoticeValues(std::initializer_list<int32_t> values) {
  // The call sites give at most Capacity numbers; a longer list keeps its first
  // ones rather than writing past the array in a build without assertions.
  KX_ASSERT(values.size() <= Capacity);
  for (const int32_t v : values) {
    if (FCount == Capacity) break;
    FItems[FCount++] = v;
  }
}

void TZelEventData::Dispose() {
  if (OwnsValue) FreeAndNil(Value);
  TCommonObject::Dispose();
}

struct TFreedNotice {
  TFreedNotice* Next;
};

void TZelEventData::operator delete(void* block, size_t size) {
  // A derived notice's block has another size: it goes back to the heap.
  if (size != sizeof(TZelEventData)) {
    ::operator delete(block);
    return;
  }
  auto* freed = static_cast<TFreedNotice*>(block);
  // To the address sanitizer all but the link reads as freed until a notice is
  // made in it again; marked before the push, as the taker may unmark it at once.
  ASAN_POISON_MEMORY_REGION(freed + 1, sizeof(TZelEventData) - sizeof(TFreedNotice));
  freed->Next = FreedNoticeBlocks.load(std::memory_order_relaxed);
  while (!FreedNoticeBlocks.compare_exchange_weak(freed->Next, freed, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
  }
}

// --- TCustomZelEngine -----------------------------------------------------------

TCustomZelEngine::TCustomZelEngine(TApplication* application) : FApplication(application) {
  KX_ASSERT(application);
  FChannel = application->NewEventID();
  application->Subscribe(FChannel, TEventHandler::Of<&TCustomZelEngine::DispatchNotice>(this));
}

void TCustomZelEngine::Dispose() {
  FApplication->Unsubscribe(FChannel, TEventHandler::Of<&TCustomZelEngine::DispatchNotice>(this));
  // Once the thread has ended nothing posts: the blocks taken go back for other engines.
  StopThread();
  while (TFreedNotice* block = FNoticeBlocks) {
    FNoticeBlocks = block->Next;
    TZelEventData::operator delete(block, sizeof(TZelEventData));
  }
  TZelThread::Dispose();
}

TZelEventData* TCustomZelEngine::NewNotice(int32_t code, std::initializer_list<int32_t> values, TCommonObject* value,
                                           bool ownsValue) {
  if (!FNoticeBlocks)
    FNoticeBlocks = FreedNoticeBlocks.exchange(nullptr, std::memory_order_acquire);
  TFreedNotice* block = FNoticeBlocks;
  if (!block) return New<TZelEventData>(code, values, value, ownsValue);
  FNoticeBlocks = block->Next;
  ASAN_UNPOISON_MEMORY_REGION(block, sizeof(TZelEventData));
  TZelEventData* data;
  try {
    data = ::new (static_cast<void*>(block)) TZelEventData(code, values, value, ownsValue);
  } catch (...) {
    TZelEventData::operator delete(block, sizeof(TZelEventData));
    throw;
  }
  data->AfterConstruction();
  return data;
}

void TCustomZelEngine::PostNotice(int32_t code, std::initializer_list<int32_t> values, TCommonObject* value,
                                  bool ownsValue) {
  TZelEventData* data;
  try {
    data = NewNotice(code, values, value, ownsValue);
  } catch (...) {
    if (ownsValue) Free(value);
    throw;
  }
  FApplication->PostEvent(FChannel, data);
}

void TCustomZelEngine::DispatchNotice(TCommonObject*, int32_t eventID, void* data) {
  if (eventID != FChannel || !data) return;
  auto* notice = dynamic_cast<TZelEventData*>(static_cast<TCommonObject*>(data));
  if (!notice) return;
  if (notice->Code == NoticeFirstFrame && OnFirstFrame) OnFirstFrame(this);
  if (notice->Code == NoticePosition) {
    const TNoticeValues& v = notice->Values;
    // A notice answering an older request (or not a position at all) is dropped.
    if (v.size() >= 4 && v[0] == FRequestCounter.load() && OnPosition) OnPosition(this, v[1], v[2], v[3] != 0);
    return;
  }
  if (OnNotice) OnNotice(this, notice);
}

// --- Payloads -------------------------------------------------------------------

TOpenParams* TOpenParams::MoveTo(TOpenParams* target) {
  if (!target) target = New<TOpenParams>();
  if (target == this) return target;
  if (target->Accessor != Accessor) Free(target->Accessor);
  if (target->Settings != Settings) Free(target->Settings);
  target->Accessor = std::exchange(Accessor, nullptr);
  target->Settings = std::exchange(Settings, nullptr);
  target->RequestId = RequestId;
  target->StartTime = StartTime;
  return target;
}

void TOpenParams::Dispose() {
  FreeAndNil(Accessor);
  FreeAndNil(Settings);
  TCommonObject::Dispose();
}

TZelActionInfo MakeActionInfo(uint8_t kind, int32_t number, const WideString& text) {
  TZelActionInfo info;
  info.Kind = kind;
  info.Number = number;
  info.Text = text;
  return info;
}

TSlideData::TSlideData(TDrawContainer* const* containers, int32_t highIndex, int32_t count) {
  KX_ASSERT(highIndex < MaxContainers);
  Count = std::clamp(count, 0, highIndex + 1);
  for (int32_t i = 0; i < Count; ++i) Containers[i] = containers[i];
}

TChannelContainer::TChannelContainer(TZelChannel* channel) : FChannel(channel) {
  KX_ASSERT(channel);
  AddRefObject(channel);
}

void TChannelContainer::Dispose() {
  ReleaseObject(std::exchange(FChannel, nullptr));
  TCommonObject::Dispose();
}
