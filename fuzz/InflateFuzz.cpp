// Arbitrary bytes through the inflate streams and the inflator, with the output
// bounded: damaged data must end in an exception, never in a crash or a hang.
#include <cstddef>
#include <cstdint>

#include "qpZlibUnpack.h"

namespace {

constexpr int32_t OutputLimit = 1 << 20;

// A memory stream that takes at most OutputLimit bytes.
class TBoundedStream : public TMemoryStream {
public:
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    if (GetPosition() + count > OutputLimit) return 0;
    return TMemoryStream::Write(buffer, offset, count);
  }
};

// Reads in pieces whose size the first input byte chooses, up to the limit.
void ReadThrough(TZDecompressionStream& stream, int32_t piece) {
  TBytes buffer(static_cast<size_t>(piece));
  for (int64_t total = 0; total < OutputLimit;) {
    int32_t n = stream.Read(buffer, 0, piece);
    if (n <= 0) break;
    total += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t piece = 1 + data[0] * 97;
  TOwned<TMemoryStream> input(New<TMemoryStream>());
  input->Write(TConstByteSpan(data + 1, size - 1), 0, static_cast<int32_t>(size - 1));

  try {
    input->SetPosition(0);
    TOwned<TInflateStream> raw(New<TInflateStream>(*input, StreamSizeUnknown));
    ReadThrough(*raw, piece);
    raw->SetPosition(0);
    raw->Seek(piece, soCurrent);
  } catch (const Exception&) {
  }
  try {
    input->SetPosition(0);
    TOwned<TZDecompressionStream> wrapped(New<TZDecompressionStream>(*input));
    ReadThrough(*wrapped, piece);
  } catch (const Exception&) {
  }
  try {
    input->SetPosition(0);
    TOwned<TBoundedStream> dest(New<TBoundedStream>());
    TOwned<TInflator> inflator(New<TInflator>());
    inflator->Inflate(*input, *dest);
  } catch (const Exception&) {
  }
  return 0;
}
