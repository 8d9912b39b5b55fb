/*
 * Finds module paths, loads DLLs from chosen places and wraps a few window and system calls.
 * LoadLibraryFromExeDirW builds on ProgramFolderW, which cuts the folder out of what
 * ModuleFileNameW returns; the ANSI form converts its name and takes the same path.
 * LoadSystemLibrary instead builds a full path in the system folder and serves the composition
 * query. Loading failures come back as null, and path failures as an empty string.
 */
#include "winSysUtils.h"

#include <string>
#include <vector>

#include "qpStringUtils.h"

namespace {

// The longest path the system handles.
constexpr DWORD MaxPathChars = 32768;

bool IsSeparator(WideChar c) { return c == u'\\' || c == u'/'; }

// A colon counts as well, so "C:x.dll" is not taken for a bare file name.
bool HasFolderPart(const WideString& name) {
  for (WideChar c : name)
    if (IsSeparator(c) || c == u':') return true;
  return false;
}

// A path that names its drive or its root ("C:\...", "\\server\...", "\...") is taken as given.
bool IsRootedPath(const WideString& name) {
  return (!name.empty() && IsSeparator(name[0])) || (name.size() >= 2 && name[1] == u':');
}

}  // namespace

WideString ModuleFileNameW(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return WideString();
    // A result that fills the whole buffer means the name was cut, so only a smaller count is
    // accepted.
    if (n < buffer.size()) return WideString(reinterpret_cast<const WideChar*>(buffer.data()), n);
    // The buffer doubles from 261 characters and reaches 33408 after seven steps; a name that is
    // still cut there ends the loop.
    if (buffer.size() >= MaxPathChars) return WideString();
    buffer.resize(buffer.size() * 2);  // cut: the name did not fit
  }
}

WideString ProgramFolderW() {
  WideString path = ModuleFileNameW(nullptr);
  size_t slash = path.find_last_of(u'\\');
  // The backslash stays, so a relative name can be appended directly: "C:\App\x.exe" gives
  // "C:\App\".
  return slash == WideString::npos ? WideString() : path.substr(0, slash + 1);
}

HMODULE LoadLibraryFromExeDirW(const WideString& name) {
  // Switching the current directory would change how every other thread
  // resolves relative paths meanwhile; a full path finds the same file.
  WideString path = name;
  // "plugins\a.dll" gets the program's folder in front, while "a.dll" and "C:\a.dll" go to the
  // loader unchanged.
  if (HasFolderPart(name) && !IsRootedPath(name)) {
    WideString folder = ProgramFolderW();
    if (folder.empty()) return nullptr;
    path = folder + name;
  }
  return LoadLibraryW(reinterpret_cast<const wchar_t*>(path.c_str()));
}

HMODULE LoadLibraryFromExeDirA(const AnsiString& name) {
  WideString wide = qpStringUtilsOS::AnsiToWide(name);
  // Tells a failed conversion from a name that was empty to begin with.
  if (wide.empty() && !name.empty()) return nullptr;
  return LoadLibraryFromExeDirW(wide);
}

HWND CreateWindowExFPU(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Has to stay alive until CreateWindowExW has returned, as the state is put back when the guard
  // goes out of scope.
  TFPUStateGuard guard;
  return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // When the folder does not fit, the call returns the size it needs, which is at least MAX_PATH;
  // the buffer is not used then.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  path += name;
  return LoadLibraryW(path.c_str());
}

HANDLE CreateMutexSimple(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  return CreateMutexA(security, initialOwner ? TRUE : FALSE, name);
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  using TDwmIsCompositionEnabled = HRESULT(WINAPI*)(BOOL*);
  // Bound once, from the system folder only.
  static const TDwmIsCompositionEnabled query = [] {
    // The module is never freed, because the function pointer kept in the static points into it. A
    // failed lookup is kept too and answers E_NOTIMPL from then on.
    HMODULE dwmapi = LoadSystemLibrary(L"dwmapi.dll");
    return reinterpret_cast<TDwmIsCompositionEnabled>(
        reinterpret_cast<void*>(dwmapi ? GetProcAddress(dwmapi, "DwmIsCompositionEnabled") : nullptr));
  }();
  return query ? query(enabled) : E_NOTIMPL;
}
