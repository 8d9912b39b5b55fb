// The system's library loader of the media DLL binding on Windows.
#include "FFMpegDll.h"
#include "winSysUtils.h"

namespace {

class TWinLibraryLoader : public TLibraryLoader {
public:
  void* Load(const WideString& path) override { return LoadLibraryFromExeDirW(path); }
  void* Symbol(void* module, const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
  }
  void Unload(void* module) override { FreeLibrary(static_cast<HMODULE>(module)); }
};

}  // namespace

TLibraryLoader& SystemLibraryLoader() {
  static TWinLibraryLoader loader;
  return loader;
}
