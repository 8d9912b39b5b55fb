// Helpers of the video tests: a media opened through the binding over the
// fake DLL, a log that keeps its lines, and the floating-point control state.
#pragma once

#include <string>
#include <vector>

#include "FFMpegDll.h"
#include "kxFakeMediaDll.h"
#include "kxLog.h"

// The media of a clip, opened through the shared binding over the fake, closed at the end.
struct TOpenedMedia {
  explicit TOpenedMedia(const TFakeClip& clip, const std::string& name = "clip.mp4");
  ~TOpenedMedia();
  TFFMpegDll* Dll;
  TOwned<TMemoryStream> Stream;
  TMediaHandle* Handle;
};

// Installs itself as the global log for its life and keeps the lines.
class TLinesLog {
public:
  TLinesLog();
  ~TLinesLog();
  std::vector<std::string> Lines() const;
};

struct TFloatState {
  uint16_t ControlWord;
  uint32_t MXCSR;
};
TFloatState ReadFloatState();
void WriteFloatState(const TFloatState& s);
