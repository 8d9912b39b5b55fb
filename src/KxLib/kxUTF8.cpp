/*
 * Converts text between UTF-16 and UTF-8. The strict decoder makes two passes: a counting pass
 * that sizes the result and rejects bad lead bytes and sequences running past the end, then a
 * decoding pass that can read continuation bytes without bounds checks. The lenient decoder has no
 * counting pass, makes those checks for each sequence and puts U+FFFD where the strict one raises.
 * Both split 4-byte sequences into two units through the same surrogate function.
 */
#include "kxUTF8.h"

namespace {

[[noreturn]] void InvalidChar() { AssertionFailure(SInvalidUTF8, __FILE__, __LINE__); }

}  // namespace

AnsiString WideToUTF8(std::u16string_view text) {
  size_t length = 0;
  // Must agree branch for branch with the loop below, which writes through a raw pointer: U+20AC
  // counts 3 here and is written as E2 82 AC.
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
    int n = UTF8SequenceLength(static_cast<uint8_t>(text[i]));
    // Compares with the bytes left instead of adding n to i; i never exceeds the size, so the
    // subtraction cannot wrap.
    if (n == 0 || static_cast<size_t>(n) > text.size() - i) InvalidChar();
    count += n == 4 ? 2 : 1;
    i += static_cast<size_t>(n);
  }
  return count;
}

void CodePointToSurrogates(uint32_t codePoint, WideChar& high, WideChar& low) {
  if (codePoint < 0x10000 || codePoint > 0x10FFFF)
    AssertionFailure(SSurrogateRange, __FILE__, __LINE__);
  // U+1F600 leaves F600: the upper ten bits give D83D, the lower ten DE00.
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
    const int n = UTF8SequenceLength(lead);
    const uint32_t cp = UTF8SequenceValue(p - 1, n);
    if (cp == UTF8Malformed) InvalidChar();
    p += n - 1;
    if (n == 4) {
      CodePointToSurrogates(cp, out[0], out[1]);
      out += 2;
    } else {
      *out++ = static_cast<WideChar>(cp);
    }
  }
  return result;
}

WideString UTF8ToWideLenient(std::string_view text) {
  WideString result;
  // One unit per byte is the upper bound, so the loop never has to grow the string.
  result.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    const uint8_t lead = *p++;
    if (lead < 0x80) {
      result.push_back(lead);
      continue;
    }
    const int n = UTF8SequenceLength(lead);
    // The length is tested first because UTF8SequenceValue reads all n bytes without knowing where
    // the text ends.
    const uint32_t cp = n == 0 || n - 1 > end - p ? UTF8Malformed : UTF8SequenceValue(p - 1, n);
    if (cp == UTF8Malformed || cp > 0x10FFFF) {
      result.push_back(u'\uFFFD');  // only the lead byte is taken; what follows is read afresh
      continue;
    }
    p += n - 1;
    if (n == 4) {
      WideChar high, low;
      CodePointToSurrogates(cp, high, low);
      result.push_back(high);
      result.push_back(low);
    } else {
      result.push_back(static_cast<WideChar>(cp));
    }
  }
  return result;
}

WideString UTF8BytesToWide(const TBytes& bytes, int32_t offset, int32_t count) {
  // The sum is taken in 64 bits, so two large int32 values cannot overflow and slip past the test.
  KX_ASSERT_MSG(offset >= 0 && count >= 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) <= bytes.size(),
                "UTF8BytesToWide: range outside the bytes");
  return UTF8ToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, static_cast<size_t>(count)));
}
