#include "kxTestSupport.h"

#include "kxAddressSanitizer.h"
#ifdef KX_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

void IgnoreLeak(const void* object) {
#ifdef KX_ADDRESS_SANITIZER
  __lsan_ignore_object(object);
#else
  (void)object;
#endif
}

namespace {
// The Windows build runs under Wine, where the host's root is drive Z:.
std::string HostPath(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
#else
  return path;
#endif
}
}  // namespace

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::string TestBinDir() { return HostPath(KX_TEST_BIN_DIR); }
std::string TestDataDir() { return HostPath(KX_TEST_DATA_DIR); }
