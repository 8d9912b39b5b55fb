// The show container reader: finding an entry among many, and opening and
// reading an entry in each packing mode (stored and enciphered entries are
// windows onto the file, deflated ones are inflated into memory when opened).
// Pairs with a limit: a large deflated entry against raw zlib inflating the
// same bytes into one buffer, and a large stored entry against a plain read of
// the same bytes of the file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "kxTempManager.h"
#include "kxZelPack.h"
#include "kxZelUnpack.h"
#include "qpFileStream.h"
#include "qpUnits.h"

namespace {

constexpr int32_t EntryCount = 2000;
constexpr size_t EntrySize = 256 * 1024;
// A picture of 1920 x 1440 pixels at 32 bits: the size of a large slide picture.
constexpr size_t LargeEntrySize = 1920 * 1440 * 4;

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

// Pixels of a soft gradient with a little noise, as a photograph or a rendered
// background stored uncompressed.
AnsiString PictureBytes() {
  AnsiString bytes(LargeEntrySize, '\0');
  uint32_t x = 7;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t pixel = i / 4, column = pixel % 1920, row = pixel / 1920;
    x = x * 1103515245u + 12345u;
    const uint32_t noise = (x >> 29) & 3;
    bytes[i] = static_cast<char>(column / 8 + noise);
    bytes[i + 1] = static_cast<char>(row / 6 + noise);
    bytes[i + 2] = static_cast<char>((column + row) / 14);
    bytes[i + 3] = static_cast<char>(0xFF);
  }
  return bytes;
}

const WideString LargeStored = u"large-picture0";
const WideString LargeDeflated = u"large-picture1";

// Many small entries, one entry of 256 KB per packing mode, and a large
// picture stored and deflated.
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
    const AnsiString picture = PictureBytes();
    writer->AddEntry(LargeStored, picture, pmStored);
    writer->AddEntry(LargeDeflated, picture, pmDeflated);
    writer->Finish({});
    return file;
  }();
  return name;
}

struct TEntryPlace {
  int64_t Position = 0;
  int64_t Size = 0;
  uint8_t Mode = 0;
};

TEntryPlace FindPlace(const TZelUnpack& container, const WideString& name) {
  TEntryPlace place;
  if (!container.FindEntry(name, place.Position, place.Mode, place.Size)) throw std::runtime_error("no such entry");
  return place;
}

// Opens the entry and reads it to its end in pieces of 32 KB; returns the bytes read.
int64_t ReadEntry(const TZelUnpack& container, const WideString& name) {
  const TEntryPlace place = FindPlace(container, name);
  TOwned<TStream> entry(
      OpenEntryStream(container.OpenFile(), place.Mode, true, container.Key(), place.Size, place.Position));
  uint8_t buffer[32768];
  int64_t total = 0;
  int32_t n;
  while ((n = entry->Read(buffer, 0, sizeof buffer)) > 0) total += n;
  return total;
}

// The stored bytes of an entry, read once outside the measurement.
TBytes StoredBytes(const TZelUnpack& container, const WideString& name) {
  const TEntryPlace place = FindPlace(container, name);
  TOwned<TStream> file(container.OpenFile());
  file->SetPosition(place.Position);
  TBytes bytes(static_cast<size_t>(place.Size));
  file->Read(bytes, 0, static_cast<int32_t>(bytes.size()));
  return bytes;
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
  for (auto _ : state) benchmark::DoNotOptimize(ReadEntry(*container, name));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(EntrySize));
}
BENCHMARK(BM_OpenAndReadEntry)->ArgName("mode")->Arg(pmStored)->Arg(pmDeflated)->Arg(pmEnciphered);

// A large deflated entry opened and read to its end...
void BM_DeflatedEntry(benchmark::State& state) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(ShowFile()));
  for (auto _ : state) benchmark::DoNotOptimize(ReadEntry(*container, LargeDeflated));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(LargeEntrySize));
}
BENCHMARK(BM_DeflatedEntry)->Unit(benchmark::kMillisecond);

// ...against raw zlib inflating the same stored bytes into one output buffer.
void BM_DeflatedEntry_Limit(benchmark::State& state) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(ShowFile()));
  const TBytes packed = StoredBytes(*container, LargeDeflated);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> output(new uint8_t[LargeEntrySize]);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<uint8_t*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = output.get();
    z.avail_out = static_cast<uInt>(LargeEntrySize);
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("the entry did not inflate");
    inflateEnd(&z);
    benchmark::DoNotOptimize(output.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(LargeEntrySize));
}
BENCHMARK(BM_DeflatedEntry_Limit)->Unit(benchmark::kMillisecond);

// A large stored entry opened and read to its end...
void BM_StoredEntry(benchmark::State& state) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(ShowFile()));
  for (auto _ : state) benchmark::DoNotOptimize(ReadEntry(*container, LargeStored));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(LargeEntrySize));
}
BENCHMARK(BM_StoredEntry)->Unit(benchmark::kMillisecond);

// ...against the C library reading the same bytes of the file, unbuffered, in
// the same 32 KB pieces.
void BM_StoredEntry_Limit(benchmark::State& state) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(ShowFile()));
  const TEntryPlace place = FindPlace(*container, LargeStored);
  // The program's names use backslashes; the native build's file system, slashes.
  std::string path(ShowFile().begin(), ShowFile().end());
  std::replace(path.begin(), path.end(), '\\', '/');
  uint8_t buffer[32768];
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      state.SkipWithError("the show file does not open");
      break;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::fseek(file, static_cast<long>(place.Position), SEEK_SET);
    int64_t left = place.Size;
    while (left > 0) {
      const size_t n = std::fread(buffer, 1, static_cast<size_t>(std::min<int64_t>(left, sizeof buffer)), file);
      if (n == 0) break;
      left -= static_cast<int64_t>(n);
    }
    std::fclose(file);
    benchmark::DoNotOptimize(left);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(LargeEntrySize));
}
BENCHMARK(BM_StoredEntry_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
