// The bitmap file reader over arbitrary bytes: a refusal leaves the stream
// where it was, and a picture comes out the same through a second kind of
// stream (a window read in 256-byte pieces with a progress callback), with the
// size its header gives. Headers that ask for more than 256 K pixels are skipped
// (the output cap of the run; the size bound itself is a unit test's).
#include <cstdint>
#include <cstring>

#include "kxBitmapLoader.h"
#include "kxStreamUtils.h"
#include "qpUnits.h"

namespace {

constexpr int64_t MaxFuzzPixels = int64_t{1} << 18;

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameBitmaps(TDirectBitmap* a, TDirectBitmap* b) {
  if (a->Format() != b->Format() || a->Size() != b->Size()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->Row(y), b->Row(y), static_cast<size_t>(a->RowBytes())) != 0) return false;
  return true;
}

TDirectBitmap* ReadThrough(TStream& stream, int64_t& positionAfterRefusal) {
  try {
    TDirectBitmap* bitmap = ReadBitmapFile(stream);
    if (!bitmap) positionAfterRefusal = stream.GetPosition();
    return bitmap;
  } catch (const Exception&) {
    positionAfterRefusal = stream.GetPosition();
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 26) {
    const int64_t width = Le32(data + 18), height = Le32(data + 22);
    if (width * (height < 0 ? -height : height) > MaxFuzzPixels) return 0;
  }
  TOwned<TMemoryStream> memory(New<TMemoryStream>());
  memory->WriteBytes(TConstByteSpan(data, size), static_cast<int32_t>(size));
  memory->SetPosition(0);
  int64_t after = -1;
  TOwned<TDirectBitmap> first(ReadThrough(*memory, after));
  if (!first) {
    Check(after == 0);
    return 0;
  }
  Check(first->Width() == Le32(data + 18));
  const int32_t height = Le32(data + 22);
  Check(first->Height() == (height < 0 ? -height : height));

  TOwned<TPartialStream> window(New<TPartialStream>(memory.Get(), 0, static_cast<int64_t>(size), false));
  int64_t calls = 0;
  window->SetCallback(256, [&calls](TStream&) { ++calls; });
  TOwned<TDirectBitmap> second(ReadThrough(*window, after));
  Check(second && SameBitmaps(first.Get(), second.Get()));
  return 0;
}
