// The show container reader: finding an entry among many, and opening and
// reading an entry in each packing mode (stored and enciphered entries are
// windows onto the file, deflated ones are inflated into memory when opened).
#include <benchmark/benchmark.h>

#include <string>

#include "kxTempManager.h"
#include "kxZelPack.h"
#include "kxZelUnpack.h"
#include "qpFileStream.h"
#include "qpUnits.h"

namespace {

constexpr int32_t EntryCount = 2000;
constexpr size_t EntrySize = 256 * 1024;

WideString Wide(const std::string& text) { return WideString(text.begin(), text.end()); }

WideString EntryName(int32_t i) { return Wide("C:\\Show\\Pictures\\[" + std::to_string(i) + "]\\picture.jpg"); }

// Compressible but not uniform, like the text and pictures of a show.
AnsiString EntryBytes() {
  AnsiString bytes(EntrySize, '\0');
  uint32_t x = 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>((x >> 24) & 0x3F);
  }
  return bytes;
}

// Many small entries and one large entry per packing mode.
const WideString& ShowFile() {
  static const WideString name = [] {
    InitializeUnits();
    const WideString file = CreateTempFolder(true) + u"bench.exe";
    TOwned<TFileStream> output(New<TFileStream>(file, faGenericWrite, fsShareRead, fcCreateAlways));
    output->WriteAnsiString("MZ");
    TOwned<TZelPackWriter> writer(New<TZelPackWriter>(*output));
    for (int32_t i = 0; i < EntryCount; ++i) writer->AddEntry(EntryName(i), "small", pmStored);
    const AnsiString large = EntryBytes();
    for (uint8_t mode : {pmStored, pmDeflated, pmEnciphered}) writer->AddEntry(Wide("large" + std::to_string(mode)), large, mode);
    writer->Finish({});
    return file;
  }();
  return name;
}

void BM_FindEntry(benchmark::State& state) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(ShowFile()));
  int32_t i = 0;
  for (auto _ : state) {
    int64_t position = 0, size = 0;
    uint8_t mode = 0;
    benchmark::DoNotOptimize(container->FindEntry(EntryName(i), position, mode, size));
    i = (i + 1) % EntryCount;
  }
}
BENCHMARK(BM_FindEntry);

void BM_OpenAndReadEntry(benchmark::State& state) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(ShowFile()));
  const WideString name = Wide("large" + std::to_string(state.range(0)));
  uint8_t buffer[32768];
  for (auto _ : state) {
    int64_t position = 0, size = 0;
    uint8_t mode = 0;
    container->FindEntry(name, position, mode, size);
    TOwned<TStream> entry(OpenEntryStream(container->OpenFile(), mode, true, container->Key(), size, position));
    while (entry->Read(buffer, 0, sizeof buffer) > 0) {
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(EntrySize));
}
BENCHMARK(BM_OpenAndReadEntry)->ArgName("mode")->Arg(pmStored)->Arg(pmDeflated)->Arg(pmEnciphered);

}  // namespace
