// UTF-8 decoding and the number parsers over arbitrary bytes: no crash, no
// overrun, no undefined arithmetic, and the results agree with each other.
#include <cstdint>
#include <string>

#include "kxUTF8.h"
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetAssertHandler(QuietAssertion);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    WideString wide = UTF8ToWide(bytes);
    Check(UTF8CharCount(bytes) == wide.size());
    Check(UTF8ToWide(WideToUTF8(wide)) == wide);
    ParseNumbers(wide);
  } catch (const EAbort&) {
  }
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
