// The command line of the process, split once at start-up into words and into
// named options with their value words.
//
// Grammar: words are separated by blanks and control characters outside double
// quotes, and the quotes are removed. A word that begins with "-" names an
// option (the rest of the word, lower-cased); every other word is a value of the
// option named last. So the program path and the values before the first option
// belong to the option with the empty name, an option given twice collects the
// values of both places, and a value that begins with "-" reads as an option.
//
// Option names are looked up in lower case and without the "-": callers of
// Commands pass the name that way (Commands->Exists(u"filelog")).
#pragma once

#include <cstdint>

#include "kxHashLists.h"
#include "kxStrings.h"
#include "qpThreads2.h"
#include "qpTypes.h"

// One value word, as written, quotes removed.
class TCommandItem : public TCommonObject {
public:
  explicit TCommandItem(WideString text) : FText(std::move(text)) {}

  const WideString& Text() const { return FText; }
  // The word read like StrToIntDefW; def when it is not a valid integer.
  int32_t AsInteger(int32_t def) const;

private:
  WideString FText;
};

// One option: its key is the name, its list the value words in command-line order.
class TCommand : public TKeyItem {
public:
  using TKeyItem::TKeyItem;

  int32_t GetCount() const { return Count(); }
  // Null for an index out of range.
  TCommandItem* GetItem(int32_t index) const { return static_cast<TCommandItem*>(Get(index)); }
};

// The options by name. The parsed command line is read from several threads:
// every lookup (each writes the hash list's cache) holds the storage's lock.
class TCommandsStorage : public THashList {
public:
  TCommandsStorage() : THashList(251) {}

  bool Exists(const WideString& name) override;
  bool Find(const WideString& name, TKeyItem*& entry) override;
  bool Find(const WideString& name, TCommand*& command);
  TCommand* GetOrAdd(const WideString& name) override;
  TCommand* GetOrAddNew(const WideString& name, bool& created) override;
  TKeyItem* CreateKeyItem(THashItem* bucket, const WideString& key) override;

protected:
  // Frees every option with its value words.
  void Dispose() override;

private:
  TOwned<TCriticalSection> FLock = MakeOwned<TCriticalSection>();
};

// Appends the words of text to words.
void SplitCommandLine(const WideString& text, TStringList& words);
// The count characters from the 1-based index, with every double quote removed.
WideString UnquoteWord(const WideString& text, int32_t index, int32_t count);
// Splits text into words and files the words into storage by option.
void ParseCommandLine(const WideString& text, TStringList& words, TCommandsStorage& storage);

// The program's full path, the raw command line, all its words in order (the
// first is normally the program path) and the options. Set by the unit's
// initialisation, read-only until its finalisation. Every slot of CommandWords
// holds an entry, so reading it from several threads at once writes nothing.
extern WideString CommandExeName;
extern WideString CommandLineText;
extern TStringList* CommandWords;
extern TCommandsStorage* Commands;

void qpCommandLineInitialize();
void qpCommandLineFinalize();
