// The counting signal of the sound capture tests, and the reading of what was
// captured of it. Each frame of the signal carries its own number, so a capture
// aligns with what was sent sample by sample: a frame heard twice, a frame lost,
// a stretch of silence or a wrong level shows as a break in the count.
//
// 16-bit stereo. A signal of one source (slots = 1) carries v = n + 1 for frame
// n: the left sample its low 16 bits, the right sample its high 16 bits, so
// silence (0, 0) is no frame of the signal. Several sources summed (slots = 2, 4
// or 8) each own a field of 16 / slots bits in both samples, at bit 16 / slots x
// slot: the left field the low bits of v, the right field the next ones. The
// highest slot's field is signed, so every sum of the fields is a sample value
// and a mixer that adds the sources exactly gives each field back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TCountingSignal {
  int32_t Slots = 1;
  int32_t Slot = 0;

  int32_t FieldBits() const { return 16 / Slots; }
  // The count of a field pair wraps at this (2^32 for one source).
  uint64_t Modulus() const { return uint64_t{1} << (2 * FieldBits()); }
  // Frame n's samples.
  void Frame(uint32_t n, int16_t& left, int16_t& right) const;
  // `frames` frames from frame `first`, interleaved.
  std::vector<int16_t> Samples(uint32_t first, uint32_t frames) const;
  // The count this slot reads in a captured frame (v mod Modulus).
  uint32_t Count(int16_t left, int16_t right) const;
};

// A stretch of captured frames whose count goes up by one from frame to frame.
struct TCountRun {
  int64_t At = 0;      // the first frame's index in the capture
  uint32_t First = 0;  // its count (v = n + 1)
  uint32_t Length = 0;
  int64_t End() const { return At + Length; }
  uint32_t Last() const { return First + Length - 1; }
};

// The runs of one slot in interleaved stereo samples, in capture order. Runs
// shorter than minLength frames are left out (a fade or a sum can match a count
// by chance for a few frames); one source's silent frames never count.
std::vector<TCountRun> FindCountRuns(const std::vector<int16_t>& samples, const TCountingSignal& signal,
                                     uint32_t minLength = 32);

// How one run follows the previous one.
struct TCountJoin {
  int64_t Frames = 0;   // captured frames between them (silence, a fade, noise)
  int64_t Skipped = 0;  // counts between them: < 0 a repeat, > 0 frames not heard exactly
};
// The joins between successive runs (runs.size() - 1 of them); for a slot whose
// count wraps, Skipped is taken in (-Modulus / 2, Modulus / 2].
std::vector<TCountJoin> JoinsOf(const std::vector<TCountRun>& runs, const TCountingSignal& signal);

// Frames in which a source that has ended must be silent: its slot's field in
// both samples of every frame in [from, to) is 0. The first frame that is not,
// or -1.
int64_t FirstNonSilent(const std::vector<int16_t>& samples, const TCountingSignal& signal, int64_t from, int64_t to);

// Where one source's sound gives way to another of the same signal (a move to a
// new position): the old sound's exact run ends, the new one's begins, and in
// between the old fades out linearly over fadeFrames while the new fades in.
// Which began first cannot be told from the break's length; it is found by
// fitting a model of what must be heard there (the old count going on under a
// falling gain, the new count running back from its run under a rising one, each
// rounded as the fades round) to what was heard.
struct TSoundCrossing {
  int64_t OldFadeAt = 0;  // the capture frame where the old sound's fade-out starts
  int64_t NewFadeAt = 0;  // and the new sound's fade-in
  double Error = 0;       // the model's mean distance from what was heard, per sample
  // Frames in which both sound; a negative value is silence between them.
  int64_t Overlap(int64_t fadeFrames) const { return OldFadeAt + fadeFrames - NewFadeAt; }
};
// For one source (slots = 1): old is the run before the break, next the one after.
TSoundCrossing FindCrossing(const std::vector<int16_t>& samples, const TCountRun& old, const TCountRun& next,
                            int64_t fadeFrames);
