// The packed-picture loader and its first level over arbitrary bytes: no
// exception leaves the loader, a refusal leaves the stream where it was, and
// level 0 has the store's size. It is either the bitmap file that the payload
// inflates to (inflated and read again by a second road, SecondRoad) or, when
// that gives none of the store's size, opaque green. Every header is decoded,
// whatever size it claims, and the run costs no more than the loader's rule
// lets a file of the input's size cost (kxFuzzCost.h).
#include <cstdint>
#include <cstring>

#include "SysGfxLoader.h"
#include "kxBitmapLoader.h"
#include "kxFuzzCost.h"
#include "qpUnits.h"
#include "qpZlibUnpack.h"

namespace {

// Beyond the budget a payload byte inflates to at most 1032 bytes, of which a
// quarter of a bitmap file of a bit a pixel must come: 33,024 pixels a byte.
// Each pixel costs the decode its inflated bytes (at most 4), decoded indexes
// (1) and the picture (4), and then level 0 (4), level 1 (1) and the second
// road's inflated bytes, indexes and bitmap (9) are held together.
constexpr int64_t PixelsPerInputByte = PictureDataShare * 8 * 1032;
constexpr int64_t BytesPerInputByte = PixelsPerInputByte * 14;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Text that is no UTF-8 is an assertion failure by design: raise it without writing it out.
void QuietAssertion(const std::string& message, const char*, int32_t) { throw EAbort(message); }

// Where the payload starts: after the magic, N and N pairs of strings.
int64_t PayloadOffset(const uint8_t* data, size_t size) {
  size_t at = 6;
  const size_t strings = 2 * static_cast<size_t>(data[4] | data[5] << 8);
  for (size_t i = 0; i < strings; ++i) {
    if (at + 2 > size) return -1;
    at += 2 + static_cast<size_t>(data[at] | data[at + 1] << 8);
    if (at > size) return -1;
  }
  return static_cast<int64_t>(at);
}

// What level 0 must be, by a second road: the payload inflated in one call
// (checked against the streaming inflater where that accepts the data: the
// one-call inflater also takes distances back into its zeroed window, which the
// streaming one refuses), held to the loader's limit of 4 bytes a pixel and
// 64 KB, then read as a bitmap file from plain memory. Null for green.
TDirectBitmap* SecondRoad(TMemoryStream& input, int64_t payload, TSize size) {
  TOwned<TMemoryStream> inflated(New<TMemoryStream>());
  try {
    input.SetPosition(payload);
    TOwned<TInflator>(New<TInflator>())->Inflate(input, *inflated);
  } catch (const Exception&) {
    return nullptr;
  }
  try {
    input.SetPosition(payload);
    TOwned<TInflateStream> streaming(New<TInflateStream>(input, StreamSizeUnknown));
    TOwned<TMemoryStream> copy(New<TMemoryStream>());
    uint8_t piece[65536];
    int32_t n;
    while ((n = streaming->Read(piece, 0, static_cast<int32_t>(sizeof(piece)))) > 0 &&
           copy->GetSize() <= inflated->GetSize())
      copy->WriteBytes(TConstByteSpan(piece, static_cast<size_t>(n)), n);
    // Two empty streams hold no memory at all: memcmp must not see their null pointers.
    Check(copy->GetSize() == inflated->GetSize() &&
          (copy->GetSize() == 0 ||
           std::memcmp(copy->Memory(), inflated->Memory(), static_cast<size_t>(copy->GetSize())) == 0));
  } catch (const EZDecompressionError&) {
  }
  if (inflated->GetSize() > 4 * static_cast<int64_t>(size.Width) * size.Height + 65536) return nullptr;
  // The size fields, read here by hand: a file of another size is never decoded.
  if (inflated->GetSize() < 26) return nullptr;
  int32_t width = 0, height = 0;
  std::memcpy(&width, inflated->Memory() + 18, 4);
  std::memcpy(&height, inflated->Memory() + 22, 4);
  if (width != size.Width || (height != size.Height && height != -size.Height)) return nullptr;
  inflated->SetPosition(0);
  try {
    return ReadBitmapFile(*inflated);
  } catch (const Exception&) {
    return nullptr;
  }
}

bool IsGreen(TDirectBitmap* b) {
  if (b->Format() != A8R8G8B8) return false;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      if (std::memcmp(b->Row(y) + 4 * x, "\x00\xFF\x00\xFF", 4) != 0) return false;
  return true;
}

bool SameBitmaps(TBitmap* a, TDirectBitmap* b) {
  auto* direct = dynamic_cast<TDirectBitmap*>(a);
  if (!direct || direct->Format() != b->Format() || direct->Size() != b->Size()) return false;
  for (int32_t y = 0; y < b->Height(); ++y)
    if (std::memcmp(direct->Row(y), b->Row(y), static_cast<size_t>(b->RowBytes())) != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetAssertHandler(QuietAssertion);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzCost cost;
  TOwned<TMemoryStream> input(New<TMemoryStream>());
  input->WriteBytes(TConstByteSpan(data, size), static_cast<int32_t>(size));
  input->SetPosition(0);
  TRef<TBitmapStore> store;
  try {
    store = TRef<TBitmapStore>::Adopt(GfxLoader(input.Get(), u"fuzz.kxgfx", false, {}));
  } catch (...) {
    Check(false);  // the loader lets nothing out
  }
  if (!store) {
    Check(input->GetPosition() == 0);
    Check(cost.Within(1, 0, size));
    return 0;
  }
  TBitmap* level0 = store->GetBitmap(0);
  Check(level0 && level0->Size() == store->Size());
  TOwned<TDirectBitmap> expected(SecondRoad(*input, PayloadOffset(data, size), store->Size()));
  if (expected && expected->Size() == store->Size())
    Check(SameBitmaps(level0, expected.Get()));
  else
    Check(IsGreen(static_cast<TDirectBitmap*>(level0)));
  Check(store->GetBitmap(1) != nullptr || store->DeepestLevel() == 0);
  Check(cost.Within(2, BytesPerInputByte, size));
  return 0;
}
