/*
 * Reads the raw command line at start-up, cuts it into words and groups them under the options
 * they belong to. SplitCommandLine produces the words with their quotes already removed, then
 * ParseCommandLine walks the words it has just gained and attaches each value to the option named
 * last. The storage wraps the hash list's operations in its own lock, because lookups come from
 * several threads. Initialisation must run before the globals are used, and finalisation frees
 * them again.
 */
#include "qpCommandLine.h"

#include <algorithm>

#include "qpFileAPI.h"
#include "qpStringUtils.h"

WideString CommandExeName;
WideString CommandLineText;
TStringList* CommandWords = nullptr;
TCommandsStorage* Commands = nullptr;

int32_t TCommandItem::AsInteger(int32_t def) const { return StrToIntDefW(FText, def); }

// --- TCommandsStorage ------------------------------------------------------------

bool TCommandsStorage::Exists(const WideString& name) {
  TLockGuard<TCriticalSection> guard(*FLock);
  return THashList::Exists(name);
}

bool TCommandsStorage::Find(const WideString& name, TKeyItem*& entry) {
  TLockGuard<TCriticalSection> guard(*FLock);
  return THashList::Find(name, entry);
}

// Takes no lock itself, since the overload it calls does. The downcast relies on CreateKeyItem,
// which makes a TCommand for every new key.
bool TCommandsStorage::Find(const WideString& name, TCommand*& command) {
  TKeyItem* entry;
  bool found = Find(name, entry);
  command = static_cast<TCommand*>(entry);
  return found;
}

TCommand* TCommandsStorage::GetOrAdd(const WideString& name) {
  TLockGuard<TCriticalSection> guard(*FLock);
  return static_cast<TCommand*>(THashList::GetOrAdd(name));
}

TCommand* TCommandsStorage::GetOrAddNew(const WideString& name, bool& created) {
  TLockGuard<TCriticalSection> guard(*FLock);
  return static_cast<TCommand*>(THashList::GetOrAddNew(name, created));
}

TKeyItem* TCommandsStorage::CreateKeyItem(THashItem* bucket, const WideString& key) { return New<TCommand>(bucket, key); }

void TCommandsStorage::Dispose() {
  Clear(true);
  // From here on no locking method may be called: each of them dereferences FLock.
  FLock.Reset();
  THashList::Dispose();
}

// --- Parsing ---------------------------------------------------------------------

namespace {

bool IsSeparator(WideChar c) { return c <= 32; }

// The characters first .. last - 1 of text without the double quotes.
WideString Unquoted(const WideString& text, size_t first, size_t last) {
  WideString word;
  word.reserve(last - first);
  for (size_t i = first; i < last; ++i)
    if (text[i] != u'"') word += text[i];
  return word;
}

}  // namespace

WideString UnquoteWord(const WideString& text, int32_t index, int32_t count) {
  // The sums are 64-bit, so a large index plus count cannot overflow. An index below 1 uses up
  // part of the count: index -1 with count 4 gives first 0 and last 2, that is two characters.
  int64_t first = std::max<int64_t>(index, 1) - 1;
  int64_t last = std::min<int64_t>(static_cast<int64_t>(index) - 1 + std::max(count, 0), static_cast<int64_t>(text.size()));
  if (first >= last) return WideString();
  return Unquoted(text, static_cast<size_t>(first), static_cast<size_t>(last));
}

void SplitCommandLine(const WideString& text, TStringList& words) {
  const size_t length = text.size();
  bool quoted = false;  // a quote may open or close anywhere inside a word
  size_t p = 0;
  for (;;) {
    while (p < length && IsSeparator(text[p])) ++p;
    if (p >= length) return;
    size_t start = p;
    // Separators inside quotes do not end the word: -a"b c"d becomes the single word -ab cd. An
    // unclosed quote runs to the end of the text.
    for (; p < length && (quoted || !IsSeparator(text[p])); ++p)
      if (text[p] == u'"') quoted = !quoted;
    words.Add(Unquoted(text, start, p));
  }
}

void ParseCommandLine(const WideString& text, TStringList& words, TCommandsStorage& storage) {
  int32_t first = words.GetCount();
  SplitCommandLine(text, words);
  WideString option;
  for (int32_t i = first; i < words.GetCount(); ++i) {
    WideString word = words.GetString(i);
    if (word.empty()) continue;
    if (word[0] == u'-') {
      option = LowerCaseW(std::u16string_view(word).substr(1));
      // Registers the option even when no value follows, so that Exists finds a bare switch.
      storage.GetOrAdd(option);
      continue;
    }
    TOwned<TCommandItem> item(New<TCommandItem>(std::move(word)));
    // The item passes to the option only when Add returns an index; otherwise it is freed here.
    if (storage.GetOrAdd(option)->Add(item.Get()) >= 0) item.Release();
  }
}

// --- Unit ------------------------------------------------------------------------

void qpCommandLineInitialize() {
  CommandExeName = FileAPI->GetModuleFileName(nullptr);
  CommandLineText = FileAPI->GetCommandLine();
  CommandWords = New<TStringList>();
  Commands = New<TCommandsStorage>();
  ParseCommandLine(CommandLineText, *CommandWords, *Commands);
}

void qpCommandLineFinalize() {
  FreeAndNil(Commands);
  FreeAndNil(CommandWords);
  CommandLineText.clear();
  CommandExeName.clear();
}
