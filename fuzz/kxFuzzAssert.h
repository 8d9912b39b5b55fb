// Assertions under the fuzz targets. Text that is no UTF-8 is an assertion
// failure by design (kxUTF8.h's strict decoder) that any input can reach: it
// raises the library's EAbort without the debugger line, and the target takes
// it as the input's refusal. Every other assertion guards what a well-formed
// caller never passes, so reaching one is a finding: the run stops with its text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kxUTF8.h"
#include "qpExceptions.h"

inline void FuzzAssertion(const std::string& message, const char* sourceFile, int32_t line) {
  if (message == SInvalidUTF8 || message == SSurrogateRange) throw EAbort(message);
  std::fprintf(stderr, "%s\n", AssertionText(message, sourceFile, line).c_str());
  std::abort();
}
