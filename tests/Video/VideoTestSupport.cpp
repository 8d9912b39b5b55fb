/*
 * Gives the video tests an opened clip, a log to read back and the floating-point control words.
 * The kept lines sit in one static vector under a mutex, not in the log object, so TLinesLog
 * objects share them and two alive at once would mix their output.
 */
#include "VideoTestSupport.h"

#include <mutex>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "kxUTF8.h"

TOpenedMedia::TOpenedMedia(const TFakeClip& clip, const std::string& name)
    : Dll(FakeBinding()), Stream(MakeOwned<TMemoryStream>()) {
  TFakeMediaDll::Instance().Clip = clip;
  Handle = Dll->OpenMedia(name, Stream.Get());
}

TOpenedMedia::~TOpenedMedia() {
  if (Handle) Dll->CloseMedia(Handle);
}

namespace {

std::mutex LinesLock;
std::vector<std::string> KeptLines;

class TKeepingLog : public TLog {
public:
  void Output(const WideString& line) override {
    std::lock_guard<std::mutex> guard(LinesLock);
    KeptLines.push_back(WideToUTF8(line));
  }
};

}  // namespace

TLinesLog::TLinesLog() {
  {
    // Emptied before the new log is installed, so lines of an earlier test are gone and none of
    // this one is lost.
    std::lock_guard<std::mutex> guard(LinesLock);
    KeptLines.clear();
  }
  SetLog(New<TKeepingLog>());
}

TLinesLog::~TLinesLog() { SetLog(nullptr); }

std::vector<std::string> TLinesLog::Lines() const {
  std::lock_guard<std::mutex> guard(LinesLock);
  return KeptLines;
}

TFloatState ReadFloatState() {
  TFloatState s = {};
  __asm__ __volatile__("fnstcw %0" : "=m"(s.ControlWord));
#if defined(__x86_64__)
  s.MXCSR = _mm_getcsr();
#endif
  return s;
}

void WriteFloatState(const TFloatState& s) {
  __asm__ __volatile__("fldcw %0" : : "m"(s.ControlWord));
#if defined(__x86_64__)
  _mm_setcsr(s.MXCSR);
#endif
}
