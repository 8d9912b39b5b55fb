// Arbitrary bytes through the inflate streams and the inflator, each compared
// with zlib's own inflate loop into one buffer over the same bytes. The roads
// must give the same bytes, or all refuse the input; none may crash or hang.
// The texts of two refusals may differ: data that is both damaged and cut
// short is seen as one or the other depending on how far each road's buffers
// let zlib decode. The output is bounded, and past the bound nothing is
// compared.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "qpZlibUnpack.h"

namespace {

constexpr int32_t OutputLimit = 1 << 18;

enum class TOutcome { Inflated, Refused, TooLarge };

struct TResult {
  TOutcome Outcome = TOutcome::Inflated;
  TBytes Bytes;
};

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "inflate roads disagree: %s\n", what);
  std::abort();
}

void RequireSame(const TResult& a, const TResult& b) {
  if (a.Outcome == TOutcome::TooLarge || b.Outcome == TOutcome::TooLarge) return;
  Require(a.Outcome == b.Outcome, "one inflated what the other refused");
  // What came out before a refusal depends on how each road buffers: not compared.
  if (a.Outcome == TOutcome::Inflated) Require(a.Bytes == b.Bytes, "different bytes");
}

// A memory stream that takes at most OutputLimit bytes.
class TBoundedStream : public TMemoryStream {
public:
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    if (GetPosition() + count > OutputLimit) return 0;
    return TMemoryStream::Write(buffer, offset, count);
  }
};

// Reads the stream to its end in pieces of the given size; more than
// OutputLimit bytes is too large.
TResult ReadThrough(TZDecompressionStream& stream, int32_t piece) {
  TResult result;
  TBytes buffer(static_cast<size_t>(piece));
  try {
    int32_t n;
    while ((n = stream.Read(buffer, 0, piece)) > 0) {
      result.Bytes.insert(result.Bytes.end(), buffer.begin(), buffer.begin() + n);
      if (result.Bytes.size() > static_cast<size_t>(OutputLimit)) {
        result.Outcome = TOutcome::TooLarge;
        break;
      }
    }
  } catch (const EZDecompressionError&) {
    result.Outcome = TOutcome::Refused;
  }
  return result;
}

TResult InflatorRoad(TStream& input) {
  TResult result;
  TOwned<TBoundedStream> dest(New<TBoundedStream>());
  try {
    TOwned<TInflator> inflator(New<TInflator>());
    inflator->Inflate(input, *dest);
    dest->SetPosition(0);
    result.Bytes.resize(static_cast<size_t>(dest->GetSize()));
    dest->Read(result.Bytes, 0, static_cast<int32_t>(result.Bytes.size()));
  } catch (const EZDecompressionError&) {
    result.Outcome = TOutcome::Refused;
  } catch (const EStreamWriteError&) {
    result.Outcome = TOutcome::TooLarge;  // the bounded destination refused
  }
  return result;
}

// zlib's own loop: all input at once, one output buffer of the bound plus one.
TResult ZlibRoad(const uint8_t* data, size_t size, int windowBits) {
  TResult result;
  z_stream z{};
  Require(inflateInit2(&z, windowBits) == Z_OK, "inflateInit2");
  result.Bytes.resize(static_cast<size_t>(OutputLimit) + 1);
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = result.Bytes.data();
  z.avail_out = static_cast<uInt>(result.Bytes.size());
  int code;
  do {
    code = inflate(&z, Z_NO_FLUSH);
  } while (code == Z_OK && z.avail_out > 0);
  result.Bytes.resize(z.total_out);
  if (code == Z_OK) {
    result.Outcome = TOutcome::TooLarge;
  } else if (code != Z_STREAM_END) {
    result.Outcome = TOutcome::Refused;
  }
  inflateEnd(&z);
  return result;
}

// After a restart, a forward seek lands on the byte the reference has there.
void CheckSeek(TInflateStream& stream, const TResult& reference, int32_t offset) {
  if (reference.Outcome != TOutcome::Inflated || static_cast<size_t>(offset) >= reference.Bytes.size()) return;
  stream.SetPosition(0);
  Require(stream.Seek(offset, soCurrent) == offset, "seek position");
  Require(stream.ReadByte() == reference.Bytes[static_cast<size_t>(offset)], "byte after a seek");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t piece = 1 + data[0] * 97;  // the first byte chooses the read size
  const uint8_t* packed = data + 1;
  const size_t packedSize = size - 1;
  TOwned<TMemoryStream> input(New<TMemoryStream>());
  input->Write(TConstByteSpan(packed, packedSize), 0, static_cast<int32_t>(packedSize));

  const TResult reference = ZlibRoad(packed, packedSize, -MAX_WBITS);
  input->SetPosition(0);
  TOwned<TInflateStream> raw(New<TInflateStream>(*input, StreamSizeUnknown));
  RequireSame(ReadThrough(*raw, piece), reference);
  CheckSeek(*raw, reference, piece);
  // zlib's inflateBack accepts some distances that reach before the start of
  // the data, where inflate refuses them: the inflator is held to the
  // reference wherever inflate accepts the input, and wherever both refuse.
  input->SetPosition(0);
  const TResult inflated = InflatorRoad(*input);
  if (!(inflated.Outcome == TOutcome::Inflated && reference.Outcome == TOutcome::Refused))
    RequireSame(inflated, reference);

  input->SetPosition(0);
  TOwned<TZDecompressionStream> wrapped(New<TZDecompressionStream>(*input));
  RequireSame(ReadThrough(*wrapped, piece), ZlibRoad(packed, packedSize, MAX_WBITS));
  return 0;
}
