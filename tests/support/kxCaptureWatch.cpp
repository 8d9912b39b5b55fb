/*
 * Polls a growing recording for its size on a thread, then turns the noted arrivals into a time
 * for each piece and a frame for each moment. Finish has to come before the member FrameAt, since
 * it stops the thread and fills the played times and samples that lookups use.
 */
#include "kxCaptureWatch.h"

#include <algorithm>
#include <cstdio>

#include "kxSoundCapture.h"

std::vector<double> PlayedTimes(const std::vector<TCaptureArrival>& arrivals, double rate, double windowSeconds) {
  const size_t n = arrivals.size();
  std::vector<double> played(n);
  for (size_t j = 0; j < n; ++j) {
    double earliest = arrivals[j].At;
    for (size_t k = j + 1; k < n; ++k) {
      // With 882 frames between them at 44,100 Hz, an arrival at 1.030 s followed by one at 1.040
      // s gives 1.040 - 0.020 = 1.020 s for the first.
      const double later = double(arrivals[k].Frames - arrivals[j].Frames) / rate;
      if (later > windowSeconds) break;
      earliest = std::min(earliest, arrivals[k].At - later);
    }
    played[j] = earliest;
  }
  // A frame is never played before one that came before it.
  for (size_t j = n; j-- > 1;) played[j - 1] = std::min(played[j - 1], played[j]);
  return played;
}

double FrameAt(const std::vector<TCaptureArrival>& arrivals, const std::vector<double>& played, double rate, double t) {
  if (arrivals.empty()) return -1;
  // The binary search relies on played being nondecreasing; it finds the first arrival played
  // after t.
  const auto next = static_cast<size_t>(std::upper_bound(played.begin(), played.end(), t) - played.begin());
  if (next == arrivals.size()) return double(arrivals.back().Frames);  // nothing known after
  // The frames of a piece ran up to its last one in real time, after those of the
  // piece before.
  const double frame = double(arrivals[next].Frames) - (played[next] - t) * rate;
  const double before = next == 0 ? -1 : double(arrivals[next - 1].Frames);
  // During a pause the backward count would fall into the previous piece, so the result stays at
  // that piece's last frame.
  return frame > before ? frame : before;
}

TCaptureWatch::TCaptureWatch(const char* path) : FPath(path), FStart(std::chrono::steady_clock::now()) {
  const long size = FileSize(path);
  FFrom = size - size % 4;  // from a whole frame
  // Started last, because Watch reads FFrom.
  FThread = std::thread([this] { Watch(); });
}

TCaptureWatch::~TCaptureWatch() {
  FStop.store(true);
  if (FThread.joinable()) FThread.join();
}

double TCaptureWatch::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
}

void TCaptureWatch::Watch() {
  FILE* f = std::fopen(FPath, "rb");
  if (!f) return;
  long last = FFrom;
  while (!FStop.load()) {
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    // Taken after the size, so an arrival is never stamped earlier than the growth it reports.
    const double at = Now();
    if (size > last) {
      last = size;
      std::lock_guard<std::mutex> guard(FLock);
      FArrivals.push_back({at, (size - FFrom) / 4});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fclose(f);
}

void TCaptureWatch::Finish() {
  FStop.store(true);
  // Once joined, the arrivals can be read without the lock.
  if (FThread.joinable()) FThread.join();
  FPlayed = PlayedTimes(FArrivals, Rate, 0.3);
  FSamples.clear();
  FILE* f = std::fopen(FPath, "rb");
  if (!f) return;
  std::fseek(f, FFrom, SEEK_SET);
  const int64_t frames = FArrivals.empty() ? 0 : FArrivals.back().Frames;
  FSamples.resize(static_cast<size_t>(frames) * 2);
  // Trims to the whole frames actually read, two samples each.
  FSamples.resize(std::fread(FSamples.data(), 4, static_cast<size_t>(frames), f) * 2);
  std::fclose(f);
}

double TCaptureWatch::FrameAt(double t) const { return ::FrameAt(FArrivals, FPlayed, Rate, t); }
