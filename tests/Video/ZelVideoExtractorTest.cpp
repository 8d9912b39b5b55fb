// The video extractor over a scripted frame source: requests by time, the
// queue's choices, waiting seeks, lost content and stopping. Every wait is
// bounded (the watchdog ends a hung run).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <mutex>
#include <vector>

#include "ZelVideoExtractor.h"
#include "kxFakeYUVImage.h"
#include "kxWatchdog.h"
#include "qpTime.h"

namespace {

// Records the frames asked for; a gate can hold the decode until it is opened.
class TScriptedSource : public TFrameSource {
public:
  TScriptedSource(double fps, int32_t frames) {
    VideoParams.Width = 16;
    VideoParams.Height = 8;
    VideoParams.FramesPerSecond = fps;
    VideoParams.FrameCount = frames;
  }
  bool GetFrame(int32_t index, TYUVImage& image) override {
    {
      std::unique_lock<std::mutex> lock(FLock);
      FAsked.push_back(index);
    }
    while (Hold.load()) SleepMs(1);
    return !FailAll.load();
  }
  bool GetFrame24(int32_t, TDirectBitmap&) override { return false; }
  std::vector<int32_t> Asked() {
    std::unique_lock<std::mutex> lock(FLock);
    return FAsked;
  }
  std::atomic<bool> Hold{false}, FailAll{false};
  // The thread that freed the last source, and that it was freed.
  static inline std::atomic<std::thread::id> DisposedOn{};
  static inline std::atomic<bool> Disposed{false};

protected:
  void Dispose() override {
    DisposedOn.store(std::this_thread::get_id());
    Disposed.store(true);
    TFrameSource::Dispose();
  }

private:
  std::mutex FLock;
  std::vector<int32_t> FAsked;
};

// Waits (bounded) until the condition holds.
template <class F>
bool Eventually(F condition, int32_t ms = 3000) {
  uint32_t start = GetTickMs();
  while (!condition()) {
    if (TickDiff(GetTickMs(), start) > ms) return false;
    SleepMs(1);
  }
  return true;
}

struct TExtractorRun {
  TExtractorRun(double fps, int32_t frames, int32_t buffers = 2)
      : Watchdog(20000, "the extractor test"), Source(New<TScriptedSource>(fps, frames)) {
    Extractor = TRef<TZelVideoExtractor>::Adopt(New<TZelVideoExtractor>(Source, true));
    for (int32_t i = 0; i < buffers; ++i) Extractor->AddBuffer(MakeRef<TFakeYUVImage>(16, 8));
  }
  ~TExtractorRun() {
    Extractor->Stop();
    Extractor.Reset();
  }
  bool Idle() {
    return Eventually([this] { return Extractor->RequestedFrame() == -2; });
  }
  TWatchdog Watchdog;
  TScriptedSource* Source;
  TRef<TZelVideoExtractor> Extractor;
};

TEST(TZelVideoExtractor, FrameIndexOfTimeRoundsAndClamps) {
  TExtractorRun run(25, 500);
  TZelVideoExtractor& x = *run.Extractor;
  const std::pair<double, int32_t> cases[] = {
      {10000, 250}, {9980, 250}, {9979, 249}, {-500, 0}, {0, 0}, {1e12, 499}, {20000, 499}, {19980, 499}};
  for (auto [ms, want] : cases) EXPECT_EQ(x.FrameIndexOfTime(ms), want) << ms;
  double start = 0, end = 0;
  x.GetFrameTimes(250, start, end);
  EXPECT_DOUBLE_EQ(start, 9980);
  EXPECT_DOUBLE_EQ(end, 10020);
}

TEST(TZelVideoExtractor, SeekThenTakeGivesTheFrameAndAsksForTheNext) {
  TExtractorRun run(25, 1000);
  run.Extractor->Seek(true, 10000);
  ASSERT_TRUE(run.Idle());
  EXPECT_EQ(run.Source->Asked(), std::vector<int32_t>{250});
  TFrameEntry entry;
  EXPECT_TRUE(run.Extractor->TakeFrame(entry, 0, 10000));
  EXPECT_EQ(entry.DecodedIndex, 250);
  EXPECT_EQ(entry.RequestedIndex, 250);
  ASSERT_TRUE(run.Idle());
  EXPECT_EQ(run.Source->Asked(), (std::vector<int32_t>{250, 251}));
  run.Extractor->PutBack(entry);
  EXPECT_FALSE(entry.Image);
  EXPECT_EQ(run.Extractor->QueueCount(), 2);
}

TEST(TZelVideoExtractor, AFasterDrawingRateStillAsksForTheNextFrame) {
  TExtractorRun run(25, 1000);
  run.Extractor->Seek(true, 10000);
  ASSERT_TRUE(run.Idle());
  TFrameEntry entry;
  ASSERT_TRUE(run.Extractor->TakeFrame(entry, 60, 10000));  // 1000/60 ms later is still frame 250
  ASSERT_TRUE(run.Idle());
  EXPECT_EQ(run.Source->Asked().back(), 251);
  run.Extractor->PutBack(entry);
  ASSERT_TRUE(run.Extractor->TakeFrame(entry, 10, 10040));  // at 10 fps the next picture is at 10140: frame 254
  ASSERT_TRUE(run.Idle());
  EXPECT_EQ(run.Source->Asked().back(), 254);
  run.Extractor->PutBack(entry);
}

TEST(TZelVideoExtractor, TakeAtTheLastFrameAsksNothingBeyondIt) {
  TExtractorRun run(25, 100);
  run.Extractor->Seek(true, 1e9);
  ASSERT_TRUE(run.Idle());
  TFrameEntry entry;
  EXPECT_TRUE(run.Extractor->TakeFrame(entry, 0, 1e9));
  EXPECT_EQ(entry.DecodedIndex, 99);
  EXPECT_EQ(run.Extractor->RequestedFrame(), -2);
  run.Extractor->PutBack(entry);
  EXPECT_EQ(run.Source->Asked(), std::vector<int32_t>{99});
}

TEST(TZelVideoExtractor, UnknownLengthStillDecodesByTime) {
  TExtractorRun run(25, 0);
  run.Extractor->Seek(true, 123000);
  ASSERT_TRUE(run.Idle());
  EXPECT_EQ(run.Source->Asked(), std::vector<int32_t>{3075});
}

TEST(TZelVideoExtractor, AnUnusableRateBecomes25) {
  for (double fps : {0.0, -3.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    TExtractorRun run(fps, 1000);
    EXPECT_DOUBLE_EQ(run.Extractor->VideoParams().FramesPerSecond, 25) << fps;
    EXPECT_EQ(run.Extractor->FrameIndexOfTime(1000), 25) << fps;
  }
}

TEST(TZelVideoExtractor, AWaitingSeekToAQueuedFrameReturnsAtOnce) {
  TExtractorRun run(25, 1000);
  run.Extractor->Seek(true, 4000);
  ASSERT_TRUE(run.Idle());
  run.Source->Hold = true;  // any decode now would block
  uint32_t start = GetTickMs();
  run.Extractor->Seek(true, 4000);
  EXPECT_LT(TickDiff(GetTickMs(), start), 1000u);
  EXPECT_EQ(run.Extractor->RequestedFrame(), -2);
  run.Source->Hold = false;
  EXPECT_EQ(run.Source->Asked(), std::vector<int32_t>{100});
}

TEST(TZelVideoExtractor, AWaitingSeekEndsWhenTheWorkerTookTheFrame) {
  TExtractorRun run(25, 1000);
  run.Source->Hold = true;
  std::thread release([&] {
    SleepMs(100);
    run.Source->Hold = false;
  });
  run.Extractor->Seek(true, 8000);  // returns once the worker has finished frame 200
  release.join();
  EXPECT_EQ(run.Extractor->RequestedFrame(), -2);
  EXPECT_EQ(run.Source->Asked(), std::vector<int32_t>{200});
}

TEST(TZelVideoExtractor, EmptyQueueAfterStop) {
  TExtractorRun run(25, 1000);
  run.Extractor->Seek(true, 2000);
  ASSERT_TRUE(run.Idle());
  run.Extractor->Stop();
  TFrameEntry entry;
  EXPECT_FALSE(run.Extractor->TakeFrame(entry, 0, 2000));
  EXPECT_FALSE(entry.Image);
  EXPECT_EQ(run.Extractor->QueueCount(), 0);
  uint32_t start = GetTickMs();
  run.Extractor->Seek(true, 5000);  // a stopped worker: the wait ends at once
  EXPECT_LT(TickDiff(GetTickMs(), start), 1000u);
}

// An extractor whose worker is decoding frame 50 of one lent image, held
// until Release lets it go 100 ms later.
struct TBusyExtractor {
  TBusyExtractor() : Watchdog(20000, "the extractor stop test"), Source(New<TScriptedSource>(25, 1000)) {
    TScriptedSource::Disposed = false;
    Extractor = TRef<TZelVideoExtractor>::Adopt(New<TZelVideoExtractor>(Source, true));
    Extractor->AddBuffer(Image);
    Source->Hold = true;
    Extractor->Seek(false, 2000);
    Busy = Eventually([this] { return Source->Asked().size() == 1; });
    Release = std::thread([this] {
      SleepMs(100);
      Source->Hold = false;
    });
  }
  ~TBusyExtractor() {
    if (Release.joinable()) Release.join();
    Extractor.Reset();
    Eventually([] { return TScriptedSource::Disposed.load(); });
  }
  TWatchdog Watchdog;
  TScriptedSource* Source;
  TRef<TYUVImage> Image = MakeRef<TFakeYUVImage>(16, 8);
  TRef<TZelVideoExtractor> Extractor;
  bool Busy = false;
  std::thread Release;
};

// Stop returns once the worker has ended, so the owner's release right after
// it is the last: the source goes on the owner's thread, not on the worker.
TEST(TZelVideoExtractor, StopDuringADecodeWaitsForTheWorker) {
  TBusyExtractor busy;
  ASSERT_TRUE(busy.Busy);
  busy.Extractor->Stop();
  busy.Extractor.Reset();
  EXPECT_TRUE(TScriptedSource::Disposed.load());
  EXPECT_EQ(TScriptedSource::DisposedOn.load(), std::this_thread::get_id());
}

// The image the worker was decoding at Stop is not queued again.
TEST(TZelVideoExtractor, StopDuringADecodeLeavesTheQueueEmpty) {
  TBusyExtractor busy;
  ASSERT_TRUE(busy.Busy);
  busy.Extractor->Stop();
  busy.Release.join();
  SleepMs(50);  // a worker still running would have queued its image by now
  EXPECT_EQ(busy.Extractor->QueueCount(), 0);
  EXPECT_EQ(busy.Image->RefCount(), 1);  // only the test holds the image
}

TEST(TZelVideoExtractor, FreeBuffersFillFirstThenTheFarthestFrameIsReplaced) {
  TExtractorRun run(25, 1000, 3);
  for (double ms : {400.0, 440.0, 480.0}) {  // frames 10, 11, 12
    run.Extractor->Seek(true, ms);
    ASSERT_TRUE(run.Idle());
  }
  run.Extractor->Seek(true, 520);  // frame 13 goes into the image of frame 10
  ASSERT_TRUE(run.Idle());
  std::vector<int32_t> held;
  TFrameEntry entries[3];
  for (TFrameEntry& e : entries) {
    run.Extractor->TakeFrame(e, 0, 1e6);
    held.push_back(e.DecodedIndex);
  }
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<int32_t>{11, 12, 13}));
  for (TFrameEntry& e : entries) run.Extractor->PutBack(e);
}

TEST(TZelVideoExtractor, LostContentIsDecodedAgainWhenAskedFor) {
  TExtractorRun run(25, 1000);
  run.Extractor->Seek(true, 2000);
  ASSERT_TRUE(run.Idle());
  TFrameEntry entry;
  ASSERT_TRUE(run.Extractor->TakeFrame(entry, 0, 2000));
  ASSERT_TRUE(run.Idle());  // 51 was asked for next
  entry.Image->ContentLost = true;  // the device lost the picture
  run.Extractor->PutBack(entry);
  run.Extractor->Seek(true, 2000);
  ASSERT_TRUE(run.Idle());
  EXPECT_EQ(run.Source->Asked(), (std::vector<int32_t>{50, 51, 50}));
  ASSERT_TRUE(run.Extractor->TakeFrame(entry, 0, 2000));
  EXPECT_FALSE(entry.Image->ContentLost.load());  // cleared by the successful decode
  run.Extractor->PutBack(entry);
}

TEST(TZelVideoExtractor, AFailedDecodeIsQueuedWithItsIndexAndKeepsTheLostFlag) {
  TExtractorRun run(25, 1000, 1);
  run.Source->FailAll = true;
  TFrameEntry entry;
  run.Extractor->Seek(true, 0);
  ASSERT_TRUE(run.Idle());
  ASSERT_TRUE(run.Extractor->TakeFrame(entry, 0, 0));
  EXPECT_EQ(entry.DecodedIndex, 0);
  entry.Image->ContentLost = true;
  run.Extractor->PutBack(entry);
  run.Extractor->Seek(true, 0);  // lost: asked again, and the failure leaves the flag
  ASSERT_TRUE(run.Idle());
  ASSERT_TRUE(Eventually([&] { return run.Source->Asked().size() >= 2; }));
  EXPECT_EQ(run.Extractor->QueueCount(), 1);
  run.Extractor->TakeFrame(entry, 0, 0);
  EXPECT_TRUE(entry.Image->ContentLost.load());
  run.Extractor->PutBack(entry);
}

}  // namespace
