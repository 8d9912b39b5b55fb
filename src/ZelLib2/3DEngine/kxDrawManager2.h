// The drawing interface through which the show is put on screen: everything
// shown is a draw item that draws itself through a drawer (the Direct3D or the
// software renderer), which puts pictures, shapes and video frames on its
// device as parallelograms; a draw controller binds one drawer to a window; a
// filter carries a slide change's transition to the drawers.
//
// Threads: a drawer is used by one thread at a time, the one that draws the
// frame (the engine thread). The outermost Draw of any drawer holds the
// process-wide draw lock for the whole frame, so frames of different drawers
// never interleave; nested Draw calls come from that same thread and leave the
// lock alone. Preloading may come from the slide loader's thread.
#pragma once

#include <cstdint>

#include "kxBitmap.h"
#include "kxColors.h"
#include "kxGeometry.h"
#include "kxImage.h"
#include "kxMethod.h"
#include "kxVideoSource.h"
#include "kxZelSource2.h"
#include "qpExceptions.h"
#include "qpTypes.h"

// The drawers' failures: the device was lost (it is released and made again
// later by the window's draw controller), or it failed otherwise.
KX_COMMON_EXCEPTION(EDeviceLost, TCommonException);
KX_COMMON_EXCEPTION(EDeviceError, TCommonException);

class TDeviceDrawer;
class TSysBitmap;

// Anything drawable: slide objects, the root item, the overlay.
class TDrawItem : public TCommonObject {
public:
  // True when either change flag is set.
  virtual bool IsChanged();
  // Called once the frame that drew the item has been finished and presented.
  virtual void AfterDraw(TDeviceDrawer* drawer) {}
  virtual void Draw(TDeviceDrawer* drawer) = 0;

  // Set by the item when something it shows changed since its last frame.
  uint8_t Changed[2] = {0, 0};
  // Set during a frame by a viewport that shows masks, cleared by the slide at
  // the start of its own transform: the Direct3D drawer composes such an item
  // off screen.
  bool MaskedComposition = false;
};

// How a picture is drawn.
struct TImageDrawParams {
  bool SmoothEdges = false;    // anti-aliased borders
  float Opacity = 100;         // percent, 0..100
  uint8_t Filtering = 2;       // 0 nearest, 1 bilinear, 2 the drawer's default
  TRect SourceRect{};          // in picture pixels; empty = the whole picture
  bool TintOn = false;         // the picture's alpha as coverage of the tint colour
  TColorTriple TintColor{255, 255, 255};
  bool MipFlag = false;
  int32_t MipLevel = 0;        // the level of the picture's mip chain to use
  float LevelBias = 0;         // the mip level-of-detail bias
  int32_t FrameColumns = 1;    // the sprite grid of an animated picture
  int32_t FrameRows = 1;
};

// The record that objects start from.
extern const TImageDrawParams DefaultImageDrawParams;

// How a video frame is drawn.
struct TVideoDrawParams {
  float Opacity = 100;  // percent
  bool Antialiasing = false;
  uint8_t Field = 0;    // 0 the whole frame, 1 the first, 2 the second field of an interlaced frame
  TRect SourceRect{};   // in frame pixels
};

// The solid fill pattern of a shape.
constexpr uint8_t SolidFillPattern = 8;

// How a gradient or solid parallelogram is drawn. The shape spans Width x
// Height steps of the axes.
struct TShapeFillParams {
  bool Antialiasing = false;
  float AntialiasFactors[2] = {1, 1};  // a drawer may overwrite them
  uint8_t Pattern = SolidFillPattern;  // 0..7 the two-colour corner layouts, 8 solid in Color1
  TColorARGB Color1 = 0;
  TColorARGB Color2 = 0;
  // An object the drawer may keep with the record; freed by ReleaseShapeCache
  // or by the record's owner.
  TCommonObject* CacheSlot = nullptr;
  int32_t Width = 1;
  int32_t Height = 1;
  float Opacity = 100;  // percent
  float Slope = 1;      // width / height of the shape, for the diagonal layouts
};

// One mask of a masked composition (DrawViewPort).
struct TViewPortLayer {
  TImage* Mask = nullptr;
  TPoint3F Position;
  TPointF Anchor;
  TPoint3F XAxis, YAxis;
  TImageDrawParams Params;  // opacity 0 for a hidden mask
};

class TZelFilter;

// Frame events of a drawer: 0 begin of frame (its result is BeginDraw's),
// 1 before an item, 2 after an item, 3 finish of frame.
using TPaintCallback = TMethod<int32_t(TDeviceDrawer* drawer, TDrawItem* item, int32_t code)>;
constexpr int32_t PaintBeginFrame = 0;
constexpr int32_t PaintBeforeItem = 1;
constexpr int32_t PaintAfterItem = 2;
constexpr int32_t PaintFinishFrame = 3;

// The result of BeginDraw that lets a frame be drawn (the device layer's "Ok").
constexpr int32_t DrawResultOk = 0;

// The abstract drawing device. Placement of pictures and shapes: the position
// is a 3-D point, the anchor a 2-D point in picture pixels, and the axes span
// one full-size picture pixel; the picture's top-left corner lands at
// position - (anchor.X x xAxis + anchor.Y x yAxis), and pixel (u, v) at that
// corner + u x xAxis + v x yAxis. z is depth (Direct3D) or ignored (software).
class TDeviceDrawer : public TCommonObject {
public:
  TDeviceDrawer() = default;

  // Starts a frame; a result other than DrawResultOk means the frame cannot be
  // drawn. The base answers the paint callback's code 0.
  virtual int32_t BeginDraw();
  // Finishes the frame before presentation (the base: paint callback code 3).
  virtual void FinishDraw(TDrawItem* topItem);
  // Presents the frame.
  virtual void EndDraw() = 0;
  virtual void SetViewRect(const TRect& rect) { ViewRect = rect; }
  virtual void GetDeviceRect(TRect& rect) = 0;
  // Creates or re-creates the device on the window of a draw device (which
  // the implementation checks is a window's device); sets DeviceReady on success.
  virtual void InitDevice(TCommonObject* device, const TRect& rect, bool exclusive) = 0;
  virtual void CloseDevice() = 0;
  virtual void PreloadImage(TImage* image, const TImageDrawParams& params) = 0;
  // Releases what PreloadImage made for the picture.
  virtual void UnloadImage(TImage* image) = 0;
  // Drops the shape object the drawer keeps in the record's cache slot.
  virtual void ReleaseShapeCache(TShapeFillParams& fill) = 0;
  // The size of the show inside the device.
  virtual void SetShowSize(const TSize& size) = 0;
  // Marks part of the device for repainting.
  virtual void Invalidate(const TRect& rect) {}
  virtual void Clear(TColorARGB color) = 0;
  virtual void ClearRect(TColorARGB color, const TRect& rect) = 0;
  // Clears the depth buffer and the picture with the value as colour.
  virtual void ClearZ(float value) = 0;
  // Stores the offset; true (kept in OffsetShifted) when either component is non-zero.
  virtual bool SetOffset(const TPointF& offset);
  // Draws an item as a whole frame or, inside another Draw, nested in it.
  virtual void Draw(TDrawItem* item);
  // The slide being left and the one coming in, with the transition of the
  // filter at its position; with noEffect only the first item is shown.
  virtual void DrawTransition(TDrawItem* first, TDrawItem* second, TZelFilter* filter, bool noEffect) = 0;
  virtual void DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                         const TPoint3F& yAxis, const TImageDrawParams& params) = 0;
  virtual void DrawGradient(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                            const TPoint3F& yAxis, TShapeFillParams& fill) = 0;
  // A video frame image for this drawer (the caller owns it).
  virtual TYUVImage* CreateYUVImage(int32_t width, int32_t height) = 0;
  virtual void DrawYUVImage(TYUVImage* frame, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                            const TPoint3F& yAxis, const TVideoDrawParams& params) = 0;
  // An axis-aligned rectangle; the colour's low three bytes are used.
  virtual void FillRect(const TPointF& p1, const TPointF& p2, TColorARGB color) = 0;
  // Masked composition: the item seen through the layers; the background
  // colour is red << 16 | green << 8 | blue.
  virtual void DrawViewPort(TDrawItem* item, const TViewPortLayer* layers, int32_t count, TImage* background,
                            uint32_t backgroundColor, bool fill) = 0;
  // Buffers the frame for the unsharp mask, then applies it.
  virtual void BeginUnsharp() {}
  virtual void EndUnsharp(uint8_t threshold, float amount) {}
  // Copies the device's picture; false when it cannot.
  virtual bool CopyToBitmap(TSysBitmap* bitmap) = 0;
  // The device's picture in the 32-bit working format (the caller owns it);
  // null when it cannot be copied.
  virtual TImage* Screenshot();
  virtual void SetViewport(const TRect& rect, const TSize& size);
  // Frees the device object, if any.
  virtual void ReleaseDevice();
  // Maps the source rectangle of one frame of an animated picture to the
  // drawer's texture layout.
  virtual void MapFrameRect(TRect& frameRect, int32_t column, int32_t row) {}

  // The view rectangle, or the device rectangle when it is empty.
  TRect GetViewRect() const;
  // The viewport rectangle, or the device rectangle when it is empty.
  TRect GetViewportRect() const;
  // The viewport size, or the device rectangle's when a dimension is not positive.
  TSize GetViewportSize() const;
  // Fills the strips between the device rectangle grown by one pixel and the
  // view rectangle with the colour made opaque.
  void ClearMargins(TColorARGB color);
  // Draw calls running on this drawer now.
  int32_t NestingCount() const { return FNestingCount; }

  // Kept by the implementation: set while its device is usable.
  bool DeviceReady = false;
  bool OffsetShifted = false;
  TPointF DrawOffset;
  TRect ViewportRect{};
  TSize ViewportSize{};
  // The area of the device, set when the device is initialised.
  TRect DeviceRect{};
  // The part of the device that shows the slides; empty means the whole device.
  TRect ViewRect{};
  // The window's draw device the drawer was initialised on (owned).
  TCommonObject* DeviceObject = nullptr;
  // Set by the engine around the drawing of a captured picture: no presentation.
  bool Capturing = false;
  // Must be assigned before anything is drawn.
  TPaintCallback OnPaint;

protected:
  // Frees the effect objects this drawer made for filters, then the device object.
  void Dispose() override;
  // Frees the effect objects this drawer made and left with filters; an
  // implementation calls it before its device goes.
  void DropFilterEffects();

  // Draw calls running now; a drawer that draws its frames itself counts its own.
  int32_t FNestingCount = 0;

private:
  void DrawFrame(TDrawItem* item);
};

// Draws the parallelogram spanned by the origin and the two corners in a solid
// colour; the caller's cache slot travels in the fill record and back.
void FillQuad(TDeviceDrawer* drawer, const TPoint3F& origin, const TPoint3F& cornerA, TCommonObject*& cacheSlot,
              TColorARGB color, const TPoint3F& cornerB);

// State flags of a draw controller.
constexpr uint8_t DrawStateReady = 1;          // frames may be drawn
constexpr uint8_t DrawStateRecreated = 2;      // the device was (re)initialised; reading the state clears it
constexpr uint8_t DrawStateRepaint = 4;        // the window asked for a repaint, or a new drawer came
constexpr uint8_t DrawStateActive = 8;         // the window's form is the active one
constexpr uint8_t DrawStateNeedsDrawer = 16;   // initialisation kept failing with this drawer

// The size of a drawing window that has no size to tell (no window, or no
// controller yet).
inline constexpr TSize DefaultDrawSize{640, 480};

// Binds one drawer to a window.
class TDrawController : public TCommonObject {
public:
  virtual uint8_t GetState() = 0;
  // The size of the drawing window.
  virtual TSize GetSize() = 0;
  virtual void SetDrawer(TDeviceDrawer* drawer, bool owned) = 0;
  virtual void Draw(TDrawItem* item) = 0;
  // The item drawn into a picture instead of onto the screen (CaptureFrame),
  // under the same lock as Draw, so that it never runs beside a device being
  // made or released; null when the device is not ready or the picture cannot
  // be taken. The caller owns the picture.
  virtual TImage* Capture(TDrawItem* item) = 0;
};

// One frame of the item drawn with Capturing set (nothing is presented) and
// the device's picture taken; Capturing is cleared however this ends. What the
// drawing raises reaches the caller.
TImage* CaptureFrame(TDeviceDrawer* drawer, TDrawItem* item);

class TFilterParams : public TCommonObject {};

// The transition into a slide, written every frame by the slide's container.
// A drawer may keep an effect object with it: that object belongs to the drawer
// that made it and goes with the filter or with that drawer, whichever goes first.
class TZelFilter : public TFilterParams {
public:
  int32_t EffectType = 0;  // 0 no transition, 1..18 the transition types
  int32_t Variant = 0;     // 1..16
  double Duration = 0;     // ms
  double Position = 0;     // ms since the start of the transition; negative before it
  TEffectOptions Options;

  // The effect object that this drawer keeps here, or null (also when another
  // drawer made the one kept).
  TCommonObject* CachedEffect(const TDeviceDrawer* drawer) const;
  // Keeps an effect object of the drawer (owned); the one kept before is freed.
  void SetCachedEffect(TDeviceDrawer* drawer, TCommonObject* effect);

protected:
  void Dispose() override;

private:
  friend class TDeviceDrawer;
  TCommonObject* FEffect = nullptr;
  TDeviceDrawer* FEffectOwner = nullptr;
};

// The process-wide lock around whole frames (see above).
TCriticalSection& GlobalDrawLock();

void kxDrawManager2Initialize();
void kxDrawManager2Finalize();
