// What loading one picture file costs: reads the file, loads it through the
// loader registry under the given name and asks for each given level, then
// prints whether a store came back and the peak resident memory the load
// added to the process, in KiB:
//
//   posixPictureCost FILE NAME LEVEL...   ->   "loaded 3072" or "refused 12"
//
// A decode that raises (a damaged JPEG) counts as loaded: its cost is what matters.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxImage.h"
#include "qpStreams.h"
#include "qpUnits.h"
#include "kxUTF8.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Starts the peak over from the resident memory now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: posixPictureCost FILE NAME LEVEL...\n");
    return 2;
  }
  InitializeUnits();
  std::ifstream in(argv[1], std::ios::binary);
  const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  ResetPeak();
  // The new peak, not the resident memory read after it: memory the allocator
  // hands back between the two would count as the picture's.
  const long before = StatusKiB("VmHWM");
  TBitmapStore* store = LoadBitmapStore(stream.Get(), UTF8ToWide(argv[2]), false, {});
  if (store) {
    for (int i = 3; i < argc; ++i) {
      try {
        store->GetBitmap(std::atoi(argv[i]));
      } catch (const std::exception&) {
      }
    }
    store->_Release();
  }
  const long peak = StatusKiB("VmHWM");
  std::printf("%s %ld\n", store ? "loaded" : "refused", peak - before);
  FinalizeUnits();
  return 0;
}
