// Arbitrary bytes as a glyph-cache stream. Besides no crash, overrun or huge
// allocation, the loader is checked against a second reading: an independent
// walk of the records (64-bit bounds) predicts how many glyphs load before the
// stream is refused, and the accepted part written again by the stream writer
// gives back exactly the bytes that were read.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxGlyphCache.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A read past the end returns zero, leaves At in place and clears Ok for good, so a caller can
// make several reads and test Ok once after them.
struct TReader {
  const uint8_t* Data;
  size_t Size, At = 0;
  bool Ok = true;
  template <class T>
  T Get() {
    T v{};
    if (At + sizeof(T) > Size) {
      Ok = false;
      return v;
    }
    std::memcpy(&v, Data + At, sizeof(T));
    At += sizeof(T);
    return v;
  }
};

struct TPrediction {
  bool Accepted = false;
  // A glyph index that occurs twice counts twice.
  int32_t Glyphs = 0;  // loaded before a refusal, or all
  WideString Name;
  std::vector<TGlyphRecord> Records;
  size_t Consumed = 0;
};

TPrediction Predict(const uint8_t* data, size_t size) {
  TPrediction p;
  TReader r{data, size};
  const int32_t n = r.Get<int32_t>();
  // A record takes at least 30 bytes: 2 for the index, 20 for five int32 metrics, 4 for the size
  // and 4 for the point count. So n = 2 needs 60 bytes after the count. The product is 64-bit so
  // that it can't wrap.
  if (!r.Ok || n < 0 || n > MaxCachedGlyphs || static_cast<uint64_t>(n) * 30 > size - r.At) return p;
  const int32_t m = r.Get<int32_t>();
  if (!r.Ok || m < 0 || m > MaxFontDescriptionLength || static_cast<uint64_t>(m) * 2 > size - r.At) return p;
  for (int32_t i = 0; i < m; ++i) p.Name += static_cast<char16_t>(r.Get<uint16_t>());
  for (int32_t i = 0; i < n; ++i) {
    TGlyphRecord g;
    g.Glyph = r.Get<uint16_t>();
    g.A = r.Get<int32_t>();
    g.B = r.Get<int32_t>();
    g.C = r.Get<int32_t>();
    g.Ascent = r.Get<int32_t>();
    g.Descent = r.Get<int32_t>();
    g.Size = r.Get<float>();
    // Written as !(Size > 0) so that NaN is refused along with zero and negatives; infinity falls
    // to isfinite.
    if (!r.Ok || !(g.Size > 0) || !std::isfinite(g.Size)) return p;
    const int32_t k = r.Get<int32_t>();
    // A point is two floats and an int32, 12 bytes. Zero points is a valid, empty path.
    if (!r.Ok || k < 0 || k > MaxGlyphPoints || static_cast<uint64_t>(k) * 12 > size - r.At) return p;
    for (int32_t j = 0; j < k; ++j) {
      TPathPoint pt;
      pt.X = r.Get<float>();
      pt.Y = r.Get<float>();
      pt.Command = r.Get<int32_t>();
      const bool known = pt.Command == 0 || pt.Command == 1 || pt.Command == 2 || pt.Command == 3 || pt.Command == 9;
      if (!r.Ok || !known || !std::isfinite(pt.X) || !std::isfinite(pt.Y)) return p;
      g.Path.Points.push_back(pt);
    }
    g.Path.Count = k;
    p.Records.push_back(g);
    // Counted only once the whole path has been read, so a record that fails midway adds nothing.
    ++p.Glyphs;
  }
  p.Accepted = true;
  // Bytes after the last record don't cause a refusal; Consumed stops before them.
  p.Consumed = r.At;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> input(New<TMemoryStream>());
  input->WriteBytes({data, size}, static_cast<int32_t>(size));
  input->SetPosition(0);
  auto cache = MakeRef<TGlyphCache>();
  bool accepted = true;
  try {
    cache->LoadFromStream(*input);
  } catch (const EStreamReadError&) {
    accepted = false;
  }
  const TPrediction expected = Predict(data, size);
  Check(accepted == expected.Accepted);
  // Compared before the early return, so a refused stream must still leave the glyphs loaded ahead
  // of the bad record.
  Check(cache->GlyphCount() == expected.Glyphs);
  if (!accepted) return 0;
  Check(cache->FontName() == expected.Name);
  Check(static_cast<size_t>(input->GetPosition()) == expected.Consumed);
  for (const TGlyphRecord& g : expected.Records) {
    TRef<TGlyphData> found = cache->FindGlyph(g.Glyph);
    Check(found && found->Info.ID.Glyph == g.Glyph && found->Info.ID.FontDesc == expected.Name);
  }
  TOwned<TMemoryStream> written(New<TMemoryStream>());
  WriteGlyphCacheStream(*written, expected.Name, expected.Records);
  Check(static_cast<size_t>(written->GetSize()) == expected.Consumed);
  // Comparing bytes, not values, also holds the writer to float bit patterns: -0.0 must not come
  // back as 0.0.
  Check(std::memcmp(written->Memory(), data, expected.Consumed) == 0);
  return 0;
}
