// The player's own modal dialogs, written as an in-memory template and run with
// DialogBoxIndirectParamW. A TDialog holds its caption, size and controls; each
// control knows its window class, style, text and rectangle, attaches to its
// window when the dialog starts and reads its final state back (edit text, check
// state) when the dialog is destroyed, so the caller reads plain fields after
// Execute returns.
//
// Rectangles are in pixels: the template carries them, and at WM_INITDIALOG the
// dialog's client area is sized to width x height and every control is moved to
// its rectangle. Callers scale their values with ScaleByDpi.
//
// Controls that must not end the dialog (edits, check boxes, texts) keep id 0:
// a command from any other id ends the dialog with that id (Escape and the close
// box give 2). Everything runs on the GUI thread.
#pragma once

#include "kxDialogTemplate.h"
#include "kxLists.h"
#include "kxMethod.h"
#include "winWndAPI.h"

class TDialog;
class TCustomDialogItem;
using TDialogItemEvent = TMethod<void(TCustomDialogItem* item)>;

class TCustomDialogItem : public TCommonObject {
public:
  virtual void WriteTemplate(TStream& stream) = 0;
  virtual void AttachHandle(HWND window);
  virtual void InitControl() {}
  virtual void ApplyBounds();
  virtual void DetachHandle();
  virtual void Click();
  virtual LRESULT WndProc(TWndProcArgs& args);

  void GetWindowRect(TRect& rect);
  void SetWindowRect(const TRect& rect);
  void GetClientRect(TRect& rect);
  // Moves the window so that its client rectangle (in its parent's coordinates) becomes rect.
  void SetClientRect(const TRect& rect);

  WideString Text;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  TDialogItemEvent OnClick;
  HWND Handle() const { return FHandle; }

protected:
  HWND FHandle = nullptr;
  WNDPROC FPrevProc = nullptr;
  bool FPressed = false;
};

class TDialogItem : public TCustomDialogItem {
public:
  explicit TDialogItem(TDialog* dialog);
  void AfterConstruction() override;

  void WriteTemplate(TStream& stream) override;
  virtual void GetDefaultSize(int32_t& width, int32_t& height);
  virtual uint32_t GetStyle() { return 0; }
  virtual uint32_t GetExStyle() { return 0; }
  virtual uint16_t ClassAtom() = 0;

  TDialog* Dialog() const { return FDialog; }
  bool TabStop = false;
  uint16_t Id = 0;

protected:
  void Dispose() override;

private:
  TDialog* FDialog;
};

class TDialogCustomButton : public TDialogItem {
public:
  explicit TDialogCustomButton(TDialog* dialog) : TDialogItem(dialog) { TabStop = true; }
  virtual uint32_t GetButtonStyle() = 0;
  uint32_t GetStyle() override { return GetButtonStyle(); }
  uint16_t ClassAtom() override { return DlgClass::Button; }
};

class TDialogButton : public TDialogCustomButton {
public:
  using TDialogCustomButton::TDialogCustomButton;
  void GetDefaultSize(int32_t& width, int32_t& height) override { width = 50, height = 14; }
  uint32_t GetButtonStyle() override { return DialogButtonStyle(Default); }
  bool Default = false;
};

class TDialogCheckBox : public TDialogCustomButton {
public:
  using TDialogCustomButton::TDialogCustomButton;
  void GetDefaultSize(int32_t& width, int32_t& height) override { width = 50, height = 8; }
  uint32_t GetButtonStyle() override { return DialogCheckBoxStyle(); }
  void InitControl() override;
  void DetachHandle() override;
  // The window's state while it exists, else the kept one.
  bool GetChecked();
  bool Checked = false;

private:
  void ReadState();
};

class TCustomDialogEdit : public TDialogItem {
public:
  explicit TCustomDialogEdit(TDialog* dialog) : TDialogItem(dialog) { TabStop = true; }
  void GetDefaultSize(int32_t& width, int32_t& height) override { width = 50, height = 12; }
  uint32_t GetStyle() override { return DialogEditStyle(Flags); }
  uint32_t GetExStyle() override { return DialogEditExStyle(Flags); }
  uint16_t ClassAtom() override { return DlgClass::Edit; }
  void DetachHandle() override;
  TDialogEditFlags Flags;
};

class TDialogEdit : public TCustomDialogEdit {
public:
  using TCustomDialogEdit::TCustomDialogEdit;
};

class TDialogStatic : public TDialogItem {
public:
  using TDialogItem::TDialogItem;
  void GetDefaultSize(int32_t& width, int32_t& height) override { width = 50, height = 8; }
  uint16_t ClassAtom() override { return DlgClass::Static; }
};

class TDialog : public TCustomDialogItem {
public:
  TDialog();

  void WriteTemplate(TStream& stream) override;
  void AttachHandle(HWND window) override;
  void ApplyBounds() override;
  void InitControl() override;
  void DetachHandle() override;
  virtual void EndDialog(int32_t result);
  virtual LRESULT DialogProc(TWndProcArgs& args);
  // The result given to EndDialog, or -1 when the dialog cannot be made.
  virtual int32_t Execute(HWND owner);

  int32_t AddItem(TDialogItem* item) { return FItems->Add(item); }
  void RemoveItem(TDialogItem* item) { FItems->Remove(item); }
  TDialogItem* GetItem(int32_t index) const { return static_cast<TDialogItem*>(FItems->Get(index)); }
  int32_t GetItemCount() const { return FItems->Count(); }

  uint8_t Placement = dpWorkArea;
  int32_t Result() const { return FResult; }
  HWND Owner() const { return FOwner; }

protected:
  void Dispose() override;

private:
  LRESULT GuardedDialogProc(TWndProcArgs& args);

  HWND FOwner = nullptr;
  TOwned<TList> FItems;
  int32_t FResult = 0;
};

void winCustomDialogInitialize();
