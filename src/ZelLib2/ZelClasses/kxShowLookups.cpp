/*
 * Searches the tree of settings blocks for video clips and builds the small names and copies that
 * go with them. The way from a clip to its start time leads through the slide sections: a
 * section's name gives its number, a depth-first search looks for the clip below it, and the
 * lowest number found selects the stored time.
 */
#include "kxShowLookups.h"

#include <algorithm>
#include <iterator>

#include "kxIniFile.h"
#include "kxLog.h"
#include "qpStringUtils.h"

WideString TracksBlockName;
// Nothing in this unit takes the lock. The find functions return pointers into the settings, so a
// caller has to hold it over both the lookup and the use of the block.
std::mutex VideoClipLock;

namespace {

WideString LowerKind(const TIniObject* block) { return LowerCaseW(block->GetValue()); }

bool HasClipGuid(const TIniObject* block, const WideString& clipGuid) {
  return block->ReadString(u"ClipGUID", WideString()) == clipGuid;
}

bool IsVideoKind(const WideString& kind) { return kind == u"video" || kind == u"mainvideo"; }

bool ContainsVideoAt(const TCommonIniSection* section, const WideString& clipGuid, int32_t depth) {
  // The starting section has depth 0, so blocks down to 64 levels below it are examined. A branch
  // cut off here counts as holding no match, and its siblings are still searched.
  if (depth >= MaxBlockNesting) {
    GetLog()->Add(u"Blocks nested too deep are not searched for videos: " + section->GetName());
    return false;
  }
  for (TIniObject* block = section->FirstObject(); block; block = section->NextObject(block)) {
    const WideString kind = LowerKind(block);
    if (kind == u"keypoint") continue;
    if (IsVideoKind(kind) && (clipGuid.empty() || HasClipGuid(block, clipGuid))) return true;
    if (ContainsVideoAt(block, clipGuid, depth + 1)) return true;
  }
  return false;
}

// The slide number N of a section named "slide" + N (case ignored, N written
// without leading zeros); 0 for any other name.
int32_t SlideNumberOf(const WideString& name) {
  const WideString lower = LowerCaseW(name);
  constexpr std::u16string_view prefix = u"slide";
  if (lower.size() <= prefix.size() || lower.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::u16string_view digits = std::u16string_view(lower).substr(prefix.size());
  uint64_t number = 0;
  // "slide12" gives 12 and "slide012" gives 0. The upper limit keeps the cast to int32_t in range.
  if (digits[0] == u'0' || !ParseDigits(digits, false, 2147483647, number)) return 0;
  return static_cast<int32_t>(number);
}

}  // namespace

TCommonIniSection* FindVideoClip(const TCommonIniSection* block, const WideString& clipGuid) {
  if (!block) return nullptr;
  for (TIniObject* child = block->FirstObject(); child; child = block->NextObject(child))
    if (LowerKind(child) == u"videoclip" && HasClipGuid(child, clipGuid)) return child;
  return nullptr;
}

TCommonIniSection* FindVideoBoss(const TCommonIniSection* section) {
  if (!section) return nullptr;
  for (TIniObject* child = section->FirstObject(); child; child = section->NextObject(child))
    if (child->GetValue() == u"VideoBoss") return child;
  return nullptr;
}

bool ContainsVideo(const TCommonIniSection* section, const WideString& clipGuid) {
  return section && ContainsVideoAt(section, clipGuid, 0);
}

double FindClipSlideStart(const TIniStorage* settings, const WideString& clipGuid) {
  if (!settings) return -1;
  const TIniSection* main = settings->FindSection(u"main");
  if (!main) return -1;
  const int32_t slideCount = IniReadInteger(main, u"opt_slidescount", 0);
  // The slide sections the document holds, rather than every index up to a
  // count read from the show: a count of two billion must not mean as many
  // lookups. The first slide in order that shows the clip decides.
  int32_t first = -1;
  for (TCommonIniItem* item = settings->GetFirst(); item; item = item->Next()) {
    TIniSection* section = item->AsSection();
    if (!section) continue;
    const int32_t number = SlideNumberOf(section->GetName());
    // Sections may come in any order. Once slide 5 is found (first = 4), slide 7 is passed over
    // without a search, but slide 2 is still searched and would lower first to 1.
    if (number < 1 || number > slideCount || (first >= 0 && number - 1 >= first)) continue;
    // Of two sections of one name the one added last is the slide's.
    if (settings->FindSection(section->GetName()) != section) continue;
    if (ContainsVideo(section, clipGuid)) first = number - 1;
  }
  if (first < 0) return -1;
  if (first == 0) return 0;
  // The index counts from zero, so a clip first shown in "slide4" reads "opt_synchpos3"; a missing
  // entry gives 0.
  return IniReadInteger(main, u"opt_synchpos" + IntToStrW(first), 0);
}

// Copies field by field, so a field added to TTilesTag must be added here too.
TTilesTag* CopyTilesTag(const TTilesTag& tag) {
  auto* copy = New<TTilesTag>();
  copy->Count = tag.Count;
  copy->Columns = tag.Columns;
  copy->Rows = tag.Rows;
  std::copy(std::begin(tag.Reserved), std::end(tag.Reserved), copy->Reserved);
  copy->Intervals = tag.Intervals;
  copy->RepCount = tag.RepCount;
  return copy;
}

WideString FormatIndexedName(const WideString& text, int32_t n) { return IntToStrW(n) + u":" + text; }

// Undoes FormatIndexedName even for a text with colons of its own: "3:a:b" gives "a:b".
WideString StripIndex(const WideString& text) {
  const size_t colon = text.find(u':');
  return colon == WideString::npos ? WideString() : text.substr(colon + 1);
}

void kxShowLookupsInitialize() { TracksBlockName = u"tracks"; }
void kxShowLookupsFinalize() { TracksBlockName.clear(); }
