// The navigation panel: the overlay's holder of one navigation bar. It reads
// the panel settings file the show names, makes the bar through the
// navigation-bar factory, places the bar's bitmap on the screen by an anchor
// of the overlay and hands it over as a sprite picture, maps mouse events from
// the screen to bar pixels and turns the bar's button clicks into actions.
// And the mouse idle detector, which tells whether the mouse has rested for a
// given time.
//
// A panel whose settings file does not open, or whose skin the bar cannot lay
// out (logged), has no bar: it draws nothing and gives no action.
//
// Threads: the engine thread only; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CustomNavBar.h"
#include "kxDrawManager2.h"
#include "kxGeometry.h"
#include "kxZelEngineTypes.h"
#include "qpTime.h"

class TFileAccessor;

// Asks the owner to repaint a rectangle of the screen.
using TNavRepaintEvent = TMethod<void(const TRect& rect)>;
// Hands the panel's picture to the overlay: the sprite at index (-1: a new
// one, whose index comes back) shows it at rect.
using TNavSetPictureEvent =
    TMethod<void(TImage* picture, const TImageDrawParams& params, int32_t& index, const TRect& rect)>;

// The millisecond clock the detector and the overlay read (GetTickMs).
using TMsClock = std::function<uint32_t()>;

class TNavPanel : public TCommonObject {
public:
  TNavPanel() = default;

  void SetLayout(const TPointF& position, const TPointF& alignment, const TRect& viewRect, float viewScale);
  // Replaces the bar by one made from the settings file (none when it does not
  // open or its skin is malformed).
  void Load(const WideString& fileName, bool useVideoScale, double volume, double showDuration);
  void Update(double showTime);
  // Each answers the action of the event (kind akNone for none).
  TZelActionInfo MouseMove(uint8_t state, int32_t x, int32_t y);
  TZelActionInfo MouseDown(int32_t button, uint8_t state, int32_t x, int32_t y);
  TZelActionInfo MouseUp(int32_t button, uint8_t state, int32_t x, int32_t y);

  // The bar's callbacks.
  void OnBarChanged(TCustomNavBar* bar, const TRect& rect);
  void OnButton(TCustomNavBar* bar, int32_t index);
  void LoadBitmap(TCustomNavBar* bar, const WideString& fileName, TSysBitmap*& bitmap);
  double GetDuration(TCustomNavBar* bar) { return ShowDuration; }

  TCustomNavBar* Bar() const { return FBar.Get(); }
  TImage* PanelPicture() const { return FPanelPicture.Get(); }
  // The names of the buttons to show, in order.
  void SetButtons(std::vector<WideString> buttons) { FButtons = std::move(buttons); }

  bool Pressed = false;
  int32_t SpriteIndex = -1;
  TRect PanelRect{};
  float ViewScale = 0;  // percent of the view height
  TPointF Position, Alignment;
  TRect ViewRect{};
  bool Placed = false;
  bool MouseOver = false;
  TZelActionInfo Action;
  double ShowDuration = 0;
  bool VideoStyle = false;
  bool ShowBackground = false;
  int32_t Hue = 0;
  TNavRepaintEvent RepaintRequest;
  TNavBarIsPlayingEvent IsPlaying;
  TNavBarSeekEvent SeekRequest;
  TNavBarVolumeEvent VolumeChange;
  TFileAccessor* Accessor = nullptr;  // not owned
  TNavSetPictureEvent SetPicture;

protected:
  void Dispose() override;

private:
  // Makes and loads the bar from the settings (taken over); raises what the skin raises.
  void LoadBar(TIniFile* settings, const WideString& fileName, bool useVideoScale, double volume);
  // Frees the bar and its picture; the overlay's sprite of it shows nothing.
  void DropBar();
  bool Inside(int32_t x, int32_t y) const;
  // Bar pixels of a screen point; false when the panel maps nothing.
  bool ToBar(int32_t x, int32_t y, TPoint& bar) const;
  // Hands the event to the bar (when it maps) and answers the action.
  TZelActionInfo Route(int32_t button, uint8_t state, int32_t x, int32_t y, int32_t kind);

  TOwned<TImage> FPanelPicture;
  TOwned<TCustomNavBar> FBar;
  std::vector<WideString> FButtons;
};

// The folder of a file name: up to and including its last "\" or "/"; empty
// (the show's root) without either.
WideString NavFolderOf(const WideString& fileName);

class TMouseMoveDetector : public TCommonObject {
public:
  // Counts as at rest from the start when idle, else not until IdleTime passed.
  void SetIdle(bool idle);
  // Whether the mouse moved by more than 5 pixels (|dx| + |dy|) since the last
  // recorded position; only such moves are recorded. The first call records.
  bool MouseAt(int32_t x, int32_t y);
  bool IsIdle();
  uint32_t Now() const { return Clock(); }

  int32_t Count = 0;
  bool RestartPending = false;
  int32_t LastX = 0, LastY = 0;
  uint32_t LastMoveTime = 0;
  int32_t IdleTime = 0;  // ms
  TMsClock Clock = GetTickMs;
};
