// UTF-8 decoding and the number parsers over arbitrary bytes: no crash, no
// overrun, no undefined arithmetic, and the results agree with each other. The
// UTF-8 text reader follows the rule of UTF8ToWide: the same units for text
// that UTF8ToWide decodes, and otherwise at most the dropping of a sequence
// cut by the end of the text.
#include <cstdint>
#include <optional>
#include <string>

#include "kxTextReader.h"
#include "kxUTF8.h"
#include "qpStreams.h"
#include "qpStringUtils.h"
#include "qpUnits.h"

namespace {

// Invalid text is an assertion failure by design: raise it without writing it out.
void QuietAssertion(const std::string& message, const char*, int32_t) { throw EAbort(message); }

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ParseNumbers(const WideString& text) {
  int32_t strict = 0;
  if (TryStrToIntW(text, strict) == 0) {
    // The strict form is also an integer to the lenient reader, once the
    // control characters it ignores at the end are gone.
    Check(StrToIntDefW(TrimRightW(text), ~strict) == strict);
  }
  double number = 0;
  if (TryStrToFloatW(text, number) == 0) Check(StrToFloatW(text) == number);
  StrToIntDefW(text, 0);
  FormatMsgW(WideToAnsiCopy(text, 1, static_cast<int32_t>(text.size())), {"a", "b"});
}

std::optional<WideString> Decoded(std::string_view bytes) {
  try {
    return UTF8ToWide(bytes);
  } catch (const EAbort&) {
    return std::nullopt;
  }
}

// The bytes through the UTF-8 text reader; nothing when it raises.
std::optional<WideString> ReadThroughReader(const std::string& bytes) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  const std::string text = "\xEF\xBB\xBF" + bytes;
  stream->Write(TConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0,
                static_cast<int32_t>(text.size()));
  stream->SetPosition(0);
  TOwned<TTextReader> reader(FindTextReader(stream.Get()));
  WideString units(bytes.size() + 1, u'\0');
  try {
    units.resize(static_cast<size_t>(reader->ReadChars(units, 1, static_cast<int32_t>(units.size()))));
  } catch (const EInvalidChar&) {
    return std::nullopt;
  }
  return units;
}

void CompareWithTheReader(const std::string& bytes, const std::optional<WideString>& direct) {
  const std::optional<WideString> read = ReadThroughReader(bytes);
  if (direct) return Check(read == direct);
  if (!read) return;
  // The reader dropped an incomplete last sequence (at most three bytes) that
  // UTF8ToWide refuses; the text before it decodes alike.
  for (size_t cut = 1; cut <= 3 && cut <= bytes.size(); ++cut)
    if (Decoded(std::string_view(bytes).substr(0, bytes.size() - cut)) == read) return;
  Check(false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetAssertHandler(QuietAssertion);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<WideString> wide = Decoded(bytes);
  if (wide) {
    Check(UTF8CharCount(bytes) == wide->size());
    Check(UTF8ToWide(WideToUTF8(*wide)) == *wide);
    ParseNumbers(*wide);
  }
  CompareWithTheReader(bytes, wide);
  WideString widened(size, u'\0');  // each byte one character
  for (size_t i = 0; i < size; ++i) widened[i] = data[i];
  ParseNumbers(widened);
  try {
    StrToIntA(bytes);
  } catch (const EConvertError&) {
  }
  try {
    StrToFloatA(bytes);
  } catch (const EConvertError&) {
  }
  return 0;
}
