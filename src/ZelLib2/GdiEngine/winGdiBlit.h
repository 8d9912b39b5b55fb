// The software drawer's way to the window: a device context of the window for
// one frame, the surface rows sent with SetDIBitsToDevice (the surface's pixels
// are laid out as a bottom-up 24-bit DIB; a window of 32 bits a pixel gets them
// widened to 32 bits) and margins filled with a solid brush.
#pragma once

#include <memory>

#include "GdiEffTypes.h"
#include "kxMessages.h"

// The window's device context, or null when GetDC fails; released with the target.
std::unique_ptr<TBlitTarget> OpenWindowBlit(TWindowHandle window);

// Installs OpenWindowBlit as the drawer's window blit.
void winGdiBlitInitialize();
void winGdiBlitFinalize();
