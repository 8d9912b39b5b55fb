// Arbitrary bytes loaded as a settings document, saved, loaded again and saved
// again: no crash, no overrun, no hang, and the second save equals the first
// (whatever a load keeps, a save writes and the next load reads back). Without
// error handlers a load that does not raise answers true, and our own output
// holds no line the format drops.
//
// The parsed items then move to another document, which outlives the parsed
// one (the items' memory belongs to their parse, not to the document): it saves
// the same text, and every section and key is found by its name, also with its
// ASCII letters upper-cased, as a plain walk over the document finds it (the
// last of that name, case ignored). So it stays after every third key is freed.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kxIniFile.h"
#include "kxTextReader.h"
#include "qpStreams.h"
#include "qpStringUtils.h"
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

WideString AsciiUpper(std::u16string_view name) {
  WideString upper(name);
  for (WideChar& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<WideChar>(c - (u'a' - u'A'));
  return upper;
}

// The collection and every collection below it, without recursion.
std::vector<TIniCollection*> CollectionsIn(TIniCollection& root) {
  std::vector<TIniCollection*> all{&root};
  for (size_t i = 0; i < all.size(); ++i)
    for (TCommonIniItem* item = all[i]->GetFirst(); item; item = item->Next())
      if (TIniCollection* c = item->AsCollection()) all.push_back(c);
  return all;
}

// Each item of the collection that view answers (a key, a section) is found by
// find under its name, also ASCII upper-cased, as the last of that name there.
template <class T, class TView, class TFind>
void CheckFound(TIniCollection& c, TView view, TFind find) {
  std::map<WideString, T*> last;
  for (TCommonIniItem* item = c.GetFirst(); item; item = item->Next())
    if (T* named = view(*item); named && !LowerCaseW(named->GetName()).empty())
      last[LowerCaseW(named->GetName())] = named;
  for (TCommonIniItem* item = c.GetFirst(); item; item = item->Next())
    if (T* named = view(*item)) {
      const WideString name = named->GetName();
      const auto found = last.find(LowerCaseW(name));
      T* expected = found == last.end() ? nullptr : found->second;
      Check(find(name) == expected);
      Check(find(AsciiUpper(name)) == expected);
    }
}

void CheckLookups(TIniStorage& document) {
  CheckFound<TIniSection>(
      document, [](TCommonIniItem& item) { return item.AsSection(); },
      [&](const WideString& name) { return document.FindSection(name); });
  for (TIniCollection* c : CollectionsIn(document)) {
    TIniIdentList* list = c->AsIdentList();
    if (!list) continue;
    CheckFound<TIniIdent>(
        *c, [](TCommonIniItem& item) { return item.AsIdent(); },
        [list](const WideString& name) { return list->FindIdent(name); });
  }
}

// Frees every third key line of the document, nested ones too.
void FreeSomeKeys(TIniCollection& root) {
  std::vector<TIniIdent*> keys;
  for (TIniCollection* c : CollectionsIn(root))
    for (TCommonIniItem* item = c->GetFirst(); item; item = item->Next())
      if (TIniIdent* k = item->AsIdent()) keys.push_back(k);
  for (size_t i = 0; i < keys.size(); i += 3) Free(keys[i]);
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

  TOwned<TIniFile> moved(New<TIniFile>());
  while (TCommonIniItem* item = first->GetFirst()) item->SetOwner(moved.Get());
  first.Reset();
  Check(Saved(*moved) == saved);
  CheckLookups(*moved);
  FreeSomeKeys(*moved);
  CheckLookups(*moved);
  return 0;
}
