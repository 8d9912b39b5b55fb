// Forms: the portable model of a top-level window (bounds, caption, cursor,
// visibility, taskbar presence, stay-on-top, window state, border style and
// icons, active flag) and the events through which other objects learn about
// changes and input.
//
// A form does not talk to the platform itself: it owns a controller made by the
// installed factory. When the window exists a change goes to the controller,
// which changes the window, and the window reports the new state back as update
// records; without a window the form records the change directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "kxEventList.h"
#include "qpTypes.h"

class TKxForm;
class TFormController;

// The events of a form (its Events list). The sender is the form; change events
// carry no data.
namespace kxFormEvent {
constexpr int32_t Destroyed = 0;  // fired first when the form is freed
constexpr int32_t Activated = 1;
constexpr int32_t Deactivated = 2;
constexpr int32_t Caption = 3;
constexpr int32_t CaptureChanged = 4;
constexpr int32_t Cursor = 5;
constexpr int32_t Visibility = 6;
constexpr int32_t Moved = 7;
constexpr int32_t Resized = 8;
constexpr int32_t Taskbar = 9;
constexpr int32_t StayOnTop = 10;
constexpr int32_t WindowState = 11;
constexpr int32_t BorderStyle = 12;
constexpr int32_t BorderIcons = 13;
constexpr int32_t Key = 20;           // TKeybordData
constexpr int32_t Mouse = 21;         // TMouseData
constexpr int32_t Wheel = 22;         // TMouseWheelData
constexpr int32_t AdjustBounds = 23;  // TAdjustBoundsData
}  // namespace kxFormEvent

// Kinds of update records; a change of kind K fires event K + 1.
enum TFormUpdateKind : uint8_t {
  fuActivated = 0,
  fuDeactivated = 1,
  fuCaption = 2,
  fuCaptureChanged = 3,  // fired through Changed only: as an update record it asserts
  fuCursor = 4,
  fuVisible = 5,
  fuMoved = 6,    // Left and Top; the size stays
  fuResized = 7,  // Width and Height from the current Left and Top
  fuShowInTaskbar = 8,
  fuStayOnTop = 9,
  fuWindowState = 10,
  fuBorderStyle = 11,
  fuBorderIcons = 12,
};

// One change; only the member of its kind matters.
struct TFormUpdate {
  uint8_t Kind = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  WideString Caption{};
  int32_t Cursor = 0;
  bool Visible = false;
  bool ShowInTaskbar = false;
  bool StayOnTop = false;
  uint8_t WindowState = 0;
  uint8_t BorderStyle = 0;
  uint8_t BorderIcons = 0;
};

// Window states.
constexpr uint8_t wsNormal = 0, wsMinimized = 1, wsMaximized = 2;
// Border icon bits.
constexpr uint8_t biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;
// Answers of CloseQuery.
constexpr int32_t caNone = 0, caHide = 1, caFree = 2, caMinimize = 3;

// The shift state of key and mouse input: 1 a Windows key, 2 Shift, 4 Alt,
// 8 Ctrl, 16 left, 32 right, 64 middle button (the input translation's byte).
using TFormShift = uint8_t;

// The records of the input and bounds events; handlers may change their fields.
class TKeybordData : public TCommonObject {
public:
  TFormShift Shift = 0;
  WideChar Char = 0;
  int32_t Kind = 0;  // 0 key up, 1 key down, 2 character
};

class TMouseData : public TCommonObject {
public:
  TFormShift Shift = 0;
  int32_t X = 0, Y = 0;  // client pixels
  int32_t Button = 0;    // 0 none, 1 left, 4 right, 5 middle
  uint8_t Action = 0;    // 0 move, 1 down, 2 up, 3 double click
};

class TMouseWheelData : public TCommonObject {
public:
  TFormShift Shift = 0;
  int32_t X = 0, Y = 0;
  int32_t Notches = 0;  // positive away from the user
};

class TAdjustBoundsData : public TCommonObject {
public:
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Makes the controller of a new form.
using TFormControllerFactory = TFormController* (*)(TKxForm* form);

class TKxForm : public TCommonObject {
public:
  // The controller comes from factory when given, else from the installed one
  // (asserts when there is none); it has set the default bounds.
  explicit TKxForm(TFormControllerFactory factory = nullptr);

  // Fires event kind + 1; for a resize then Resized.
  virtual void Changed(uint8_t kind);
  // Fires event 23 with the proposed rectangle; subscribers may change it.
  virtual void AdjustBounds(TRect& rect);
  // action comes in as 1 (hide) and stays so here: 0 keeps the form open,
  // 2 frees it, 3 minimises it.
  virtual void CloseQuery(int32_t& action);
  virtual void Resized();
  // Fires event 20; a subscriber may change the character (0 suppresses it).
  virtual void KeyEvent(TFormShift shift, WideChar& ch, uint8_t kind);
  virtual void MouseEvent(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action);
  virtual void WheelEvent(TFormShift shift, int32_t x, int32_t y, int32_t notches);

  // Applies the records from the last to the first, each only where its value
  // differs from the field, then fires Changed of every record that changed
  // something, from the first to the last. Asserts an empty batch and records
  // of kind 3 or of unknown kinds.
  void ApplyUpdates(std::span<const TFormUpdate> updates);

  void SetCaption(const WideString& caption);
  void SetCursor(int32_t cursor);
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void SetShowInTaskBar(bool value);
  void SetStayOnTop(bool value);
  void SetBorderStyle(uint8_t style);
  void SetBorderIcons(uint8_t icons);
  // Without a window the rectangle goes through AdjustBounds first.
  void SetBoundsRect(const TRect& rect);
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

  bool IsCaptured();
  TRect GetClientRect();
  void ScreenToClient(const TPoint& point, TPoint& result);
  // The controller's answer: false when the close query kept the form open.
  bool Close();

  TFormController* Controller() const { return FController; }
  TEventList* Events() const { return FEvents.Get(); }
  const TRect& BoundsRect() const { return FBoundsRect; }
  int32_t GetLeft() const { return FBoundsRect.Left; }
  int32_t GetTop() const { return FBoundsRect.Top; }
  const WideString& Caption() const { return FCaption; }
  int32_t Cursor() const { return FCursor; }
  bool Visible() const { return FVisible; }
  bool ShowInTaskbar() const { return FShowInTaskbar; }
  bool StayOnTop() const { return FStayOnTop; }
  uint8_t WindowState() const { return FWindowState; }
  uint8_t BorderStyle() const { return FBorderStyle; }
  uint8_t BorderIcons() const { return FBorderIcons; }
  // Read by the renderers on other threads.
  bool Active() const { return FActive.load(std::memory_order_relaxed); }

protected:
  // Fires event 0, then frees the controller (and so the window), the event
  // list and the event records.
  void Dispose() override;

private:
  friend class TFormController;
  // Sets the field of one record; true when it changed.
  bool Apply(const TFormUpdate& update);
  void ApplyOne(const TFormUpdate& update) { ApplyUpdates(std::span<const TFormUpdate>(&update, 1)); }

  TFormController* FController = nullptr;
  TOwned<TEventList> FEvents;
  TRect FBoundsRect;
  WideString FCaption;
  int32_t FCursor = 0;
  bool FVisible = false;
  bool FShowInTaskbar = false;
  bool FStayOnTop = false;
  uint8_t FWindowState = wsNormal;
  uint8_t FBorderStyle = 1;
  std::atomic<bool> FActive{false};
  TOwned<TKeybordData> FKeyData;
  TOwned<TMouseData> FMouseData;
  TOwned<TMouseWheelData> FWheelData;
  TOwned<TAdjustBoundsData> FAdjustBoundsData;
  uint8_t FBorderIcons = biSystemMenu | biMinimize | biMaximize;
};

// The platform side of a form. Each setter answers true when it took the change
// (the window exists and was changed) and false when the form must record the
// change itself.
class TFormController : public TCommonObject {
public:
  // Asserts a form; links controller and form both ways.
  explicit TFormController(TKxForm* form);
  // Sets the form's bounds to GetDefaultBounds (no event).
  void AfterConstruction() override;

  virtual TRect GetDefaultBounds() = 0;
  virtual bool IsCaptured() = 0;
  virtual void ClientToScreen(const TPoint& point, TPoint& result) = 0;
  virtual void ScreenToClient(const TPoint& point, TPoint& result) = 0;
  virtual bool SetBounds(const TRect& rect) = 0;
  virtual bool SetCaption(const WideString& text) = 0;
  virtual bool SetCursor(int32_t index) = 0;
  virtual bool SetVisible(bool value) = 0;
  virtual bool SetShowInTaskbar(bool value) = 0;
  virtual bool SetStayOnTop(bool value) = 0;
  virtual bool SetWindowState(uint8_t state) = 0;
  virtual bool SetBorderStyle(uint8_t style) = 0;
  virtual bool SetBorderIcons(uint8_t icons) = 0;
  virtual void Activate() = 0;
  // Asks the form's CloseQuery and acts on its answer; false when the form stays open.
  virtual bool Close() = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void Invalidate() = 0;
  virtual void InvalidateRect(const TRect& rect) = 0;
  virtual TRect GetClientRect() = 0;

  // The form's Changed and ApplyUpdates: how a controller reports window changes.
  void NotifyChanged(uint8_t kind) { Form->Changed(kind); }
  void ApplyUpdates(std::span<const TFormUpdate> updates) { Form->ApplyUpdates(updates); }
  void ApplyUpdate(const TFormUpdate& update) { Form->ApplyOne(update); }

  TKxForm* const Form;  // not owned
};

// Installs the factory of the controllers of new forms; a second installation asserts.
void SetFormControllerFactory(TFormControllerFactory factory);
TFormControllerFactory FormControllerFactory();

// Clears the installed factory.
void kxFormsFinalize();
