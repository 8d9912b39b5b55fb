// The prefill and refill passes over a memory ring whose cursors the test sets:
// where each callback writes and what queue end it sees, the flush's rewrite,
// the silence after an underrun, a callback that raises, a ring that cannot be
// locked, and the played time.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "WaveRingPass.h"
#include "kxFakeWaveOut.h"

namespace {

class TTestRing : public TRingAccess {
public:
  explicit TTestRing(uint32_t size) : Bytes(size, 0xEE) {}
  bool GetCursors(uint32_t& play, uint32_t& write) override {
    play = Play;
    write = Write;
    return true;
  }
  bool Lock(uint32_t at, uint32_t count, TRingSpan& span) override {
    if (Refuse) return false;
    const uint32_t size = static_cast<uint32_t>(Bytes.size());
    span.Part1 = Bytes.data() + at;
    span.Size1 = count < size - at ? count : size - at;
    span.Part2 = count > span.Size1 ? Bytes.data() : nullptr;
    span.Size2 = count - span.Size1;
    return true;
  }
  void Unlock(const TRingSpan&) override {}
  std::vector<uint8_t> Bytes;
  uint32_t Play = 0, Write = 0;
  bool Refuse = false;
};

struct TCall {
  char Kind;
  uint32_t At, Count, QueueEnd;
  bool operator==(const TCall&) const = default;
};

// A pass over a 2-second ring of 16-bit stereo at 1000 Hz (4000 bytes per
// second, 8000 bytes of ring): prefill 6000, at most 2000 per refill, a 100-byte
// flush margin. Each callback fills its part with its own byte.
class WaveRingPassTest : public ::testing::Test {
protected:
  void SetUp() override {
    Owner->OnPrefill = TWaveOutCallback::Of<&WaveRingPassTest::Prefilled>(this);
    Owner->OnRewrite = TWaveOutCallback::Of<&WaveRingPassTest::Rewritten>(this);
    Owner->OnRefill = TWaveOutCallback::Of<&WaveRingPassTest::Refilled>(this);
  }
  void TearDown() override { Free(Owner); }

  void Record(char kind, uint8_t* at, uint32_t count, uint8_t fill) {
    Calls.push_back({kind, static_cast<uint32_t>(at - Ring.Bytes.data()), count, Pass.QueuedBytes(0) % 8000});
    if (kind == 'f' && RefillRaises) throw std::runtime_error("decoder failed");
    std::fill(at, at + count, fill);
  }
  void Prefilled(TWaveOutBuffer*, uint8_t* at, uint32_t count) { Record('p', at, count, 0x11); }
  void Rewritten(TWaveOutBuffer*, uint8_t* at, uint32_t count) { Record('r', at, count, 0x22); }
  void Refilled(TWaveOutBuffer*, uint8_t* at, uint32_t count) { Record('f', at, count, 0x33); }

  // How many bytes of [from, to) hold the value.
  uint32_t CountOf(uint8_t value, uint32_t from, uint32_t to) {
    return static_cast<uint32_t>(std::count(Ring.Bytes.begin() + from, Ring.Bytes.begin() + to, value));
  }

  TWaveFormatEx Format = PcmWaveFormat(1000, 2, 16);
  TTestRing Ring{8000};
  TFakeWaveOutBuffer* Owner = New<TFakeWaveOutBuffer>(Format, true);  // only the callbacks' owner
  TWaveRingPass Pass{*Owner, Ring, Format};
  std::vector<TCall> Calls;
  bool RefillRaises = false;
};

TEST_F(WaveRingPassTest, PrefillThenRefillsUpToTheCursor) {
  Pass.Prefill();
  EXPECT_EQ(Pass.WritePosition(), 6000u);
  Ring.Play = Ring.Write = 1000;
  Pass.Refill(false, 0);  // free 3000, at most 2000, wrapping after 2000
  EXPECT_EQ(Pass.WritePosition(), 0u);
  Ring.Play = Ring.Write = 1500;
  Pass.Refill(false, 0);  // free 1500
  EXPECT_EQ(Pass.WritePosition(), 1500u);
  Pass.Refill(false, 0);  // a full ring: nothing
  // The queue end a callback sees: 0 for the prefill, the chunk's end for new data.
  const std::vector<TCall> expected = {{'p', 0, 6000, 0}, {'f', 6000, 2000, 0}, {'f', 0, 1500, 1500}};
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(Pass.QueuedBytes(1500), 8000u);  // a full ring
  EXPECT_EQ(Pass.Underruns(), 0);
}

TEST_F(WaveRingPassTest, RefillAcrossTheWrapGivesTwoParts) {
  Pass.Prefill();
  for (uint32_t play : {1100u, 1500u, 3400u, 5300u, 7200u}) {
    Ring.Play = Ring.Write = play;
    Pass.Refill(false, 0);
  }
  ASSERT_EQ(Pass.WritePosition(), 7200u);
  Calls.clear();
  Ring.Play = Ring.Write = 1000;  // 1800 free from 7200: 800 before the wrap, 1000 after
  Pass.Refill(false, 0);
  const std::vector<TCall> expected = {{'f', 7200, 800, 1000}, {'f', 0, 1000, 0}};
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(Pass.WritePosition(), 1000u);
  EXPECT_EQ(Pass.Underruns(), 0);
}

TEST_F(WaveRingPassTest, FlushRewritesWhatIsQueuedPastTheMargin) {
  Pass.Prefill();
  Ring.Play = 1000;
  Ring.Write = 1200;
  Pass.Refill(true, 0);
  // From the write cursor + 100 to the write position 6000, then new data.
  ASSERT_GE(Calls.size(), 3u);
  EXPECT_EQ(Calls[1], (TCall{'r', 1300, 4700, 1300}));
  EXPECT_EQ(Calls[2].Kind, 'f');
  EXPECT_EQ(CountOf(0x11, 1200, 1300), 100u);  // the margin keeps the prefill
  // A write position inside the margin leaves nothing to rewrite.
  Ring.Play = 2990;
  Ring.Write = 3000;
  Pass.Refill(false, 0);
  ASSERT_EQ(Pass.WritePosition(), 2000u);
  Calls.clear();
  Ring.Play = 1900;
  Ring.Write = 1950;  // the write position lies 50 bytes past the write cursor
  Pass.Refill(true, 0);
  for (const TCall& call : Calls) EXPECT_NE(call.Kind, 'r');
}

// A flush begins where it was asked: the cursors noted then, not those of the
// pass that rewrites, so the card moving on in between does not move the fade
// (what the stopped sound's cue and a new position rely on). Once the card has
// passed that start, the pass begins from its own cursors.
TEST_F(WaveRingPassTest, AFlushRewritesFromTheCursorsItWasAskedAt) {
  TFlushPoint point;
  EXPECT_FALSE(Pass.FlushPoint(point));
  Pass.Prefill();
  struct TCase {
    uint32_t PlayThen, WriteThen, PlayAtPass, WriteAtPass, RewriteAt;
  } cases[] = {
      {1000, 1040, 1000, 1040, 1140},  // the card stood
      {1500, 1540, 1550, 1590, 1640},  // moved on 50 bytes: still from the noted 1540 + 100
      {2000, 2040, 2140, 2180, 2280},  // past the noted start: from its own write cursor
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.PlayThen);
    Ring.Play = c.PlayThen;
    Ring.Write = c.WriteThen;
    Pass.NoteFlush();
    ASSERT_TRUE(Pass.FlushPoint(point));
    EXPECT_EQ(point.Start, c.WriteThen + 100);
    Ring.Play = c.PlayAtPass;
    Ring.Write = c.WriteAtPass;
    Calls.clear();
    Pass.Refill(true, 0);
    ASSERT_GE(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Kind, 'r');
    EXPECT_EQ(Calls[0].At, c.RewriteAt);
  }
}

TEST_F(WaveRingPassTest, AnUnderrunSilencesTheStaleRing) {
  Pass.Prefill();  // 0..6000 prefilled; the card plays past it
  Calls.clear();
  Ring.Play = 6800;
  Ring.Write = 7000;
  Pass.Refill(true, 0);
  EXPECT_EQ(Pass.Underruns(), 1);
  // New data from the write cursor; the rest ahead of it is silence, not the old
  // prefill; the flush has nothing queued to rewrite.
  const std::vector<TCall> expected = {{'f', 7000, 1000, 1000}, {'f', 0, 1000, 0}};
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(Pass.WritePosition(), 1000u);
  EXPECT_EQ(CountOf(0, 1000, 6800), 5800u);
  EXPECT_EQ(CountOf(0x11, 0, 8000), 0u);
  // The next pass goes on normally.
  Ring.Play = Ring.Write = 7500;
  Pass.Refill(false, 0);
  EXPECT_EQ(Pass.Underruns(), 1);
  EXPECT_EQ(Pass.WritePosition(), 3000u);
}

TEST_F(WaveRingPassTest, EightBitSilenceIs128) {
  TWaveFormatEx format = PcmWaveFormat(2000, 2, 8);  // 4000 bytes per second too
  TWaveRingPass pass(*Owner, Ring, format);
  Owner->OnPrefill = TWaveOutCallback();  // no callback: silence
  pass.Prefill();
  EXPECT_EQ(CountOf(128, 0, 6000), 6000u);
  Ring.Play = 7000;  // past the prefill
  Ring.Write = 7100;
  pass.Refill(false, 0);
  EXPECT_EQ(CountOf(0x33, 0, 8000), 2000u);
  EXPECT_EQ(CountOf(128, 1100, 7000), 5900u);
}

TEST_F(WaveRingPassTest, ACallbackThatRaisesLeavesSilence) {
  Pass.Prefill();
  RefillRaises = true;
  Ring.Play = Ring.Write = 1000;
  EXPECT_NO_THROW(Pass.Refill(false, 0));
  EXPECT_EQ(CountOf(0, 6000, 8000), 2000u);
  EXPECT_EQ(Pass.WritePosition(), 0u);  // the pass went on
}

TEST_F(WaveRingPassTest, ARingThatCannotBeLockedSkipsTheCallbacks) {
  Ring.Refuse = true;
  Pass.Prefill();
  Ring.Play = Ring.Write = 1000;
  Pass.Refill(true, 0);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(Pass.WritePosition(), 6000u);
}

TEST_F(WaveRingPassTest, PlayedTimeCountsWrapsAndExtrapolates) {
  EXPECT_EQ(Pass.PlayedTime(100), 0);  // no reading yet
  Pass.Prefill();
  Ring.Play = Ring.Write = 4000;
  Pass.Refill(false, 1000);
  EXPECT_EQ(Pass.PlayedTime(1000), 1000);
  EXPECT_EQ(Pass.PlayedTime(1040), 1040);
  Ring.Play = Ring.Write = 7000;
  Pass.Refill(false, 1750);
  Ring.Play = Ring.Write = 400;  // went round
  Pass.Refill(false, 2100);
  EXPECT_EQ(Pass.PlayedTime(2100), 2100);
}

}  // namespace
