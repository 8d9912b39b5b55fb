#include "DecoderModule.h"

#include <dlfcn.h>

#include <algorithm>

#include "kxUTF8.h"

// A full path only, in either separator: the program's own paths natively are
// written with backslashes, as the file functions take them.
TModuleHandle LoadDecoderModule(const WideString& path) {
  if (path.empty() || (path[0] != u'/' && path[0] != u'\\')) return nullptr;
  std::string native = WideToUTF8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* DecoderModuleExport(TModuleHandle module, const char* name) { return dlsym(module, name); }

void FreeDecoderModule(TModuleHandle module) {
  if (module) dlclose(module);
}

// No system libraries of Windows natively.
bool SystemLibraryLoads(const WideString&) { return false; }
