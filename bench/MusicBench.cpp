// Decoding and resampling on the refill threads, and reading a sound's media
// information: the MPEG converter against a plain loop of the decoder library
// over the same bytes (the limit), the resampler in seconds of sound per
// second, and the media reader over 100 MB that holds no MPEG frame.
//
// The 3-minute 128 kbit/s MP3 is made once with sox and lame in the build tree.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MediaInfoExtractor.h"
#include "MpegConverter.h"
#include "PcmResampler.h"
#include "qpFileStream.h"
#include "qpUnits.h"

namespace {

using TByteVector = std::vector<uint8_t>;

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

std::string BenchFolder() {
  std::string folder = "build/bench-music";
  std::system(("mkdir -p " + folder).c_str());
  return folder;
}

TByteVector ReadFile(const std::string& path) {
  TByteVector bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  return bytes;
}

// Three minutes of two tones and noise at 128 kbit/s, made by lame.
const TByteVector& ThreeMinuteMp3() {
  static const TByteVector bytes = [] {
    std::string mp3 = BenchFolder() + "/three-minutes.mp3";
    TByteVector made = ReadFile(mp3);
    if (made.empty()) {
      std::string wav = BenchFolder() + "/three-minutes.wav";
      std::system(("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 180 sine 440 sine 660 whitenoise vol 0.2").c_str());
      std::system(("lame --quiet -b 128 --cbr " + wav + " " + mp3).c_str());
      made = ReadFile(mp3);
    }
    if (made.empty()) std::fprintf(stderr, "sox and lame are needed to make %s\n", mp3.c_str());
    return made;
  }();
  return bytes;
}

TOwned<TMemoryStream> MemoryOf(const TByteVector& bytes) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(bytes), 0, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

void BM_MpegDecode(benchmark::State& state) {
  StartUnits();
  const TByteVector& mp3 = ThreeMinuteMp3();
  TOwned<TMemoryStream> stream = MemoryOf(mp3);
  TMediaInfo info;
  if (!TMediaInfoExtractor::Extract(*stream, u".mp3", info)) return state.SkipWithError("no MP3");
  int64_t pcm = 0;
  for (auto _ : state) {
    TOwned<TMpegConverter> converter(New<TMpegConverter>());
    converter->SetStream(stream.Get());
    converter->Open(info);
    // The refill pass takes half a second of sound at a time.
    while (converter->Fill(88200)) {
      converter->Output().Consume(88200);
      pcm += 88200;
    }
  }
  state.SetBytesProcessed(pcm);
}
BENCHMARK(BM_MpegDecode)->Unit(benchmark::kMillisecond);

// The decoder library's own loop over the same bytes, fed in blocks of 4,096.
void BM_MpegDecode_Limit(benchmark::State& state) {
  const TByteVector& mp3 = ThreeMinuteMp3();
  if (mp3.empty()) return state.SkipWithError("no MP3");
  std::vector<uint8_t> out(65536);
  int64_t pcm = 0;
  for (auto _ : state) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    for (size_t at = 0; at < mp3.size(); at += 4096) {
      size_t done = 0;
      int code = mpg123_decode(mh, mp3.data() + at, std::min<size_t>(4096, mp3.size() - at), out.data(), out.size(), &done);
      pcm += static_cast<int64_t>(done);
      while (code == MPG123_OK || code == MPG123_NEW_FORMAT) {
        code = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
        pcm += static_cast<int64_t>(done);
      }
    }
    mpg123_delete(mh);
  }
  state.SetBytesProcessed(pcm);
}
BENCHMARK(BM_MpegDecode_Limit)->Unit(benchmark::kMillisecond);

// One second of sound of the source format, resampled to the device format in
// blocks of 4,096 bytes; the rate is seconds of sound per second.
void Resample(benchmark::State& state, const TWaveFormatEx& source) {
  TByteVector input(source.nAvgBytesPerSec);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  TOwned<TPcmResampler> resampler(New<TPcmResampler>());
  TByteVector out(200000);
  for (auto _ : state) {
    for (size_t at = 0; at < input.size(); at += 4096) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(4096, input.size() - at));
      uint32_t bytes = resampler->Init(source, DeviceWaveFormat, n);
      if (bytes > out.size()) out.resize(bytes);
      resampler->Convert(input.data() + at, out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["sound_s/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Resample22050MonoToStereo(benchmark::State& state) { Resample(state, PcmWaveFormat(22050, 1, 16)); }
BENCHMARK(BM_Resample22050MonoToStereo);

void BM_Resample48000To44100(benchmark::State& state) { Resample(state, PcmWaveFormat(48000, 2, 16)); }
BENCHMARK(BM_Resample48000To44100);

// 100 MB without a single 0xFF byte, named .mp3: the sync search reads all of it.
void BM_ExtractNonMpeg(benchmark::State& state) {
  StartUnits();
  std::string path = BenchFolder() + "/not-mpeg.mp3";
  if (ReadFile(path).size() != 100u << 20) {
    TByteVector bytes(100u << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  WideString name(path.begin(), path.end());
  for (auto _ : state) {
    TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead, fsShareRead, fcOpenExisting));
    TMediaInfo info;
    benchmark::DoNotOptimize(TMediaInfoExtractor::Extract(*file, u".mp3", info));
  }
  state.SetBytesProcessed(state.iterations() * (int64_t(100) << 20));
}
BENCHMARK(BM_ExtractNonMpeg)->Unit(benchmark::kMillisecond);

}  // namespace
