/*
 * Runs a sound buffer on a ring in memory: one thread per buffer prefills the ring, then moves the
 * play cursor and refills, pass after pass, until Dispose stops it. Callers ask for passes through
 * two counters, asked and done, under FWakeLock, while FLock guards the ring during a pass; the
 * thread never holds both locks at once. The device and the factories hand out these buffers,
 * timer channels and the real converters.
 */
#include "kxFakeWaveOut.h"

#include <algorithm>
#include <cstring>

#include "WavConverters.h"
#include "WaveRing.h"

std::atomic<int32_t> TFakeWaveOutBuffer::LiveBuffers{0};
std::atomic<int32_t> TFakeWaveOutBuffer::LiveThreads{0};
std::atomic<int32_t> TFakeTimerChannel::Starts{0};
std::atomic<int32_t> TFakeTimerChannel::Made{0};
TFakeWaveOutDevice* NextFakeDevice = nullptr;
std::atomic<bool> FakeConvertersRefuse{false};
std::atomic<int32_t> FakeConverterCalls{0};

TFakeWaveOutBuffer::TFakeWaveOutBuffer(const TWaveFormatEx& format, bool created)
    : FFormat(format), FCreated(created), FRing(RingSize(format), 0), FPass(*this, *this, format) {
  LiveBuffers.fetch_add(1);
}

void TFakeWaveOutBuffer::Start() {
  // A buffer marked as not created gets no thread, and a second call finds the thread joinable and
  // starts no other.
  if (!FCreated || FThread.joinable()) return;
  LiveThreads.fetch_add(1);
  FThread = std::thread([this] { ThreadBody(); });
}

void TFakeWaveOutBuffer::Flush() {
  FPass.NoteFlush();
  // Set before the pass is asked for, so the pass this wakes finds the flag; Flush itself does not
  // wait.
  FFlush.store(true);
  std::lock_guard<std::mutex> guard(FWakeLock);
  ++FPassesAsked;
  FWake.notify_all();
}

uint32_t TFakeWaveOutBuffer::GetPrefillSize() { return RingPrefillSize(FFormat); }

uint32_t TFakeWaveOutBuffer::GetQueuedBytes() { return FPass.QueuedBytes(FCursor.load()); }

int32_t TFakeWaveOutBuffer::GetPlayedTime() { return FPass.PlayedTime(Now.load()); }

uint32_t TFakeWaveOutBuffer::WritePosition() {
  std::lock_guard<std::mutex> guard(FLock);
  return FPass.WritePosition();
}

bool TFakeWaveOutBuffer::GetCursors(uint32_t& play, uint32_t& write) {
  play = write = FCursor.load();
  return true;
}

bool TFakeWaveOutBuffer::Lock(uint32_t at, uint32_t count, TRingSpan& span) {
  const uint32_t size = static_cast<uint32_t>(FRing.size());
  if (at >= size || count > size) return false;
  span.Part1 = FRing.data() + at;
  // A span past the end wraps: in a ring of 100 bytes, 50 bytes at 80 give 20 in Part1 and 30 from
  // the ring's start in Part2.
  span.Size1 = std::min(count, size - at);
  span.Part2 = count > span.Size1 ? FRing.data() : nullptr;
  span.Size2 = count - span.Size1;
  return true;
}

std::vector<uint8_t> TFakeWaveOutBuffer::Ring() {
  std::lock_guard<std::mutex> guard(FLock);
  return FRing;
}

void TFakeWaveOutBuffer::RunPass() {
  std::unique_lock<std::mutex> guard(FWakeLock);
  const uint64_t target = ++FPassesAsked;
  FWake.notify_all();
  FWake.wait(guard, [&] { return FPassesDone >= target || FStop || !FThread.joinable(); });
}

void TFakeWaveOutBuffer::ThreadBody() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FPass.Prefill();
  }
  // Set only after the prefill, so Started() tells that the ring has been prefilled.
  FStarted.store(true);
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(FWakeLock);
      FWake.wait_for(guard, std::chrono::milliseconds(5), [&] { return FStop || FPassesAsked > FPassesDone; });
      if (FStop) break;
    }
    // A paused round still counts as done, so RunPass returns while Paused is set.
    if (!Paused.load()) Pass();
    std::lock_guard<std::mutex> guard(FWakeLock);
    ++FPassesDone;
    // Passes begun by the 5 ms timeout were not asked for. At 2 asked and 2 done, such a pass
    // leaves both at 3, so the next RunPass waits for 4 and not for a pass already done.
    if (FPassesDone > FPassesAsked) FPassesAsked = FPassesDone;
    FWake.notify_all();
  }
}

// One refill pass, as the DirectSound buffer runs it, after the cursor moved by
// its scripted step.
void TFakeWaveOutBuffer::Pass() {
  std::lock_guard<std::mutex> guard(FLock);
  FCursor.store((FCursor.load() + AdvancePerPass.load()) % static_cast<uint32_t>(FRing.size()));
  FPass.Refill(FFlush.exchange(false), Now.load());
}

void TFakeWaveOutBuffer::Dispose() {
  {
    std::lock_guard<std::mutex> guard(FWakeLock);
    FStop = true;
    FWake.notify_all();
  }
  // Joined before the base Dispose, since the thread uses the buffer's members until it ends.
  if (FThread.joinable()) {
    FThread.join();
    LiveThreads.fetch_sub(1);
  }
  LiveBuffers.fetch_sub(1);
  TWaveOutBuffer::Dispose();
}

void TFakeTimerChannel::Start() {
  Starts.fetch_add(1);
  FRunning.store(true);
}

TWaveOutBuffer* TFakeWaveOutDevice::CreateBuffer(const TWaveFormatEx& format) {
  auto* buffer = New<TFakeWaveOutBuffer>(format, !BuffersFail);
  buffer->AdvancePerPass.store(AdvancePerPass);
  std::lock_guard<std::mutex> guard(Lock);
  Buffers.push_back(buffer);
  return buffer;
}

TTimerChannel* TFakeWaveOutDevice::CreateTimerChannel() {
  if (TimerRaises) throw Exception("SoundBuffer = nil");
  TFakeTimerChannel::Made.fetch_add(1);
  return New<TFakeTimerChannel>();
}

TWaveOutDevice* FakeWaveOutDeviceFactory() {
  TFakeWaveOutDevice* device = NextFakeDevice ? NextFakeDevice : New<TFakeWaveOutDevice>();
  NextFakeDevice = nullptr;
  return device;
}

TWavConverter* FakeConverterFactory(TStream* stream, const WideString& fileName, const TMediaInfo& info) {
  FakeConverterCalls.fetch_add(1);
  if (FakeConvertersRefuse.load()) return nullptr;
  return CreateWavConverter(stream, fileName, info);
}
