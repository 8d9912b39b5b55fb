/*
 * Fades PCM linearly by multiplying the samples of a frame by one gain and then moving that gain
 * by a fixed step. StartFadeIn, StartFadeOut and BeginRewrite set up the gain, step and flags
 * between them; CopyFaded and ApplyFade check the flags and hand their data to Frames, which calls
 * Step after each frame. The gain lives on between calls, so a fade can span several chunks.
 */
#include "PcmFade.h"

#include <cmath>
#include <cstring>

#include "kxSaturate.h"
#include "qpExceptions.h"

TPcmFade::TPcmFade(uint16_t bitsPerSample, uint16_t channels)
    : FBits(bitsPerSample), FChannels(channels), FBytesPerFrame(uint32_t{bitsPerSample} * channels / 8) {}

void TPcmFade::StartFadeIn(int32_t frames) {
  if (frames <= 0) frames = 1;
  // The flag goes last, so a refill thread that sees it finds gain 0 and the new step.
  FGain.store(0.0f);
  FStep.store(1.0f / static_cast<float>(frames));
  FFadingIn.store(true);
}

void TPcmFade::StartFadeOut(int32_t frames) {
  if (frames <= 0) frames = 1;
  FFadingIn.store(false);
  // The step is a share of full gain: with 100 frames it is 0.01, so a fade from gain 0.5 is
  // silent after about 50.
  FStep.store(1.0f / static_cast<float>(frames));
  // Fading out at once: the next pass fades even when no rewrite pass came first.
  FFadingOut.store(true);
}

void TPcmFade::BeginRewrite() {
  FFadingOut.store(true);
  FFadingIn.store(false);
}

void TPcmFade::Step(uint32_t bytesDone, const TFadeSilenceHandler& onSilence) {
  if (FFadingIn.load()) {
    const float g = FGain.load() + FStep.load();
    if (g >= 1.0f) {
      FFadingIn.store(false);
      FGain.store(1.0f);
    } else {
      FGain.store(g);
    }
  } else if (FFadingOut.load()) {
    const float g = FGain.load() - FStep.load();
    // Fading out stays set at silence, so each later frame is written at gain 0 and calls
    // onSilence again.
    if (g <= 0.0f) {
      if (onSilence) onSilence(bytesDone);
      FGain.store(0.0f);
    } else {
      FGain.store(g);
    }
  }
}

// The processor's rounding (half to even), mirrored around the midpoint for 8 bits.
static uint8_t Fade8(uint8_t s, float gain) {
  // At gain 0.5, 131 and 125 both round 1.5 to 2 and give 130 and 126, so the two halves stay
  // symmetric.
  if (s > 128) return static_cast<uint8_t>(128 + RoundHalfEven((s - 128) * gain));
  return static_cast<uint8_t>(128 - RoundHalfEven((128 - s) * gain));
}

static int16_t Fade16(int16_t s, float gain) { return static_cast<int16_t>(RoundHalfEven(s * gain)); }

void TPcmFade::Frames(uint8_t* destination, const uint8_t* source, uint32_t count, bool copyRest,
                      const TFadeSilenceHandler& onSilence) {
  KX_ASSERT_MSG(FBits == 8 || FBits == 16, "Sample size is not 8 or 16 bits");
  if (FBytesPerFrame == 0) return;
  const uint32_t frames = count / FBytesPerFrame;
  uint32_t done = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    // A fade-in that ends inside the chunk leaves the rest at full gain, to be copied in one go.
    if (copyRest && !FFadingIn.load() && !FFadingOut.load()) {
      std::memmove(destination + done, source + done, frames * FBytesPerFrame - done);
      return;
    }
    const float gain = FGain.load();
    if (FBits == 8) {
      for (uint32_t c = 0; c < FChannels; ++c) destination[done + c] = Fade8(source[done + c], gain);
    } else {
      for (uint32_t c = 0; c < FChannels; ++c) {
        int16_t s;
        std::memcpy(&s, source + done + 2 * c, 2);
        s = Fade16(s, gain);
        std::memcpy(destination + done + 2 * c, &s, 2);
      }
    }
    done += FBytesPerFrame;
    // done already includes this frame, so onSilence gets the bytes up to its end.
    Step(done, onSilence);
  }
}

void TPcmFade::CopyFaded(uint8_t* destination, const uint8_t* source, uint32_t count,
                         const TFadeSilenceHandler& onSilence) {
  if (!FFadingIn.load() && !FFadingOut.load()) {
    std::memcpy(destination, source, count);
    return;
  }
  Frames(destination, source, count, FBits == 16, onSilence);
}

void TPcmFade::ApplyFade(uint8_t* data, uint32_t count, const TFadeSilenceHandler& onSilence) {
  if (!FFadingOut.load()) return;
  Frames(data, data, count, false, onSilence);
}
