/*
 * Carries out what the main form asks of Windows by forwarding each request to a function that
 * does the work. Calls that need an owner window look it up from Form every time, so a window that
 * appears or goes away later is seen without any update here. The password check alone uses a
 * different owner rule. Opening and probing shows, file tests and sleeping pass straight through.
 */
#include "winZelMainSystem.h"

#include "kxApplication.h"
#include "kxZelLoader2.h"
#include "kxZelMainUtils.h"
#include "kxZelUnpack.h"
#include "qpFileUtils.h"
#include "winApplication.h"
#include "winForms.h"
#include "winZelActions.h"
#include "winZelDialogs.h"

namespace {

// The form's window when it has one.
HWND FormWindow(TMainForm* form) {
  // A null form, a null controller and a controller of another kind all end as null here, since
  // dynamic_cast passes null on.
  auto* controller = form ? dynamic_cast<TCustomWinFormController*>(form->Controller()) : nullptr;
  return controller && controller->HandleAllocated() ? controller->GetHandle() : nullptr;
}

// The owner of the password dialog: the form when it is visible, else the application's window.
HWND CheckOwner(TMainForm* form) {
  // A visible form without an allocated window gives null; the application's window is not tried
  // then.
  if (form && form->Visible()) return FormWindow(form);
  return WinApplication ? WinApplication->GetHandle() : nullptr;
}

}  // namespace

void TWinMainSystem::ShowError(const WideString& text) { ShowSlideshowError(FormWindow(Form), text); }

bool TWinMainSystem::AccessAllowed(TZelShowLocator& show) { return RunAccessCheck(CheckOwner(Form), show); }

bool TWinMainSystem::RunChild(const WideString& commandLine, int32_t& exitCode) {
  return RunAndWait(FormWindow(Form), commandLine, exitCode);
}

void TWinMainSystem::RunCommand(const WideString& text, const WideString& folder) {
  ::RunCommand(text, folder, FormWindow(Form));
}

void TWinMainSystem::OpenAddress(const WideString& address) { ::OpenAddress(address, FormWindow(Form)); }

void TWinMainSystem::ShowPrintDialog(TZelShowLocator& show, TImage* picture, int32_t slide) {
  ShowPrintDialogForSlide(FormWindow(Form), show, picture, slide);
}

TZelShowLocator* TWinMainSystem::OpenShowExecutable(const WideString& path, WideString& error) {
  return ::OpenShowExecutable(path, error);
}

// Without the leading :: the name would find this method, which would call itself without end.
TZelShowLocator* TWinMainSystem::OpenShowFile(const WideString& path) { return ::OpenShowFile(path); }

bool TWinMainSystem::ProbeShow(const WideString& path, WideString& version) { return ProbeShowFile(path, version); }

bool TWinMainSystem::FileExists(const WideString& path) { return FileExistsW(path); }

void TWinMainSystem::ProvideMediaDll(TZelShowLocator& show) { ProvideFFmpegDll(&show); }

void TWinMainSystem::Terminate() {
  // Does nothing while no application object exists.
  if (Application) Application->Terminate();
}

void TWinMainSystem::Sleep(uint32_t ms) { ::Sleep(ms); }
