#include "kxCountingSignal.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The field of `bits` bits at `shift` as the slot puts it into a sample: the
// highest slot's field signed, so that the sum of all slots stays a 16-bit value.
int32_t FieldValue(uint32_t field, int32_t bits, int32_t shift, bool highest) {
  if (highest && field >= (1u << (bits - 1))) return (static_cast<int32_t>(field) - (1 << bits)) * (1 << shift);
  return static_cast<int32_t>(field) << shift;
}

uint32_t FieldOf(int16_t sample, int32_t bits, int32_t shift) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(sample)) >> shift) & ((1u << bits) - 1);
}

}  // namespace

void TCountingSignal::Frame(uint32_t n, int16_t& left, int16_t& right) const {
  const uint32_t v = n + 1;
  const int32_t bits = FieldBits();
  const int32_t shift = bits * Slot;
  const bool highest = Slot == Slots - 1;
  const uint32_t mask = bits == 16 ? 0xFFFFu : (1u << bits) - 1;
  left = static_cast<int16_t>(FieldValue(v & mask, bits, shift, highest));
  right = static_cast<int16_t>(FieldValue((v >> bits) & mask, bits, shift, highest));
}

std::vector<int16_t> TCountingSignal::Samples(uint32_t first, uint32_t frames) const {
  std::vector<int16_t> samples(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) Frame(first + i, samples[2 * i], samples[2 * i + 1]);
  return samples;
}

uint32_t TCountingSignal::Count(int16_t left, int16_t right) const {
  const int32_t bits = FieldBits();
  const int32_t shift = bits * Slot;
  return FieldOf(left, bits, shift) | (FieldOf(right, bits, shift) << bits);
}

std::vector<TCountRun> FindCountRuns(const std::vector<int16_t>& samples, const TCountingSignal& signal,
                                     uint32_t minLength) {
  std::vector<TCountRun> runs;
  const uint64_t modulus = signal.Modulus();
  const size_t frames = samples.size() / 2;
  TCountRun run;
  bool open = false;
  const auto close = [&] {
    if (open && run.Length >= minLength) runs.push_back(run);
    open = false;
  };
  for (size_t i = 0; i < frames; ++i) {
    const int16_t left = samples[2 * i], right = samples[2 * i + 1];
    if (signal.Slots == 1 && left == 0 && right == 0) {
      close();
      continue;
    }
    const uint32_t count = signal.Count(left, right);
    if (open && (uint64_t{run.First} + run.Length) % modulus == count) {
      ++run.Length;
      continue;
    }
    close();
    run = TCountRun{static_cast<int64_t>(i), count, 1};
    open = true;
  }
  close();
  return runs;
}

std::vector<TCountJoin> JoinsOf(const std::vector<TCountRun>& runs, const TCountingSignal& signal) {
  std::vector<TCountJoin> joins;
  const auto modulus = static_cast<int64_t>(signal.Modulus());
  for (size_t i = 1; i < runs.size(); ++i) {
    TCountJoin join;
    join.Frames = runs[i].At - runs[i - 1].End();
    int64_t skipped = int64_t{runs[i].First} - (int64_t{runs[i - 1].First} + runs[i - 1].Length);
    if (signal.Slots > 1) {
      skipped %= modulus;
      if (skipped > modulus / 2) skipped -= modulus;
      if (skipped <= -modulus / 2) skipped += modulus;
    }
    join.Skipped = skipped;
    joins.push_back(join);
  }
  return joins;
}

int64_t FirstNonSilent(const std::vector<int16_t>& samples, const TCountingSignal& signal, int64_t from, int64_t to) {
  const auto frames = static_cast<int64_t>(samples.size() / 2);
  for (int64_t i = from < 0 ? 0 : from; i < to && i < frames; ++i)
    if (signal.Count(samples[2 * i], samples[2 * i + 1]) != 0) return i;
  return -1;
}

namespace {

// The gain of a linear fade's frame k (the fade's first frame is k = 0).
double FadeGain(int64_t k, int64_t frames, bool in) {
  const double g = k <= 0 ? 0 : k >= frames ? 1 : double(k) / double(frames);
  return in ? g : 1 - g;
}

int32_t Faded(int16_t sample, double gain) { return static_cast<int32_t>(std::rint(sample * gain)); }

// The mean distance per sample between what was heard in the break and the model
// with the fades starting at oldAt and newAt.
double CrossingError(const std::vector<int16_t>& samples, const TCountRun& old, const TCountRun& next,
                     int64_t fadeFrames, int64_t oldAt, int64_t newAt) {
  const TCountingSignal signal;
  double total = 0;
  int64_t n = 0;
  for (int64_t i = old.End(); i < next.At; ++i) {
    int16_t ol = 0, orr = 0, nl = 0, nr = 0;
    signal.Frame(static_cast<uint32_t>(int64_t{old.First} - 1 + (i - old.At)), ol, orr);
    const int64_t newFrame = int64_t{next.First} - 1 - (next.At - i);
    if (newFrame >= 0) signal.Frame(static_cast<uint32_t>(newFrame), nl, nr);
    const double a = FadeGain(i - oldAt, fadeFrames, false), b = FadeGain(i - newAt, fadeFrames, true);
    total += std::abs(samples[2 * i] - (Faded(ol, a) + Faded(nl, b)));
    total += std::abs(samples[2 * i + 1] - (Faded(orr, a) + Faded(nr, b)));
    n += 2;
  }
  return n ? total / double(n) : 0;
}

}  // namespace

TSoundCrossing FindCrossing(const std::vector<int16_t>& samples, const TCountRun& old, const TCountRun& next,
                            int64_t fadeFrames) {
  // The first fade to start alters the old run's count at once (its first frame
  // has the gain it had), and the last ends where the new run begins: which one
  // is which is the question, a few frames either way the rounding.
  const int64_t first = old.End() - 1, last = next.At - fadeFrames;
  const int64_t reach = 8;
  TSoundCrossing best;
  best.Error = std::numeric_limits<double>::max();
  for (const bool newFirst : {true, false}) {
    const int64_t oldAt = newFirst ? last : first, newAt = newFirst ? first : last;
    for (int64_t dOld = -reach; dOld <= reach; ++dOld)
      for (int64_t dNew = -reach; dNew <= reach; ++dNew) {
        const double error = CrossingError(samples, old, next, fadeFrames, oldAt + dOld, newAt + dNew);
        if (error < best.Error) best = {oldAt + dOld, newAt + dNew, error};
      }
  }
  return best;
}
