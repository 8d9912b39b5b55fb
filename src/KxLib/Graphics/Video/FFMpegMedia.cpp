/*
 * Works out facts about an opened media from the fields of its handle, without calling the DLL.
 * The container kind steers PrepareMediaHandle, which first chooses between stepping by position
 * and repairing the frame rate, then counts frames with the rate that results. AspectKindOf stands
 * apart: it scales the frame size by the sample aspect and lets ReduceFraction shorten the
 * product. The handle's Extra must exist before PrepareMediaHandle runs.
 */
#include "FFMpegMedia.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "kxSaturate.h"

namespace {

constexpr double Film = 24000.0 / 1001.0;  // 23.976...
constexpr double Ntsc = 30000.0 / 1001.0;  // 29.97...
// Narrow enough to keep 24 apart from 23.976; the aspect ratios are compared with it too.
constexpr double RateTolerance = 0.001;
constexpr double MaxStepRate = 100;     // faster "frame rates" are field or packet rates: step by position
constexpr double MaxStreamRate = 130;   // the stream rate is trusted up to this
constexpr int64_t MaxAspectTerm = 1048576;

bool Near(double value, double target) { return std::fabs(value - target) < RateTolerance; }

void RepairFrameRate(TMediaHandle& h, uint8_t kind) {
  if (h.RateDen != 0) {
    double rate = static_cast<double>(h.RateNum) / h.RateDen;
    if (Near(rate, Film) || Near(rate, Ntsc)) return;
  }
  if (h.StreamRateDen > 0) {
    double c = static_cast<double>(h.StreamRateNum) / h.StreamRateDen;
    // A stream rate of 60000 / 1001 with 2 ticks per frame gives 29.97, stored below as exactly
    // 30000 / 1001.
    if (h.TicksPerFrame > 0) c /= h.TicksPerFrame;
    if (Near(c, Film)) {
      h.RateNum = 24000;
      h.RateDen = 1001;
      return;
    }
    if (Near(c, Ntsc)) {
      h.RateNum = 30000;
      h.RateDen = 1001;
      return;
    }
  }
  // The limit is tested before the ticks are divided out: 50 / 1 with 2 ticks passes as 50 and is
  // stored as 50 / 2, which is 25.
  if ((kind == ckMpeg || kind == ckFlv || kind == ckMpegTs) && h.StreamRateDen != 0 &&
      static_cast<double>(h.StreamRateNum) / h.StreamRateDen <= MaxStreamRate) {
    h.RateNum = h.StreamRateNum;
    h.RateDen = h.StreamRateDen;
    if (h.TicksPerFrame > 0) h.RateDen = SaturateToInt32(static_cast<int64_t>(h.RateDen) * h.TicksPerFrame);
  }
}

}  // namespace

uint8_t ContainerKindOf(const AnsiString& name) {
  if (name == "avi") return ckAvi;
  if (name == "matroska") return ckMatroska;
  if (name == "mov,mp4,m4a,3gp,3g2,mj2") return ckMov;
  if (name == "mpeg" || name == "mpegvideo") return ckMpeg;
  if (name == "flv") return ckFlv;
  if (name == "mpegts") return ckMpegTs;
  if (name == "asf") return ckAsf;
  return ckOther;
}

void PrepareMediaHandle(TMediaHandle& h, uint8_t kind) {
  TVideoDataEx& extra = *h.Extra;
  extra.ContainerKind = kind;
  if (h.VideoCodec != VideoCodecMPEG2) {
    // XviD is MPEG-4 too, told apart by the AVI's tag alone ("XVID"): its
    // pictures stand late alike when it has B-frames.
    const bool mpeg4 = h.VideoCodec == VideoCodecMPEG4 || h.VideoCodec == VideoCodecXviD;
    extra.StepByPosition = (h.RateDen > 0 && static_cast<double>(h.RateNum) / h.RateDen > MaxStepRate) ||
                           h.VideoCodec == VideoCodecStepByPosition || (kind == ckAvi && mpeg4);
  }
  // The choice above reads the rate as the DLL gave it, so the repair comes after it and before
  // the frame count.
  if (!extra.StepByPosition) RepairFrameRate(h, kind);
  if (h.RateDen > 0)
    h.FrameCount = RoundToInt64(static_cast<double>(h.Duration) / h.RateDen * h.RateNum / 1000000.0);
  if (h.StartTime < 0) h.StartTime = 0;  // the unknown marker too
}

bool ReduceFraction(int64_t num, int64_t den, int64_t max, int64_t& outNum, int64_t& outDen) {
  // Convergents a0 (two back) and a1 (the last) of the continued fraction.
  int64_t a0Num = 0, a0Den = 1, a1Num = 1, a1Den = 0;
  bool negative = (num < 0) != (den < 0);
  num = std::llabs(num);
  den = std::llabs(den);
  if (int64_t divisor = std::gcd(num, den)) {
    num /= divisor;
    den /= divisor;
  }
  if (num <= max && den <= max) {
    a1Num = num;
    a1Den = den;
    den = 0;
  }
  while (den != 0) {
    int64_t x = num / den;
    int64_t nextDen = num - den * x;
    int64_t a2Num = x * a1Num + a0Num, a2Den = x * a1Den + a0Den;
    // For 355 / 113 with max 100 the convergents are 3 / 1, 22 / 7 and 355 / 113. The last is too
    // big, so x drops from 16 to 4, and 91 / 29 loses to 22 / 7. den is still 1, so the result is
    // inexact.
    if (a2Num > max || a2Den > max) {
      // The best semi-convergent within the bound, when it is nearer than a1.
      if (a1Num) x = (max - a0Num) / a1Num;
      if (a1Den) x = std::min(x, (max - a0Den) / a1Den);
      if (den * (2 * x * a1Den + a0Den) > num * a1Den) {
        a1Num = x * a1Num + a0Num;
        a1Den = x * a1Den + a0Den;
      }
      break;
    }
    a0Num = a1Num;
    a0Den = a1Den;
    a1Num = a2Num;
    a1Den = a2Den;
    num = den;
    den = nextDen;
  }
  outNum = negative ? -a1Num : a1Num;
  outDen = a1Den;
  return den == 0;
}

int32_t AspectKindOf(const TMediaHandle& h) {
  if (h.Width == 1440 && h.Height == 1080 && h.AspectNum == 0 && h.AspectDen == 1) return 1;
  if (h.AspectNum > 0) {
    int64_t num = 0, den = 0;
    bool exact = ReduceFraction(static_cast<int64_t>(h.Width) * h.AspectNum,
                                static_cast<int64_t>(h.Height) * h.AspectDen, MaxAspectTerm, num, den);
    // A 720 x 576 frame with samples of 64 / 45 gives 46080 / 25920, reduced to 16 / 9, so the
    // answer is 1.
    if (exact && num > 0 && den > 0) {
      double ratio = static_cast<double>(num) / den;
      if (std::fabs(ratio - 16.0 / 9.0) < RateTolerance) return 1;
      if (std::fabs(ratio - 4.0 / 3.0) < RateTolerance) return 2;
      return 0;
    }
  }
  // Reached without a usable fraction, for instance when AspectDen is 0: the numerator alone
  // decides.
  switch (h.AspectNum) {
    case 8: case 10: case 16: case 59: case 256:
      return 2;
    case 32: case 40: case 64: case 118:
      return 1;
    default:
      return 0;
  }
}
