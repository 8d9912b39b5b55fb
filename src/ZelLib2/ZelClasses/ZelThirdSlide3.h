// The overlay: the draw item the engine puts last into every frame, above the
// slides. It shows the show's logo, the navigation panel and the pop-up
// dialogs that actions open; it fades dialogs in and out, hides the panel
// while the mouse rests and shows it again when the mouse moves, answers mouse
// events before the slides do and turns clicks on the panel into actions.
//
// Anchors place items in a system of -100..100 across the view rectangle (0
// its centre): a position P and an alignment A, A = -100 putting the item's
// left (top) edge on the point, 100 its right (bottom) edge, 0 its centre.
//
// Dialogs fade each on its own: 200 ms in from the first frame that drew
// them, 200 ms out before they are removed. While one fades out no dialog
// opens and no other starts closing.
//
// Threads: the engine thread only (built while it opens a show, updated and
// drawn per frame, mouse events from its queue); no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZelNavigationPanel3.h"
#include "kxDrawManager2.h"
#include "kxGeometry.h"
#include "kxZelEngineOverlay.h"
#include "kxZelEngineTypes.h"

class TFileAccessor;
class TIniStorage;
class TZelDialog;
class TZelObject;

// The position and alignment of an anchor code (its low seven bits; 8 and
// above the centre) with the margin m in anchor units.
void GetAnchorPoints(int32_t code, float margin, TPointF& position, TPointF& alignment);
// The rectangle of an item of height h and width w anchored in r (rounded to
// the nearest, ties to even).
TRect PlaceAnchored(const TPointF& position, const TPointF& alignment, const TRect& r, int32_t height, int32_t width);

// The ms clock every new overlay starts with (GetTickMs; tests set their own).
extern TMsClock OverlayClock;

// The most button names a show's panel list may give.
inline constexpr int32_t MaxNavButtons = 256;

// The engine's callbacks in the form the navigation panel calls them.
struct TOverlayEngineLink {
  TOverlaySeekEvent Seek;
  TOverlayVolumeEvent VolumeChange;
  TOverlayPlayingQuery IsPlaying;

  void SeekRequest(TCustomNavBar* bar, double ms);
  void VolumeRequest(TCustomNavBar* bar, double volume);
  bool PlayingQuery(TCustomNavBar* bar);
};

class TThirdSlide : public TEngineOverlay {
public:
  // A picture drawn on top: the logo or the panel.
  struct TSprite {
    TImage* Picture = nullptr;  // not owned
    TImageDrawParams Params;
    TPointF Position;  // the target's left and top
    TPointF Offset;
    TPointF XAxis, YAxis;  // target size / picture size on each axis
  };

  TThirdSlide(TFileAccessor* accessor, TNavRepaintEvent repaintRequest, TNavBarIsPlayingEvent isPlaying,
              TNavBarSeekEvent seekRequest, TNavBarVolumeEvent volumeChange);

  void Update(double showTime) override;
  void Draw(TDeviceDrawer* drawer) override;
  // Kind 0 move, 1 button down, 2 button up, 3 other (only the detector sees
  // it). Answers whether the overlay took the event: the dialog object hit
  // (with its action text, which the caller runs as a slide's), or the
  // panel's action (kind akNavPanel for a click the panel took), or the mouse
  // over the panel.
  bool MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t kind, int32_t button, TZelObject*& hitObject,
                  WideString& actionText, TZelActionInfo& action);
  // The same for the engine: a dialog object's action text comes back as the
  // action ActionTextParser makes of it.
  bool MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t kind, int32_t button, TZelObject*& hitObject,
                  TZelActionInfo& action) override;
  // 0 without panel or while the mouse rests, 1 while it moves, 2 over the panel.
  int32_t GetNavState() override;

  // Takes the dialog over (null is ignored, an item that is no dialog is
  // freed); opening one of a name already open closes that one instead.
  void OpenDialog(TDrawItem* item) override;
  // Starts the fade-out of a dialog (the top one for an index out of range).
  void StartCloseDialog(int32_t index);
  void CloseTopDialog() override { StartCloseDialog(-1); }
  // Removes and frees a dialog at once (-1: the top one).
  void CloseDialog(int32_t index);
  // Closes every pausing dialog but the topmost at once and starts closing that one.
  void CloseNavigationDialogs() override;
  TZelDialog* TopDialog() const;
  bool HasDialog() override { return TopDialog() != nullptr; }
  // The first dialog of the name (exact), with its index; null and -1 for none.
  TZelDialog* FindDialog(const WideString& name, int32_t& index) const;
  bool HasPausingDialog() override;
  bool GetHidePanel() override { return HidePanelSprite; }
  void SetHidePanel(bool hide) override { HidePanelSprite = hide; }
  int32_t DialogCount() const { return static_cast<int32_t>(FDialogs.size()); }
  TZelDialog* Dialog(int32_t index) const { return FDialogs[static_cast<size_t>(index)].Dialog; }

  // The panel's picture callback.
  void SetPanelPicture(TImage* picture, const TImageDrawParams& params, int32_t& index, const TRect& rect);
  // Appends the logo sprite; its index, or -1 when no logo can be shown.
  int32_t AddLogo(const WideString& fileName, const TImageDrawParams& params, float size, const TPointF& alignment,
                  const TPointF& position);
  // Makes the panel, places it and loads its settings file.
  void CreateNavPanel(const WideString& fileName, std::vector<WideString> buttons, int32_t hue, bool showBackground,
                      const TPointF& position, const TPointF& alignment, float viewScale, bool useVideoScale,
                      double volume, double showDuration);

  TNavPanel* NavPanel() const { return FNavPanel.Get(); }
  TMouseMoveDetector* Detector() const { return FDetector.Get(); }
  const std::vector<TSprite>& Sprites() const { return FSprites; }
  TImage* LogoPicture() const { return FLogoPicture.Get(); }
  // Keeps the link the panel's callbacks go through for the overlay's life.
  void AdoptEngineLink(std::unique_ptr<TOverlayEngineLink> link) { FEngineLink = std::move(link); }

  float Scale = 1;
  TRect ViewRect{};
  TRect PanelRect{};
  bool HideNavBar = false;
  bool HideOnStartup = false;
  int32_t FadeOutTime = 1000;  // ms
  int32_t FadeInTime = 500;    // ms
  float NavOpacity = 100;      // percent
  int32_t PanelSprite = -1;
  int32_t LogoSprite = -1;
  bool NavHidden = false;
  uint32_t NavFadeStart = 0, NavFadeEnd = 0;
  // Set by the engine while it captures a picture: the panel is left out.
  bool HidePanelSprite = false;
  bool HideLogo = false;
  // The ms clock, the detector's too.
  TMsClock Clock = OverlayClock;

  static constexpr uint32_t DialogFadeTime = 200;  // ms

protected:
  void Dispose() override;

private:
  // A dialog of the stack with its own fade.
  struct TDialogEntry {
    TZelDialog* Dialog = nullptr;  // owned
    bool Drawn = false;            // drawn at least once: its fade may run
    bool Fading = false;           // a fade runs or waits for its first frame
    bool Closing = false;          // the fade goes out
    bool Restart = false;          // the next update starts the fade
    uint32_t FadeStart = 0, FadeEnd = 0;
  };

  void UpdateDialogs();
  void UpdatePanelFade();
  bool AnyClosing() const;
  void MakeSprite(TSprite& sprite, TImage* picture, const TImageDrawParams& params, const TRect& rect);
  void FreeDialog(TZelDialog* dialog);

  TFileAccessor* FAccessor;  // not owned
  TNavRepaintEvent FRepaintRequest;
  TNavBarIsPlayingEvent FIsPlaying;
  TNavBarSeekEvent FSeekRequest;
  TNavBarVolumeEvent FVolumeChange;
  TOwned<TNavPanel> FNavPanel;
  TOwned<TMouseMoveDetector> FDetector;
  std::vector<TSprite> FSprites;
  TOwned<TImage> FLogoPicture;
  std::vector<TDialogEntry> FDialogs;
  std::unique_ptr<TOverlayEngineLink> FEngineLink;
};

// The overlay of a show's "main" settings (null settings or no "main"
// section: an empty overlay). Scale is the view width / the reference width.
TThirdSlide* BuildOverlay(TFileAccessor* accessor, TIniStorage* settings, const TRect& viewRect, bool logoOnly,
                          TNavBarSeekEvent seekRequest, TNavBarVolumeEvent volumeChange,
                          TNavBarIsPlayingEvent isPlaying, TNavRepaintEvent repaintRequest, const TSize& referenceSize,
                          double volume, double showDuration);

// Installs the builder of the engine's overlay (BuildOverlay over a request).
void ZelThirdSlide3Initialize();
void ZelThirdSlide3Finalize();
