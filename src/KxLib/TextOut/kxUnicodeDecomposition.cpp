#include "kxUnicodeDecomposition.h"

#include <algorithm>
#include <bitset>

#include "kxUnicodeCharInfo.h"

namespace {

// The marks that canonical reordering never moves, built from the finished table.
std::bitset<0x10000> BlockingMarks;

bool IsMark(WideChar c) { return CharInfo(c).Category == CharMark; }

// Appends mark m, moved left past the marks at the end of the output that
// order after it; it stops at a base character or a blocking mark.
void InsertMark(WideString& out, WideChar m) {
  size_t pos = out.size();
  if (!IsBlockingMark(m)) {
    const uint8_t cls = CharInfo(m).CombiningClass;
    while (pos > 0) {
      const WideChar prev = out[pos - 1];
      if (!IsMark(prev) || IsBlockingMark(prev)) break;
      const uint8_t prevClass = CharInfo(prev).CombiningClass;
      if (prevClass < cls || (prevClass == cls && prev <= m)) break;
      --pos;
    }
  }
  out.insert(pos, 1, m);
}

// The marks of c: a mark without a decomposition is inserted; a character with
// one gives the marks of its elements (the base was written by the caller).
// The elements are followed down whether or not they are marks themselves, so
// the marks of a precomposed base (the cedilla of U+00C7 in U+1E08) are kept.
void DecomposeMark(WideString& out, WideChar c) {
  const TWideCharInfo& info = CharInfo(c);
  if (info.DecompositionLength == 0) {
    if (info.Category == CharMark) InsertMark(out, c);
    return;
  }
  for (uint16_t element : info.Decomposition()) DecomposeMark(out, element);
}

// The 0-based range [first, last) of count characters from the 1-based start; a
// start below 1 means 1, and the count is cut at the end of the text.
void ClampRange(const WideString& text, int32_t start, int32_t count, size_t& first, size_t& last) {
  const int64_t size = static_cast<int64_t>(text.size());
  const int64_t from = std::min<int64_t>(std::max(start, 1) - 1, size);
  first = static_cast<size_t>(from);
  last = static_cast<size_t>(std::min<int64_t>(from + std::max(count, 0), size));
}

}  // namespace

bool IsBlockingMark(WideChar c) { return BlockingMarks[static_cast<uint16_t>(c)]; }

WideChar DecompositionBase(WideChar c) {
  while (CharInfo(c).DecompositionLength != 0) c = CharInfo(c).DecompositionChars[0];
  return c;
}

WideString DecomposeString(const WideString& text, int32_t start, int32_t count) {
  size_t first, last;
  ClampRange(text, start, count, first, last);
  WideString out;
  out.reserve(last - first);
  for (size_t i = first; i < last; ++i) {
    const WideChar c = text[i];
    const TWideCharInfo& info = CharInfo(c);
    if (info.Category == CharMark) {
      DecomposeMark(out, c);
    } else if (info.DecompositionLength != 0) {
      out.push_back(DecompositionBase(c));
      DecomposeMark(out, c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

WideString MappedForm(const WideString& text, int32_t start, int32_t count) {
  WideString form = DecomposeString(text, start, count);
  for (WideChar& c : form) c = CharInfo(c).LowerCase;
  return form;
}

void kxUnicodeDecompositionInitialize() {
  BlockingMarks.reset();
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const TWideCharInfo& info = CharInfo(static_cast<WideChar>(c));
    const uint8_t cls = info.CombiningClass;
    if (info.Category == CharMark && (cls == 0 || cls == 9 || (cls >= 27 && cls <= 34))) BlockingMarks.set(c);
  }
}
