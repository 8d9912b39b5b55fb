// Free-standing child windows with a window class of their own per control
// class: TWinControl and its label and panel. They are made and used on the
// program's main thread only (asserted).
//
// Each control class registers a window class named after itself whose
// procedure is the shared initial procedure: the first message of a new window
// hands the window to the control being made, which subclasses it and from then
// on passes every message to the procedure its FillClass named (a copy of
// STATIC's for a label, DefWindowProcW for a panel).
#pragma once

#include "kxMethod.h"
#include "winWndAPI.h"

struct TCreateParams {
  WideString Caption;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint32_t Param = 0;
};

class TWinControl : public TCommonObject {
public:
  // Made with its window: AfterConstruction creates it as a child of the parent
  // given here and gives it the parent's font.
  explicit TWinControl(HWND parent) : FParent(parent) {}
  void AfterConstruction() override;

  virtual void CreateParams(TCreateParams& params);
  virtual void FillClass(WNDCLASSW& wndClass) = 0;
  virtual LRESULT WndProc(TWndProcArgs& args);

  // The normal-position rectangle of the window.
  TRect GetBounds();
  void SetBounds(const TRect& rect);
  void SetText(const WideString& text);
  void SetParent(HWND parent);
  void SetVisible(bool visible);

  HWND Handle() const { return FHandle; }
  const WideString& WindowClassName() const { return FClassName; }

protected:
  void Dispose() override;
  // Registers the class when needed and creates the window; raises the OS error
  // when no window is made.
  void CreateHandle();

  HWND FHandle = nullptr;
  HFONT FFont = nullptr;
  WNDPROC FClassProc = nullptr;
  WNDPROC FPrevProc = nullptr;
  WideString FClassName;

private:
  friend LRESULT CALLBACK ControlInitialWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND FParent;
};

class TWinLabel;
using TWinLabelEvent = TMethod<void(TWinLabel* label)>;

class TWinLabel : public TWinControl {
public:
  using TWinControl::TWinControl;
  void CreateParams(TCreateParams& params) override;
  // The system's STATIC class under the label's own name.
  void FillClass(WNDCLASSW& wndClass) override;
  LRESULT WndProc(TWndProcArgs& args) override;
  TWinLabelEvent OnClick;
};

class TWinPanel : public TWinControl {
public:
  using TWinControl::TWinControl;
  void FillClass(WNDCLASSW& wndClass) override;
};
