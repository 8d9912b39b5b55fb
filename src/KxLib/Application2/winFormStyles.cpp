/*
 * Translates a form's properties into window style bits and show commands, without touching any
 * window; the same computation serves creating a window, restyling it and checking outside
 * changes.
 */
#include "winFormStyles.h"

TFormStyles ComputeFormStyles(uint8_t borderStyle, uint8_t borderIcons, bool stayOnTop, bool visible,
                              uint8_t windowState) {
  constexpr DWORD Framed = WS_CAPTION | WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  TFormStyles s;
  // A working copy: border styles that cannot carry certain buttons remove them here, so style 5
  // with all icons set loses just the maximise box.
  uint8_t icons = borderIcons;
  switch (borderStyle) {
    case 0: s.Style = WS_POPUP; icons = 0; break;
    case 1: s.Style = Framed; s.ExStyle = WS_EX_WINDOWEDGE; break;
    case 2:
    // Styles 2 and 3 give identical bits; what sets 3 apart is done in the form controller's
    // message handling.
    case 3: s.Style = Framed; s.ExStyle = WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW; break;
    case 4: s.Style = WS_POPUP | WS_BORDER; s.ExStyle = WS_EX_WINDOWEDGE; icons = 0; break;
    case 5: s.Style = WS_CAPTION; s.ExStyle = WS_EX_WINDOWEDGE; icons &= ~biMaximize; break;
    case 6: s.Style = WS_CAPTION; s.ExStyle = WS_EX_WINDOWEDGE; icons &= ~(biMinimize | biMaximize); break;
    default: KX_ASSERT_MSG(false, "Unknown form border style");
  }
  s.ExStyle |= WS_EX_CONTROLPARENT;
  if (stayOnTop) s.ExStyle |= WS_EX_TOPMOST;
  if (visible) s.Style |= WS_VISIBLE;
  if (windowState == wsMinimized) s.Style |= WS_MINIMIZE;
  if (windowState == wsMaximized) s.Style |= WS_MAXIMIZE;
  // The minimise and maximise boxes depend on the system menu: without biSystemMenu their icons
  // have no effect.
  if (icons & biSystemMenu) {
    s.Style |= WS_SYSMENU;
    if (icons & biMinimize) s.Style |= WS_MINIMIZEBOX;
    if (icons & biMaximize) s.Style |= WS_MAXIMIZEBOX;
  }
  if (icons & biHelp) s.ExStyle |= WS_EX_CONTEXTHELP;
  return s;
}

TFormStyles FormStyles(const TKxForm& form) {
  return ComputeFormStyles(form.BorderStyle(), form.BorderIcons(), form.StayOnTop(), form.Visible(),
                           form.WindowState());
}

TShowCommand WindowStateShowCommand(uint8_t windowState) {
  switch (windowState) {
    case wsMinimized: return TShowCommand::ShowMinimized;
    case wsMaximized: return TShowCommand::ShowMaximized;
    default: return TShowCommand::ShowNormal;
  }
}
