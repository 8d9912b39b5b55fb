// The frame image of the tests: planes in memory (Y, U and V, or the grey
// plane of a GreyOnly image), each lock counted, a plane that can be made to
// refuse its lock, and the image's monitor taken inside every operation as a
// device image does. Rows are wider than the planes (Pitch), and bytes no copy
// wrote keep the fill value 0xEE.
#pragma once

#include <atomic>
#include <vector>

#include "kxVideoSource.h"

class TFakeYUVImage : public TYUVImage {
public:
  static constexpr uint8_t Fill = 0xEE;
  TFakeYUVImage(int32_t width, int32_t height, bool greyOnly = false);

  bool LockPlane(int32_t plane, TPlaneLock& lock) override;
  void UnlockPlane(int32_t plane, const TPlaneLock& lock) override;
  void FinishFrame() override;

  // The byte of a plane at (x, y), or the 16-bit grey value.
  uint8_t At(int32_t plane, int32_t x, int32_t y);
  uint16_t GreyAt(int32_t x, int32_t y);
  int32_t Pitch(int32_t plane) const;

  int32_t RefusedPlane = -1;  // this plane's lock fails
  std::atomic<int32_t> Locks{0}, Unlocks{0}, Finishes{0};
  std::atomic<int32_t> Locked{0};  // planes locked now

private:
  std::vector<uint8_t> FPlanes[4];
};
