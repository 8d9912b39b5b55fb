// Character properties of the Basic Multilingual Plane (Unicode 3.0) that GDI
// does not give: simple case mappings, the major class of the general category,
// canonical combining classes and two-element canonical decompositions.
//
// The unit expands its compact constant tables (kxUnicodeInfoConst) into one
// fixed-size entry per code point when it starts, so every lookup is one array
// index. The table is read-only after start-up and may be read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "qpTypes.h"

// The major classes of the general category.
enum : uint8_t {
  CharUnassigned = 0,
  CharLetter = 1,
  CharMark = 2,  // Mn, Mc, Me
  CharNumber = 3,
  CharSeparator = 4,
  CharOther = 5,  // control, format, surrogate, private use
  CharPunctuation = 6,
  CharSymbol = 7,
};

struct TCompositionPair {
  uint16_t Base = 0;
  uint16_t Composed = 0;
};
using TMapInfo = std::span<const TCompositionPair>;

struct TWideCharInfo {
  uint16_t UpperCase = 0;  // the simple upper-case mapping, else the code point itself
  uint16_t LowerCase = 0;  // the simple lower-case mapping, else the code point itself
  uint8_t Category = CharUnassigned;
  bool Composes = false;     // the second element of some canonical decomposition
  bool IsUpper = false;      // an upper-case letter
  bool IsTitle = false;      // a title-case letter (upper and lower case are other characters)
  bool HasCasePair = false;  // a letter whose upper and lower mappings point at each other
  bool Defined = false;      // the category is not 0
  uint8_t CombiningClass = 0;
  uint8_t DecompositionLength = 0;  // 0, or 2: the base, then the mark
  std::array<uint16_t, 2> DecompositionChars{};
  // Where this mark's compositions lie in the unit's store of them: an index
  // pair instead of a view keeps the 65,536 entries at 20 bytes each.
  uint16_t CompositionStart = 0;
  uint16_t CompositionCount = 0;

  std::span<const uint16_t> Decomposition() const { return {DecompositionChars.data(), DecompositionLength}; }
  // On a mark's entry: every decomposition that ends in this mark, as (base,
  // composed), in code order of the composed characters.
  TMapInfo Compositions() const;
};

const TWideCharInfo& CharInfo(WideChar c);

void kxUnicodeCharInfoInitialize();
void kxUnicodeCharInfoFinalize();
