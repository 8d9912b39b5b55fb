// The streams a show's bytes pass through: memory writes, the entry window with
// its progress callback, the cipher (against a plain memcpy of the same bytes),
// and both ways of inflating.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

#include "kxStreamUtils.h"
#include "qpZlibUnpack.h"

namespace {

// Repeats in stretches of 97 bytes: 60 letters, then 37 bytes from bits 16 to 23 of the generator.
// The letter follows i and not the place in the stretch, so byte 0 is 'a' but byte 97 is 't' (97 %
// 26 = 19). The fixed start value gives the same bytes on every run.
TBytes SampleBytes(size_t count) {
  TBytes bytes(count);
  uint32_t x = 1;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(i % 97 < 60 ? 'a' + i % 26 : x >> 16);  // part text, part noise
  }
  return bytes;
}

TBytes RawDeflate(const TBytes& data) {
  z_stream z{};
  // Negative window bits make zlib write a bare deflate stream, without header or checksum.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  TBytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call is enough because the output buffer has the size deflateBound gave; total_out must be
  // read before deflateEnd.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TOwned<TMemoryStream> MemoryOf(const TBytes& bytes) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(bytes, 0, static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end, so it goes back for the first reader.
  stream->SetPosition(0);
  return stream;
}

// 4,194,304 bytes, exactly 64 pieces of 65,536. The memcpy loop below copies whole buffers and
// relies on this being a multiple of the buffer size.
constexpr size_t DataSize = 4 << 20;

void BM_MemoryStreamWriteByte(benchmark::State& state) {
  for (auto _ : state) {
    TOwned<TMemoryStream> stream(New<TMemoryStream>());
    for (int i = 0; i < (1 << 20); ++i) stream->WriteByte(static_cast<uint8_t>(i));
    benchmark::DoNotOptimize(stream->GetSize());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_MemoryStreamWriteByte);

void BM_WindowReadWithCallback(benchmark::State& state) {
  TOwned<TMemoryStream> file = MemoryOf(SampleBytes(DataSize));
  TBytes buffer(DataSize);
  for (auto _ : state) {
    // The file stream serves all passes; a new window over it in each pass starts again at offset
    // 0.
    TOwned<TPartialStream> window(New<TPartialStream>(file.Get(), 0, DataSize, false));
    int calls = 0;
    window->SetCallback(32768, [&](TStream&) { ++calls; });
    benchmark::DoNotOptimize(window->Read(buffer, 0, static_cast<int32_t>(DataSize)));
  }
  state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(BM_WindowReadWithCallback);

void BM_CipherRead(benchmark::State& state) {
  TOwned<TMemoryStream> file = MemoryOf(SampleBytes(DataSize));
  TBytes buffer(65536);
  for (auto _ : state) {
    // The pass before has read the shared stream to its end.
    file->SetPosition(0);
    TOwned<TCryptStream> crypt(New<TCryptStream>(file.Get(), "0123456789abcdefghijklmnopqrstuv", false));
    while (crypt->Read(buffer, 0, 65536) > 0) {
    }
  }
  state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(BM_CipherRead);

// The same bytes copied from memory in the same pieces.
void BM_CipherRead_Limit(benchmark::State& state) {
  const TBytes file = SampleBytes(DataSize);
  TBytes buffer(65536);
  for (auto _ : state) {
    for (size_t done = 0; done < DataSize; done += buffer.size()) {
      std::memcpy(buffer.data(), file.data() + done, buffer.size());
      // Makes each copy count as used; otherwise the compiler could drop pieces that the next one
      // overwrites.
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(BM_CipherRead_Limit);

void BM_InflateStreamLoad(benchmark::State& state) {
  TOwned<TMemoryStream> packed = MemoryOf(RawDeflate(SampleBytes(DataSize)));
  for (auto _ : state) {
    packed->SetPosition(0);
    TOwned<TInflateStream> inflate(New<TInflateStream>(*packed, StreamSizeUnknown));
    TOwned<TMemoryStream> out(New<TMemoryStream>());
    out->LoadFromStream(*inflate);
    benchmark::DoNotOptimize(out->GetSize());
  }
  // The rate counts unpacked bytes, not the smaller packed input.
  state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(BM_InflateStreamLoad);

void BM_InflatorInflate(benchmark::State& state) {
  TOwned<TMemoryStream> packed = MemoryOf(RawDeflate(SampleBytes(DataSize)));
  for (auto _ : state) {
    packed->SetPosition(0);
    TOwned<TMemoryStream> out(New<TMemoryStream>());
    TOwned<TInflator> inflator(New<TInflator>());
    // Here the inflator is given both streams and does the writing itself, where the benchmark
    // above lets the output stream pull from an inflating one.
    inflator->Inflate(*packed, *out);
    benchmark::DoNotOptimize(out->GetSize());
  }
  state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(BM_InflatorInflate);

}  // namespace
