// The pointer and clock of the mouse monitors on Windows.
#include <windows.h>

#include "kxFormUtils.h"
#include "qpTime.h"
#include "winFormUtils.h"

namespace {

class TWinPointerSystem : public TPointerSystem {
public:
  TPoint GetCursorPosition() override {
    POINT p{};
    if (!GetCursorPos(&p)) return {};
    return {p.x, p.y};
  }
  uint32_t GetTickMs() override { return ::GetTickMs(); }
};

TWinPointerSystem WinPointerSystem;

}  // namespace

void winFormUtilsInitialize() { SetPointerSystem(&WinPointerSystem); }
void winFormUtilsFinalize() { SetPointerSystem(nullptr); }
