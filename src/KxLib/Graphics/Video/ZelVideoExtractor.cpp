#include "ZelVideoExtractor.h"

#include <cmath>

#include "kxSaturate.h"
#include "qpTime.h"

namespace {

// Distances between frame indexes, in 64 bits: the lost marker is near INT32_MIN.
int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// Monitor entry for a scope.
class TMonitorScope {
public:
  explicit TMonitorScope(TMonitor& monitor) : FMonitor(monitor) { FMonitor.Enter(); }
  ~TMonitorScope() { FMonitor.Leave(); }
  TMonitorScope(const TMonitorScope&) = delete;
  TMonitorScope& operator=(const TMonitorScope&) = delete;

private:
  TMonitor& FMonitor;
};

}  // namespace

TZelVideoExtractor::TZelVideoExtractor(TFrameSource* source, bool ownsSource)
    : FSource(source), FOwnsSource(ownsSource) {
  KX_ASSERT(source);
  FParams = source->VideoParams;
  FParams.FramesPerSecond = UsableFrameRate(FParams.FramesPerSecond, 0);
  FQueue.reserve(4);
  Start(false, [this] { Extract(); });
  if (TActiveThread* thread = Thread()) {
    FStartPriority = thread->GetPriority();
    thread->SetPriority(FStartPriority - 1);  // opening a clip must not slow the running show
  }
}

void TZelVideoExtractor::Dispose() {
  if (FOwnsSource && FSource) Free(FSource);
  FSource = nullptr;
  ReleaseQueue();
  TActiveMonitor::Dispose();
}

void TZelVideoExtractor::ReleaseQueue() { FQueue.clear(); }

int32_t TZelVideoExtractor::FrameIndexOfTime(double ms) const {
  int64_t i = RoundToInt64(ms * FParams.FramesPerSecond * 0.001);
  if (i < 0) return 0;
  if (FParams.FrameCount > 0 && i >= FParams.FrameCount) return FParams.FrameCount - 1;
  return SaturateToInt32(i);
}

void TZelVideoExtractor::GetFrameTimes(int32_t index, double& startMs, double& endMs) const {
  startMs = (index - 0.5) * 1000 / FParams.FramesPerSecond;
  endMs = (index + 0.5) * 1000 / FParams.FramesPerSecond;
}

int32_t TZelVideoExtractor::Find(int32_t frame) const {
  for (size_t i = 0; i < FQueue.size(); ++i)
    if (FQueue[i].DecodedIndex == frame) return static_cast<int32_t>(i);
  return -1;
}

int32_t TZelVideoExtractor::Farthest(int32_t b) const {
  int32_t best = -1;
  int64_t bestDistance = -1;
  for (size_t i = 0; i < FQueue.size(); ++i) {
    int64_t d = Distance(b, FQueue[i].DecodedIndex);
    // On equal distance a later entry wins only when it lies after b.
    if (d > bestDistance || (d == bestDistance && FQueue[i].DecodedIndex > b)) {
      best = static_cast<int32_t>(i);
      bestDistance = d;
    }
  }
  return best;
}

void TZelVideoExtractor::Extract() {
  bool firstFrame = true;
  for (;;) {
    TFrameEntry work;
    int32_t b;
    {
      TMonitorScope inside(*this);
      while (!StopRequested() && (FRequestedFrame < 0 || FQueue.empty())) Wait();
      SleepMs(0);
      b = FRequestedFrame;
      if (StopRequested()) return;
      if (Find(b) >= 0) {
        FRequestedFrame = -2;
        continue;
      }
      int32_t i = Farthest(b);
      work = std::move(FQueue[i]);
      FQueue.erase(FQueue.begin() + i);
    }
    bool decoded = false;
    try {
      decoded = FSource->GetFrame(b, *work.Image);
    } catch (const std::exception&) {
      decoded = false;  // the image goes back as it was; a retry asks again
    }
    if (decoded) work.Image->ContentLost.store(false);
    if (firstFrame) {
      firstFrame = false;
      if (TActiveThread* thread = Thread()) thread->SetPriority(FStartPriority);
    }
    TMonitorScope inside(*this);
    if (StopRequested()) return;  // Stop emptied the queue: the image goes with this entry
    work.DecodedIndex = b;
    FQueue.push_back(std::move(work));
    if (FRequestedFrame == b) FRequestedFrame = -2;
  }
}

void TZelVideoExtractor::AddBuffer(const TRef<TYUVImage>& image) {
  TFrameEntry entry{image, -2, -2};
  PutBack(entry);
}

void TZelVideoExtractor::PutBack(TFrameEntry& entry) {
  if (!entry.Image) return;
  TMonitorScope inside(*this);
  FQueue.push_back(std::move(entry));
  entry = TFrameEntry();
}

void TZelVideoExtractor::Seek(bool wait, double ms) {
  TMonitorScope inside(*this);
  for (TFrameEntry& entry : FQueue)
    if (entry.Image->ContentLost.load()) entry.DecodedIndex = LostFrame;  // decoded again when asked for
  int32_t a = FrameIndexOfTime(ms);
  if (Find(a) < 0) FRequestedFrame = a;
  if (!wait) return;
  uint32_t start = GetTickMs();
  while (!StopRequested() && FRequestedFrame == a) {
    uint32_t waited = TickDiff(GetTickMs(), start);
    if (waited >= SeekWaitMs) break;
    WaitPulse(SeekWaitMs - waited);
  }
}

bool TZelVideoExtractor::TakeFrame(TFrameEntry& entry, double rate, double ms) {
  TMonitorScope inside(*this);
  int32_t c = FrameIndexOfTime(ms);
  int32_t best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < FQueue.size(); ++i) {
    int64_t d = Distance(c, FQueue[i].DecodedIndex);
    // On equal distance a later entry wins only when it lies at or before c.
    if (best < 0 || d < bestDistance || (d == bestDistance && FQueue[i].DecodedIndex <= c)) {
      best = static_cast<int32_t>(i);
      bestDistance = d;
    }
  }
  if (best < 0) {
    entry = TFrameEntry();
    return false;
  }
  entry = std::move(FQueue[best]);
  FQueue.erase(FQueue.begin() + best);
  entry.RequestedIndex = c;
  int64_t n = static_cast<int64_t>(c) + 1;
  if (rate > 0 && std::isfinite(rate)) {
    n = FrameIndexOfTime(ms + 1000 / rate);
    if (n == c) ++n;
  }
  bool pastEnd = FParams.FrameCount > 0 && n >= FParams.FrameCount;  // nothing follows the last frame
  if (!pastEnd && n != entry.DecodedIndex && n <= INT32_MAX && Find(static_cast<int32_t>(n)) < 0)
    FRequestedFrame = static_cast<int32_t>(n);
  return entry.DecodedIndex == c;
}

void TZelVideoExtractor::Stop() {
  {
    TMonitorScope inside(*this);
    RequestStop();
    ReleaseQueue();
  }
  // The worker sees the stop only outside the monitor; until it has ended it
  // holds a reference, and its release, when the last, would free the source (and the
  // media binding's users) on the worker, possibly after the units finished.
  WaitForWorker(StopWaitMs);
}

int32_t TZelVideoExtractor::RequestedFrame() {
  TMonitorScope inside(*this);
  return FRequestedFrame;
}

int32_t TZelVideoExtractor::QueueCount() {
  TMonitorScope inside(*this);
  return static_cast<int32_t>(FQueue.size());
}
