// The window styles of a form: what its border style, border icons, window
// state and flags make of the window's GWL_STYLE and GWL_EXSTYLE, and the show
// command of each window state.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kxForms.h"
#include "winWndAPI.h"

// The window styles of a form.
struct TFormStyles {
  DWORD Style = 0;
  DWORD ExStyle = 0;
};

// The styles of a window with these properties; an unknown border style asserts.
TFormStyles ComputeFormStyles(uint8_t borderStyle, uint8_t borderIcons, bool stayOnTop, bool visible,
                              uint8_t windowState);
// The styles of a form's current fields.
TFormStyles FormStyles(const TKxForm& form);
// The show command of a window state.
TShowCommand WindowStateShowCommand(uint8_t windowState);
