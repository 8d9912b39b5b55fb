// Opens the show container appended to its own program file and reads every
// entry on two threads at once, several times over. Writes one line per entry to
// standard error: the section name (UTF-8), the size and the CRC-32 of the
// bytes. Exit code 0 when both threads read the same bytes every time, 2 when
// the container does not open, 3 when the threads disagree.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kxIniFile.h"
#include "kxUTF8.h"
#include "kxZelUnpack.h"
#include "qpFileUtils.h"
#include "qpUnits.h"

namespace {

std::string EntryLine(const TZelUnpack& container, const WideString& name) {
  int64_t position = 0, size = 0;
  uint8_t mode = 0;
  if (!container.FindEntry(name, position, mode, size)) return WideToUTF8(name) + " missing";
  TOwned<TStream> entry(OpenEntryStream(container.OpenFile(), mode, true, container.Key(), size, position));
  uLong crc = crc32(0, nullptr, 0);
  int64_t total = 0;
  uint8_t buffer[1000];
  for (int32_t n; (n = entry->Read(buffer, 0, sizeof buffer)) > 0; total += n) crc = crc32(crc, buffer, n);
  return WideToUTF8(name) + " " + std::to_string(total) + " " + std::to_string(crc);
}

std::vector<std::string> ReadEntries(const TZelUnpack& container, const std::vector<WideString>& names) {
  std::vector<std::string> lines;
  try {
    for (int round = 0; round < 10; ++round) {
      std::vector<std::string> these;
      for (const WideString& name : names) these.push_back(EntryLine(container, name));
      if (round > 0 && these != lines) return {"rounds differ"};
      lines = these;
    }
  } catch (const std::exception& e) {
    return {std::string("raised: ") + e.what()};
  }
  return lines;
}

int Run() {
  TOwned<TZelUnpack> container(New<TZelUnpack>(ProgramFileName));
  if (!container->IsOpen()) {
    std::fprintf(stderr, "not open: %s\n", WideToUTF8(container->ErrorText()).c_str());
    return 2;
  }
  std::vector<WideString> names;
  for (TCommonIniItem* item = container->Struc()->Ini().GetFirst(); item; item = item->Next())
    if (TIniSection* section = item->AsSection(); section && section->GetName() != SProtectionSection)
      names.push_back(section->GetName());
  std::vector<std::string> first, second;
  std::thread other([&] { second = ReadEntries(*container, names); });
  first = ReadEntries(*container, names);
  other.join();
  for (const std::string& line : first) std::fprintf(stderr, "%s\n", line.c_str());
  return first == second ? 0 : 3;
}

}  // namespace

int main() {
  InitializeUnits();
  int result = 1;
  try {
    result = Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raised: %s\n", e.what());
  }
  FinalizeUnits();
  return result;
}
