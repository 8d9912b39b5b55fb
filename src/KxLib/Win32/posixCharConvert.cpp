// Native stand-ins of the code-page services of qpCharConvert: the ANSI code
// page is Windows-1252, a single-byte code page.
#include "qpCharConvert.h"
#include "qpStringUtils.h"

namespace qpCharConvertOS {

constexpr uint32_t WesternCodePage = 1252;

uint32_t ChooseAnsiCodePage() { return WesternCodePage; }

std::vector<std::pair<uint8_t, uint8_t>> LeadByteRanges(uint32_t) { return {}; }

WideChar ConvertSequence(uint32_t codePage, const uint8_t* bytes, int32_t count) {
  if (codePage != WesternCodePage || count != 1) return 0;
  return qpStringUtilsOS::AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes), 1))[0];
}

}  // namespace qpCharConvertOS
