/*
 * Searches the cursor's text in either direction for a set of characters; an empty set returns
 * before any range check runs.
 */
#include "kxParser.h"

int32_t TStringParser::FindChar(int32_t from, int32_t to, const WideString& set) const {
  if (set.empty()) return to + 1;
  return SkipUntil(from, to, [&set](WideChar c) { return set.find(c) != WideString::npos; });
}

int32_t TStringParser::FindCharBack(int32_t low, int32_t high, const WideString& set) const {
  if (set.empty()) return low - 1;
  return SkipBackWhile(low, high, [&set](WideChar c) { return set.find(c) == WideString::npos; });
}
