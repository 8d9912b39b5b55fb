// The low-level keyboard hook of the hook manager, on Windows: the system calls
// a hook thunk that hands the manager to its hook procedure.
#include <windows.h>

#include "kxHooks.h"
#include "winWndAPI.h"

namespace {

LRESULT CALLBACK KeyboardHookThunkTarget(void* manager, int code, WPARAM wParam, LPARAM lParam) {
  return static_cast<TPrivateHookManager*>(manager)->KeyboardHookProc(code, wParam, lParam);
}

}  // namespace

namespace kxHooksOS {

bool InstallKeyboardHook(TPrivateHookManager* manager, void*& hook, void*& thunk) {
  thunk = MakeHookThunk(reinterpret_cast<const void*>(&KeyboardHookThunkTarget), manager);
  hook = SetWindowsHookExA(WH_KEYBOARD_LL, reinterpret_cast<HOOKPROC>(thunk), ProgramInstance(), 0);
  if (hook) return true;
  DWORD error = GetLastError();
  FreeHookThunk(thunk);
  SetLastError(error);
  return false;
}

void RemoveKeyboardHook(void*& hook, void*& thunk) {
  if (hook) UnhookWindowsHookEx(static_cast<HHOOK>(hook));
  hook = nullptr;
  FreeHookThunk(thunk);
}

intptr_t CallNextKeyboardHook(int32_t code, uintptr_t wParam, intptr_t lParam) {
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace kxHooksOS
