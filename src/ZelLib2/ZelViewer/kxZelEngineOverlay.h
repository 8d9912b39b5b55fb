// What the playback engine needs of the overlay layer (the logo, the
// navigation panel and the pop-up dialogs drawn above the slides), and the hook
// through which the overlay's unit makes one when the engine opens a show.
// Without a builder installed the engine plays without overlay.
//
// Threads: the engine thread only (built while a show opens, updated and drawn
// every frame, mouse events from the engine's queue).
#pragma once

#include <cstdint>

#include "kxDrawManager2.h"
#include "kxMethod.h"
#include "kxZelEngineTypes.h"
#include "qpTypes.h"

class TFileAccessor;
class TIniStorage;
class TZelObject;

class TEngineOverlay : public TDrawItem {
public:
  // Once per frame with the show time.
  virtual void Update(double showTime) = 0;
  // A mouse event (kind 0 move, 1 button down, 2 button up, 3 other): whether
  // the overlay took it, the object under the pointer and the action it produced.
  virtual bool MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t kind, int32_t button, TZelObject*& hit,
                          TZelActionInfo& action) = 0;
  // 0 without panel or while the mouse rests, 1 while it moves, 2 over the panel.
  virtual int32_t GetNavState() = 0;
  // Takes the dialog (null is ignored).
  virtual void OpenDialog(TDrawItem* dialog) = 0;
  // Starts closing the top dialog; nothing without one.
  virtual void CloseTopDialog() = 0;
  // Before navigation: closes the dialogs that pause the show.
  virtual void CloseNavigationDialogs() = 0;
  virtual bool HasDialog() = 0;
  virtual bool HasPausingDialog() = 0;
  // Set while a picture is captured: the navigation panel is left out.
  virtual bool GetHidePanel() = 0;
  virtual void SetHidePanel(bool hide) = 0;
};

// The callbacks the overlay hands to its navigation panel.
using TOverlaySeekEvent = TMethod<void(double ms)>;
using TOverlayVolumeEvent = TMethod<void(float volume)>;
using TOverlayPlayingQuery = TMethod<bool()>;
using TOverlayRepaintEvent = TMethod<void(const TRect& rect)>;

struct TOverlayRequest {
  TFileAccessor* Accessor = nullptr;  // the show's
  TIniStorage* Settings = nullptr;
  TRect ViewRect{};
  bool LogoOnly = false;
  TOverlaySeekEvent Seek;
  TOverlayVolumeEvent VolumeChange;
  TOverlayPlayingQuery IsPlaying;
  TOverlayRepaintEvent Repaint;
  TSize ReferenceSize{};  // the view rectangle's own size
  float Volume = 0;
  int64_t DurationMs = 0;
};

// A new overlay for the show (the engine owns it), or null.
using TOverlayBuilder = TEngineOverlay* (*)(const TOverlayRequest& request);
// Installed by the overlay's unit at start-up; null until then.
extern TOverlayBuilder OverlayBuilder;
