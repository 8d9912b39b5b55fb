// The settings document kept line by line.
//
// A document that is loaded, changed and saved again keeps every line it did
// not change: comments, blank lines, odd lines and the exact spelling and
// spacing of keys. Every item is a line or a collection of lines: the document
// holds sections, object blocks outside any section and the lines before the
// first section; a section holds its keys, lines and object blocks; an object
// block holds its keys, lines, nested blocks and, last, its "end" line.
//
// Sections are found by name through a hash index of the document (9973
// buckets), keys through one of their section or block (251 buckets). Names are
// compared without regard to case: every indexed item keeps its lower-cased
// name and hash, so a lookup lower-cases and hashes only the name asked for.
//
// Walks over the tree (freeing, saving, copying) iterate instead of recursing,
// so blocks may nest as deep as a text makes them.
//
// Nothing here is synchronised; a document is used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "kxIniMemory.h"
#include "qpTypes.h"

class IStrings;
class TList;
class TIniCollection;
class TIniIdentList;
class TIniIdent;
class TIniObject;
class TIniSection;
class TIniStorage;

// The target to which a document writes itself, one line at a time.
class IIniWriter {
public:
  virtual void NewLine() = 0;
  virtual void WriteLine(std::u16string_view text) = 0;

protected:
  ~IIniWriter() = default;
};

// Bucket counts of the section and key indexes.
inline constexpr uint32_t IniSectionBuckets = 9973;
inline constexpr uint32_t IniKeyBuckets = 251;

// A text that is to stand inside one line: every CR and LF becomes a blank, so
// that a saved document never gains lines that were not written.
WideString IniSingleLine(const WideString& text);

// The text of an item's line. The parser keeps it in the item's own memory,
// right after the item (NewParsedItem), so that a line costs no allocation;
// the first change copies it into a string of its own.
class TIniLineText {
public:
  // Any text converts: constructors of items take a line as they take a string.
  TIniLineText(const WideString& text) : FOwned(text) {}
  TIniLineText(WideString&& text) : FOwned(std::move(text)) {}
  TIniLineText(const char16_t* text) : FOwned(text) {}
  // Text that lives as long as the item: in the item's own memory.
  static TIniLineText Kept(std::u16string_view text) {
    TIniLineText line;
    line.FKept = text;
    line.FIsKept = true;
    return line;
  }
  std::u16string_view View() const { return FIsKept ? FKept : std::u16string_view(FOwned); }
  // The text to change in place.
  WideString& Edit() {
    if (FIsKept) FOwned.assign(FKept);
    FIsKept = false;
    return FOwned;
  }

private:
  TIniLineText() = default;

  WideString FOwned;
  std::u16string_view FKept;
  bool FIsKept = false;
};

// An item's place in a name index (a section in its document's, a key in its
// collection's): the bucket of its lower-cased name, the collection that
// indexed it and the next item of the bucket. Kept by the index code of
// kxIniStorage.cpp alone.
template <class T>
struct TIniIndexLink {
  bool Named = false;  // the name is not empty: Hash (and LowerName) are set
  int32_t Hash = 0;    // bucket in the index
  // The lower-cased name when it holds characters beyond ASCII (or is long);
  // a short ASCII name is compared with its letters folded, which gives the
  // same answer without a copy per item.
  std::unique_ptr<const WideString> LowerName;
  const TIniCollection* IndexedBy = nullptr;
  T* NextInBucket = nullptr;
};

class TCommonIniItem : public TCommonObject {
public:
  // An item's memory comes from the heap or, for a parsed item, from its
  // parse's arena, where its line follows it (kxIniMemory); either is given
  // back the way it came, whatever the item's class.
  static void* operator new(size_t size) { return IniHeapItem(size); }
  static void operator delete(void* item, size_t size) { IniFreeItem(item, size); }

  TIniCollection* Owner() const { return FOwner; }
  TCommonIniItem* Prev() const { return FPrev; }
  TCommonIniItem* Next() const { return FNext; }

  // Line items have no children: both assert "<class> cann`t has subitems".
  virtual void AddChild(TCommonIniItem* item) = 0;
  virtual void RemoveChild(TCommonIniItem* item) = 0;
  // Writes the item's line and, for a collection, everything below it in order.
  void SaveTo(IIniWriter& writer) const;
  // Takes the item out of its owner (when it has one) and appends it to c (when not null).
  virtual void SetOwner(TIniCollection* c);
  // Creates a copy of the item (with everything below it) in c.
  virtual void CloneTo(TIniCollection* c) const;

  // Views of the item by kind (null when it is of another kind); cheaper than
  // a dynamic_cast on the paths every line and lookup takes.
  virtual TIniCollection* AsCollection() { return nullptr; }
  const TIniCollection* AsCollection() const { return const_cast<TCommonIniItem*>(this)->AsCollection(); }
  virtual TIniIdent* AsIdent() { return nullptr; }
  virtual TIniSection* AsSection() { return nullptr; }
  virtual TIniObject* AsObject() { return nullptr; }
  // Whether c is this item or lies below it.
  bool Contains(const TIniCollection* c) const;

protected:
  friend class TIniCollection;

  // Calls the owner's RemoveChild first.
  void Dispose() override;
  // The item's own line: a collection writes its header (the document none).
  virtual void SaveLine(IIniWriter& writer) const = 0;
  // A copy of this item alone (a collection without its children), appended to c.
  virtual TCommonIniItem* CopyInto(TIniCollection* c) const = 0;
  // Asserts "<class> cann`t has subitems".
  [[noreturn]] void NoSubitems() const;

private:
  TIniCollection* FOwner = nullptr;
  TCommonIniItem* FPrev = nullptr;
  TCommonIniItem* FNext = nullptr;
};

class TIniCollection : public TCommonIniItem {
public:
  TCommonIniItem* GetFirst() const { return FFirst; }
  TCommonIniItem* GetLast() const { return FLast; }
  // The child after item; null for null.
  TCommonIniItem* GetNext(const TCommonIniItem* item) const { return item ? item->Next() : nullptr; }

  // Links item at the end.
  void AddChild(TCommonIniItem* item) override;
  // Unlinks item.
  void RemoveChild(TCommonIniItem* item) override;
  // Frees the children from the last to the first (nested collections too, without recursion).
  virtual void Clear();
  // Clears the collection and fills it with copies of source's children, in order.
  void Assign(const TIniCollection& source);
  // Links item (which has no owner) after the child after, or as the first
  // child when after is null.
  void LinkAfter(TCommonIniItem* item, TCommonIniItem* after);

  TIniCollection* AsCollection() override { return this; }
  virtual TIniIdentList* AsIdentList() { return nullptr; }
  virtual TIniStorage* AsStorage() { return nullptr; }

protected:
  friend class TCommonIniItem;

  void Dispose() override;
  // Drops the indexes before the children go, so that freeing them does not
  // touch the indexes.
  virtual void DropIndexes() {}
  // Appends copies of source's children (and of everything below them) in order.
  void CopyChildren(const TIniCollection& source);

private:
  TCommonIniItem* FFirst = nullptr;
  TCommonIniItem* FLast = nullptr;
};

// A collection whose key lines are indexed by lower-cased name.
class TIniIdentList : public TIniCollection {
public:
  // Enters k into the key index as the head of its bucket, so that of two keys
  // of one name the one registered later is found.
  void RegisterIdent(TIniIdent* k);
  // The key registered last under the name (case ignored); null when none.
  TIniIdent* FindIdent(const WideString& name) const;
  // FindIdent, or a new key line of indent blanks, the name and "=", placed
  // after the collection's last key line (or as its first child).
  TIniIdent* FindOrAddIdent(const WideString& name, int32_t indent);
  // FindOrAddIdent with the indentation of new keys of this collection.
  virtual TIniIdent* ForceIdent(const WideString& name);
  // The first child, or the next sibling after item, that is an object block.
  TIniObject* FirstObject() const;
  TIniObject* NextObject(const TCommonIniItem* item) const;

  void RemoveChild(TCommonIniItem* item) override;
  TIniIdentList* AsIdentList() override { return this; }

protected:
  void DropIndexes() override;

private:
  TList* FKeyIndex = nullptr;  // bucket heads (TIniIdent), made on first use
};

// A section or an object block: a header line holding a name.
class TCommonIniSection : public TIniIdentList {
public:
  TCommonIniSection(TIniLineText header, int32_t nameStart, int32_t nameLength)
      : FHeader(std::move(header)), FNameStart(nameStart), FNameLength(nameLength) {}

  std::u16string_view Header() const { return FHeader.View(); }
  int32_t NameStart() const { return FNameStart; }
  int32_t NameLength() const { return FNameLength; }

  WideString GetName() const;
  // Replaces the name within the header; the rest of the line stays.
  virtual void SetName(const WideString& name);
  // The key's value, or defaultValue when the key is missing.
  WideString ReadString(const WideString& key, const WideString& defaultValue) const;
  void WriteString(const WideString& key, const WideString& value);

protected:
  void SaveLine(IIniWriter& writer) const override;
  // Replaces the name part of the header by the text of name.
  void ReplaceName(const WideString& name);

  TIniLineText FHeader;
  int32_t FNameStart;   // 1-based into the header
  int32_t FNameLength;
};

// A section: a header "[" name "]".
class TIniSection : public TCommonIniSection {
public:
  using TCommonIniSection::TCommonIniSection;

  // Moving into a document indexes the section there.
  void SetOwner(TIniCollection* c) override;
  // Nothing when name is the current name exactly; otherwise the section is
  // renamed and added to its document again, at the end, under the new name.
  void SetName(const WideString& name) override;
  TIniSection* AsSection() override { return this; }
  // The section's place in its document's index.
  TIniIndexLink<TIniSection>& IndexLink() { return FIndexLink; }

protected:
  TCommonIniItem* CopyInto(TIniCollection* c) const override;

private:
  TIniIndexLink<TIniSection> FIndexLink;
};

// An object block: a header "object" [name ":"] value, closed by an "end" line.
class TIniObject : public TCommonIniSection {
public:
  TIniObject(TIniLineText header, int32_t nameStart, int32_t nameLength, int32_t valueStart, int32_t indent)
      : TCommonIniSection(std::move(header), nameStart, nameLength), FValueStart(valueStart), FIndent(indent) {}

  int32_t ValueStart() const { return FValueStart; }
  // Leading units below U+0021 in the header.
  int32_t Indent() const { return FIndent; }

  // The header from the value start, trailing tabs and blanks removed.
  WideString GetValue() const;
  // Replaces the value; a header without a name and value part gains one.
  void SetValue(const WideString& value);
  // Renames the block; a header without a ":" gains one when the name is not empty.
  void SetName(const WideString& name) override;
  // New keys are indented two blanks deeper than the header.
  TIniIdent* ForceIdent(const WideString& name) override;
  // The copy goes before c's "end" line when c is a parsed block.
  void CloneTo(TIniCollection* c) const override;
  TIniObject* AsObject() override { return this; }

protected:
  TCommonIniItem* CopyInto(TIniCollection* c) const override;

private:
  // Whether a ":" stands between the name and the value.
  bool HasSeparator() const { return FValueStart > FNameStart + FNameLength; }

  int32_t FValueStart;  // 1-based into the header
  int32_t FIndent;
};

// The document.
class TIniStorage : public TIniIdentList {
public:
  TIniStorage() = default;

  // Enters s into the section index as the head of its bucket.
  void RegisterSection(TIniSection* s);
  // The section added last under the name (case ignored); null when none. When
  // several sections bear one name, every lookup, read and write by section
  // name addresses that one; each section keeps its own keys.
  TIniSection* FindSection(const WideString& name) const;
  bool SectionExists(const WideString& name) const { return FindSection(name) != nullptr; }
  // FindSection, or a new section "[" name "]" at the end of the document, after
  // a blank line when the document ends with a section or object block.
  TIniSection* ForceSection(const WideString& name);

  // An existing key with nothing after "=" gives the empty string.
  WideString ReadString(const WideString& section, const WideString& key, const WideString& defaultValue) const;
  void WriteString(const WideString& section, const WideString& key, const WideString& value);
  void WriteInteger(const WideString& section, const WideString& key, int32_t value);
  // Integer rules (IniStrToInt); the default when missing or unparsable.
  int32_t ReadInteger(const WideString& section, const WideString& key, int32_t defaultValue) const;
  // Float rules (TryStrToFloatW); the default when missing or unparsable.
  double ReadFloat(const WideString& section, const WideString& key, double defaultValue) const;
  // ReadInteger with the default 1 or 0, compared with 0.
  bool ReadBool(const WideString& section, const WideString& key, bool defaultValue) const;
  // Adds the name of every section of the document, in order; nothing for null.
  void GetSectionNames(IStrings* list) const;
  // SaveTo; false when anything raised while writing.
  bool SaveToWriter(IIniWriter& writer) const;

  void RemoveChild(TCommonIniItem* item) override;
  // A document cannot be copied into a collection: asserts "Method not applicable".
  void CloneTo(TIniCollection* c) const override;
  TIniStorage* AsStorage() override { return this; }

protected:
  void DropIndexes() override;
  void SaveLine(IIniWriter& writer) const override {}
  TCommonIniItem* CopyInto(TIniCollection* c) const override;

private:
  TList* FSectionIndex = nullptr;  // bucket heads (TIniSection), made on first use
};

// An item of class T made as New<T>(line, args...) makes it, but from the
// parse's arena and with its line kept right after the item: a line costs no
// allocation of its own.
template <class T, class... TArgs>
T* NewParsedItem(TIniArena& arena, std::u16string_view line, TArgs&&... args) {
  static_assert(alignof(T) <= 8 && sizeof(T) % alignof(char16_t) == 0);
  void* block = IniArenaItem(arena, sizeof(T) + line.size() * sizeof(char16_t));
  auto* kept = reinterpret_cast<char16_t*>(static_cast<char*>(block) + sizeof(T));
  std::copy(line.begin(), line.end(), kept);
  T* item;
  try {
    item = ::new (block) T(TIniLineText::Kept(std::u16string_view(kept, line.size())), std::forward<TArgs>(args)...);
  } catch (...) {
    IniFreeItem(block, sizeof(T));
    throw;
  }
  item->AfterConstruction();
  return item;
}

// --- Lines ---------------------------------------------------------------------

// A blank line; it has no text of its own.
class TIniEmptyLine : public TCommonIniItem {
public:
  void AddChild(TCommonIniItem* item) override { NoSubitems(); }
  void RemoveChild(TCommonIniItem* item) override { NoSubitems(); }

protected:
  void SaveLine(IIniWriter& writer) const override { writer.NewLine(); }
  TCommonIniItem* CopyInto(TIniCollection* c) const override;
};

// A line kept verbatim.
class TIniTextLine : public TIniEmptyLine {
public:
  explicit TIniTextLine(TIniLineText line) : FLine(std::move(line)) {}
  std::u16string_view Line() const { return FLine.View(); }

protected:
  void SaveLine(IIniWriter& writer) const override { writer.WriteLine(FLine.View()); }
  TCommonIniItem* CopyInto(TIniCollection* c) const override;

  TIniLineText FLine;
};

class TIniComment : public TIniTextLine {
public:
  TIniComment(TIniLineText line, int32_t commentPos) : TIniTextLine(std::move(line)), FCommentPos(commentPos) {}
  // 1-based index of the ";".
  int32_t CommentPos() const { return FCommentPos; }

protected:
  TCommonIniItem* CopyInto(TIniCollection* c) const override;

private:
  int32_t FCommentPos;
};

// A key line: name "=" value.
class TIniIdent : public TIniTextLine {
public:
  // Positions are 1-based into the line.
  TIniIdent(TIniLineText line, int32_t nameStart, int32_t nameLength, int32_t valueStart)
      : TIniTextLine(std::move(line)), FNameStart(nameStart), FNameLength(nameLength), FValueStart(valueStart) {}

  int32_t NameStart() const { return FNameStart; }
  int32_t NameLength() const { return FNameLength; }
  int32_t ValueStart() const { return FValueStart; }

  WideString GetName() const;
  // The line from the value start, trailing tabs and blanks removed; nothing is
  // unquoted or unescaped.
  WideString GetValue() const;
  // Keeps the line before the value start and replaces the rest.
  void SetValue(const WideString& value);
  // Moving into a key-indexed collection registers the key there.
  void SetOwner(TIniCollection* c) override;
  TIniIdent* AsIdent() override { return this; }
  // The key's place in its collection's index.
  TIniIndexLink<TIniIdent>& IndexLink() { return FIndexLink; }

protected:
  TCommonIniItem* CopyInto(TIniCollection* c) const override;

private:
  int32_t FNameStart;
  int32_t FNameLength;
  int32_t FValueStart;
  TIniIndexLink<TIniIdent> FIndexLink;
};

// The value rules of integers: leading spaces skipped, an optional sign, then
// decimal digits in -2147483648 .. 2147483647, or up to eight hexadecimal digits
// (taken as the 32-bit pattern) after "$", "x", "X", "0x" or "0X"; nothing may
// follow. False for anything else (result untouched).
bool IniStrToInt(std::u16string_view text, int32_t& result);
