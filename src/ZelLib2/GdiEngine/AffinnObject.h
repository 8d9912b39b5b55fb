// The software renderer's retained-mode compositor. TAffinn is an affine
// engine: one picture (or one colour fill) placed on a target surface by an
// origin and two axis vectors, drawn with an opacity, optionally with a
// two-colour gradient or a mask colour. TAffinnType is a draw target: a
// surface with the ordered list of engines drawn on it in this frame and in
// the last one. Only cells touched by engines that changed, appeared, vanished
// or moved in the drawing order are painted again, and cells wholly covered
// by a changed opaque engine are not painted by the engines below it.
//
// Coordinates: target and source rows are counted from the top; pixel centres
// are at +0.5. A source unit is one source pixel (for a fill, one unit of its
// rectangle).
//
// Threads: a target and its engines are used by the drawing thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "GdiEffTypes.h"
#include "SysBitmap.h"
#include "kxColors.h"
#include "kxFixedPoint.h"
#include "kxGeometry.h"
#include "kxImage.h"
#include "kxLists.h"
#include "kxMethod.h"

// The x limits of one band (8 target rows) of an engine, in target pixels: the
// outer limits bound every pixel the placed source rectangle touches, the inner
// ones the x range that the rectangle shrunk by one unit covers on every row
// (empty when InnerLeft > InnerRight).
struct TAffinnBand {
  double OuterLeft = -10000, InnerLeft = -10000, InnerRight = -10000, OuterRight = -10000;
};

class TAffinn;
// Paints rows 8 band .. 8 band + 7 of the target (only row 8 band + row when
// row is 0..7; -1 for all), pixels xFrom .. xTo - 1 (cut to the surface). A
// row's source positions are the band's first row's stepped down, whichever
// rows are painted.
using TPixelLoop = void (*)(const TAffinn& engine, TEffDIB& target, int32_t band, int64_t xFrom, int64_t xTo,
                            int32_t row);

// A run of cells [A, B) of a band that an engine paints.
struct TAffinnRun {
  TAffinn* Engine;
  int64_t A, B;
};

// Loop slots: edge and interior parts of a span, for alpha sources and sources
// without alpha, opaque and translucent.
enum TAffinnSlot : uint8_t {
  SlotEdgeAO, SlotEdgePO, SlotEdgeAT, SlotEdgePT,
  SlotInteriorAO, SlotInteriorPO, SlotInteriorAT, SlotInteriorPT,
  SlotCount
};

class TAffinn : public TCommonObject {
public:
  // Nearest loops until SetModes says otherwise.
  TAffinn() { FillLoopSlots(); }

  // Takes the picture (24- or 32-bit, asserted): owned unless marked borrowed.
  // The whole picture becomes the source rectangle.
  void SetSource(TSysBitmap* source);
  // Right and bottom exclusive, clamped to the source. A new rectangle marks
  // the engine changed.
  void SetSourceRect(const TRect& rect);
  void SetSurface(TGdiEffSurface* surface);
  // For a fill only: whether its colours are translucent.
  void SetHasAlpha(bool hasAlpha);
  void SetModes(uint8_t filtered, uint8_t smooth);
  // Percent, clamped to 0..100; NaN is 0.
  void SetOpacity(float percent);
  // After SetSourceRect, whose rectangle the gradient spans.
  void SetGradient(TColorARGB colour1, TColorARGB colour2, const TPointF& direction);
  // The picture's alpha is then drawn as coverage of the colour.
  void SetMaskColour(const TColorTriple& colour);
  void SetTransform(const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis);
  // Inset 0 computes the outer limits and then the inner ones (inset 1).
  void ComputeBands(int32_t inset);

  // The runs of dirty cells of a band (a row of cells) not covered by a higher
  // opaque engine, appended to runs; index is the engine's place in its
  // target's list.
  void WalkCells(int32_t index, int32_t band, std::vector<TAffinnRun>& runs);
  // Paints a run of a band (one row of it, or all with row -1): pictures split
  // it into edge and interior parts (RenderRun), fills run their loop.
  void PaintRun(int32_t band, int64_t a, int64_t b, int32_t row);
  void RenderRun(int32_t band, int64_t a, int64_t b, int32_t row = -1);

  TSysBitmap* Source() const { return FSource; }
  TGdiEffSurface* Surface() const { return FSurface; }
  const TRect& SourceRect() const { return FSourceRect; }
  const TPointF& Origin() const { return FOrigin; }
  const TPointF& XAxis() const { return FXAxis; }
  const TPointF& YAxis() const { return FYAxis; }
  const TFrame2D& Frame() const { return FFrame; }
  // The source position of the centre of target pixel (x, y) in 16.16: the
  // loops ask for a run's start once for each of its rows, so the last answer
  // is kept until the placement changes.
  void SourceStart(int32_t x, int32_t y, int64_t& u, int64_t& v) const;
  // Where the loop being called would start if its run began at the band's
  // first cell (RenderRun sets it; -1 for none): a loop that starts later
  // steps from there, so a pixel's source position does not depend on which
  // cells of the band are painted with it.
  int64_t RunAnchor() const { return FRunAnchor; }
  TFixedPoint StepX() const { return FStepX; }
  TFixedPoint StepY() const { return FStepY; }
  int32_t Alpha() const { return FAlpha; }
  bool HasAlpha() const { return FHasAlpha; }
  bool IsFill() const { return FFill; }
  bool IsChanged() const { return FChanged; }
  bool IsVanished() const { return FVanished; }
  uint8_t Filtered() const { return FFiltered; }
  uint8_t Smooth() const { return FSmooth; }
  const TColorTriple& MaskColour() const { return FMaskColour; }
  const std::vector<TAffinnBand>& Bands() const { return FBands; }
  TPixelLoop Loop(TAffinnSlot slot) const { return FLoops[slot]; }
  TColorARGB Colour1() const { return FColour1; }
  TColorARGB Colour2() const { return FColour2; }
  const TPointF& GradientOrigin() const { return FGradientOrigin; }
  const TPointF& GradientDirection() const { return FGradientDirection; }
  float GradientFactor() const { return FGradientFactor; }
  // Per channel (red, green, blue, alpha): the change per target pixel right and down.
  TFixed ColourStepRight(int32_t channel) const { return FColourSteps[channel][0]; }
  TFixed ColourStepDown(int32_t channel) const { return FColourSteps[channel][1]; }

  void MarkChanged() { FChanged = true; }
  void ClearFrameFlags() { FChanged = FVanished = false; }
  // The engine draws a colour fill and owns no source.
  void SetFill(bool fill) { FFill = fill; }
  // The source belongs to someone else and is not freed with the engine.
  void SetBorrowed(bool borrowed) { FBorrowed = borrowed; }
  // Marks the cells of every band's outer limits dirty on the surface.
  void MarkOuterCells();

  // Left, right, top and bottom edge strips, owned; null until made.
  TAffinn* Strips[4] = {};
  // The drawer's frame counter at the engine's last use.
  int32_t FrameStamp = 0;
  // The mip level the source was taken from, and the store that keeps a
  // borrowed source alive while the engine may still paint it.
  int32_t SourceLevel = 0;
  TRef<TBitmapStore> SourceStore;

protected:
  void Dispose() override;

private:
  void FillLoopSlots();
  // Unit steps with every sample on a whole source pixel, kept in
  // FWholePixels whenever the placement or the modes change.
  bool WholePixelPlacement() const;
  void ComputeColourSteps(double det);
  void SetAllBands(double outerLeft, double innerLeft, double innerRight, double outerRight, bool inner);

  TGdiEffSurface* FSurface = nullptr;
  TSysBitmap* FSource = nullptr;
  TPointF FOrigin, FXAxis, FYAxis;
  TFrame2D FFrame;
  TFixedPoint FStepX, FStepY;
  TRect FSourceRect{};
  int32_t FAlpha = 0;
  bool FChanged = false;
  uint8_t FFiltered = 0;
  uint8_t FSmooth = 0;
  bool FHasAlpha = false;
  bool FVanished = false;
  TPointF FGradientOrigin;
  float FGradientFactor = 1;
  TPointF FGradientDirection;
  TFixed FColourSteps[4][2] = {};
  std::vector<TAffinnBand> FBands;
  TColorTriple FMaskColour{};
  TPixelLoop FLoops[SlotCount] = {};
  bool FFill = false;
  bool FBorrowed = false;
  TColorARGB FColour1 = 0, FColour2 = 0;
  bool FWholePixels = false;
  struct TStartCache {
    bool Valid = false;
    int32_t X = 0, Y = 0;
    int64_t U = 0, V = 0;
  };
  mutable TStartCache FStart;
  int64_t FRunAnchor = -1;
};

// Called by Compose after the dirty marking and before any engine paints.
using TBeforeRenderHook = TMethod<void()>;

class TAffinnType : public TCommonObject {
public:
  // Takes the surface (owned).
  explicit TAffinnType(TGdiEffSurface* surface);

  // Adds an engine to this frame with its placement.
  void AddItem(TAffinn* engine, const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis);
  // Whether the composition differs from the last frame's.
  bool DiffItems();
  // Renders this frame's engines into the surface; with reads (1 or 0 per
  // cell, row by row of cells) only into the cells it marks. A dirty cell left
  // out is owed: it is not dirty for the readers of this frame, and the first
  // Compose that takes it paints it whether or not its engines changed again.
  void Compose(const std::vector<uint8_t>* reads = nullptr);
  // Resets the cells; this frame's engines become the last frame's.
  void EndFrame();

  TGdiEffSurface* Surface() const { return FSurface; }
  bool Changed() const { return FChanged; }
  bool Visible() const { return FVisible; }
  // Whether either frame list holds the engine.
  bool Holds(const TAffinn* engine) const;
  int32_t ItemCount() const { return FItems.Count(); }
  TAffinn* Item(int32_t index) const { return static_cast<TAffinn*>(FItems.Get(index)); }

  TBeforeRenderHook BeforeRender;

protected:
  void Dispose() override;

private:
  // Moves the dirty cells that reads leaves out to the owed ones and the owed
  // cells it takes back to the dirty ones.
  void SettleOwedCells(const std::vector<uint8_t>* reads);

  bool FChanged = false;
  // Per cell: its pixels are out of date though no flag of the surface says so.
  std::vector<uint8_t> FOwed;
  size_t FOwedCount = 0;
  TList FLastItems;
  TList FItems;
  TGdiEffSurface* FSurface;
  bool FVisible = false;
};
