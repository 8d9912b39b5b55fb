// What a seek costs the thread that decodes, for each decoder DLL, run under
// Wine: a decoder over a long file is moved near its end, and the calls are
// timed: SetPosition (the thread that places the sound), the first Decode right
// after it (the refill thread, when the sound plays at once), the first Decode
// after a pause of OpenAheadMs (a composite item placed ahead of its time), and
// the worst of the next 50 Decode calls. tools/decoder-seek-bench.sh makes the
// files and runs it.
//   winDecoderSeekBench.exe DLL_DIR FILE...   (Windows paths; the DLL is chosen by extension)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "DllConverter.h"
#include "DllDec.h"
#include "LocalBuffer.h"
#include "StreamWrapper.h"
#include "kxUTF8.h"
#include "qpFileUtils.h"
#include "qpTime.h"
#include "qpUnits.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int32_t TargetFromEndMs = 10000;
constexpr uint32_t OpenAheadMs = 5000;

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

const char* DllOf(const std::string& file) {
  const std::string ext = file.substr(file.rfind('.') + 1);
  if (ext == "ogg" || ext == "opus") return "zelogg.dll";
  if (ext == "wma") return "zelwma.dll";
  if (ext == "ape") return "zelape.dll";
  return "zelaac.dll";
}

struct TTimes {
  double SetPosition = 0, FirstDecode = 0;
};

// A decoder over the file, moved to the target; the calls timed. `pauseMs`
// passes between SetPosition and the first Decode.
TTimes SeekOnce(TDllDec& dll, TStream& stream, int32_t target, uint32_t pauseMs, double* worstAfter) {
  TOwned<TLocalBuffer> pcm(New<TLocalBuffer>());
  const TDecoderHandle decoder = dll.CreateDecoder(stream, pcm.Get(), AppendDecodedPcm);
  TTimes times;
  if (decoder == 0) return times;
  TClock::time_point start = TClock::now();
  dll.SetPosition(decoder, target);
  times.SetPosition = MsSince(start);
  SleepMs(pauseMs);
  start = TClock::now();
  dll.Decode(decoder);
  times.FirstDecode = MsSince(start);
  if (worstAfter) {
    *worstAfter = 0;
    for (int i = 0; i < 50; ++i) {
      start = TClock::now();
      dll.Decode(decoder);
      *worstAfter = std::max(*worstAfter, MsSince(start));
    }
  }
  dll.DestroyDecoder(decoder);
  return times;
}

bool Run(const std::string& dllDir, const std::string& file) {
  TRef<TDllDec> dll = MakeRef<TDllDec>(UTF8ToWide(dllDir + "\\" + DllOf(file)));
  TStream* stream = StreamWrapper->OpenFile(UTF8ToWide(file));
  TMediaInfo info;
  if (!dll->Ready() || !stream || !dll->GetMediaInfo(*stream, info)) {
    std::fprintf(stderr, "%s: not decoded\n", file.c_str());
    if (stream) Free(stream);
    return false;
  }
  const int32_t target = static_cast<int32_t>(info.LengthMs) - TargetFromEndMs;
  double worst = 0;
  const TTimes atOnce = SeekOnce(*dll, *stream, target, 0, &worst);
  const TTimes ahead = SeekOnce(*dll, *stream, target, OpenAheadMs, nullptr);
  std::printf("%-12s seek to %6d ms: SetPosition %7.1f ms, first Decode %7.1f ms (after %u ms: %6.1f ms), "
              "worst of the next 50 %5.1f ms\n",
              WideToUTF8(ExtractFileNameW(UTF8ToWide(file))).c_str(), target, atOnce.SetPosition, atOnce.FirstDecode,
              OpenAheadMs, ahead.FirstDecode, worst);
  Free(stream);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: winDecoderSeekBench DLL_DIR FILE...\n");
    return 1;
  }
  InitializeUnits();
  bool all = true;
  for (int i = 2; i < argc; ++i) {
    try {
      all = Run(argv[1], argv[i]) && all;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
      all = false;
    }
  }
  FinalizeUnits();
  return all ? 0 : 2;
}
