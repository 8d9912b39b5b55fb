#include "DecoderModule.h"

#include <dlfcn.h>

#include "kxUTF8.h"

TModuleHandle LoadDecoderModule(const WideString& path) {
  if (path.empty() || path[0] != u'/') return nullptr;
  return dlopen(WideToUTF8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* DecoderModuleExport(TModuleHandle module, const char* name) { return dlsym(module, name); }

void FreeDecoderModule(TModuleHandle module) {
  if (module) dlclose(module);
}

// No system libraries of Windows natively.
bool SystemLibraryLoads(const WideString&) { return false; }
