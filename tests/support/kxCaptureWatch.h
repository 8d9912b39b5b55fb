// When the test environment's sink played each frame of its recording. The
// recorder (tools/test-env.sh) appends what the sink played in pieces of about
// 20 ms; a watch notes, every millisecond on a thread of its own, when the file
// grew and by how much. A piece arrives after the sink played its last frame,
// and the sink plays in real time, so the piece that came soonest after its
// frames bounds when each frame was played to about a millisecond, far finer
// than the pieces. A suspended sink plays nothing for a while: the bound is
// taken over the pieces just after a frame only, so a pause in the sink moves
// the frames after it and not those before.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The recording grew to Frames frames (counted from the start of the watch) by
// At (seconds since the start of the watch).
struct TCaptureArrival {
  double At = 0;
  int64_t Frames = 0;
};

// When each arrival's last frame was played: the earliest arrival time that an
// arrival up to `windowSeconds` of frames later allows for it, at `rate` frames
// per second. Nondecreasing.
std::vector<double> PlayedTimes(const std::vector<TCaptureArrival>& arrivals, double rate, double windowSeconds);
// The frame played at time t (seconds, fractional): the frames of an arrival ran
// up to its played time at `rate`, after those of the arrival before; -1 before
// the first arrival's frames could have played.
double FrameAt(const std::vector<TCaptureArrival>& arrivals, const std::vector<double>& played, double rate, double t);

class TCaptureWatch {
public:
  // Starts watching the recording at path (16-bit stereo at 44,100 Hz).
  explicit TCaptureWatch(const char* path);
  ~TCaptureWatch();
  TCaptureWatch(const TCaptureWatch&) = delete;
  TCaptureWatch& operator=(const TCaptureWatch&) = delete;

  // Seconds since the start of the watch, on the clock the arrivals use.
  double Now() const;
  // Ends the watch and reads what was recorded since it began (interleaved).
  void Finish();
  const std::vector<int16_t>& Samples() const { return FSamples; }
  // The frame of Samples the sink played at t (after Finish).
  double FrameAt(double t) const;
  const std::vector<TCaptureArrival>& Arrivals() const { return FArrivals; }

  static constexpr double Rate = 44100;

private:
  void Watch();

  const char* FPath;
  long FFrom = 0;
  std::chrono::steady_clock::time_point FStart;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<TCaptureArrival> FArrivals;
  std::vector<double> FPlayed;
  std::vector<int16_t> FSamples;
  std::thread FThread;
};
