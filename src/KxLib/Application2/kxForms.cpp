/*
 * Keeps a form's recorded state and announces its changes and input through an event list. A
 * setter offers the change to the controller first; on false it sends an update record through
 * ApplyUpdates, the entry a controller also uses for its reports, so both paths compare, store and
 * fire alike. After construction only Apply writes the stored fields, and Changed turns a kind
 * into its event.
 */
#include "kxForms.h"

#include <vector>

#include "kxSaturate.h"

namespace {

// SetFormControllerFactory asserts that this is null, so kxFormsFinalize has to run before another
// factory can be installed.
TFormControllerFactory InstalledFactory = nullptr;

// Kind 3 lies in the range 0 to 12 but has no field to store, so it is refused.
bool IsUpdateKind(uint8_t kind) { return kind <= fuBorderIcons && kind != fuCaptureChanged; }

template <class T>
bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

// --- TKxForm -------------------------------------------------------------------

TKxForm::TKxForm(TFormControllerFactory factory) : FEvents(New<TEventList>()) {
  if (!factory) factory = InstalledFactory;
  KX_ASSERT_MSG(factory != nullptr, "No form controller factory installed");
  // The controller's base constructor writes FController; the form does not store the result
  // itself, and the assertion below checks both links.
  TFormController* controller = factory(this);
  KX_ASSERT(controller != nullptr && controller->Form == this && FController == controller);
  FAdjustBoundsData.Reset(New<TAdjustBoundsData>());
}

void TKxForm::Dispose() {
  FEvents->Fire(this, kxFormEvent::Destroyed, nullptr);
  // The window reports its last changes while it goes: the controller stays
  // reachable until it is gone.
  Free(FController);
  FController = nullptr;
  // Reports made while the controller was being freed fire through this list, so it cannot go
  // earlier.
  FEvents.Reset();
  FKeyData.Reset();
  FMouseData.Reset();
  FWheelData.Reset();
  FAdjustBoundsData.Reset();
  TCommonObject::Dispose();
}

void TKxForm::Changed(uint8_t kind) {
  FEvents->Fire(this, kind + 1, nullptr);
  if (kind == fuResized) Resized();
}

void TKxForm::AdjustBounds(TRect& rect) {
  TAdjustBoundsData& data = *FAdjustBoundsData;
  data.Left = rect.Left;
  data.Top = rect.Top;
  data.Right = rect.Right;
  data.Bottom = rect.Bottom;
  FEvents->Fire(this, kxFormEvent::AdjustBounds, &data);
  rect = TRect{data.Left, data.Top, data.Right, data.Bottom};
}

void TKxForm::CloseQuery(int32_t& action) {}

void TKxForm::Resized() {}

void TKxForm::KeyEvent(TFormShift shift, WideChar& ch, uint8_t kind) {
  // Made at the first key event and then reused: a subscriber that needs the values later has to
  // copy them.
  if (!FKeyData) FKeyData.Reset(New<TKeybordData>());
  FKeyData->Shift = shift;
  FKeyData->Char = ch;
  FKeyData->Kind = kind;
  FEvents->Fire(this, kxFormEvent::Key, FKeyData.Get());
  // Only the character travels back; changes to Shift or Kind in the record do not reach the
  // caller.
  ch = FKeyData->Char;
}

void TKxForm::MouseEvent(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action) {
  if (!FMouseData) FMouseData.Reset(New<TMouseData>());
  FMouseData->Shift = shift;
  FMouseData->X = x;
  FMouseData->Y = y;
  FMouseData->Button = button;
  FMouseData->Action = action;
  FEvents->Fire(this, kxFormEvent::Mouse, FMouseData.Get());
}

void TKxForm::WheelEvent(TFormShift shift, int32_t x, int32_t y, int32_t notches) {
  if (!FWheelData) FWheelData.Reset(New<TMouseWheelData>());
  FWheelData->Shift = shift;
  FWheelData->X = x;
  FWheelData->Y = y;
  FWheelData->Notches = notches;
  FEvents->Fire(this, kxFormEvent::Wheel, FWheelData.Get());
}

bool TKxForm::Apply(const TFormUpdate& u) {
  switch (u.Kind) {
    // exchange returns the old flag, so activating an inactive form gives true and a repeat gives
    // false. Relaxed order is enough because the flag publishes no other data.
    case fuActivated: return !FActive.exchange(true, std::memory_order_relaxed);
    case fuDeactivated: return FActive.exchange(false, std::memory_order_relaxed);
    case fuCaption: return Store(FCaption, u.Caption);
    case fuCursor: return Store(FCursor, u.Cursor);
    case fuVisible: return Store(FVisible, u.Visible);
    case fuMoved: {
      if (FBoundsRect.Left == u.Left && FBoundsRect.Top == u.Top) return false;
      // The size is taken before Left and Top are overwritten. Bounds (10, 10, 110, 60) moved to
      // (30, 40) have width 100 and height 50 and become (30, 40, 130, 90).
      int32_t width = SaturatedExtent(FBoundsRect.Left, FBoundsRect.Right);
      int32_t height = SaturatedExtent(FBoundsRect.Top, FBoundsRect.Bottom);
      FBoundsRect = TRect{u.Left, u.Top, SaturatedSum(u.Left, width), SaturatedSum(u.Top, height)};
      return true;
    }
    case fuResized:
      if (SaturatedExtent(FBoundsRect.Left, FBoundsRect.Right) == u.Width &&
          SaturatedExtent(FBoundsRect.Top, FBoundsRect.Bottom) == u.Height)
        return false;
      FBoundsRect.Right = SaturatedSum(FBoundsRect.Left, u.Width);
      FBoundsRect.Bottom = SaturatedSum(FBoundsRect.Top, u.Height);
      return true;
    case fuShowInTaskbar: return Store(FShowInTaskbar, u.ShowInTaskbar);
    case fuStayOnTop: return Store(FStayOnTop, u.StayOnTop);
    case fuWindowState: return Store(FWindowState, u.WindowState);
    case fuBorderStyle: return Store(FBorderStyle, u.BorderStyle);
    case fuBorderIcons: return Store(FBorderIcons, u.BorderIcons);
    default: return false;  // refused by ApplyUpdates before anything changed
  }
}

void TKxForm::ApplyUpdates(std::span<const TFormUpdate> updates) {
  KX_ASSERT_MSG(!updates.empty(), "An empty batch of form updates");
  // The whole batch is checked before the first store, so that an unknown kind changes nothing.
  for (const TFormUpdate& u : updates) KX_ASSERT_MSG(IsUpdateKind(u.Kind), "Unknown form update kind");
  std::vector<bool> changed(updates.size());
  // Going backwards lets the first record win when two set the same field: captions A, B on a form
  // named C store B, then A, and both fire. Every store precedes the first event, so subscribers
  // see the batch as a whole.
  for (size_t i = updates.size(); i-- > 0;) changed[i] = Apply(updates[i]);
  for (size_t i = 0; i < updates.size(); ++i)
    if (changed[i]) Changed(updates[i].Kind);
}

// When the controller answers true nothing is stored here: the field then changes only through an
// update record.
void TKxForm::SetCaption(const WideString& caption) {
  if (!FController->SetCaption(caption)) ApplyOne(TFormUpdate{.Kind = fuCaption, .Caption = caption});
}

void TKxForm::SetCursor(int32_t cursor) {
  if (!FController->SetCursor(cursor)) ApplyOne(TFormUpdate{.Kind = fuCursor, .Cursor = cursor});
}

void TKxForm::SetVisible(bool visible) {
  if (!FController->SetVisible(visible)) ApplyOne(TFormUpdate{.Kind = fuVisible, .Visible = visible});
}

void TKxForm::SetShowInTaskBar(bool value) {
  if (!FController->SetShowInTaskbar(value)) ApplyOne(TFormUpdate{.Kind = fuShowInTaskbar, .ShowInTaskbar = value});
}

void TKxForm::SetStayOnTop(bool value) {
  if (!FController->SetStayOnTop(value)) ApplyOne(TFormUpdate{.Kind = fuStayOnTop, .StayOnTop = value});
}

void TKxForm::SetBorderStyle(uint8_t style) {
  if (!FController->SetBorderStyle(style)) ApplyOne(TFormUpdate{.Kind = fuBorderStyle, .BorderStyle = style});
}

void TKxForm::SetBorderIcons(uint8_t icons) {
  if (!FController->SetBorderIcons(icons)) ApplyOne(TFormUpdate{.Kind = fuBorderIcons, .BorderIcons = icons});
}

void TKxForm::SetBoundsRect(const TRect& rect) {
  if (FController->SetBounds(rect)) return;
  TRect r = rect;
  AdjustBounds(r);
  // The move is stored first, so the size counts from the new corner, while the resize event fires
  // before the move event. From (0, 0, 100, 50) to (10, 20, 210, 120), the move gives (10, 20,
  // 110, 70) and the resize then gives the target.
  const TFormUpdate batch[] = {
      {.Kind = fuResized, .Width = SaturatedExtent(r.Left, r.Right), .Height = SaturatedExtent(r.Top, r.Bottom)},
      {.Kind = fuMoved, .Left = r.Left, .Top = r.Top},
  };
  ApplyUpdates(batch);
}

void TKxForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  SetBoundsRect(TRect{left, top, SaturatedSum(left, width), SaturatedSum(top, height)});
}

bool TKxForm::IsCaptured() { return FController->IsCaptured(); }

TRect TKxForm::GetClientRect() { return FController->GetClientRect(); }

void TKxForm::ScreenToClient(const TPoint& point, TPoint& result) { FController->ScreenToClient(point, result); }

bool TKxForm::Close() { return FController->Close(); }

// --- TFormController -----------------------------------------------------------

TFormController::TFormController(TKxForm* form) : Form(form) {
  KX_ASSERT_MSG(form != nullptr, "A form controller without a form");
  form->FController = this;
}

void TFormController::AfterConstruction() {
  TCommonObject::AfterConstruction();
  // GetDefaultBounds is pure virtual, so the base constructor cannot call it; here the derived
  // controller is complete.
  Form->FBoundsRect = GetDefaultBounds();
}

void SetFormControllerFactory(TFormControllerFactory factory) {
  KX_ASSERT_MSG(InstalledFactory == nullptr, "A form controller factory is installed already");
  InstalledFactory = factory;
}

TFormControllerFactory FormControllerFactory() { return InstalledFactory; }

void kxFormsFinalize() { InstalledFactory = nullptr; }
