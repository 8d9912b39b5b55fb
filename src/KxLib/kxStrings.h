// TStringList: UTF-16 strings, each with an optional object, kept in order or
// sorted, compared exactly or without regard to case (the user's locale).
#pragma once

#include <cstdint>

#include "kxLists.h"
#include "kxSort.h"
#include "qpTypes.h"

// A list of strings that a TStringList can be filled from or copied into. Its
// holder never frees the list through it.
class IStrings {
public:
  virtual int32_t GetCount() = 0;
  virtual void SetCount(int32_t count) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const WideString& text) = 0;
  virtual bool Insert(int32_t index, const WideString& text) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void AssignStrings(IStrings* strings) = 0;
  virtual WideString GetString(int32_t index) = 0;
  virtual void SetString(int32_t index, const WideString& text) = 0;

protected:
  ~IStrings() = default;
};

// One entry: a text and an object the entry does not own.
class TStringItem : public TCommonObject {
public:
  TStringItem() = default;

  const WideString& Text() const { return FText; }
  TCommonObject* Object() const { return FObject; }

  virtual void SetText(const WideString& text) { FText = text; }
  virtual void SetObject(TCommonObject* obj) { FObject = obj; }
  // Copies text and object of another entry.
  virtual void Assign(const TStringItem* other);

private:
  WideString FText;
  TCommonObject* FObject = nullptr;
};

// Entry slots may be empty (no entry yet): they read as the empty string with no
// object, and reading one through GetItem gives it an entry. A sorted list keeps
// its order by a full sort after each change (AddObject inserts at the place
// the binary search gives).
class TStringList : public TSorter, public IStrings {
public:
  TStringList();

  bool CaseInsensitive() const { return FCaseInsensitive; }
  // Does not sort again: the owner sets it before filling the list.
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  bool Sorted() const { return FSorted; }
  // Switching on sorts at once; switching off keeps the order.
  void SetSorted(bool value);

  // TSorter
  int32_t GetCount() override;
  // 0 for the same slot; two filled slots by CompareText of their texts; an
  // empty slot orders before a filled one.
  int32_t Compare(int32_t i, int32_t j) override;
  // key is a const WideString*. The empty key orders before every filled slot
  // (also one with an empty text) and equals an empty slot.
  int32_t CompareKey(const void* key, int32_t i) override;
  void Exchange(int32_t i, int32_t j) override;
  // lo and hi are clamped to 0 .. count - 1.
  void SortRange(int32_t lo, int32_t hi) override;

  // The entry of a new slot (the index is for descendants).
  virtual TStringItem* CreateItem(int32_t index);
  virtual bool SameText(const WideString& a, const WideString& b);
  // -1, 0 or 1: by code units, or without case in the user's locale.
  virtual int32_t CompareText(const WideString& a, const WideString& b);
  // Shrinking frees the entries from count on; new slots are empty.
  void SetCount(int32_t count) override;
  // The entry of slot index, made first for an empty slot; null out of range.
  virtual TStringItem* GetItem(int32_t index);
  // Empty for an index out of range.
  WideString GetString(int32_t index) override;
  // An index out of range is an assertion failure.
  void SetString(int32_t index, const WideString& text) override;
  // Frees all entries; their objects stay.
  void Clear() override;
  // With freeObjects, each entry's object is detached, then released when it is
  // reference-counted and freed otherwise; then Clear.
  virtual void ClearWithObjects(bool freeObjects);
  // Texts and objects of other.
  virtual void Assign(TStringList* other);
  // Texts of strings; objects of entries that already existed stay.
  void AssignStrings(IStrings* strings) override;
  // Appends texts and objects of other.
  virtual void AddList(TStringList* other);
  // Appends the texts of strings.
  virtual void AddStrings(IStrings* strings);
  int32_t Add(const WideString& text) override;
  // Sorted: inserted where the binary search places it (duplicates accepted);
  // else appended. The new index, -1 when the list cannot grow.
  virtual int32_t AddObject(const WideString& text, TCommonObject* obj);
  // 0 <= index <= count; false otherwise.
  bool Insert(int32_t index, const WideString& text) override;
  void Delete(int32_t index) override;
  // Removes slot index and frees its entry; the entry's object (null for an
  // empty slot or an index out of range).
  virtual TCommonObject* Extract(int32_t index);
  // Unsorted: the first slot whose text is the same (an empty slot matches the
  // empty string); sorted: the binary search. -1 when not found.
  virtual int32_t IndexOf(const WideString& text);
  // Binary search over all slots, or over lo..hi clamped to 0 .. count - 1.
  // (They hide the untyped searches of TSorter, whose key is a WideString*.)
  virtual bool Find(const WideString& text, int32_t& index);
  virtual bool FindInRange(const WideString& text, int32_t lo, int32_t hi, int32_t& index);

  // Object of GetItem(index); null out of range.
  TCommonObject* GetObject(int32_t index);

protected:
  void Dispose() override;

private:
  // The entry in slot index, or null for an empty slot.
  TStringItem* Slot(int32_t index) const { return static_cast<TStringItem*>(FItems->Get(index)); }
  // A new slot at index with an entry of text and object; false when the list cannot grow.
  bool InsertItem(int32_t index, const WideString& text, TCommonObject* obj);
  void SortIfSorted();

  TOwned<TList> FItems;
  bool FCaseInsensitive = false;
  bool FSorted = false;
};

// Clear and Add of the string list held by a destination (the IPTC readers fill
// lists this way); nothing for a null list.
void StringsClear(IStrings* holder);
void StringsAdd(IStrings* holder, const WideString& text);
