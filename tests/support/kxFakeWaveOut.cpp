#include "kxFakeWaveOut.h"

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
    : FFormat(format), FCreated(created), FSize(RingSize(format)), FRing(FSize, 0) {
  LiveBuffers.fetch_add(1);
}

void TFakeWaveOutBuffer::Start() {
  if (!FCreated || FThread.joinable()) return;
  LiveThreads.fetch_add(1);
  FThread = std::thread([this] { ThreadBody(); });
}

void TFakeWaveOutBuffer::Flush() {
  FFlush.store(true);
  std::lock_guard<std::mutex> guard(FWakeLock);
  ++FPassesAsked;
  FWake.notify_all();
}

uint32_t TFakeWaveOutBuffer::GetPrefillSize() { return RingPrefillSize(FFormat); }

uint32_t TFakeWaveOutBuffer::GetQueuedBytes() { return RingQueuedBytes(FQueueEnd.load(), FCursor.load(), FSize); }

int32_t TFakeWaveOutBuffer::GetPlayedTime() {
  std::lock_guard<std::mutex> guard(FWakeLock);
  return RingPlayedTime(FWrapTotal, FLastCursor, 0, FFormat.nAvgBytesPerSec);
}

uint32_t TFakeWaveOutBuffer::WritePosition() {
  std::lock_guard<std::mutex> guard(FLock);
  return FWrite;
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

void TFakeWaveOutBuffer::Write(const TWaveOutCallback& callback, uint32_t at, uint32_t count, uint32_t queueEnd) {
  if (count == 0 || !callback) return;
  FQueueEnd.store(queueEnd);
  callback(this, FRing.data() + at, count);
}

void TFakeWaveOutBuffer::ThreadBody() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    const uint32_t n = GetPrefillSize();
    FWrite = n;
    Write(OnPrefill, 0, n, 0);
  }
  FStarted.store(true);
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(FWakeLock);
      FWake.wait_for(guard, std::chrono::milliseconds(5), [&] { return FStop || FPassesAsked > FPassesDone; });
      if (FStop) break;
    }
    if (!Paused.load()) Pass();
    std::lock_guard<std::mutex> guard(FWakeLock);
    ++FPassesDone;
    if (FPassesDone > FPassesAsked) FPassesAsked = FPassesDone;
    FWake.notify_all();
  }
}

// One refill pass over the ring, as the DirectSound buffer runs it: the flush
// request, then new data into the free space, then the played-time reading.
void TFakeWaveOutBuffer::Pass() {
  std::lock_guard<std::mutex> guard(FLock);
  const uint32_t cursor = (FCursor.load() + AdvancePerPass.load()) % FSize;
  FCursor.store(cursor);
  if (FFlush.exchange(false)) {
    const TRingFlush flush = RingFlushRange(cursor, RingFlushMargin(FFormat), FWrite, FSize);
    uint32_t first = flush.Count < FSize - flush.Start ? flush.Count : FSize - flush.Start;
    if (flush.Count > 0) FRewrites.fetch_add(1);
    Write(OnRewrite, flush.Start, first, flush.Start);
    Write(OnRewrite, 0, flush.Count - first, 0);
  }
  const uint32_t n = WholeFrames(std::min(RingFreeSpace(FWrite, cursor, FSize), RingMaxRefill(FFormat)), FFormat);
  if (n > 0) {
    const uint32_t first = n < FSize - FWrite ? n : FSize - FWrite;
    Write(OnRefill, FWrite, first, (FWrite + n) % FSize);
    Write(OnRefill, 0, n - first, n - first);
    FWrite = (FWrite + n) % FSize;
  }
  std::lock_guard<std::mutex> position(FWakeLock);
  FWrapTotal += RingWrapMs(FLastCursor, cursor, 2000);
  FLastCursor = cursor;
}

void TFakeWaveOutBuffer::Dispose() {
  {
    std::lock_guard<std::mutex> guard(FWakeLock);
    FStop = true;
    FWake.notify_all();
  }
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
