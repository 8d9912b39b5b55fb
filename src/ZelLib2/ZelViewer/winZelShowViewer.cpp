/*
 * Puts a Windows allocator factory in front of the one already installed. Forms with a window
 * controller get an allocator drawing on their window; others go to the saved factory.
 */
#include "winZelShowViewer.h"

#include <windows.h>

#include "qpCommandLine.h"
#include "winForms.h"
#include "winFormDrawDevice.h"
#include "winSysUtils.h"

namespace {

TControllerAllocatorFactory PreviousFactory = nullptr;

}  // namespace

bool TWinDrawerChoice::CompositionEnabled() {
  BOOL enabled = FALSE;
  return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

TControllerAllocator* CreateAllocator(TKxForm* form) {
  auto* controller = form ? dynamic_cast<TWinFormController*>(form->Controller()) : nullptr;
  if (!controller) return PreviousFactory ? PreviousFactory(form) : nullptr;
  TOwned<TKxDrawDevice> device(New<TKxDrawDevice>(controller));
  const TAllocatorSwitches switches = Commands ? TAllocatorSwitches::Read(*Commands) : TAllocatorSwitches{};
  auto* allocator =
      New<TWinFormControllerAllocator>(form, device.Get(), std::make_unique<TWinDrawerChoice>(), switches);
  // Given up only once the allocator is built, so an exception before that still frees the device.
  device.Release();
  return allocator;
}

void winZelShowViewerInitialize() {
  // Must run once: a second call would save CreateAllocator as its own predecessor.
  PreviousFactory = ControllerAllocatorFactory;
  ControllerAllocatorFactory = &CreateAllocator;
}

void winZelShowViewerFinalize() {
  // A factory installed later by other code is left in place.
  if (ControllerAllocatorFactory == &CreateAllocator) ControllerAllocatorFactory = PreviousFactory;
  PreviousFactory = nullptr;
}
