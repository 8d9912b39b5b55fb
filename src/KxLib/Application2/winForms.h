// The Windows side of a form: one top-level window of the class "TKxForm" per
// form, its styles derived from the form's border style, icons, state and
// flags, its window procedure (hooks first, then input translation, then the
// form's bookkeeping), mouse capture, cursors, closing, and the progress shown
// on the taskbar button.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>

#include "kxForms.h"
#include "kxInput.h"
#include "winFormStyles.h"
#include "winWndAPI.h"

// A form controller with a window.
class TCustomWinFormController : public TFormController {
public:
  using TFormController::TFormController;

  virtual bool HandleAllocated() = 0;
  // Creates the window when there is none.
  virtual void HandleNeeded() = 0;
  virtual void RecreateHandle() = 0;
  // The window, created first when needed.
  virtual HWND GetHandle() = 0;
};

class TWinFormController : public TCustomWinFormController {
public:
  // Bounds from GetDefaultBounds, no progress, automatic capture.
  explicit TWinFormController(TKxForm* form);

  // Three quarters of the work area, centred in it.
  TRect GetDefaultBounds() override;
  bool IsCaptured() override;
  void ClientToScreen(const TPoint& point, TPoint& result) override;
  void ScreenToClient(const TPoint& point, TPoint& result) override;
  bool SetBounds(const TRect& rect) override;
  bool SetCaption(const WideString& text) override;
  bool SetCursor(int32_t index) override;
  bool SetVisible(bool value) override;
  // Re-creates the window (owned by the application window unless the form
  // shows in the taskbar). Refused (an assertion, nothing changes) while a
  // drawing device is bound to the window.
  bool SetShowInTaskbar(bool value) override;
  bool SetStayOnTop(bool value) override;
  bool SetWindowState(uint8_t state) override;
  bool SetBorderStyle(uint8_t style) override;
  bool SetBorderIcons(uint8_t icons) override;
  void Activate() override;
  // Asks the form's CloseQuery: 0 nothing, 1 hide, 2 free the form (after the
  // window procedure has returned, when there is a window), 3 minimise.
  bool Close() override;
  void SetCapture() override;
  void ReleaseCapture() override;
  void Invalidate() override;
  void InvalidateRect(const TRect& rect) override;
  TRect GetClientRect() override;

  bool HandleAllocated() override { return FHandle != nullptr; }
  void HandleNeeded() override;
  void RecreateHandle() override;
  HWND GetHandle() override;
  void DestroyHandle();

  // A drawing device bound to the window would be left with a destroyed window
  // by a re-creation: its owner marks the binding for as long as it lasts.
  void BindDevice() { ++FDeviceBindings; }
  void UnbindDevice();
  bool DeviceBound() const { return FDeviceBindings > 0; }

  // The taskbar-list interface of the window's button; null until the button exists.
  ITaskbarList3* TaskbarList() const { return FTaskbarList; }

  // The progress shown on the taskbar button when it is made (a TBPF_ value
  // and a fraction 0..1).
  uint8_t ProgressState = 0;
  float ProgressValue = 0;
  // A button press captures the mouse; the release of the last button frees it.
  bool AutoCapture = true;

protected:
  void Dispose() override;
  // Before the default processing; setting handled skips it.
  virtual void HandleMessage(HWND window, TWndMessage& message, bool& handled);
  // After the default processing.
  virtual void AfterDefault(HWND window, TWndMessage& message);

private:
  friend LRESULT ServeFirstMessage<TWinFormController>(TWinFormController*& creating, HWND window, UINT msg,
                                                       WPARAM wParam, LPARAM lParam);
  // A free request delivered while a call of the window procedure is under way
  // waits until the outermost call has returned, then is posted again.
  LRESULT MainWndProc(TWndProcArgs& args);
  // Hooks, the form's handling, the default processing and the post hooks.
  LRESULT ServeMessage(TWndProcArgs& args);
  // Whether a FreeFormMessage carries the token of the free this controller asked for.
  bool IsOwnFreeRequest(WPARAM wParam, LPARAM lParam) const;
  void PostFreeRequest();
  void PostFreeMessage();
  void MouseAdapter(TShiftFlags shift, int32_t x, int32_t y, uint8_t button, uint8_t action);
  void WriteStyles(uint8_t kind);
  void ForceStyles(WPARAM which, STYLESTRUCT& styles);
  void ReportPlacement(HWND window);
  void RenewTaskbarList(HWND window);
  void ReleaseTaskbarList();

  HWND FHandle = nullptr;
  WNDPROC FThunk = nullptr;
  ITaskbarList3* FTaskbarList = nullptr;
  int32_t FDeviceBindings = 0;
  // Bit 0 set while the controller itself writes the window's styles.
  uint8_t FStyleLock = 0;
  // Set while the controller destroys its window: the form keeps its fields.
  bool FDestroying = false;
  // The token of the pending free request (posted with FreeFormMessage).
  bool FFreePending = false;
  uint32_t FFreeToken[2] = {};
  // Calls of the window procedure under way, nested ones included.
  int32_t FDepth = 0;
  // The free request arrived inside a call: posted again when the outermost returns.
  bool FFreeDeferred = false;
};

// The controller of a form on Windows.
TFormController* CreateWinFormController(TKxForm* form);
// Installs CreateWinFormController as the factory of new forms.
void InstallWinFormControllers();

// The background brush of the form class (the button face colour; the program
// may replace it before its first form window is made).
extern HBRUSH FormBackgroundBrush;
// The registered "TaskbarButtonCreated" message.
extern UINT TaskbarButtonCreatedMessage;
// The private message that frees a form after its window procedure has returned.
extern UINT FreeFormMessage;

// Unit start-up and shut-down: the messages, the brush and the creation lock;
// the form class is unregistered when it was registered.
void winFormsInitialize();
void winFormsFinalize();
