#include "DecoderModule.h"

#include <windows.h>

#include "winSysUtils.h"

namespace {

// "C:\..." or "\\server\...": a name that the loader takes as it stands.
bool IsFullPath(const WideString& path) {
  if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) return true;
  return path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\';
}

}  // namespace

TModuleHandle LoadDecoderModule(const WideString& path) {
  if (!IsFullPath(path)) return nullptr;
  // The DLL's own imports are looked for beside it first, as the show extracted them.
  return LoadLibraryExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* DecoderModuleExport(TModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void FreeDecoderModule(TModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

bool SystemLibraryLoads(const WideString& name) {
  HMODULE module = LoadSystemLibrary(reinterpret_cast<const wchar_t*>(name.c_str()));
  if (!module) return false;
  FreeLibrary(module);
  return true;
}
