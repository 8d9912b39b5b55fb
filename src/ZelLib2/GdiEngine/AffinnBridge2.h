// The software drawer: the drawing interface without Direct3D. Every frame is
// composed into 24-bit surfaces with a dirty-cell grid: slide items become
// affine engines on one of two slide targets, the overlay goes to a third
// target, and only the cells that changed are blitted to the window. The
// design is retained mode: an item drawn again with the same engine and the
// same placement costs a comparison.
//
// Threads: drawing (Draw, the frame slots, DrawTransition, DrawImage,
// DrawGradient, FillRect) runs on the engine thread inside the window draw
// controller's lock; InitDevice, CloseDevice and ReleaseDevice on the GUI
// thread inside the same lock. The device lock guards initialisation, layout,
// Invalidate and the engine cache (DrawImage's lookup too, since UnloadImage
// may come from the loader thread). The release lock (one for the unit, so a
// cache entry freed on any thread never reaches a drawer's freed lock) guards
// the drawers' lists of cache entries and of engines to free.
#pragma once

#include <cstdint>
#include <memory>

#include "AffinnObject.h"
#include "GdiEffTypes.h"
#include "GdiEffectGenerator.h"
#include "kxDrawManager2.h"
#include "kxMessages.h"
#include "qpThreads2.h"

class TAffinnDrawer;

// The cache entry that ties one engine to the drawer that made it; held by an
// image's attached objects (one per use in a frame) or a fill record's cache slot.
class TAffinnWrapper : public TCommonObject {
public:
  // With a drawer, the entry joins the drawer's list.
  TAffinnWrapper(TAffinn* engine, TAffinnDrawer* drawer);

  TAffinn* Engine() const { return FEngine; }
  TAffinnDrawer* Drawer() const { return FDrawer; }

protected:
  // The engine goes to the drawer's engines to free (freed once no frame list
  // holds it), or is freed at once by a detached entry.
  void Dispose() override;

private:
  friend class TAffinnDrawer;
  TAffinn* FEngine;
  TAffinnDrawer* FDrawer;
};

// Opens a window's device context for one frame's blits; null when the system
// refuses. The caller deletes the target, which releases the context.
using TWindowBlitFactory = std::unique_ptr<TBlitTarget> (*)(TWindowHandle window);
// Installed by the Windows unit at start (winGdiBlit); the tests install a recorder.
extern TWindowBlitFactory WindowBlitFactory;

// A slow fade frame is blitted whole (set at start on Windows 6 and later),
// else in alternate rows.
extern bool UseWholeSurfaceBlit;

class TAffinnDrawer : public TDeviceDrawer {
public:
  TAffinnDrawer();

  int32_t BeginDraw() override;
  void FinishDraw(TDrawItem* topItem) override;
  void EndDraw() override;
  void SetViewRect(const TRect& rect) override;
  void GetDeviceRect(TRect& rect) override { rect = DeviceRect; }
  void InitDevice(TCommonObject* device, const TRect& rect, bool exclusive) override;
  void CloseDevice() override { DeviceReady = false; }
  void PreloadImage(TImage* image, const TImageDrawParams& params) override {}
  void UnloadImage(TImage* image) override;
  void ReleaseShapeCache(TShapeFillParams& fill) override;
  void SetShowSize(const TSize& size) override;
  void Invalidate(const TRect& rect) override;
  void Clear(TColorARGB colour) override;
  void ClearRect(TColorARGB colour, const TRect& rect) override;
  void ClearZ(float value) override;
  void Draw(TDrawItem* item) override;
  void DrawTransition(TDrawItem* first, TDrawItem* second, TZelFilter* filter, bool noEffect) override;
  void DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                 const TPoint3F& yAxis, const TImageDrawParams& params) override;
  void DrawGradient(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis, const TPoint3F& yAxis,
                    TShapeFillParams& fill) override;
  TYUVImage* CreateYUVImage(int32_t width, int32_t height) override { return nullptr; }
  void DrawYUVImage(TYUVImage* frame, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                    const TPoint3F& yAxis, const TVideoDrawParams& params) override {}
  void FillRect(const TPointF& p1, const TPointF& p2, TColorARGB colour) override;
  void DrawViewPort(TDrawItem* item, const TViewPortLayer* layers, int32_t count, TImage* background,
                    uint32_t backgroundColor, bool fill) override {}
  bool CopyToBitmap(TSysBitmap* bitmap) override;

  // Progress 0..1 (clamped); a negative type means the no-effect flag.
  void RunTransition(TDrawItem* first, TDrawItem* second, const TEffectOptions& options, double progress,
                     int32_t variant, int32_t type);

  // For the tests: the targets, and the surface the next EndDraw blits.
  TAffinnType* Target(int32_t index) const { return index == 1 ? FTarget1 : index == 2 ? FTarget2 : nullptr; }
  TAffinnType* OverlayTarget() const { return FOverlayTarget; }
  TAffinnType* CurrentTarget() const { return FCurrentTarget; }
  TGdiEffSurface* PresentedSurface() const { return FPresented; }
  TEffectGenerator* Catalogue() const { return FCatalogue; }
  TGdiEffect* CurrentEffect() const { return FEffect; }
  bool SlowFade() const { return FSlowFade; }
  const TRect& DirtyRect() const { return FDirtyRect; }
  int32_t FrameCounter() const { return FFrameCounter; }
  int32_t TransitionCounter() const { return FTransitionCounter; }
  // The engines released and not yet freed.
  int32_t PendingEngines();

protected:
  void Dispose() override;

private:
  friend class TAffinnWrapper;

  void SelectTarget(int32_t index);
  void SwapTarget();
  void DrawRootItem(TDrawItem* root);
  void DrawOverlay(TDrawItem* item);
  void MergeOverlayCells();
  void RenderFrameTo(TEffDIB& dib);
  void Relayout();
  void FreeTargets();
  // The engine of the image's use number n in this frame, made when missing.
  TAffinn* ImageEngine(TImage* image);
  // Fetches the engine's source at the level (again when the level changed) and
  // drops its strips when it did; false when the picture has no such bitmap.
  bool FetchSource(TAffinn* engine, TImage* image, int32_t level);
  void AddEdgeStrips(TAffinn* engine, const TRect& r, int32_t fullHeight, const TPointF& origin, const TPointF& x,
                     const TPointF& y, float opacity);
  // Frees the released engines that no frame list holds any more.
  void FreeReleasedEngines(bool all);
  bool EngineInUse(const TAffinn* engine) const;
  // Blits the presented surface and the margins; false when the window refused.
  bool Present();
  // Hands the transition's options to the catalogue and makes the pair's effect.
  void MakeEffect(const TEffectOptions& options, int32_t variant, int32_t type);
  // Renders the effect at the progress, with the fade's full-update flags.
  void RenderEffect(double progress, int32_t type);
  // The effect's position at a progress of the transition.
  float EffectPosition(double progress) const;
  // The cells the effect reads of the target's surface in this frame; null
  // (all) outside a transition frame that renders the effect.
  const std::vector<uint8_t>* CellsReadOf(const TAffinnType* target) const;

  TWindowHandle FWindow = nullptr;
  TRect FDirtyRect{};
  TAffinnType* FTarget1 = nullptr;
  TAffinnType* FTarget2 = nullptr;
  TAffinnType* FOverlayTarget = nullptr;
  TAffinnType* FCurrentTarget = nullptr;
  TGdiEffSurface* FPresented = nullptr;
  // What the window shows: another surface presented next is blitted whole.
  TGdiEffSurface* FShown = nullptr;
  TEffectGenerator* FCatalogue = nullptr;
  TGdiEffect* FEffect = nullptr;
  // The cells of the effect's first and second input that this frame's
  // effect reads, while the slides of a rendering frame are composed.
  std::vector<uint8_t> FFirstReads, FSecondReads;
  bool FReadsKnown = false;
  double FLastProgress = 0;
  bool FSlowFade = false;
  bool FFadeFrame = false;
  bool FRowParity = false;
  TSize FEffectSize{};
  bool FTransitionComposition = false;
  bool FAfterTransition = false;
  bool FNoEffect = false;
  bool FShowSizeSet = false;
  bool FSavedComposition = false;
  int32_t FFrameCounter = 0;
  int32_t FTransitionCounter = 0;
  int32_t FTransitionsBegun = 0;
  TDrawItem* FFirstItem = nullptr;
  TDrawItem* FSecondItem = nullptr;
  TDrawItem* FLastSingleItem = nullptr;
  TSize FShowSize{};
  TColorTriple FMarginsColour{};
  TOwned<TSafeCriticalSection> FDeviceLock;
  TList FEnginesToFree;
  TList FWrappers;
};

// Trunc(x), plus 1 when x is not that integer; 1 when the result is 0 (NaN too).
int32_t CeilAtLeastOne(double x);
// The one-character text of a transition variant: "1".."8", then "a" for 9 .. "h" for 16.
AnsiString VariantLetter(int32_t variant);

void AffinnBridge2Initialize();
void AffinnBridge2Finalize();
