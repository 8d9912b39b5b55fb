// Decodes the frames of one video clip ahead of need on a worker thread of its
// own, so that the drawing thread only picks finished frames. The caller lends
// it frame images (AddBuffer); the worker decodes the requested frame index
// into the least useful image of the queue, and the drawing side takes the
// frame nearest to the show time (TakeFrame), draws it and puts it back.
//
// Threads: the worker (Extract) decodes outside the monitor and touches the
// queue and the request only inside it. Seek, TakeFrame, PutBack, AddBuffer
// and Stop run on the drawing thread and enter the monitor themselves; each
// entry wakes the worker. A frame image is held by exactly one side at a time:
// the queue, the worker while it decodes, or the consumer between TakeFrame and
// PutBack. The worker holds a reference to the extractor until it has ended,
// so Stop comes before the last release; Stop waits for that end, and an image
// the worker was decoding at Stop is not queued again.
#pragma once

#include <cstdint>
#include <vector>

#include "kxMonitors.h"
#include "kxVideoSource.h"

// One image of the queue, or one taken out of it.
struct TFrameEntry {
  TRef<TYUVImage> Image;
  int32_t RequestedIndex = -2;  // the frame the consumer wanted when it last took the image; -2 none
  int32_t DecodedIndex = -2;    // the frame the image holds; -2 a free buffer, LostFrame lost content
};

class TZelVideoExtractor : public TActiveMonitor {
public:
  // The decoded index of an image whose content is known to be lost.
  static constexpr int32_t LostFrame = static_cast<int32_t>(0x80000001u);
  // The longest a waiting Seek waits for the worker.
  static constexpr uint32_t SeekWaitMs = 5000;
  // The longest Stop waits for the worker to finish its frame and end.
  static constexpr uint32_t StopWaitMs = 5000;

  // Starts the worker, at a lower priority until it has made its first frame.
  TZelVideoExtractor(TFrameSource* source, bool ownsSource);

  // Lends an image as a free buffer.
  void AddBuffer(const TRef<TYUVImage>& image);
  // Returns a taken entry to the queue; the caller's entry is emptied.
  void PutBack(TFrameEntry& entry);
  // Asks for the frame of the time (ms) unless it is queued; with wait, returns
  // once the worker has taken the request (or after SeekWaitMs, or on Stop).
  void Seek(bool wait, double ms);
  // Takes the queued frame nearest to the time and asks for the next one
  // (the next at the drawing rate, or the following frame without a rate).
  // True when the frame taken is exactly the frame of the time.
  bool TakeFrame(TFrameEntry& entry, double rate, double ms);
  // Stops the worker and lets go of every queued image; returns once the
  // worker has ended (at most StopWaitMs), so that the caller's release of
  // the extractor is the last and the source goes on the caller's thread.
  void Stop();

  // The frame shown at the time: at least 0, at most the last frame when the length is known.
  int32_t FrameIndexOfTime(double ms) const;
  // The time span of a frame.
  void GetFrameTimes(int32_t index, double& startMs, double& endMs) const;
  const TVideoParams& VideoParams() const { return FParams; }
  // The frame the worker is asked for (-2 none), and the queue's length; for tests.
  int32_t RequestedFrame();
  int32_t QueueCount();

protected:
  void Dispose() override;

private:
  void Extract();
  // The queued entry that holds the frame, -1 when none.
  int32_t Find(int32_t frame) const;
  // The entry whose frame is farthest from b (free buffers first).
  int32_t Farthest(int32_t b) const;
  void ReleaseQueue();

  TFrameSource* FSource;
  bool FOwnsSource;
  TVideoParams FParams;
  std::vector<TFrameEntry> FQueue;
  int32_t FRequestedFrame = -2;
  int32_t FStartPriority = 0;
};
