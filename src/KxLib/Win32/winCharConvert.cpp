// The code-page services of qpCharConvert on Windows.
#include <windows.h>

#include "qpCharConvert.h"
#include "qpStringUtils.h"
#include "qpSysInfo.h"

namespace qpCharConvertOS {

uint32_t ChooseAnsiCodePage() {
  bool nt4OrLater = OSVersionInfo.PlatformId == PlatformNT && OSVersionInfo.MajorVersion >= 4;
  if (nt4OrLater) return GetACP();
  // Windows 9x and NT 3.x: the default ANSI code page of the thread's locale.
  char text[16] = {};
  GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, text, sizeof(text));
  return static_cast<uint32_t>(StrToIntDefW(qpStringUtilsOS::AnsiToWide(text), 0));
}

std::vector<std::pair<uint8_t, uint8_t>> LeadByteRanges(uint32_t codePage) {
  std::vector<std::pair<uint8_t, uint8_t>> ranges;
  CPINFO info = {};
  if (!GetCPInfo(codePage, &info)) return ranges;
  for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] != 0 || info.LeadByte[i + 1] != 0); i += 2)
    ranges.emplace_back(info.LeadByte[i], info.LeadByte[i + 1]);
  return ranges;
}

WideChar ConvertSequence(uint32_t codePage, const uint8_t* bytes, int32_t count) {
  WCHAR units[2];
  int n = MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCCH>(bytes), count, units, 2);
  return n == 1 ? static_cast<WideChar>(units[0]) : 0;
}

}  // namespace qpCharConvertOS
