// The linear fades of a playing instance, applied to 8-bit (around 128) and
// 16-bit PCM as it passes to the output ring. The caller's thread starts fades
// (Play, Stop); the refill thread applies them, so every field is atomic: Stop
// writes the step before it sets fading out.
#pragma once

#include <atomic>
#include <cstdint>

#include "kxMethod.h"

// Called when a fade-out reaches silence, with the bytes of the chunk written so far.
using TFadeSilenceHandler = TMethod<void(uint32_t bytesDone)>;

class TPcmFade {
public:
  TPcmFade(uint16_t bitsPerSample, uint16_t channels);

  // A fade-in over `frames` (at least 1) from silence.
  void StartFadeIn(int32_t frames);
  // A fade-out over `frames` (at least 1) from the current gain; it ends any fade-in.
  void StartFadeOut(int32_t frames);

  // Copies count bytes (whole frames) from source to destination through the fade.
  void CopyFaded(uint8_t* destination, const uint8_t* source, uint32_t count, const TFadeSilenceHandler& onSilence);
  // Fades in place, only while fading out (the rewrite of queued data).
  void ApplyFade(uint8_t* data, uint32_t count, const TFadeSilenceHandler& onSilence);
  // The rewrite pass after Stop: fading out from now on, no longer fading in.
  void BeginRewrite();

  float Gain() const { return FGain.load(); }
  bool FadingIn() const { return FFadingIn.load(); }
  bool FadingOut() const { return FFadingOut.load(); }
  uint32_t BytesPerFrame() const { return FBytesPerFrame; }

private:
  void Frames(uint8_t* destination, const uint8_t* source, uint32_t count, bool copyRest,
              const TFadeSilenceHandler& onSilence);
  void Step(uint32_t bytesDone, const TFadeSilenceHandler& onSilence);

  uint16_t FBits;
  uint16_t FChannels;
  uint32_t FBytesPerFrame;
  std::atomic<float> FGain{1.0f};
  std::atomic<float> FStep{0.0f};
  std::atomic<bool> FFadingIn{false};
  std::atomic<bool> FFadingOut{false};
};
