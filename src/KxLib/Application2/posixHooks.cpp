// The native stand-in of the low-level keyboard hook: there is no system hook;
// the tests call the manager's hook procedure themselves.
#include "kxHooks.h"

namespace kxHooksOS {

bool InstallKeyboardHook(TPrivateHookManager* manager, void*& hook, void*& thunk) {
  hook = manager;
  thunk = nullptr;
  return true;
}

void RemoveKeyboardHook(void*& hook, void*& thunk) {
  hook = nullptr;
  thunk = nullptr;
}

intptr_t CallNextKeyboardHook(int32_t code, uintptr_t wParam, intptr_t lParam) { return 0; }

}  // namespace kxHooksOS
