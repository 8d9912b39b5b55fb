// The show clock that every slide container of a show reads: the engine
// writes the time of the frame being prepared, the slide loader and the
// containers read it.
//
// Threads: written on the engine thread, read on the loader thread; both
// values are atomic. Each stands alone (nothing else is published through
// it), so they are written and read relaxed: the engine writes them every frame.
#pragma once

#include <atomic>

#include "qpTypes.h"

class ITiming : public TCommonInterfacedObject {
public:
  // The show time of the frame being prepared, in ms.
  virtual double GetCurrentTime() const = 0;
};

class TTiming : public ITiming {
public:
  double GetCurrentTime() const override { return CurrentTime.load(std::memory_order_relaxed); }

  std::atomic<double> CurrentTime{0};
  // The time the engine computed for this frame before barriers were applied.
  std::atomic<double> CandidateTime{0};
};
