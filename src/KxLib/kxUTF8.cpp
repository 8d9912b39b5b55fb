#include "kxUTF8.h"

namespace {

constexpr const char* SInvalidUTF8 = "Invalid UTF8 Char";

[[noreturn]] void InvalidChar() { AssertionFailure(SInvalidUTF8, __FILE__, __LINE__); }

// The length of the sequence a lead byte starts, 0 for a byte that starts none.
inline int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 0;
}

// The smallest code point that needs a sequence of each length: anything below
// is an overlong form.
constexpr uint32_t MinCodePoint[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

AnsiString WideToUTF8(std::u16string_view text) {
  size_t length = 0;
  for (char16_t c : text) length += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  AnsiString result(length, '\0');
  char* out = result.data();
  for (char16_t c : text) {
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return result;
}

size_t UTF8CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    int n = SequenceLength(static_cast<uint8_t>(text[i]));
    if (n == 0 || static_cast<size_t>(n) > text.size() - i) InvalidChar();
    count += n == 4 ? 2 : 1;
    i += static_cast<size_t>(n);
  }
  return count;
}

void CodePointToSurrogates(uint32_t codePoint, WideChar& high, WideChar& low) {
  if (codePoint < 0x10000 || codePoint > 0x10FFFF)
    AssertionFailure("Illegal char range for surrogates", __FILE__, __LINE__);
  uint32_t v = codePoint - 0x10000;
  high = static_cast<WideChar>(0xD800 + (v >> 10));
  low = static_cast<WideChar>(0xDC00 + (v & 0x3FF));
}

WideString UTF8ToWide(std::string_view text) {
  WideString result(UTF8CharCount(text), u'\0');
  WideChar* out = result.data();
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    uint8_t lead = *p++;
    if (lead < 0x80) {  // the common case first
      *out++ = lead;
      continue;
    }
    // The count above has checked the lead byte and that the sequence fits.
    int n = SequenceLength(lead);
    uint32_t cp = lead & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      uint8_t b = *p++;
      if ((b & 0xC0) != 0x80) InvalidChar();
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < MinCodePoint[n]) InvalidChar();
    if (n == 4) {
      CodePointToSurrogates(cp, out[0], out[1]);
      out += 2;
    } else {
      *out++ = static_cast<WideChar>(cp);
    }
  }
  return result;
}

WideString UTF8BytesToWide(const TBytes& bytes, int32_t offset, int32_t count) {
  KX_ASSERT_MSG(offset >= 0 && count >= 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) <= bytes.size(),
                "UTF8BytesToWide: range outside the bytes");
  return UTF8ToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, static_cast<size_t>(count)));
}
