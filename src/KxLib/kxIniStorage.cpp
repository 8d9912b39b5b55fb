/*
 * Keeps a settings document as a tree of line items that can be read, edited, copied and saved. A
 * collection links its children in a doubly linked list, and documents and key holders add a name
 * index over the same items. SetOwner is the usual way in: it takes an item out of its old
 * collection, appends it to the new one, and keys and sections then register themselves;
 * RemoveChild undoes both. Names and values are cut out of the item's line by 1-based positions,
 * so an edit of the line must keep those positions right.
 */
#include "kxIniStorage.h"

#include <iterator>
#include <string>
#include <utility>

#include "kxHashUtils.h"
#include "kxLists.h"
#include "kxParser.h"
#include "kxStrings.h"
#include "qpStringUtils.h"

namespace {

void BlankLineBreaks(WideString& text) {
  for (WideChar& c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
}

// Count units of text from the 1-based start, cut to what the text holds.
WideString SubText(std::u16string_view text, int32_t start, int32_t count) {
  const size_t from = start > 1 ? static_cast<size_t>(start - 1) : 0;
  if (from >= text.size() || count <= 0) return WideString();
  return WideString(text.substr(from, static_cast<size_t>(count)));
}

// The text from the 1-based start to the end, trailing tabs and blanks removed.
WideString ValueFrom(std::u16string_view text, int32_t start) {
  const int32_t length = static_cast<int32_t>(text.size());
  // A key line that ends at its "=" has a value start one past its length: for "key=" that is 5
  // with a length of 4, and the value is empty.
  if (start < 1 || start > length) return WideString();
  const int32_t last = SkipCharsBackWhile(text, start, length, IsBlankChar);
  return WideString(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(last - start + 1)));
}

// Visits every item below root in document order, each collection before its
// children; enter runs when the walk goes down into a collection that has
// children, leave when it comes back up out of one. No recursion: the depth of
// nesting costs no stack.
template <class TVisit, class TEnter, class TLeave>
void WalkBelow(const TIniCollection& root, TVisit visit, TEnter enter, TLeave leave) {
  const TCommonIniItem* item = root.GetFirst();
  while (item) {
    visit(*item);
    const TIniCollection* c = item->AsCollection();
    if (c && c->GetFirst()) {
      enter(*c);
      item = c->GetFirst();
      continue;
    }
    // A last child leads back up, through as many levels as end here. Reaching root ends the walk
    // without a call of leave, just as it began without a call of enter.
    while (!item->Next()) {
      const TIniCollection* up = item->Owner();
      if (up == &root) return;
      leave(*up);
      item = up;
    }
    item = item->Next();
  }
}

template <class T, class... TArgs>
T* AppendNew(TIniCollection* c, TArgs&&... args) {
  T* item = New<T>(std::forward<TArgs>(args)...);
  item->SetOwner(c);
  return item;
}

}  // namespace

// The name indexes of sections and keys: a TList of bucket heads, made on first
// use and grown to the highest bucket used; each item chains to the next of its bucket
// through its index link and remembers which collection indexed it.
namespace {

WideChar AsciiLower(WideChar c) { return c >= u'A' && c <= u'Z' ? static_cast<WideChar>(c + (u'a' - u'A')) : c; }

// The bucket of a name made of ASCII letters, lower-cased on the way; false for
// a name that holds other characters (or is too long to fold here).
bool AsciiBucket(std::u16string_view name, uint32_t buckets, int32_t& hash) {
  constexpr size_t MaxFolded = 64;
  if (name.size() > MaxFolded) return false;
  uint32_t h = 0;  // HashOfW of the lower-cased name, made on the way
  for (WideChar c : name) {
    if (c >= 0x80) return false;
    // Lookups hash the whole lower-cased name with HashOfWMod, so this sum has to come out the
    // same; otherwise an item would be filed in a bucket where FindInIndex does not look.
    h = HashStep(h, static_cast<uint8_t>(AsciiLower(c)));
  }
  hash = static_cast<int32_t>(h % buckets);
  return true;
}

// Whether an item of the name and link has the lower-cased name lower.
template <class T>
bool HasLowerName(std::u16string_view name, const TIniIndexLink<T>& link, const WideString& lower) {
  // LowerName is made only for names that AsciiBucket turned down. The others are pure ASCII and
  // are folded here unit by unit; the length test comes first because lower is indexed with the
  // positions of name.
  if (link.LowerName) return *link.LowerName == lower;
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (AsciiLower(name[i]) != lower[i]) return false;
  return true;
}

std::u16string_view LineOf(const TCommonIniSection& s) { return s.Header(); }
std::u16string_view LineOf(const TIniIdent& k) { return k.Line(); }

// The name part of the item's line.
template <class T>
std::u16string_view NameOf(const T& item) {
  const std::u16string_view line = LineOf(item);
  const size_t start = item.NameStart() > 1 ? static_cast<size_t>(item.NameStart() - 1) : 0;
  if (start >= line.size() || item.NameLength() <= 0) return {};
  return line.substr(start, static_cast<size_t>(item.NameLength()));
}

template <class T>
T* Head(const TList* index, int32_t hash) {
  return index ? static_cast<T*>(index->Get(hash)) : nullptr;
}

// Gives item its bucket (and, beyond ASCII, its lower-cased name) when it has
// none yet; false when the name is empty (such an item is never indexed).
template <class T>
bool PrepareIndexLink(T& item, uint32_t buckets) {
  TIniIndexLink<T>& link = item.IndexLink();
  // Bucket and lower-cased name depend on the name alone, so an item keeps them when it moves to
  // another collection. Code that changes the name must clear Named and LowerName, as
  // TIniSection::SetName does.
  if (link.Named) return true;
  const std::u16string_view name = NameOf(item);
  if (name.empty()) return false;
  if (!AsciiBucket(name, buckets, link.Hash)) {
    link.LowerName = std::make_unique<const WideString>(LowerCaseW(name));
    if (link.LowerName->empty()) return false;
    link.Hash = static_cast<int32_t>(HashOfWMod(*link.LowerName, buckets));
  }
  link.Named = true;
  return true;
}

// Makes item the head of its bucket, so that the item registered later is found first.
template <class T>
void RegisterInIndex(TList*& index, T* item, const TIniCollection* owner) {
  KX_ASSERT_MSG(item && item->IndexLink().Named && !item->IndexLink().IndexedBy, "The item is already indexed");
  TIniIndexLink<T>& link = item->IndexLink();
  if (!index) index = New<TList>();
  // Of two keys "a" in one collection the second becomes the head and points to the first, so the
  // second is found; once it is unlinked, the first is found again.
  link.NextInBucket = Head<T>(index, link.Hash);
  index->SetItemGrow(link.Hash, item);
  link.IndexedBy = owner;
}

// Found under the name it was written with: line breaks count as blanks.
template <class T>
T* FindInIndex(const TList* index, const WideString& name, uint32_t buckets) {
  if (!index) return nullptr;
  WideString lower = LowerCaseW(name);
  BlankLineBreaks(lower);
  if (lower.empty()) return nullptr;
  const auto hash = static_cast<int32_t>(HashOfWMod(lower, buckets));
  for (T* item = Head<T>(index, hash); item; item = item->IndexLink().NextInBucket)
    if (HasLowerName(NameOf(*item), item->IndexLink(), lower)) return item;
  return nullptr;
}

// Takes item out of its bucket when owner indexed it.
template <class T>
void UnlinkFromIndex(TList* index, T* item, const TIniCollection* owner) {
  if (!item || item->IndexLink().IndexedBy != owner) return;
  TIniIndexLink<T>& link = item->IndexLink();
  T* prev = nullptr;
  for (T* cur = Head<T>(index, link.Hash); cur; prev = cur, cur = cur->IndexLink().NextInBucket) {
    if (cur != item) continue;
    if (prev)
      prev->IndexLink().NextInBucket = link.NextInBucket;
    else
      index->Put(link.Hash, link.NextInBucket);
    break;
  }
  link.NextInBucket = nullptr;
  link.IndexedBy = nullptr;
}

}  // namespace

// An item is written as one line; a break kept inside would make a second line of it, which a
// later parse would take for an item of its own.
WideString IniSingleLine(const WideString& text) {
  WideString line = text;
  BlankLineBreaks(line);
  return line;
}

// --- TCommonIniItem ------------------------------------------------------------

void TCommonIniItem::SaveTo(IIniWriter& writer) const {
  SaveLine(writer);
  if (const TIniCollection* c = AsCollection())
    WalkBelow(
        *c, [&writer](const TCommonIniItem& item) { item.SaveLine(writer); }, [](const TIniCollection&) {},
        [](const TIniCollection&) {});
}

void TCommonIniItem::SetOwner(TIniCollection* c) {
  // Removing comes first, since LinkAfter asserts that the item has no owner. When c is the
  // present owner, the item moves to the end of its children; a null c only detaches it.
  if (FOwner) FOwner->RemoveChild(this);
  if (c) c->AddChild(this);
}

void TCommonIniItem::CloneTo(TIniCollection* c) const {
  // A copy placed below its own source would be met by the walk that is still copying, which would
  // then find new items to copy without end.
  KX_ASSERT_MSG(c && !Contains(c), "Cannot copy an item into itself");
  TCommonIniItem* copy = CopyInto(c);
  if (const TIniCollection* source = AsCollection()) copy->AsCollection()->CopyChildren(*source);
}

bool TCommonIniItem::Contains(const TIniCollection* c) const {
  for (const TCommonIniItem* item = c; item; item = item->FOwner)
    if (item == this) return true;
  return false;
}

void TCommonIniItem::Dispose() {
  if (FOwner) FOwner->RemoveChild(this);
  TCommonObject::Dispose();
}

void TCommonIniItem::NoSubitems() const { AssertionFailure(ClassName() + " cann`t has subitems", __FILE__, __LINE__); }

// --- TIniCollection --------------------------------------------------------------

void TIniCollection::AddChild(TCommonIniItem* item) { LinkAfter(item, FLast); }

// A null after means the front of the list, and FFirst and FLast stand in for a neighbour that is
// missing. Only the list is changed: a caller that links a key this way has to register it itself,
// as FindOrAddIdent does.
void TIniCollection::LinkAfter(TCommonIniItem* item, TCommonIniItem* after) {
  KX_ASSERT_MSG(item && !item->FOwner, "The item already has an owner");
  KX_ASSERT_MSG(!after || after->FOwner == this, "The place is not a child of the collection");
  TCommonIniItem* next = after ? after->FNext : FFirst;
  item->FOwner = this;
  item->FPrev = after;
  item->FNext = next;
  (after ? after->FNext : FFirst) = item;
  (next ? next->FPrev : FLast) = item;
}

void TIniCollection::RemoveChild(TCommonIniItem* item) {
  KX_ASSERT_MSG(item && item->FOwner == this, "The item is not a child of the collection");
  (item->FPrev ? item->FPrev->FNext : FFirst) = item->FNext;
  (item->FNext ? item->FNext->FPrev : FLast) = item->FPrev;
  item->FOwner = nullptr;
  item->FPrev = nullptr;
  item->FNext = nullptr;
}

void TIniCollection::Clear() {
  // With the indexes gone first, RemoveChild skips the search of the bucket chain for each child
  // that is freed.
  DropIndexes();
  // Frees the last child again and again; a last child that has children of
  // its own is emptied first the same way, so the depth costs no stack.
  TIniCollection* current = this;
  for (;;) {
    TCommonIniItem* last = current->FLast;
    if (!last) {
      if (current == this) return;
      // The owner is read before current is freed. Freeing takes current out of its owner's list,
      // so the owner's FLast has moved on when the loop comes back to it.
      TIniCollection* up = current->Owner();
      Free(current);  // now empty: it only leaves its owner
      current = up;
      continue;
    }
    TIniCollection* nested = last->AsCollection();
    if (nested && nested->FLast) {
      nested->DropIndexes();
      current = nested;
      continue;
    }
    Free(last);
  }
}

void TIniCollection::Assign(const TIniCollection& source) {
  if (&source == this) return;
  KX_ASSERT_MSG(!source.Contains(this), "Cannot copy an item into itself");
  Clear();
  CopyChildren(source);
}

// Relies on the order of WalkBelow's calls: enter follows directly on the visit of the same
// collection, so copy is then its copy and becomes the new dest. CopyInto appends, which keeps the
// order of the children.
void TIniCollection::CopyChildren(const TIniCollection& source) {
  TIniCollection* dest = this;
  TCommonIniItem* copy = nullptr;
  WalkBelow(
      source, [&](const TCommonIniItem& item) { copy = item.CopyInto(dest); },
      [&](const TIniCollection&) { dest = copy->AsCollection(); }, [&](const TIniCollection&) { dest = dest->Owner(); });
}

void TIniCollection::Dispose() {
  Clear();
  TCommonIniItem::Dispose();
}

// --- TIniIdentList ---------------------------------------------------------------

void TIniIdentList::RegisterIdent(TIniIdent* k) { RegisterInIndex(FKeyIndex, k, this); }

TIniIdent* TIniIdentList::FindIdent(const WideString& name) const {
  return FindInIndex<TIniIdent>(FKeyIndex, name, IniKeyBuckets);
}

TIniIdent* TIniIdentList::FindOrAddIdent(const WideString& name, int32_t indent) {
  const WideString line = IniSingleLine(name);
  if (TIniIdent* k = FindIdent(line)) return k;
  // The new key goes behind the last key, which in a block keeps it before the "end" line; with no
  // key yet, after ends as null and the new one becomes the first child.
  TCommonIniItem* after = GetLast();
  while (after && !after->AsIdent()) after = after->Prev();
  if (indent < 0) indent = 0;
  const auto nameLength = static_cast<int32_t>(line.size());
  // For the name Width and an indent of 2 the name starts at 3, the "=" stands at 8 and the value
  // starts at 9, one past the end of the line.
  auto* k = New<TIniIdent>(WideString(static_cast<size_t>(indent), u' ') + line + u"=", indent + 1, nameLength,
                           indent + nameLength + 2);
  LinkAfter(k, after);
  // LinkAfter goes past SetOwner, so the key is registered by hand here.
  if (PrepareIndexLink(*k, IniKeyBuckets)) RegisterIdent(k);
  return k;
}

TIniIdent* TIniIdentList::ForceIdent(const WideString& name) { return FindOrAddIdent(name, 0); }

TIniObject* TIniIdentList::FirstObject() const {
  for (TCommonIniItem* item = GetFirst(); item; item = item->Next())
    if (TIniObject* o = item->AsObject()) return o;
  return nullptr;
}

TIniObject* TIniIdentList::NextObject(const TCommonIniItem* item) const {
  for (TCommonIniItem* next = GetNext(item); next; next = next->Next())
    if (TIniObject* o = next->AsObject()) return o;
  return nullptr;
}

void TIniIdentList::RemoveChild(TCommonIniItem* item) {
  if (FKeyIndex) UnlinkFromIndex(FKeyIndex, item->AsIdent(), this);
  TIniCollection::RemoveChild(item);
}

// The items keep their IndexedBy mark, so this suits only a collection whose children are about to
// be freed, as in Clear; a child that lived on could fail the assertion in RegisterInIndex.
void TIniIdentList::DropIndexes() { FreeAndNil(FKeyIndex); }

// --- TCommonIniSection -----------------------------------------------------------

WideString TCommonIniSection::GetName() const { return SubText(FHeader.View(), FNameStart, FNameLength); }

void TCommonIniSection::SetName(const WideString& name) { ReplaceName(IniSingleLine(name)); }

// Updates only the length of the name; a caller with a value behind the name, like TIniObject,
// must shift that position itself.
void TCommonIniSection::ReplaceName(const WideString& name) {
  WideString& header = FHeader.Edit();
  const size_t start = static_cast<size_t>(FNameStart > 1 ? FNameStart - 1 : 0);
  if (start > header.size()) header.resize(start, u' ');
  header.replace(start, static_cast<size_t>(FNameLength), name);
  FNameLength = static_cast<int32_t>(name.size());
}

WideString TCommonIniSection::ReadString(const WideString& key, const WideString& defaultValue) const {
  const TIniIdent* k = FindIdent(key);
  return k ? k->GetValue() : defaultValue;
}

void TCommonIniSection::WriteString(const WideString& key, const WideString& value) {
  TIniIdent* k = ForceIdent(key);
  KX_ASSERT(k);
  k->SetValue(value);
}

void TCommonIniSection::SaveLine(IIniWriter& writer) const { writer.WriteLine(FHeader.View()); }

// --- TIniSection -----------------------------------------------------------------

void TIniSection::SetOwner(TIniCollection* c) {
  // The base call comes first: it takes the section out of the index of its old document, and
  // RegisterInIndex asserts that no index still holds it. A section whose owner is no document is
  // not indexed.
  TCommonIniSection::SetOwner(c);
  TIniStorage* document = c ? c->AsStorage() : nullptr;
  if (document && PrepareIndexLink(*this, IniSectionBuckets)) document->RegisterSection(this);
}

void TIniSection::SetName(const WideString& name) {
  const WideString line = IniSingleLine(name);
  if (line == GetName()) return;
  ReplaceName(line);
  TIniCollection* owner = Owner();
  // Unlinking works by the stored Hash, so the header may already carry the new name. Named has to
  // be cleared before the second SetOwner, or the section would be filed under its old bucket;
  // that call also puts it behind the owner's other children.
  SetOwner(nullptr);
  FIndexLink.Named = false;
  FIndexLink.LowerName.reset();
  SetOwner(owner);
}

TCommonIniItem* TIniSection::CopyInto(TIniCollection* c) const {
  return AppendNew<TIniSection>(c, WideString(FHeader.View()), FNameStart, FNameLength);
}

// --- TIniObject ------------------------------------------------------------------

WideString TIniObject::GetValue() const { return ValueFrom(FHeader.View(), FValueStart); }

void TIniObject::SetValue(const WideString& value) {
  const WideString line = IniSingleLine(value);
  WideString& header = FHeader.Edit();
  const auto length = static_cast<int32_t>(header.size());
  if (HasSeparator() || FValueStart <= length) {
    header.resize(static_cast<size_t>(FValueStart > 1 ? FValueStart - 1 : 0), u' ');
    header += line;
    return;
  }
  // No value part yet: a named header gains ":", a bare keyword a blank.
  if (line.empty()) return;
  if (FNameLength > 0)
    header += u':';
  else if (!header.empty() && !IsBlankChar(header.back()))
    header += u' ';
  FValueStart = static_cast<int32_t>(header.size()) + 1;
  header += line;
}

void TIniObject::SetName(const WideString& name) {
  const WideString line = IniSingleLine(name);
  if (HasSeparator() || FNameLength > 0) {
    // Must run before ReplaceName, which overwrites FNameLength. Renaming Box to Panel in "object
    // Box: TBox" moves the value start from 13 to 13 + 5 - 3 = 15.
    FValueStart += static_cast<int32_t>(line.size()) - FNameLength;
    ReplaceName(line);
    return;
  }
  // A nameless header ("object value" or a bare "object") gains name ":".
  if (line.empty()) return;
  WideString& header = FHeader.Edit();
  if (FNameStart > static_cast<int32_t>(header.size())) {
    header.resize(static_cast<size_t>(FNameStart - 1), u' ');
    if (!header.empty() && !IsBlankChar(header.back())) {
      header += u' ';
      ++FNameStart;
    }
  }
  // In "object TBox" the name Box is inserted at 8, giving "object Box:TBox" with the value at 8 +
  // 3 + 1 = 12.
  header.insert(static_cast<size_t>(FNameStart - 1), line + u":");
  FNameLength = static_cast<int32_t>(line.size());
  FValueStart = FNameStart + FNameLength + 1;
}

TIniIdent* TIniObject::ForceIdent(const WideString& name) { return FindOrAddIdent(name, FIndent + 2); }

// Differs from CopyInto in the place: a block added to a finished block has to stand before that
// block's "end" line. CopyInto can simply append, because CopyChildren copies the "end" line
// later, in its turn.
void TIniObject::CloneTo(TIniCollection* c) const {
  KX_ASSERT_MSG(c && !Contains(c), "Cannot copy an item into itself");
  auto* copy = New<TIniObject>(WideString(FHeader.View()), FNameStart, FNameLength, FValueStart, FIndent);
  TCommonIniItem* last = c->GetLast();
  if (c->AsObject() && dynamic_cast<TIniTextLine*>(last))
    c->LinkAfter(copy, last->Prev());  // before the block's "end" line
  else
    c->AddChild(copy);
  copy->CopyChildren(*this);
}

// A TIniExtraObject is copied as a plain TIniObject: the keyword stays in the header text, but the
// copy has no Keyword().
TCommonIniItem* TIniObject::CopyInto(TIniCollection* c) const {
  return AppendNew<TIniObject>(c, WideString(FHeader.View()), FNameStart, FNameLength, FValueStart, FIndent);
}

// --- TIniStorage -----------------------------------------------------------------

void TIniStorage::RegisterSection(TIniSection* s) { RegisterInIndex(FSectionIndex, s, this); }

TIniSection* TIniStorage::FindSection(const WideString& name) const {
  return FindInIndex<TIniSection>(FSectionIndex, name, IniSectionBuckets);
}

TIniSection* TIniStorage::ForceSection(const WideString& name) {
  const WideString line = IniSingleLine(name);
  if (TIniSection* s = FindSection(line)) return s;
  if (GetLast() && GetLast()->AsCollection()) AppendNew<TIniEmptyLine>(this);
  return AppendNew<TIniSection>(this, u"[" + line + u"]", 2, static_cast<int32_t>(line.size()));
}

WideString TIniStorage::ReadString(const WideString& section, const WideString& key,
                                   const WideString& defaultValue) const {
  const TIniSection* s = FindSection(section);
  return s ? s->ReadString(key, defaultValue) : defaultValue;
}

void TIniStorage::WriteString(const WideString& section, const WideString& key, const WideString& value) {
  ForceSection(section)->WriteString(key, value);
}

void TIniStorage::WriteInteger(const WideString& section, const WideString& key, int32_t value) {
  WriteString(section, key, IntToStrW(value));
}

int32_t TIniStorage::ReadInteger(const WideString& section, const WideString& key, int32_t defaultValue) const {
  const TIniSection* s = FindSection(section);
  const TIniIdent* k = s ? s->FindIdent(key) : nullptr;
  int32_t value;
  // The order of the test matters, as value is set only when the text is a number; a missing
  // section, a missing key and an unreadable number all end in the default.
  return k && IniStrToInt(k->GetValue(), value) ? value : defaultValue;
}

double TIniStorage::ReadFloat(const WideString& section, const WideString& key, double defaultValue) const {
  const TIniSection* s = FindSection(section);
  const TIniIdent* k = s ? s->FindIdent(key) : nullptr;
  double value;
  return k && TryStrToFloatW(k->GetValue(), value) == 0 ? value : defaultValue;
}

// The value is read as a number, not as a word: 2 is true, while a text such as "yes" is no
// integer and gives the default.
bool TIniStorage::ReadBool(const WideString& section, const WideString& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniStorage::GetSectionNames(IStrings* list) const {
  if (!list) return;
  for (TCommonIniItem* item = GetFirst(); item; item = item->Next())
    if (TIniSection* s = item->AsSection()) list->Add(s->GetName());
}

bool TIniStorage::SaveToWriter(IIniWriter& writer) const {
  try {
    SaveTo(writer);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TIniStorage::RemoveChild(TCommonIniItem* item) {
  if (FSectionIndex) UnlinkFromIndex(FSectionIndex, item->AsSection(), this);
  TIniIdentList::RemoveChild(item);
}

void TIniStorage::CloneTo(TIniCollection* c) const { AssertionFailure("Method not applicable", __FILE__, __LINE__); }

TCommonIniItem* TIniStorage::CopyInto(TIniCollection* c) const {
  AssertionFailure("Method not applicable", __FILE__, __LINE__);
}

void TIniStorage::DropIndexes() {
  FreeAndNil(FSectionIndex);
  TIniIdentList::DropIndexes();
}

// --- Lines -----------------------------------------------------------------------

TCommonIniItem* TIniEmptyLine::CopyInto(TIniCollection* c) const { return AppendNew<TIniEmptyLine>(c); }

TCommonIniItem* TIniTextLine::CopyInto(TIniCollection* c) const {
  return AppendNew<TIniTextLine>(c, WideString(FLine.View()));
}

TCommonIniItem* TIniComment::CopyInto(TIniCollection* c) const {
  return AppendNew<TIniComment>(c, WideString(FLine.View()), FCommentPos);
}

WideString TIniIdent::GetName() const { return SubText(FLine.View(), FNameStart, FNameLength); }

WideString TIniIdent::GetValue() const { return ValueFrom(FLine.View(), FValueStart); }

void TIniIdent::SetValue(const WideString& value) {
  WideString& line = FLine.Edit();
  // Keeps the name, the "=" and the blanks behind it: in "key = 5" the value starts at 7, so 6
  // units stay and the new value follows them.
  line.resize(static_cast<size_t>(FValueStart > 1 ? FValueStart - 1 : 0), u' ');
  line += IniSingleLine(value);
}

void TIniIdent::SetOwner(TIniCollection* c) {
  TIniTextLine::SetOwner(c);
  TIniIdentList* list = c ? c->AsIdentList() : nullptr;
  if (list && PrepareIndexLink(*this, IniKeyBuckets)) list->RegisterIdent(this);
}

TCommonIniItem* TIniIdent::CopyInto(TIniCollection* c) const {
  return AppendNew<TIniIdent>(c, WideString(FLine.View()), FNameStart, FNameLength, FValueStart);
}

// --- Value rules -----------------------------------------------------------------

bool IniStrToInt(std::u16string_view text, int32_t& result) {
  const size_t length = text.size();
  size_t i = 0;
  while (i < length && text[i] == u' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  bool hex = false;
  // Hexadecimal is marked by "$", "x" or "0x", after the sign if there is one: "x10" and "$10"
  // both give 16.
  if (i < length && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < length && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // At most eight hexadecimal digits, taken as the 32-bit pattern.
  const std::u16string_view digits = text.substr(i);
  if (hex && digits.size() > 8) return false;
  // Decimal numbers reach one further below zero: 2147483648 is too large, but with a minus sign
  // it is the smallest int32_t.
  const uint64_t limit = hex ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t magnitude = 0;
  if (!ParseDigits(digits, hex, limit, magnitude)) return false;
  const auto pattern = static_cast<uint32_t>(magnitude);
  // Negating as unsigned wraps instead of overflowing, so the magnitude 0x80000000 comes out as
  // the smallest value. "$FFFFFFFF" fills all 32 bits and gives -1.
  result = static_cast<int32_t>(negative ? 0u - pattern : pattern);
  return true;
}
