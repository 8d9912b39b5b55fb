// The navigation bar as the navigation panel sees it: a 32-bit bitmap of
// buttons that the bar draws itself and that the panel puts on the screen; the
// bar talks to the show only through its callbacks. The classic button bar
// (NavBar2) and the video-style bar derive from it; bars are made by the
// navigation-bar factory, a chain that each bar unit extends at start-up.
//
// Threads: a bar lives on the engine thread (built while the engine opens a
// show, updated, drawn and given mouse events per frame); it has no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "SysBitmap.h"
#include "kxMethod.h"
#include "qpExceptions.h"
#include "qpTypes.h"

class TIniFile;
class TCustomNavBar;

// A skin the bar cannot lay out (wrong value counts, a grid or a bar beyond
// the bounds); the bar's owner drops the bar.
KX_COMMON_EXCEPTION(ENavSkinError, TCommonException);

// The bar redrew its bitmap inside the rectangle (bar pixels).
using TNavBarChangedEvent = TMethod<void(TCustomNavBar* bar, const TRect& rect)>;
// A button was clicked: its slot among the shown buttons (-1 is the video bar's play button).
using TNavBarButtonEvent = TMethod<void(TCustomNavBar* bar, int32_t index)>;
using TNavBarIsPlayingEvent = TMethod<bool(TCustomNavBar* bar)>;
// A skin picture as a 32-bit bitmap the bar takes over; null when it cannot be had.
using TNavBarLoadBitmapEvent = TMethod<void(TCustomNavBar* bar, const WideString& fileName, TSysBitmap*& bitmap)>;
using TNavBarDurationEvent = TMethod<double(TCustomNavBar* bar)>;
using TNavBarSeekEvent = TMethod<void(TCustomNavBar* bar, double ms)>;
using TNavBarVolumeEvent = TMethod<void(TCustomNavBar* bar, double value)>;

class TCustomNavBar : public TCommonObject {
public:
  // Reads the skin from the document (which the bar takes over and frees) with
  // the folder its picture names are relative to (empty: the show's root).
  virtual void LoadSkin(TIniFile* skin, const WideString& folder) = 0;
  // The buttons to show, as indexes into ObjectNames; the base copies them.
  virtual void SetButtons(const int32_t* indexes, int32_t count);
  // button 1 is the left one; state the shift state of mouse events; kind 0
  // move, 1 down, 2 up; coordinates in bar pixels.
  virtual void MouseEvent(int32_t button, uint8_t state, int32_t x, int32_t y, int32_t kind) = 0;
  virtual void Update(double showTime) = 0;
  // 0..1.
  virtual void SetVolume(double value) = 0;
  virtual void SetWidth(int32_t pixels) = 0;
  virtual void SetHeight(int32_t pixels) = 0;
  virtual void SetScale(double factor) = 0;

  TSysBitmap* Bitmap() const { return FBitmap.Get(); }
  // The bitmap's size; 0 x 0 while there is none.
  TSize BitmapSize() const;

  // The action names the skin defines, in skin order.
  std::vector<WideString> ObjectNames;
  // Indexes into ObjectNames of the buttons shown, in order.
  std::vector<int32_t> ShownButtons;
  TNavBarChangedEvent OnChanged;
  TNavBarButtonEvent OnButton;
  TNavBarIsPlayingEvent IsPlaying;
  TNavBarLoadBitmapEvent LoadBitmap;
  TNavBarDurationEvent GetDuration;
  TNavBarSeekEvent SeekRequest;
  TNavBarVolumeEvent VolumeChange;
  bool ShowBackground = false;  // draw the skin's cells
  int32_t Hue = 0;              // degrees

protected:
  void Dispose() override;
  // The bar's picture (owned); the one before is freed.
  void SetBitmap(TSysBitmap* bitmap) { FBitmap.Reset(bitmap); }

private:
  TOwned<TSysBitmap> FBitmap;
};

// Makes a bar of a kind ("video" for the video-style bar, empty for the classic one).
using TNavBarFactory = TCustomNavBar* (*)(const WideString& kind);
// The chain's head: null until a bar unit has started.
extern TNavBarFactory NavBarFactory;
