#include <dlfcn.h>

#include "kxModuleProbe.h"
#include "kxUTF8.h"

WideString ModulePathIn(const std::string& dir, const char* name) { return UTF8ToWide(dir + "/" + name + ".so"); }

bool ModuleLoaded(const WideString& path) {
  // RTLD_NOLOAD finds a loaded module without loading it; the reference it adds is given back.
  void* module = dlopen(WideToUTF8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
}
