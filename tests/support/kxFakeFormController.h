// A form controller without a platform, shared by the tests of forms and of
// what watches them. Without a window it declines every change, so the form
// records it; with a window it takes the change and reports it back as the
// window would. Screen and client coordinates differ by (1, 2); the client
// area is 10 x 20.
#pragma once

#include "kxForms.h"

inline constexpr TRect DefaultBounds{100, 50, 740, 530};

class TFakeController : public TFormController {
public:
  using TFormController::TFormController;

  TRect GetDefaultBounds() override { return DefaultBounds; }
  bool IsCaptured() override { return Captured; }
  void ClientToScreen(const TPoint& point, TPoint& result) override { result = {point.X + 1, point.Y + 2}; }
  void ScreenToClient(const TPoint& point, TPoint& result) override { result = {point.X - 1, point.Y - 2}; }
  bool SetBounds(const TRect& rect) override {
    if (!HasWindow) return false;
    const TFormUpdate batch[] = {
        {.Kind = fuMoved, .Left = rect.Left, .Top = rect.Top},
        {.Kind = fuResized, .Width = rect.Right - rect.Left, .Height = rect.Bottom - rect.Top},
    };
    ApplyUpdates(batch);
    return true;
  }
  bool SetCaption(const WideString& text) override { return Echo({.Kind = fuCaption, .Caption = text}); }
  bool SetCursor(int32_t index) override { return Echo({.Kind = fuCursor, .Cursor = index}); }
  bool SetVisible(bool value) override { return Echo({.Kind = fuVisible, .Visible = value}); }
  bool SetShowInTaskbar(bool value) override { return Echo({.Kind = fuShowInTaskbar, .ShowInTaskbar = value}); }
  bool SetStayOnTop(bool value) override { return Echo({.Kind = fuStayOnTop, .StayOnTop = value}); }
  bool SetWindowState(uint8_t state) override { return Echo({.Kind = fuWindowState, .WindowState = state}); }
  bool SetBorderStyle(uint8_t style) override { return Echo({.Kind = fuBorderStyle, .BorderStyle = style}); }
  bool SetBorderIcons(uint8_t icons) override { return Echo({.Kind = fuBorderIcons, .BorderIcons = icons}); }
  void Activate() override {}
  bool Close() override {
    int32_t action = caHide;
    Form->CloseQuery(action);
    LastCloseAction = action;
    return action != caNone;
  }
  void SetCapture() override {}
  void ReleaseCapture() override {}
  void Invalidate() override {}
  void InvalidateRect(const TRect& rect) override {}
  TRect GetClientRect() override { return TRect{0, 0, 10, 20}; }

  bool HasWindow = false;
  bool Captured = false;
  int32_t LastCloseAction = -1;
  int32_t Echoes = 0;

protected:
  void Dispose() override {
    ++DisposedControllers;
    TFormController::Dispose();
  }

private:
  bool Echo(const TFormUpdate& update) {
    if (!HasWindow) return false;
    ++Echoes;
    ApplyUpdate(update);
    return true;
  }

public:
  static inline int32_t DisposedControllers = 0;
};

inline TFormController* MakeFakeController(TKxForm* form) { return New<TFakeController>(form); }
