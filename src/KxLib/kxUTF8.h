// UTF-8 encoding and decoding of UTF-16 text.
//
// The library's one UTF-8 rule, which UTF8ToWide and the UTF-8 text reader
// share: bytes 00-7F stand alone; C0-DF, E0-EF and F0-F7 lead sequences of 2,
// 3 and 4 bytes whose other bytes are 80-BF; 80-BF and F8-FF lead nothing.
// Overlong 2- and 3-byte forms and encoded surrogates decode as they stand; a
// 4-byte form must hold a code point from U+10000 (it stands for two units) to
// U+10FFFF.
//
// Invalid input (a stray continuation byte, a lead byte that is not one, a
// sequence cut short, an overlong 4-byte form, a code point above U+10FFFF) is
// the assertion failure "Invalid UTF8 Char" or "Illegal char range for
// surrogates": the conversion is abandoned with EAbort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qpTypes.h"

// The messages of those assertion failures.
inline constexpr const char* SInvalidUTF8 = "Invalid UTF8 Char";
inline constexpr const char* SSurrogateRange = "Illegal char range for surrogates";

// Each UTF-16 code unit on its own in 1, 2 or 3 bytes: a surrogate pair becomes
// two three-byte sequences.
AnsiString WideToUTF8(std::u16string_view text);

WideString UTF8ToWide(std::string_view text);
// The same rule for text from outside that may be mislabelled: each byte the
// rule refuses (a stray continuation byte, a bad lead byte, a sequence cut
// short or out of range) becomes U+FFFD and decoding goes on after it.
WideString UTF8ToWideLenient(std::string_view text);
// Decodes count bytes of bytes from the 0-based offset.
WideString UTF8BytesToWide(const TBytes& bytes, int32_t offset, int32_t count);

// The number of UTF-16 code units text decodes to, counted from its lead bytes.
size_t UTF8CharCount(std::string_view text);

// The surrogate pair of a code point from U+10000 to U+10FFFF.
void CodePointToSurrogates(uint32_t codePoint, WideChar& high, WideChar& low);

// --- The rule, one sequence at a time ------------------------------------------------

// What UTF8SequenceValue answers for a sequence the rule refuses.
inline constexpr uint32_t UTF8Malformed = 0xFFFFFFFF;

// The length of the sequence a lead byte starts (1 to 4); 0 for a byte that starts none.
inline int UTF8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 0;
}

inline bool IsUTF8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The code point of the whole sequence of length bytes at p (length from
// UTF8SequenceLength): UTF8Malformed for a byte that is no continuation byte
// or an overlong 4-byte form. A value above U+10FFFF comes back as it is.
inline uint32_t UTF8SequenceValue(const uint8_t* p, int length) {
  uint32_t value = p[0] & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) {
    if (!IsUTF8Continuation(p[k])) return UTF8Malformed;
    value = (value << 6) | (p[k] & 0x3Fu);
  }
  if (length == 4 && value < 0x10000) return UTF8Malformed;
  return value;
}
