// UTF-8 encoding and decoding of UTF-16 text.
//
// Invalid input (a stray continuation byte, a lead byte that is not one, a
// sequence cut short, an overlong form, a code point above U+10FFFF) is the
// assertion failure "Invalid UTF8 Char" or "Illegal char range for surrogates":
// the conversion is abandoned with EAbort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qpTypes.h"

// Each UTF-16 code unit on its own in 1, 2 or 3 bytes: a surrogate pair becomes
// two three-byte sequences.
AnsiString WideToUTF8(std::u16string_view text);

WideString UTF8ToWide(std::string_view text);
// Decodes count bytes of bytes from the 0-based offset.
WideString UTF8BytesToWide(const TBytes& bytes, int32_t offset, int32_t count);

// The number of UTF-16 code units text decodes to, counted from its lead bytes.
size_t UTF8CharCount(std::string_view text);

// The surrogate pair of a code point from U+10000 to U+10FFFF.
void CodePointToSurrogates(uint32_t codePoint, WideChar& high, WideChar& low);
