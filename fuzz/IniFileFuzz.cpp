// Arbitrary bytes loaded as a settings document, saved, loaded again and saved
// again: no crash, no overrun, no hang, and the second save equals the first
// (whatever a load keeps, a save writes and the next load reads back). Without
// error handlers a load that does not raise answers true, and our own output
// holds no line the format drops.
#include <cstdint>
#include <string>

#include "kxIniFile.h"
#include "kxTextReader.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

TOwned<TMemoryStream> StreamOf(const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(data, size), 0, static_cast<int32_t>(size));
  stream->SetPosition(0);
  return stream;
}

std::string Saved(const TIniStorage& document) {
  TOwned<TMemoryStream> out(New<TMemoryStream>());
  TOwned<TIniFile> file(New<TIniFile>());
  file->Assign(document);
  Check(file->SaveToStream(out.Get()));
  return std::string(reinterpret_cast<const char*>(out->Memory()), static_cast<size_t>(out->GetSize()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOwned<TIniFile> first(New<TIniFile>());
  TOwned<TMemoryStream> input = StreamOf(data, size);
  try {
    Check(first->LoadFromStream(input.Get()));
  } catch (const EInvalidChar&) {
    // Malformed UTF-8: what parsed until then stays and is saved below.
    Check(!first->LastLoadResult());
  }
  const std::string saved = Saved(*first);
  Check(saved.compare(0, 3, "\xEF\xBB\xBF") == 0);

  TOwned<TIniFile> second(New<TIniFile>());
  TOwned<TMemoryStream> again = StreamOf(reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
  Check(second->LoadFromStream(again.Get()));  // our own output always decodes
  Check((second->LastLoadErrors() & ~(1u << iekOpenBlocks)) == 0);  // blocks may stay open
  Check(Saved(*second) == saved);
  return 0;
}
