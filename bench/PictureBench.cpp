// Picture loading against a plain memcpy of the same bytes: a 4000 x 3000
// bitmap file (24-bit rows, and RLE8 codes), mip level 3 of a 4000 x 3000
// store, and a cache hit on a loaded name. And the files that promise more
// than they hold (kxHostilePictures.h), each loaded and asked for levels 3 and
// 0, against getting and filling the 64 MB such a file may cost.
#include <benchmark/benchmark.h>

#include <cstring>

#include "SysImage.h"
#include "kxBitmapLoader.h"
#include "kxHostilePictures.h"
#include "kxJpeg.h"
#include "kxPictureWriter.h"
#include "kxZelFileAccessor2.h"
#include "kxZelImageCache.h"
#include "qpUnits.h"

namespace {

constexpr int32_t Width = 4000, Height = 3000;
constexpr size_t PictureBytes = size_t{Width} * Height * 3;

void StartUnits() {
  static const bool started = [] {
    InitializeUnits();
    return true;
  }();
  (void)started;
}

TMemoryStream* StreamOf(const TBytes& bytes) {
  auto* stream = New<TMemoryStream>();
  stream->WriteBytes(bytes, static_cast<int32_t>(bytes.size()));
  return stream;
}

// Rows of a photograph-like gradient.
TBytes Rows24() {
  TBytes rows(PictureBytes);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  return rows;
}

TMemoryStream* Bitmap24File() {
  StartUnits();
  TBmpFile f;
  f.Width = Width;
  f.Height = Height;
  f.BitCount = 24;
  f.Pixels = StoredRows(Rows24(), 24, Width, Height);
  return StreamOf(WriteBmpFile(f));
}

// Runs of 1 to 32 equal indexes, as a drawing with flat areas codes.
TMemoryStream* Rle8File() {
  StartUnits();
  TBytes indexes(size_t{Width} * Height);
  uint8_t value = 0;
  for (size_t i = 0, run = 0; i < indexes.size(); ++i, --run) {
    if (run == 0) {
      run = 1 + (i * 2654435761u >> 7) % 32;
      value = static_cast<uint8_t>(value * 31 + 7);
    }
    indexes[i] = value;
  }
  TBmpFile f;
  f.Width = Width;
  f.Height = Height;
  f.BitCount = 8;
  f.Compression = 1;
  for (uint32_t i = 0; i < 256; ++i) f.Palette.push_back(i * 0x010101u);
  f.Pixels = EncodeRle8(indexes, Width, Height);
  return StreamOf(WriteBmpFile(f));
}

void LoadBench(benchmark::State& state, TMemoryStream* file) {
  for (auto _ : state) {
    file->SetPosition(0);
    TOwned<TDirectBitmap> bitmap(ReadBitmapFile(*file));
    if (!bitmap) state.SkipWithError("not read");
    benchmark::DoNotOptimize(bitmap.Get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PictureBytes));
}

// The limit of every pair: one memcpy of the bytes the measured work hands out.
void MemcpyBench(benchmark::State& state, size_t bytes) {
  TBytes source(bytes, 1), dest(bytes);
  for (auto _ : state) {
    std::memcpy(dest.data(), source.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_BmpLoad24(benchmark::State& state) {
  static TMemoryStream* file = Bitmap24File();
  LoadBench(state, file);
}
void BM_BmpLoad24_Limit(benchmark::State& state) { MemcpyBench(state, PictureBytes); }

void BM_BmpLoadRle8(benchmark::State& state) {
  static TMemoryStream* file = Rle8File();
  LoadBench(state, file);
}
void BM_BmpLoadRle8_Limit(benchmark::State& state) { MemcpyBench(state, PictureBytes); }

// Level 3 of a new store each time: levels 1, 2 and 3 halved from level 0.
void BM_MipLevel3(benchmark::State& state) {
  StartUnits();
  TOwned<TSysBitmap> picture(CreateSysBitmap(Width, Height, R8G8B8));
  const TBytes rows = Rows24();
  for (int32_t y = 0; y < Height; ++y) std::memcpy(picture->ScanLine(y), rows.data() + size_t{3} * Width * y, size_t{3} * Width);
  for (auto _ : state) {
    auto store = MakeRef<TWrapperBitmapStore>(u"bench", picture.Get(), false, TDecoderHookFactory());
    benchmark::DoNotOptimize(store->GetBitmap(3));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PictureBytes));
}
void BM_MipLevel3_Limit(benchmark::State& state) { MemcpyBench(state, PictureBytes); }

// A source that holds one file under every name.
class TBenchFileSource : public TFileSource {
public:
  TBytes File;
  TStream* OpenStream(const WideString&) override { return StreamOf(File); }
};

// A hit hands out the decoded 640 x 480 picture that a copy would duplicate.
constexpr int32_t HitWidth = 640, HitHeight = 480;

void BM_CacheHit(benchmark::State& state) {
  StartUnits();
  auto source = MakeRef<TBenchFileSource>();
  TBmpFile f;
  f.Width = HitWidth;
  f.Height = HitHeight;
  f.BitCount = 24;
  f.Pixels = TBytes(size_t{HitWidth} * HitHeight * 3, 0x55);
  source->File = WriteBmpFile(f);
  TOwned<TImage> held(LoadCachedImage(source.Get(), u"Slides\\Picture.bmp"));
  for (auto _ : state) {
    TOwned<TImage> image(LoadCachedImage(source.Get(), u"slides\\picture.BMP"));
    benchmark::DoNotOptimize(image.Get());
  }
}
void BM_CacheHit_Limit(benchmark::State& state) { MemcpyBench(state, size_t{HitWidth} * HitHeight * 3); }

// The argument is the file's index in the table.
void BM_HostilePicture(benchmark::State& state) {
  StartUnits();
  static const std::vector<THostilePicture> pictures = HostilePictures();
  const THostilePicture& picture = pictures[static_cast<size_t>(state.range(0))];
  state.SetLabel(picture.Name);
  TOwned<TMemoryStream> file(StreamOf(picture.Bytes));
  for (auto _ : state) {
    file->SetPosition(0);
    TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(LoadBitmapStore(file.Get(), picture.FileName, false, {}));
    if (store) {
      benchmark::DoNotOptimize(store->GetBitmap(3));
      benchmark::DoNotOptimize(store->GetBitmap(0));
    }
  }
}
// The limit: getting the 64 MB budget fresh and filling it once.
void BM_HostilePicture_Limit(benchmark::State& state) {
  constexpr size_t Budget = size_t{64} << 20;
  for (auto _ : state) {
    TBytes memory(Budget, 1);
    benchmark::DoNotOptimize(memory.data());
  }
}

void HostileCases(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < HostilePictures().size(); ++i) b->Arg(static_cast<int64_t>(i));
  b->Unit(benchmark::kMillisecond);
}

// A progressive grey JPEG as large as a header alone may make it (2 bytes a
// pixel of coefficients, 3 of the level) with 5000 scans of no data, each a
// pass over every block: levels 3 and 0 are asked for, and each decode is
// refused at its 501st scan. Against the same 64 MB budget. (Not in the
// hostile table: as a fuzz seed it would slow the JPEG target a hundredfold.)
void BM_ManyScanJpeg(benchmark::State& state) {
  StartUnits();
  static const TBytes bytes = JpegEmptyScans(2560, 2560, 5000);
  TOwned<TMemoryStream> file(StreamOf(bytes));
  for (auto _ : state) {
    file->SetPosition(0);
    TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(LoadBitmapStore(file.Get(), u"a.jpg", false, {}));
    for (const int32_t level : {3, 0}) {
      try {
        benchmark::DoNotOptimize(store->GetBitmap(level));
      } catch (const EJPEG&) {
        // refused: what it cost to get there is the figure
      }
    }
  }
}
void BM_ManyScanJpeg_Limit(benchmark::State& state) { BM_HostilePicture_Limit(state); }

}  // namespace

BENCHMARK(BM_HostilePicture)->Apply(HostileCases);
BENCHMARK(BM_HostilePicture_Limit)->Apply(HostileCases);
BENCHMARK(BM_ManyScanJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyScanJpeg_Limit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpLoad24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpLoad24_Limit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpLoadRle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpLoadRle8_Limit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipLevel3_Limit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheHit);
BENCHMARK(BM_CacheHit_Limit);
