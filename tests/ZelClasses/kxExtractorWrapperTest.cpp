// The shared video decoders: one wrapper per key, opening and replacing
// files, frames held to the last unlock, the list that lets a wrapper go with
// its last user, and the loader and engine threads meeting in one wrapper.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kxExtractorWrapper.h"
#include "kxEventually.h"
#include "kxFakeDrawer.h"
#include "kxFakeFrameSource.h"
#include "kxTestHost.h"
#include "kxWatchdog.h"
#include "kxZelSlideHost.h"
#include "qpTime.h"

namespace {

TBytes TextBytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

// A drawer that makes no frame images (as the software drawer).
struct TWrapperFixture : testing::Test {
  TFakeVideoOpener Opener;
  TTestHost Test;
  TFakeDrawer Drawer;

  void SetUp() override {
    Test.Source()->Files[u"a.vid"] = TextBytes(FakeVideoText(16, 8, 25, 100));
    Test.Source()->Files[u"b.vid"] = TextBytes(FakeVideoText(32, 16, 50, 10));
    Test.Source()->Files[u"rate0.vid"] = TextBytes(FakeVideoText(16, 8, 0, 50));
    Test.Source()->Files[u"note.txt"] = TextBytes("no video here");
  }
  void TearDown() override { EXPECT_EQ(TFakeFrameSource::Alive.load(), 0); }
};

}  // namespace

TEST_F(TWrapperFixture, OneKeyGivesOneWrapperThatGoesWithItsLastUser) {
  TRef<TExtractorWrapper> a = Test.Host->GetExtractor(u"0:{A}");
  TRef<TExtractorWrapper> again = Test.Host->GetExtractor(u"0:{A}");
  TRef<TExtractorWrapper> nextPass = Test.Host->GetExtractor(u"1:{A}");
  EXPECT_EQ(a.Get(), again.Get());
  EXPECT_NE(a.Get(), nextPass.Get());
  EXPECT_EQ(a->Key, u"0:{A}");
  EXPECT_EQ(a->DisplayName, u"{A}");
  EXPECT_EQ(Test.Host->GetExtractor(u"0:{a}").Get() == a.Get(), false);  // keys keep their case
  EXPECT_EQ(Test.Host->Extractors()->Count(), 2);  // the lower-case key's wrapper went with its caller

  a->Open(u"a.vid");
  EXPECT_EQ(TFakeFrameSource::Alive.load(), 1);
  a.Reset();
  EXPECT_EQ(Test.Host->Extractors()->Count(), 2);
  again.Reset();  // the last user: the decoder goes with the wrapper
  EXPECT_EQ(TFakeFrameSource::Alive.load(), 0);
  EXPECT_EQ(Test.Host->Extractors()->Count(), 1);
  EXPECT_NE(Test.Host->GetExtractor(u"0:{A}")->HasSource(), true);  // a new, unopened wrapper
}

TEST_F(TWrapperFixture, OpeningTheSameNameKeepsTheDecoderAndAnotherReplacesIt) {
  TRef<TExtractorWrapper> w = Test.Host->GetExtractor(u"0:{V}");
  w->Open(u"a.vid");
  EXPECT_EQ(w->OpenStatus(), osOpened);
  EXPECT_DOUBLE_EQ(w->Duration(), 4000);
  w->Prepare(&Drawer);
  w->Start(true, 0);
  ASSERT_TRUE(w->LockFrame(60, 0).Image);
  w->UnlockFrame();
  const size_t images = Drawer.Count(TDrawerSlot::CreateYUVImage);
  EXPECT_EQ(images, 2u);

  w->Open(u"a.vid");  // nothing happens
  w->Prepare(&Drawer);
  EXPECT_EQ(Drawer.Count(TDrawerSlot::CreateYUVImage), images);
  EXPECT_EQ(TFakeFrameSource::Alive.load(), 1);

  ASSERT_TRUE(w->LockFrame(60, 0).Image);
  w->Open(u"b.vid");  // the held frame goes back, the old source goes
  EXPECT_EQ(w->FileName(), u"b.vid");
  EXPECT_EQ(TFakeFrameSource::Alive.load(), 1);
  EXPECT_DOUBLE_EQ(w->Duration(), 200);
  w->Prepare(&Drawer);  // a new decoder is prepared again
  const auto made = Drawer.CallsOf(TDrawerSlot::CreateYUVImage);
  ASSERT_EQ(made.size(), images + 2);
  EXPECT_EQ(made.back().Size.Width, 32);
  EXPECT_EQ(made.back().Size.Height, 16);
  w->Start(true, 100);
  w->UnlockFrame();  // the lock taken before the reopen
  const TLockedFrame frame = w->LockFrame(60, 100);
  ASSERT_TRUE(frame.Image);
  EXPECT_EQ(frame.DecodedIndex, 5);
  EXPECT_EQ(FakeFrameIndex(*frame.Image), 5);
  w->UnlockFrame();

  struct TCase {
    const char16_t* Name;
    uint8_t Status;
  } cases[] = {{u"note.txt", osNoVideo}, {u"missing.vid", osNotFound}, {u"a.vid", osOpened}};
  for (const TCase& c : cases) {
    w->Open(c.Name);
    EXPECT_EQ(w->OpenStatus(), c.Status) << std::string(c.Name, c.Name + 3);
    EXPECT_EQ(w->HasSource(), c.Status == osOpened);
    EXPECT_EQ(TFakeFrameSource::Alive.load(), c.Status == osOpened ? 1 : 0);
  }
}

TEST_F(TWrapperFixture, AFrameIsHeldUntilTheLastUnlock) {
  TRef<TExtractorWrapper> w = Test.Host->GetExtractor(u"0:{V}");
  EXPECT_THROW(w->LockFrame(60, 0), EAbort);  // no extractor
  w->Open(u"a.vid");
  w->Prepare(&Drawer);
  w->Start(true, 400);
  const TLockedFrame first = w->LockFrame(60, 400);
  ASSERT_TRUE(first.Image);
  EXPECT_EQ(first.RequestedIndex, 10);
  EXPECT_EQ(first.DecodedIndex, 10);
  const TLockedFrame second = w->LockFrame(60, 800);  // shared while held
  EXPECT_EQ(second.Image, first.Image);
  EXPECT_EQ(second.DecodedIndex, 10);
  EXPECT_EQ(w->LockCount(), 2);
  w->UnlockFrame();
  EXPECT_EQ(w->LockCount(), 1);
  EXPECT_EQ(w->LockFrame(60, 800).Image, first.Image);
  w->UnlockFrame();
  w->UnlockFrame();
  EXPECT_EQ(w->LockCount(), 0);
  EXPECT_THROW(w->UnlockFrame(), EAbort);  // more unlocks than locks

  // Back with the extractor: the next lock takes the frame nearest to the
  // new time, while the decoder runs ahead of it.
  ASSERT_TRUE(Eventually([&] {
    const TLockedFrame f = w->LockFrame(60, 800);
    const bool there = f.Image && std::abs(f.DecodedIndex - 20) <= 1;
    w->UnlockFrame();
    return there;
  }));
}

TEST_F(TWrapperFixture, LostContentRestartsTheDecoderAndWithoutImagesNothingIsLocked) {
  TRef<TExtractorWrapper> w = Test.Host->GetExtractor(u"0:{V}");
  w->Open(u"a.vid");
  w->Prepare(&Drawer);
  w->Start(true, 0);
  TLockedFrame frame = w->LockFrame(60, 0);
  ASSERT_TRUE(frame.Image);
  frame.Image->ContentLost.store(true);  // the device lost it while it was shown
  w->UnlockFrame();
  frame = w->LockFrame(60, 0);
  ASSERT_TRUE(frame.Image);
  EXPECT_FALSE(frame.Image->ContentLost.load());
  EXPECT_EQ(FakeFrameIndex(*frame.Image), 0);
  w->UnlockFrame();

  TNoFramesDrawer software;
  TRef<TExtractorWrapper> other = Test.Host->GetExtractor(u"0:{W}");
  other->Open(u"a.vid");
  other->Prepare(&software);
  other->Start(true, 0);  // returns at once: nothing to decode into
  EXPECT_FALSE(other->LockFrame(60, 0).Image);
  EXPECT_EQ(other->LockCount(), 0);
}

TEST_F(TWrapperFixture, ANewDrawerGetsADecoderWithImagesOfItsOwn) {
  TRef<TExtractorWrapper> w = Test.Host->GetExtractor(u"0:{V}");
  w->Open(u"a.vid");
  w->Prepare(&Drawer);
  TFakeDrawer second;
  w->Prepare(&second);
  w->Start(true, 0);
  EXPECT_EQ(second.Count(TDrawerSlot::CreateYUVImage), 2u);
  const TLockedFrame frame = w->LockFrame(60, 0);
  ASSERT_TRUE(frame.Image);
  bool fromSecond = false;
  for (const auto& made : second.CallsOf(TDrawerSlot::CreateYUVImage)) fromSecond |= made.Frame == frame.Image;
  EXPECT_TRUE(fromSecond);
  EXPECT_EQ(TFakeFrameSource::Alive.load(), 1);
  w->UnlockFrame();
}

TEST_F(TWrapperFixture, ARateOfZeroCountsAs25FramesASecond) {
  TRef<TExtractorWrapper> w = Test.Host->GetExtractor(u"0:{V}");
  w->Open(u"rate0.vid");
  EXPECT_DOUBLE_EQ(w->Duration(), 2000);
  double start = 0, end = 0;
  w->FrameInfo(10, start, end);
  EXPECT_DOUBLE_EQ(start, 380);
  EXPECT_DOUBLE_EQ(end, 420);
  TVideoParams params;
  ASSERT_TRUE(w->GetVideoParams(params));
  EXPECT_DOUBLE_EQ(params.FramesPerSecond, 25);
}

// The slide loader prepares and starts the clip's decoder while the engine
// locks and unlocks its frames, and other slides take and drop the wrapper.
TEST_F(TWrapperFixture, TheLoaderAndTheEngineMeetInOneWrapper) {
  TWatchdog watchdog(60000, "the wrapper's threads");
  TRef<TExtractorWrapper> w = Test.Host->GetExtractor(u"0:{V}");
  w->Open(u"a.vid");
  w->Prepare(&Drawer);
  w->Start(true, 0);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> locked{0};
  std::thread loader([&] {
    TFakeDrawer other;
    for (int32_t i = 0; !stop.load(); ++i) {
      TRef<TExtractorWrapper> mine = Test.Host->GetExtractor(u"0:{V}");
      mine->Prepare(i % 2 ? &other : &Drawer);
      mine->Start(false, i * 10.0);
      TRef<TExtractorWrapper> passing = Test.Host->GetExtractor(u"1:{V}");
      passing.Reset();
      SleepMs(1);
    }
  });
  const uint32_t started = GetTickMs();
  while (TickDiff(GetTickMs(), started) < 1500) {
    const double t = TickDiff(GetTickMs(), started) * 2.0;
    if (w->LockFrame(60, t).Image) {
      ++locked;
      w->UnlockFrame();
    }
  }
  stop.store(true);
  loader.join();
  EXPECT_GT(locked.load(), 0);
  EXPECT_EQ(w->LockCount(), 0);
  EXPECT_EQ(Test.Host->Extractors()->Count(), 1);
}
