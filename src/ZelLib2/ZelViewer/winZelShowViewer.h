// The Windows side of the drawer and window-mode choice: the allocator of a
// form with a window (its draw device on the form's window, the program's
// drawers, the desktop composition of the system, the switches of the command
// line), installed at start-up as the viewer's allocator factory.
#pragma once

#include "kxZelShowViewer.h"

// The program's drawers, with the system's desktop composition.
class TWinDrawerChoice : public TDrawerChoice {
public:
  // DwmIsCompositionEnabled succeeds and reports true.
  bool CompositionEnabled() override;
};

// The allocator of a form whose controller has a window; otherwise what the
// factory installed before gives (null when none was).
TControllerAllocator* CreateAllocator(TKxForm* form);

// Installs CreateAllocator, keeping the previous factory; the finalisation
// puts that back.
void winZelShowViewerInitialize();
void winZelShowViewerFinalize();
