// The fades of a playing instance over 8- and 16-bit PCM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PcmFade.h"

namespace {

// Records the silence callback: how often it came, and the byte count of the first call only,
// which tells where the fade ended.
struct TSilence {
  int32_t Calls = 0;
  uint32_t FirstBytes = 0;
  void On(uint32_t bytes) {
    if (Calls++ == 0) FirstBytes = bytes;
  }
};

// Runs one pass over the whole input. The fade keeps its gain between calls, so a second call
// continues where the first stopped.
std::vector<int16_t> Faded16(TPcmFade& fade, const std::vector<int16_t>& in, TSilence* silence = nullptr) {
  std::vector<int16_t> out(in.size());
  fade.CopyFaded(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(in.data()),
                 static_cast<uint32_t>(in.size() * 2),
                 silence ? TFadeSilenceHandler::Of<&TSilence::On>(silence) : TFadeSilenceHandler());
  return out;
}

TEST(PcmFadeTest, EightBitFadesAroundTheMidpoint) {
  TPcmFade fade(8, 1);
  fade.StartFadeIn(2);  // gains 0, 0.5, 1.0
  const uint8_t in[4] = {0, 0, 128, 255};
  uint8_t out[4];
  fade.CopyFaded(out, in, 4, {});
  EXPECT_EQ(out[0], 128);  // gain 0
  EXPECT_EQ(out[1], 64);   // gain 0.5: 0 becomes 64
  EXPECT_EQ(out[2], 128);  // 128 stays 128 at any gain
  EXPECT_EQ(out[3], 255);
  // The distance from 128 is scaled and rounded: 129 gives 0.5, to even 0, so 128; 131 gives 1.5,
  // to even 2, so 130. Below the midpoint 125 gives -1.5, so 126.
  struct Case { uint8_t s; float gain; uint8_t out; } cases[] = {{129, 0.5f, 128}, {131, 0.5f, 130}, {127, 0.5f, 128}, {125, 0.5f, 126}};
  for (const auto& c : cases) {
    TPcmFade f(8, 1);
    f.StartFadeIn(2);
    const uint8_t pair[2] = {c.s, c.s};
    uint8_t o[2];
    f.CopyFaded(o, pair, 2, {});
    // The first byte has gain 0, so only the second shows the rounding at 0.5.
    EXPECT_EQ(o[1], c.out) << int(c.s);  // half to even, mirrored around 128
  }
}

TEST(PcmFadeTest, FadeInOver441FramesAt44100) {
  TPcmFade fade(16, 2);
  fade.StartFadeIn(441);  // Play(10) at 44.1 kHz
  std::vector<int16_t> in(2 * 600, 10000);
  const auto out = Faded16(fade, in);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  // Frame 220 has gain 220 / 441 = 0.4989, so 10000 becomes about 4989. The index is doubled
  // because the samples are stereo.
  EXPECT_NEAR(out[2 * 220], 4989, 2);
  EXPECT_LT(out[2 * 439], 10000);
  EXPECT_EQ(out[2 * 441], 10000);
  EXPECT_EQ(out[2 * 599 + 1], 10000);
  EXPECT_FALSE(fade.FadingIn());
  EXPECT_EQ(fade.Gain(), 1.0f);
}

// A length of 0 is treated as one frame: the first comes out at gain 0 and the next is already at
// full gain.
TEST(PcmFadeTest, ZeroLengthFadeStillFadesOneFrame) {
  TPcmFade fade(16, 1);
  fade.StartFadeIn(0);
  const auto out = Faded16(fade, {1000, 1000, 1000});
  EXPECT_EQ(out, (std::vector<int16_t>{0, 1000, 1000}));
}

TEST(PcmFadeTest, FadeOutFromHalfGainEndsAfterAbout220Frames) {
  TPcmFade fade(16, 1);
  fade.StartFadeIn(882);
  // The output is dropped; the call is made to advance the gain through 441 of 882 frames.
  Faded16(fade, std::vector<int16_t>(441, 1000));  // gain reaches 0.5
  EXPECT_NEAR(fade.Gain(), 0.5f, 0.002f);
  // The length given is for a fall from full gain, so starting at half takes about half of the 441
  // frames.
  fade.StartFadeOut(441);  // Stop(10)
  TSilence silence;
  const auto out = Faded16(fade, std::vector<int16_t>(400, 1000), &silence);
  EXPECT_GE(silence.Calls, 1);
  // Two bytes make one mono frame, so about 440 bytes stand for 220 frames.
  EXPECT_NEAR(silence.FirstBytes / 2, 220u, 2u);
  EXPECT_EQ(out[230], 0);
  EXPECT_EQ(out[399], 0);  // silent from then on
  EXPECT_GT(out[0], 400);
}

TEST(PcmFadeTest, StopFadesTheNextPassWithoutARewrite) {
  TPcmFade fade(16, 1);
  EXPECT_EQ(Faded16(fade, {500, 500}), (std::vector<int16_t>{500, 500}));  // no fade: plain copy
  fade.StartFadeOut(2);
  EXPECT_TRUE(fade.FadingOut());
  const auto out = Faded16(fade, {500, 500, 500});
  // The gain falls by 1/2 per frame and the first frame still has the full value: 1, 0.5, 0.
  EXPECT_EQ(out, (std::vector<int16_t>{500, 250, 0}));
}

TEST(PcmFadeTest, ApplyFadeWorksInPlaceOnlyWhileFadingOut) {
  TPcmFade fade(16, 1);
  std::vector<int16_t> data = {800, 800, 800};
  // With no fade-out started the data must stay untouched.
  fade.ApplyFade(reinterpret_cast<uint8_t*>(data.data()), 6, {});
  EXPECT_EQ(data, (std::vector<int16_t>{800, 800, 800}));
  fade.StartFadeOut(4);
  fade.BeginRewrite();
  // Five bytes hold two 2-byte frames and a stray byte. The frames get gains 1 and 0.75, so 800
  // and 600, and the third sample keeps its value.
  fade.ApplyFade(reinterpret_cast<uint8_t*>(data.data()), 5, {});  // two whole frames only
  EXPECT_EQ(data, (std::vector<int16_t>{800, 600, 800}));
}

}  // namespace
