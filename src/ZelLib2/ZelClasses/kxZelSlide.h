// The slide: the root of one slide's object tree. It holds the slide's four
// time origins on the show timeline, its size and base frame, its background
// (a colour, a gradient or a tiled picture), the camera's depth factor, and it
// turns a mouse event into the object under the pointer, the states of texts
// and the action to run. A dialog is a slide shown as a pop-up, faded as a
// whole. The object factory makes the slide's objects by the kind of their
// settings block; the slide builder is what the slide producer
// (kxZelSlideUtils3) makes its slides and dialogs with.
//
// Time origins: 0 "SlideBegin" SlideStart, 1 "PrevEffectEnd" SlideStart +
// InEffectDuration, 2 "NextEffectBegin" NextEffectBegin, 3 "SlideEnd"
// NextEffectBegin + OutEffectDuration.
//
// Mouse events (kind 0 move, 1 down, 2 up; button 1 the left one): only with
// nothing held (state 0) or the left button alone (16) is an object found,
// the topmost under the pointer that is not TranspForClick. A button (with
// its caption) or a text with an action shows state 2 while pressed and 1
// under the pointer; an object's
// action is handed out when a button goes up on it after it went down on it.
// Every button-up clears the press of the whole slide, so a press that ended
// elsewhere never completes later.
//
// Threads: slides are built and preloaded on the slide loader thread and
// drawn on the engine thread; a slide is handed over whole.
#pragma once

#include <cstdint>

#include "kxColors.h"
#include "kxZelObject.h"
#include "kxZelSlideUtils3.h"

class TIniSection;

// Background styles.
enum : uint8_t { bsColor = 0, bsGradient6 = 1, bsGradient5 = 2, bsTiles = 3 };

class TZelSlide : public TZelObject {
public:
  // The host is required (an assertion); tag is the loop cycle the slide is shown in.
  TZelSlide(TZelSlideHost* host, int32_t tag);

  // The timing, background and objects of the slide section (null: none).
  void Load(const TIniSection* main, const TCommonIniSection* section, int32_t index, double inDuration,
            double outDuration);
  // Only the background of a section read as Load reads it.
  void LoadBackground(const TIniSection* main, const TCommonIniSection* section);
  // The current Position of the slide's key list (a dialog's place).
  void SetPosition(float x, float y);
  // The object found (or null); action is the action text to run, empty for none.
  TZelObject* MouseEvent(uint8_t state, float x, float y, WideString& action, int32_t kind, int32_t button);
  // Every button and text of the tree back to state 0.
  void ResetStates();

  void SetColor1(const TColorTriple& value);
  void SetColor2(const TColorTriple& value);
  void SetBackgroundStyle(uint8_t value);
  void SetTileZoom(float value);
  void SetBackgroundName(const WideString& value);

  bool UpdateTransform(bool recursive) override;
  double OriginTime(uint8_t origin) override;
  TSize GetContainerSize() override { return {Width, Height}; }
  TFrame3D GetContainerFrame() override;
  bool HitTest(const TPointF& screen, TPointF& local) override { return false; }
  void DrawSelf(TDeviceDrawer* drawer) override;
  bool SetTime(bool recursive, double time) override;
  TZelSlideHost* GetHost() override { return FHost; }
  TZelObject* GetSlide() override { return this; }
  void Preload(TDeviceDrawer* drawer) override;
  void Unload(TDeviceDrawer* drawer) override;
  void SetTimeAndUpdate(bool recursive, double time) override;
  TPoint3F GetCamera() override;
  float GetDepthFactor() override { return DepthFactor; }
  float OpacityFactor() override { return 100; }
  bool AcceptsDegenerateHit(TZelObject* object) override;

  TImage* Background() const { return FBackground.Get(); }

  double LocalTime = 0;
  TDeviceDrawer* PreloadedDrawer = nullptr;
  WideString BackgroundName;
  float TileWidth = 0, TileHeight = 0, TileZoomUsed = 0;
  uint8_t BackgroundStyle = bsColor;
  TColorTriple Color1, Color2;
  float TileZoom = 100;
  double LastTime;  // NaN until the first update
  float DepthFactor = 0.5f;
  const int32_t Tag;
  int32_t Index = 0;
  TPointF BaseOrigin;
  double SlideStart = 0;
  double NextEffectBegin = 0;
  double InEffectDuration = 0;
  double OutEffectDuration = 0;
  bool ForceDraw = false;

protected:
  void Dispose() override;

private:
  void PrepareTiles();
  void DrawTiles(TDeviceDrawer* drawer, const TPointF (&quad)[4]);

  TZelSlideHost* FHost;
  TShapeFillParams FGradient;
  TCommonObject* FFillCache = nullptr;  // the drawer's colour fill
  TOwned<TImage> FOldBackground, FBackground;
  bool FTilesPrepared = false;
};

class TZelDialog : public TZelSlide {
public:
  TZelDialog(TZelSlideHost* host, const WideString& name, bool pause);

  // The objects through the drawer, without a background.
  void Draw(TDeviceDrawer* drawer) override;
  // Every object of the dialog is drawn at this share of its opacity.
  float OpacityFactor() override { return FadeLevel; }

  float FadeLevel = 0;  // percent
  const bool Pause;
  const WideString DialogName;
};

// The object of a block's kind (lower case) as the last child of parent:
// "image" and "mainimage" images, "box" boxes, "text" and "textcomment"
// texts, "button" buttons, "frame" frames; other
// kinds are asked of the factory installed before (null without one).
TZelObject* CreateSlideObject(const WideString& kind, TZelObject* parent, const WideString& guid);

// The producer's slide builder: slides sized to the show and centred on the
// screen, loaded from their sections.
class TZelSlideBuilder : public TSlideBuilder {
public:
  TDrawItem* BuildSlide(const TSlideRequest& request) override;
  TDrawItem* BuildDialog(TSlideProducer* producer, TIniSection* section, const WideString& name,
                         bool pause) override;
  void SetSlideTime(TDrawItem* slide, double time) override;
};

// tan 30 degrees once the unit runs (0.5 before).
extern float DepthTangent;

// Installs the factory, the slide builder and the "slideeffect" block prefix.
void kxZelSlideInitialize();
void kxZelSlideFinalize();
