// Native stand-ins of the version queries, the system information and
// environment expansion. The version reported is the Windows that the product
// is tested on, so that version-dependent code takes the same path natively.
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "qpSysInfo.h"

namespace qpSysInfoOS {

bool QueryVersionW(TOSVersionInfo& info) {
  info = {PlatformNT, 6, 1};
  return true;
}

bool QueryVersionA(uint32_t& platform, uint32_t& major, uint32_t& minor, uint32_t& build, AnsiString& servicePack) {
  platform = PlatformNT;
  major = 6;
  minor = 1;
  build = 7601;
  servicePack = "Service Pack 1";
  return true;
}

uint32_t ProcessorCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

namespace {

// The environment holds UTF-8; the standard library's path type converts.
bool LookUp(const WideString& name, WideString& value) {
  try {
    const char* raw = std::getenv(std::filesystem::path(name).string().c_str());
    if (!raw) return false;
    value = std::filesystem::path(raw).u16string();
    return true;
  } catch (const std::exception&) {
    return false;  // not convertible: treat as not set
  }
}

}  // namespace

// As the system does: "%NAME%" is replaced when NAME is set and kept as written
// otherwise; a "%" without a closing one stays.
WideString ExpandEnvironment(const WideString& text) {
  WideString result;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(u'%', i);
    size_t close = open == WideString::npos ? WideString::npos : text.find(u'%', open + 1);
    if (close == WideString::npos) {
      result.append(text, i, WideString::npos);
      break;
    }
    result.append(text, i, open - i);
    WideString value;
    if (LookUp(text.substr(open + 1, close - open - 1), value)) result += value;
    else result.append(text, open, close - open + 1);
    i = close + 1;
  }
  return result;
}

}  // namespace qpSysInfoOS
