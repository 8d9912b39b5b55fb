/*
 * Keeps four planes in memory, counts the lock, unlock and finish calls inside the monitor, and
 * lets a test read the bytes back.
 */
#include "kxFakeYUVImage.h"

namespace {
constexpr int32_t RowSlack = 8;
}

TFakeYUVImage::TFakeYUVImage(int32_t width, int32_t height, bool greyOnly) : TYUVImage(width, height) {
  GreyOnly = greyOnly;
  for (int32_t plane = 0; plane < 4; ++plane) {
    int32_t rows = plane == ypU || plane == ypV ? height / 2 : height;
    FPlanes[plane].assign(static_cast<size_t>(Pitch(plane)) * rows, Fill);
  }
}

int32_t TFakeYUVImage::Pitch(int32_t plane) const {
  switch (plane) {
    case ypU:
    case ypV: return Width / 2 + RowSlack;
    // Grey values take two bytes: a width of 16 gives rows of 40 bytes.
    case ypGrey: return 2 * Width + RowSlack;
    default: return Width + RowSlack;
  }
}

bool TFakeYUVImage::LockPlane(int32_t plane, TPlaneLock& lock) {
  Enter();
  ++Locks;
  // The grey plane locks only in a GreyOnly image, the others only in an image that is not; a
  // refusal leaves lock untouched but still counts in Locks.
  bool usable = plane != RefusedPlane && (plane == ypGrey) == GreyOnly;
  if (usable) {
    lock.Bits = FPlanes[plane].data();
    lock.Pitch = Pitch(plane);
    ++Locked;
  }
  Leave();
  return usable;
}

void TFakeYUVImage::UnlockPlane(int32_t plane, const TPlaneLock& lock) {
  Enter();
  ++Unlocks;
  --Locked;
  Leave();
}

void TFakeYUVImage::FinishFrame() {
  Enter();
  ++Finishes;
  Leave();
}

uint8_t TFakeYUVImage::At(int32_t plane, int32_t x, int32_t y) {
  return FPlanes[plane][static_cast<size_t>(y) * Pitch(plane) + x];
}

uint16_t TFakeYUVImage::GreyAt(int32_t x, int32_t y) {
  const uint8_t* p = &FPlanes[ypGrey][static_cast<size_t>(y) * Pitch(ypGrey) + 2 * x];
  // Low byte first: 0x34, 0x12 reads as 0x1234.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
