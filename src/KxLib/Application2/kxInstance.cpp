/*
 * Computes an instance mutex name from the text of a path; creating the mutex is left to the
 * caller.
 */
#include "kxInstance.h"

#include <string>

#include "kxHashUtils.h"
#include "qpFileUtils.h"

namespace {
WideString DecimalW(uint32_t value) {
  const std::string digits = std::to_string(value);
  // Decimal digits are ASCII, so widening each char is exact.
  return WideString(digits.begin(), digits.end());
}
}  // namespace

WideString InstanceMutexName(const WideString& programPath) {
  const WideString name = ExtractFileNameW(programPath);
  const WideString folder = ExtractFilePathW(programPath, false);
  return u"Instance_ID" + DecimalW(HashOfW(programPath)) + DecimalW(HashOfW(folder)) + DecimalW(HashOfW(name)) + name;
}
