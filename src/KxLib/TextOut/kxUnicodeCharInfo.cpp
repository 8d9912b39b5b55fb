/*
 * Builds the character table in passes over one shared array, then answers lookups from it. The
 * first passes write case mappings and decompositions, the next ones categories and combining
 * classes, and the last ones derive the composition lists and case pairs from what is already
 * there. A zero mapping means "not set yet" until ApplyCategories fills it in, so the passes
 * depend on the order in kxUnicodeCharInfoInitialize. The composition pairs live in a separate
 * vector that the entries of the marks index into.
 */
#include "kxUnicodeCharInfo.h"

#include <algorithm>
#include <vector>

#include "kxUnicodeInfoConst.h"

namespace {

constexpr size_t CodeCount = 0x10000;
static_assert(sizeof(TWideCharInfo) == 20, "the table is held whole in memory: 1.25 MB");

TWideCharInfo Table[CodeCount];
// The storage of every entry's Compositions.
std::vector<TCompositionPair> CompositionStore;

void SetDecomposition(TWideCharInfo& e, uint16_t base, uint16_t mark) {
  // Base 0 stands for "no decomposition" in the constant tables.
  if (base == 0) return;
  e.DecompositionChars = {base, mark};
  e.DecompositionLength = 2;
}

// Tells filled entries from empty ones only before ApplyCategories, which gives every defined
// character non-zero mappings to itself.
bool HasEntry(const TWideCharInfo& e) { return e.UpperCase != 0 || e.LowerCase != 0; }

// The characters that carry mappings or decompositions, marked by an upper
// case of their own, with their lower cases and decompositions.
void ApplyMappedList() {
  std::vector<uint16_t> list;
  for (const TUnicodeSteppedRange& r : UnicodeListRanges)
    for (uint32_t i = 0; i < r.Count; ++i) {
      const auto c = static_cast<uint16_t>(r.Start + i * r.Step);
      Table[c].UpperCase = c;
      list.push_back(c);
    }
  // The groups consume the list in sequence, so pos runs on from one group to the next and the
  // order of the list matters. A delta of 0 uses up a character without giving it a lower case.
  size_t pos = 0;
  for (const TUnicodeLowerGroup& g : UnicodeLowerGroups) {
    const int32_t delta = UnicodeLowerDeltas[g.DeltaIndex];
    for (uint32_t k = 0; k < g.Count; ++k) {
      KX_ASSERT(pos < list.size());
      const uint16_t c = list[pos++];
      if (delta == 0) continue;
      // The cast wraps the sum to 16 bits, so negative deltas work too. A delta of 32 would take
      // 0x41 to 0x61.
      Table[c].LowerCase = static_cast<uint16_t>(c + delta);
      Table[c].IsUpper = true;
      Table[c].Category = CharLetter;
    }
  }
  KX_ASSERT(UnicodeListDecompositions.size() == list.size());
  for (size_t i = 0; i < list.size(); ++i)
    SetDecomposition(Table[list[i]], UnicodeListDecompositions[i].First, UnicodeListDecompositions[i].Second);
}

void ApplyTitlesAndPairs() {
  for (const TUnicodeTitleLetter& t : UnicodeTitleLetters) {
    TWideCharInfo& e = Table[t.Code];
    e.UpperCase = t.Upper;
    e.LowerCase = t.Lower;
    e.IsTitle = true;
    e.Category = CharLetter;
    SetDecomposition(e, t.Base, t.Mark);
  }
  for (const TUnicodePair& p : UnicodeLowerOnlyPairs) {
    TWideCharInfo& e = Table[p.First];
    e.UpperCase = p.Second;
    e.LowerCase = p.First;
    e.Category = CharLetter;
  }
}

// An upper- or title-case letter whose lower-case partner has no entry yet
// gives it a copy of its own (same mappings and decomposition), as a letter
// that is neither upper nor title case.
void CopyToLowerPartners() {
  for (size_t c = 0; c < CodeCount; ++c) {
    const TWideCharInfo& e = Table[c];
    if (!e.IsUpper && !e.IsTitle) continue;
    TWideCharInfo& partner = Table[e.LowerCase];
    // When several letters share a lower case, the one with the lowest code fills the partner and
    // the later ones find it taken. The copy has both case flags cleared, so the loop does not
    // treat it as a source when it gets there.
    if (e.LowerCase == c || HasEntry(partner)) continue;
    partner = e;
    partner.IsUpper = false;
    partner.IsTitle = false;
    partner.Category = CharLetter;
  }
}

void ApplyRanges(std::span<const TUnicodeRange> ranges, uint8_t category, bool isUpper = false) {
  // The 32-bit counter lets a range end at 0xFFFF: its end, 0x10000, would wrap to 0 in 16 bits.
  for (const TUnicodeRange& r : ranges)
    for (uint32_t c = r.Start; c < static_cast<uint32_t>(r.Start) + r.Count; ++c) {
      Table[c].Category = category;
      if (isUpper) Table[c].IsUpper = true;
    }
}

void ApplyCategories() {
  // Each call overwrites the category, so a later list wins over an earlier one and over the
  // letters set by the mapping passes.
  ApplyRanges(UnicodeOtherLetterRanges, CharLetter);
  ApplyRanges(UnicodeUpperOnlyRanges, CharLetter, true);
  ApplyRanges(UnicodeMarkRanges, CharMark);
  ApplyRanges(UnicodeNumberRanges, CharNumber);
  ApplyRanges(UnicodeSeparatorRanges, CharSeparator);
  ApplyRanges(UnicodeOtherRanges, CharOther);
  ApplyRanges(UnicodePunctuationRanges, CharPunctuation);
  ApplyRanges(UnicodeSymbolRanges, CharSymbol);
  for (size_t c = 0; c < CodeCount; ++c) {
    TWideCharInfo& e = Table[c];
    e.Defined = e.Category != CharUnassigned;
    if (!e.Defined) continue;
    // Only missing mappings are filled in. Undefined entries keep theirs until FinishCases.
    if (e.UpperCase == 0) e.UpperCase = static_cast<uint16_t>(c);
    if (e.LowerCase == 0) e.LowerCase = static_cast<uint16_t>(c);
  }
}

// The class runs are assigned to the defined marks in code order.
void ApplyCombiningClasses() {
  // The cursor is kept across runs. If the marks were 5, 6 and 9, runs of 2 and 1 would give the
  // first class to 5 and 6 and the second to 9. Categories must be final by now, as one mark more
  // or less would shift every class after it.
  size_t c = 0;
  for (const TUnicodeClassRun& run : UnicodeCombiningClassRuns)
    for (uint32_t k = 0; k < run.Count; ++k) {
      while (c < CodeCount && Table[c].Category != CharMark) ++c;
      KX_ASSERT(c < CodeCount);
      Table[c++].CombiningClass = run.Class;
    }
}

// A lower-case letter decomposes to the lower case of the base its upper case
// decomposes to (the copy made for it carries the upper case's decomposition).
void LowerDecompositionBases() {
  // If U+00C0 decomposes to U+0041 and U+0300, its copy at U+00E0 starts with the same base, which
  // becomes U+0061 here. This needs the self-mappings from ApplyCategories: a base without a lower
  // case would otherwise turn into 0.
  for (TWideCharInfo& e : Table)
    if (e.Category == CharLetter && !e.IsUpper && !e.IsTitle && e.DecompositionLength == 2)
      e.DecompositionChars[0] = Table[e.DecompositionChars[0]].LowerCase;
}

void BuildCompositions() {
  struct TItem {
    uint16_t Mark;
    TCompositionPair Pair;
  };
  std::vector<TItem> items;
  for (size_t c = 0; c < CodeCount; ++c) {
    const TWideCharInfo& e = Table[c];
    if (e.DecompositionLength == 2) items.push_back({e.DecompositionChars[1], {e.DecompositionChars[0], static_cast<uint16_t>(c)}});
  }
  // Grouped by mark; within a mark the code order of the composed characters stays.
  std::stable_sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) { return a.Mark < b.Mark; });
  // Start and count are stored in 16 bits, so the whole store has to stay within that range.
  KX_ASSERT(items.size() <= UINT16_MAX);
  CompositionStore.clear();
  CompositionStore.reserve(items.size());
  for (const TItem& item : items) CompositionStore.push_back(item.Pair);
  // Each step handles one group of equal marks. Marks M, M, N give M start 0 and count 2, and N
  // start 2 and count 1.
  for (size_t i = 0; i < items.size();) {
    size_t n = 1;
    while (i + n < items.size() && items[i + n].Mark == items[i].Mark) ++n;
    TWideCharInfo& mark = Table[items[i].Mark];
    mark.Composes = true;
    mark.CompositionStart = static_cast<uint16_t>(i);
    mark.CompositionCount = static_cast<uint16_t>(n);
    i += n;
  }
}

void FinishCases() {
  for (size_t c = 0; c < CodeCount; ++c) {
    TWideCharInfo& e = Table[c];
    if (e.Category == CharLetter) {
      // The mapping has to lead back: if two upper-case letters share a lower case, only the one
      // it maps to counts as paired through it.
      const bool lowerPairs = e.LowerCase != c && Table[e.LowerCase].UpperCase == c;
      const bool upperPairs = e.UpperCase != c && Table[e.UpperCase].LowerCase == c;
      e.HasCasePair = lowerPairs || upperPairs;
    } else {
      // A category list may have taken a mapped character out of the letters after its flag was
      // set.
      e.IsUpper = false;
    }
    // Such characters map to themselves, so case mapping leaves them unchanged, whatever the
    // earlier passes wrote.
    if (!e.Defined || (e.Category == CharMark && e.Composes)) {
      e.UpperCase = static_cast<uint16_t>(c);
      e.LowerCase = static_cast<uint16_t>(c);
    }
  }
}

}  // namespace

const TWideCharInfo& CharInfo(WideChar c) { return Table[static_cast<uint16_t>(c)]; }

// The span points into CompositionStore and is valid only until the table is built again or
// finalized.
TMapInfo TWideCharInfo::Compositions() const {
  if (CompositionCount == 0) return {};
  return {CompositionStore.data() + CompositionStart, CompositionCount};
}

void kxUnicodeCharInfoInitialize() {
  // Starting from empty entries allows a repeated call, since the passes take non-zero mappings as
  // already set.
  std::fill(std::begin(Table), std::end(Table), TWideCharInfo{});
  ApplyMappedList();
  ApplyTitlesAndPairs();
  // Has to come before ApplyCategories, which marks letters as upper case that have no lower case
  // set; their 0 would be taken here as a partner.
  CopyToLowerPartners();
  ApplyCategories();
  ApplyCombiningClasses();
  LowerDecompositionBases();
  BuildCompositions();
  FinishCases();
}

void kxUnicodeCharInfoFinalize() {
  std::fill(std::begin(Table), std::end(Table), TWideCharInfo{});
  CompositionStore = {};
}
