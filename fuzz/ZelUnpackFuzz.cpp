// The show container reader over arbitrary file contents: opening the file as a
// container and reading every entry ends in a refusal or an exception of the
// library, never in a crash, an overrun, undefined arithmetic, a hang or an
// assertion other than that of text which is no UTF-8 (kxFuzzAssert.h).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kxFuzzAssert.h"
#include "kxIniFile.h"
#include "kxZelUnpack.h"
#include "qpUnits.h"

namespace {

// The file the input is written to, one per fuzzing process.
std::string InputPath;

bool WriteInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(InputPath.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

void ReadEntry(const TZelUnpack& container, const WideString& sectionName) {
  int64_t position = 0, size = 0;
  uint8_t mode = 0;
  if (!container.FindEntry(sectionName, position, mode, size)) return;
  TOwned<TStream> entry(OpenEntryStream(container.OpenFile(), mode, true, container.Key(), size, position));
  if (!entry) return;
  uint8_t buffer[4096];
  while (entry->Read(buffer, 0, sizeof buffer) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetAssertHandler(FuzzAssertion);
  InputPath = "/tmp/ZelUnpackFuzz-" + std::to_string(getpid());
  std::atexit([] { std::remove(InputPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) __builtin_trap();
  const WideString name(InputPath.begin(), InputPath.end());
  try {
    TOwned<TZelUnpack> container(New<TZelUnpack>(name));
    if (!container->IsOpen()) return 0;
    for (TCommonIniItem* item = container->Struc()->Ini().GetFirst(); item; item = item->Next()) {
      TIniSection* section = item->AsSection();
      if (!section) continue;
      try {
        ReadEntry(*container, section->GetName());
      } catch (const Exception&) {
        // a damaged entry fails alone
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
