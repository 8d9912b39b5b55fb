/*
 * Runs modal dialogs from a template built in memory. Execute writes the dialog and its items to a
 * stream, and the system creates the windows from it. On WM_INITDIALOG the child windows are
 * paired with the items in order, then sized, placed and filled from the items' fields; on
 * WM_DESTROY check states and texts are read back, so they can be used after Execute returns. The
 * windows are subclassed while attached, which is how mouse clicks reach OnClick.
 */
#include "winCustomDialog.h"

#include <commctrl.h>

#include <algorithm>

#include "kxScreen.h"
#include "kxScreenMetrics.h"
#include "qpSysInfo.h"
#include "winApplication.h"
#include "winScreen.h"

namespace {

TRect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// What escapes a window method of a dialog goes to the application's report
// (nothing for EAbort); the dialog goes on.
void ReportDialogException(const std::exception& e) {
  if (WinApplication) {
    WinApplication->HandleException(e);
    return;
  }
  // Only the library's own Exception carries a raise address; for other exceptions the cast gives
  // null.
  const auto* ex = dynamic_cast<const Exception*>(&e);
  ShowExceptionBox(&e, ex ? ex->RaiseAddress() : nullptr);
}

LRESULT KX_THUNK_METHOD ItemWndProc(void* object, TWndProcArgs* args) noexcept {
  try {
    return static_cast<TCustomDialogItem*>(object)->WndProc(*args);
  } catch (const std::exception& e) {
    ReportDialogException(e);
  } catch (...) {
  }
  return 0;
}

}  // namespace

// --- TCustomDialogItem -------------------------------------------------------------

void TCustomDialogItem::AttachHandle(HWND window) {
  FHandle = window;
  // An item whose window was not found stays detached, and later steps skip it by its null handle.
  if (window) FPrevProc = SubclassWindow(window, &ItemWndProc, this);
}

void TCustomDialogItem::DetachHandle() {
  if (FHandle && FPrevProc) UnsubclassWindow(FHandle, FPrevProc, &ItemWndProc, this);
  FPrevProc = nullptr;
  FHandle = nullptr;
}

void TCustomDialogItem::ApplyBounds() {
  KX_ASSERT_MSG(FHandle != nullptr, "TCustomDialogItem.ApplyBounds: no window");
  SetWindowPos(FHandle, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TCustomDialogItem::Click() {
  if (OnClick) OnClick(this);
}

LRESULT TCustomDialogItem::WndProc(TWndProcArgs& args) {
  // Copied first because a click handler may lead to DetachHandle, which clears FPrevProc, while
  // the message must still reach the previous procedure.
  const WNDPROC previous = FPrevProc;
  if (args.Msg == WM_LBUTTONDOWN || args.Msg == WM_LBUTTONUP) {
    TRect client;
    GetClientRect(client);
    const int32_t x = LowSigned16(static_cast<uintptr_t>(args.LParam));
    const int32_t y = HighSigned16(static_cast<uintptr_t>(args.LParam));
    // Right and bottom are exclusive: a client 80 wide takes x from 0 to 79.
    const bool inside = x >= client.Left && x < client.Right && y >= client.Top && y < client.Bottom;
    if (args.Msg == WM_LBUTTONDOWN) {
      if (inside) FPressed = true;
    } else {
      // A click needs both press and release inside. A release outside also clears the press, so a
      // later release cannot count as a click on its own.
      const bool click = inside && FPressed;
      // Cleared before the handler runs, so messages handled during Click see no old press.
      FPressed = false;
      if (click) Click();
    }
  }
  return WndAPI->CallWindowProc(previous, args.Window, args.Msg, args.WParam, args.LParam);
}

void TCustomDialogItem::GetWindowRect(TRect& rect) {
  RECT r{};
  // Without a window, or when the call fails, the caller's rectangle is left as it was.
  if (FHandle && ::GetWindowRect(FHandle, &r)) rect = ToRect(r);
}

void TCustomDialogItem::SetWindowRect(const TRect& rect) {
  if (FHandle)
    SetWindowPos(FHandle, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TCustomDialogItem::GetClientRect(TRect& rect) {
  RECT r{};
  if (FHandle && ::GetClientRect(FHandle, &r)) rect = ToRect(r);
}

void TCustomDialogItem::SetClientRect(const TRect& rect) {
  if (!FHandle) return;
  RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_EXSTYLE));
  // Grows the client rectangle by the frame the styles imply, without a menu. With a frame of 1 on
  // each side, 0,0,100,50 becomes -1,-1,101,51, so the window is 102 by 52.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  SetWindowPos(FHandle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- TDialogItem -------------------------------------------------------------------

TDialogItem::TDialogItem(TDialog* dialog) : FDialog(dialog) {
  KX_ASSERT_MSG(dialog != nullptr, "TDialogItem: no dialog");
}

void TDialogItem::AfterConstruction() {
  TCustomDialogItem::AfterConstruction();
  // The order in which items are made is their order in the template, and AttachHandle relies on
  // it to find their windows.
  FDialog->AddItem(this);
  GetDefaultSize(Width, Height);
}

void TDialogItem::Dispose() {
  // TDialog's Dispose frees the last item until the list is empty, so its loop ends only because
  // each item removes itself here.
  FDialog->RemoveItem(this);
  TCustomDialogItem::Dispose();
}

void TDialogItem::GetDefaultSize(int32_t& width, int32_t& height) { width = height = 0; }

void TDialogItem::WriteTemplate(TStream& stream) {
  WriteDialogItem(stream, {.Style = DialogItemStyle(GetStyle(), TabStop), .ExStyle = GetExStyle(), .Left = Left,
                           .Top = Top, .Width = Width, .Height = Height, .Id = Id, .ClassAtom = ClassAtom(),
                           .Text = Text});
}

// --- Check box and edit ------------------------------------------------------------

void TDialogCheckBox::InitControl() {
  SendMessageW(FHandle, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TDialogCheckBox::ReadState() {
  // Without a window the stored value stands, so Checked works before and after the dialog is
  // shown. The third state of a button counts as checked too.
  if (FHandle) Checked = SendMessageW(FHandle, BM_GETCHECK, 0, 0) != 0;
}

bool TDialogCheckBox::GetChecked() {
  ReadState();
  return Checked;
}

void TDialogCheckBox::DetachHandle() {
  // Must come before the inherited call, which clears the handle ReadState needs.
  ReadState();
  TDialogCustomButton::DetachHandle();
}

void TCustomDialogEdit::DetachHandle() {
  // The text is taken while the window still exists; afterwards Text holds what the user entered.
  if (FHandle) WndAPI->GetWindowText(FHandle, Text);
  TDialogItem::DetachHandle();
}

// --- TDialog -----------------------------------------------------------------------

TDialog::TDialog() : FItems(New<TList>()) {}

void TDialog::Dispose() {
  // Each item takes itself off the list.
  while (FItems && FItems->Count() > 0) Free(FItems->Last());
  FItems.Reset();
  TCustomDialogItem::Dispose();
}

void TDialog::WriteTemplate(TStream& stream) {
  // The template's item count has 16 bits. The loop below uses the same capped number, so the
  // header never promises more items than follow.
  const uint16_t count = static_cast<uint16_t>(std::min(GetItemCount(), 0xFFFF));
  const TPoint ppi = GetScreen()->GetPixelsPerInch();
  WriteDialogHeader(stream, count, TRect{Left, Top, Left + Width, Top + Height}, Text, DialogFontSize(ppi.X, ppi.Y),
                    DialogFontFace(IsWin2000OrLater()));
  for (int32_t i = 0; i < count; ++i) GetItem(i)->WriteTemplate(stream);
}

void TDialog::AttachHandle(HWND window) {
  TCustomDialogItem::AttachHandle(window);
  HWND child = nullptr;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    // The system creates the controls in template order, so searching on from the previous child
    // gives item i the i-th window. Items must not be added or removed between WriteTemplate and
    // this point.
    child = FindWindowExW(window, child, nullptr, nullptr);
    GetItem(i)->AttachHandle(child);
  }
}

void TDialog::ApplyBounds() {
  KX_ASSERT_MSG(FHandle != nullptr, "TDialog.ApplyBounds: no window");
  // Width and Height are the client size in pixels, so the frame is added on top. The position
  // passed below is ignored because of SWP_NOMOVE; InitControl moves the window.
  RECT r{0, 0, Width, Height};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_EXSTYLE));
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int32_t i = 0; i < GetItemCount(); ++i)
    if (GetItem(i)->Handle()) GetItem(i)->ApplyBounds();
}

void TDialog::InitControl() {
  TRect window;
  // The placement works from the real window size, so ApplyBounds must have run before.
  GetWindowRect(window);
  // The work area of the owner's monitor (the primary one without an owner).
  TRect monitor, workArea;
  if (!GetWindowMonitorAreas(FOwner, monitor, workArea)) GetScreen()->GetWorkArea(workArea);
  RECT ownerWindow{}, ownerClient{};
  // The owner's rectangles are used only if both could be read; otherwise PlaceDialog gets null
  // for each.
  const bool hasOwner = FOwner && ::GetWindowRect(FOwner, &ownerWindow) && ::GetClientRect(FOwner, &ownerClient);
  const TRect ow = ToRect(ownerWindow), oc = ToRect(ownerClient);
  TPoint position;
  if (PlaceDialog(Placement, window, hasOwner ? &ow : nullptr, hasOwner ? &oc : nullptr, workArea, position))
    SetWindowPos(FHandle, nullptr, position.X, position.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int32_t i = 0; i < GetItemCount(); ++i)
    if (GetItem(i)->Handle()) GetItem(i)->InitControl();
}

void TDialog::DetachHandle() {
  TCustomDialogItem::DetachHandle();
  // WM_DESTROY reaches the dialog before its children are destroyed, so the items can still read
  // their controls here.
  for (int32_t i = 0; i < GetItemCount(); ++i) GetItem(i)->DetachHandle();
}

void TDialog::EndDialog(int32_t result) {
  // The system call only marks the dialog as finished; the window goes once the modal loop sees
  // the mark, and Execute then returns this result.
  FResult = result;
  ::EndDialog(FHandle, result);
}

LRESULT TDialog::DialogProc(TWndProcArgs& args) {
  switch (args.Msg) {
    case WM_INITDIALOG: {
      // The order matters: sizing needs the handles, and placing needs the final size.
      AttachHandle(args.Window);
      ApplyBounds();
      InitControl();
      // The first control that takes the keyboard (the password edit) has it at once.
      if (HWND first = GetNextDlgTabItem(args.Window, nullptr, FALSE)) SetFocus(first);
      break;
    }
    case WM_COMMAND:
      // The notification code in the high word is not looked at, so any command with a non-zero id
      // closes the dialog with that id as the result. A button with Id 1 makes Execute return 1; a
      // control whose notifications must not close the dialog needs Id 0.
      if (const int32_t id = LOWORD(args.WParam)) EndDialog(id);
      break;
    case WM_SYSKEYDOWN:
      // When another window has the focus, the dialog takes it and gets the key again as a plain
      // WM_KEYDOWN. With the focus already here nothing is posted.
      if (GetFocus() != args.Window) {
        SetFocus(args.Window);
        WndAPI->PostMessage(args.Window, WM_KEYDOWN, args.WParam, args.LParam);
      }
      break;
    case WM_DESTROY:
      DetachHandle();
      break;
  }
  // Returning 0 leaves the message to the system's default handling. For WM_INITDIALOG it also
  // says that the focus was set here, so the system does not move it.
  return 0;
}

// Keeps exceptions from unwinding through the system's dialog code. The failed message counts as
// not handled and the dialog stays open.
LRESULT TDialog::GuardedDialogProc(TWndProcArgs& args) {
  try {
    return DialogProc(args);
  } catch (const std::exception& e) {
    ReportDialogException(e);
  } catch (...) {
  }
  return 0;
}

int32_t TDialog::Execute(HWND owner) {
  FOwner = owner;
  TOwned<TDialogStream> stream = MakeOwned<TDialogStream>();
  WriteTemplate(*stream);
  // A dialog procedure has no object argument, so the thunk carries this dialog. It must live as
  // long as the window does; the guard frees it after the modal call, or when something raises.
  WNDPROC thunk = MakeWndProcThunk(&WndProcMethodOf<TDialog, &TDialog::GuardedDialogProc>, this);
  struct TThunkGuard {
    WNDPROC& Thunk;
    ~TThunkGuard() { FreeWndProcThunk(Thunk); }
  } guard{thunk};
  // Blocks until the dialog has ended, which keeps the template stream alive long enough. If the
  // system cannot create the dialog the result is -1, and it is passed on as it is.
  const INT_PTR result = DialogBoxIndirectParamW(
      ProgramInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(stream->Memory()), owner,
      reinterpret_cast<DLGPROC>(reinterpret_cast<void*>(thunk)), reinterpret_cast<LPARAM>(this));
  return static_cast<int32_t>(result);
}

// Registers the common control classes; it has to run before a dialog whose template names one of
// them.
void winCustomDialogInitialize() { InitCommonControls(); }
