// Character-class scanners over UTF-16 text, and the string cursor on which the
// line readers and the settings parser are built.
//
// Every index here is 1-based and every range inclusive; a range whose upper
// end lies below its lower end is empty. Blanks are the tab and the space only.
#pragma once

#include <cstdint>

#include "qpTypes.h"

// A function object rather than a function, so that the scanners inline it.
struct TIsBlankChar {
  constexpr bool operator()(WideChar c) const { return c == u' ' || c == u'\t'; }
};
inline constexpr TIsBlankChar IsBlankChar{};

// The first index in from..to whose unit fails pred; to + 1 when all pass.
template <class TPred>
int32_t SkipCharsWhile(std::u16string_view text, int32_t from, int32_t to, TPred pred);
// The first index in from..to whose unit passes pred; to + 1 when none does.
template <class TPred>
int32_t SkipCharsUntil(std::u16string_view text, int32_t from, int32_t to, TPred pred);
// Walking down from high: the first index whose unit fails pred; low - 1 when all pass.
template <class TPred>
int32_t SkipCharsBackWhile(std::u16string_view text, int32_t low, int32_t high, TPred pred);

// A cursor over one text: the settings parser keeps the start of the item it
// is parsing in Position.
class TStringParser : public TCommonObject {
public:
  const WideString& Text() const { return FText; }
  int32_t Length() const { return FLength; }
  int32_t Position() const { return FPosition; }

  template <class TPred>
  int32_t SkipWhile(int32_t from, int32_t to, TPred pred) const {
    return SkipCharsWhile(FText, from, to, pred);
  }
  template <class TPred>
  int32_t SkipUntil(int32_t from, int32_t to, TPred pred) const {
    return SkipCharsUntil(FText, from, to, pred);
  }
  template <class TPred>
  int32_t SkipBackWhile(int32_t low, int32_t high, TPred pred) const {
    return SkipCharsBackWhile(FText, low, high, pred);
  }
  // The first index in from..to whose unit occurs in set; to + 1 when none does
  // or the set is empty.
  int32_t FindChar(int32_t from, int32_t to, const WideString& set) const;
  // Walking down from high: the first index whose unit occurs in set; low - 1
  // when none does or the set is empty.
  int32_t FindCharBack(int32_t low, int32_t high, const WideString& set) const;

protected:
  WideString FText;
  int32_t FLength = 0;    // units in FText
  int32_t FPosition = 0;  // 1-based
};

// --- Implementation ------------------------------------------------------------

namespace kxParserDetail {
// A non-empty range must lie inside the text: scanning past either end is a
// programming error of the caller.
inline void CheckRange(std::u16string_view text, int32_t low, int32_t high) {
  KX_ASSERT_MSG(low > high || (low >= 1 && static_cast<size_t>(high) <= text.size()), "Range outside the text");
}
}  // namespace kxParserDetail

template <class TPred>
int32_t SkipCharsWhile(std::u16string_view text, int32_t from, int32_t to, TPred pred) {
  kxParserDetail::CheckRange(text, from, to);
  int32_t i = from;
  while (i <= to && pred(text[static_cast<size_t>(i - 1)])) ++i;
  return i <= to ? i : to + 1;
}

template <class TPred>
int32_t SkipCharsUntil(std::u16string_view text, int32_t from, int32_t to, TPred pred) {
  return SkipCharsWhile(text, from, to, [&pred](WideChar c) { return !pred(c); });
}

template <class TPred>
int32_t SkipCharsBackWhile(std::u16string_view text, int32_t low, int32_t high, TPred pred) {
  kxParserDetail::CheckRange(text, low, high);
  int32_t i = high;
  while (i >= low && pred(text[static_cast<size_t>(i - 1)])) --i;
  return i >= low ? i : low - 1;
}
