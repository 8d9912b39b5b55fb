// The bitmap file reader over arbitrary bytes: a refusal leaves the stream
// where it was, and a picture comes out the same through a second kind of
// stream (a window read in 256-byte pieces with a progress callback), with the
// size its header gives. Every header is read, whatever size it claims, and
// the two reads together cost no more than the reader's rule lets a file of
// the input's size cost (kxFuzzCost.h).
#include <cstdint>
#include <cstring>

#include "kxBitmapLoader.h"
#include "kxFuzzCost.h"
#include "kxRunLength.h"
#include "kxStreamUtils.h"
#include "qpUnits.h"

namespace {

// Beyond the budget a file's data fills at most a quarter of a picture: run-
// length codes make the most of a byte, 255 pixels for two, and each pixel
// costs 3 bytes of bitmap and one of decoded index.
constexpr int64_t BytesPerInputByte = PictureDataShare * MaxRunPixels / 2 * 4;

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
  const TFuzzCost cost;
  TOwned<TMemoryStream> memory(New<TMemoryStream>());
  memory->WriteBytes(TConstByteSpan(data, size), static_cast<int32_t>(size));
  memory->SetPosition(0);
  int64_t after = -1;
  TOwned<TDirectBitmap> first(ReadThrough(*memory, after));
  if (!first) {
    Check(after == 0);
    Check(cost.Within(1, BytesPerInputByte, size));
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
  Check(cost.Within(2, BytesPerInputByte, size));
  return 0;
}
