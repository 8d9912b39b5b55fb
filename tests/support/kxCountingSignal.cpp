#include "kxCountingSignal.h"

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
