/*
 * Keeps COM, the desktop folder and the shell allocator for the program's run, and forwards one
 * shell function that is looked up at run time. winShellCOMInitialize fills the shared pointers
 * and winShellCOMFinalize undoes it, both on the same thread because COM is initialised per
 * thread. The lookup happens on the first call and its outcome is kept until finalizing.
 */
#include "winShellCOM.h"

#include "winSysUtils.h"

IShellFolder* DesktopFolder = nullptr;
IMalloc* ShellMalloc = nullptr;

namespace {

using TSHCreateItemFromParsingName = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);

HMODULE Shell32 = nullptr;
TSHCreateItemFromParsingName CreateItemFromParsingName = nullptr;
bool LookedUp = false;
bool ComInitialized = false;

}  // namespace

HRESULT BoundSHCreateItemFromParsingName(PCWSTR path, IBindCtx* bindContext, REFIID iid, void** item) {
  if (!LookedUp) {
    // Set before the attempt, so a failed lookup is remembered and not repeated on each call.
    LookedUp = true;
    Shell32 = LoadLibraryFromExeDirW(u"shell32.dll");
    CreateItemFromParsingName = reinterpret_cast<TSHCreateItemFromParsingName>(
        reinterpret_cast<void*>(Shell32 ? GetProcAddress(Shell32, "SHCreateItemFromParsingName") : nullptr));
  }
  if (!CreateItemFromParsingName) return E_NOTIMPL;
  return CreateItemFromParsingName(path, bindContext, iid, item);
}

void winShellCOMInitialize() {
  // S_FALSE, COM already initialised on this thread, counts as success and also needs its
  // CoUninitialize; a failure must not be balanced by one.
  ComInitialized = SUCCEEDED(CoInitialize(nullptr));
  if (FAILED(SHGetDesktopFolder(&DesktopFolder))) DesktopFolder = nullptr;
  if (FAILED(SHGetMalloc(&ShellMalloc))) ShellMalloc = nullptr;
}

void winShellCOMFinalize() {
  // The interfaces must be released while COM is still up, hence before CoUninitialize below.
  if (DesktopFolder) DesktopFolder->Release();
  if (ShellMalloc) ShellMalloc->Release();
  DesktopFolder = nullptr;
  ShellMalloc = nullptr;
  if (Shell32) FreeLibrary(Shell32);
  Shell32 = nullptr;
  CreateItemFromParsingName = nullptr;
  LookedUp = false;
  if (ComInitialized) CoUninitialize();
  ComInitialized = false;
}
