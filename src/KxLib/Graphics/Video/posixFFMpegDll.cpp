// The native stand-in of the media DLL binding's library loader: dlopen with
// the path taken as UTF-8 and backslashes read as folder separators.
#include <dlfcn.h>

#include <algorithm>

#include "FFMpegDll.h"
#include "kxUTF8.h"

namespace {

class TPosixLibraryLoader : public TLibraryLoader {
public:
  void* Load(const WideString& path) override {
    AnsiString file = WideToUTF8(path);
    std::replace(file.begin(), file.end(), '\\', '/');
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  void* Symbol(void* module, const char* name) override { return dlsym(module, name); }
  void Unload(void* module) override { dlclose(module); }
};

}  // namespace

TLibraryLoader& SystemLibraryLoader() {
  static TPosixLibraryLoader loader;
  return loader;
}
