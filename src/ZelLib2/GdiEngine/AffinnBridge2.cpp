/*
 * Turns a frame of a slide show into pixels: items drawn between BeginDraw and EndDraw add engines
 * to the current target's list, composing the list fills a 24-bit surface, and Present copies its
 * cells to the window. Two targets hold the outgoing and incoming slide, a third the overlay, and
 * an effect blends the two slides into its own output. Wrappers tie engines to the images and fill
 * records that cache them; an engine given up goes to its drawer's pending list until no target's
 * list holds it. Where both locks are held, the device lock is taken before the release lock.
 */
#include "AffinnBridge2.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "AffinnLoops.h"
#include "Dev3DCore.h"
#include "kxPixelFormat.h"
#include "kxSaturate.h"
#include "kxLog.h"
#include "kxZelRootItem.h"
#include "qpExceptions.h"
#include "qpSysInfo.h"

// While this is null Present reports failure, so EndDraw invalidates the whole device rectangle
// each frame, and FillRect paints nothing.
TWindowBlitFactory WindowBlitFactory = nullptr;
// Consulted for the half-row frames of a slow fade; other frames go out by changed cells whatever
// its value.
bool UseWholeSurfaceBlit = false;

namespace {

// One lock for all drawers, because a wrapper can outlive its drawer: it guards each drawer's
// FWrappers and FEnginesToFree and each wrapper's FDrawer link.
TSafeCriticalSection* ReleaseLock = nullptr;

TSafeCriticalSection& TheReleaseLock() {
  KX_ASSERT(ReleaseLock);
  return *ReleaseLock;
}

// The lowest byte comes first: 0x00332211 gives {0x11, 0x22, 0x33}. The top byte is dropped.
TColorTriple TripleOf(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
}

TPointF Flat(const TPoint3F& p) { return {p.X, p.Y}; }
TPointF Scaled(const TPointF& p, double f) {
  return {static_cast<float>(p.X * f), static_cast<float>(p.Y * f)};
}

// The placement origin: position - (anchor.x X + anchor.y Y) - the view origin.
TPointF PlacementOrigin(const TPoint3F& position, const TPointF& anchor, const TPoint3F& x, const TPoint3F& y,
                        const TRect& view) {
  // With position (100, 50), anchor (10, 5), axes (2, 0) and (0, 2) and a view starting at (20,
  // 10), the origin is (100 - 20 - 20, 50 - 10 - 10) = (60, 30).
  return {position.X - (anchor.X * x.X + anchor.Y * y.X) - static_cast<float>(view.Left),
          position.Y - (anchor.X * x.Y + anchor.Y * y.Y) - static_cast<float>(view.Top)};
}

// An empty rectangle must not take part in the minimum: {0, 0, 0, 0} joined with {50, 50, 60, 60}
// would otherwise grow to {0, 0, 60, 60}.
TRect UnionRects(const TRect& a, const TRect& b) {
  if (RectIsEmpty(a)) return b;
  if (RectIsEmpty(b)) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

// Takes over the DIB at once, so that it is freed if the surface cannot be made.
TGdiEffSurface* NewSurface(TEffDIB* dib) {
  TOwned<TEffDIB> owned(dib);
  TGdiEffSurface* surface = New<TGdiEffSurface>();
  surface->SetDIB(owned.Release());
  return surface;
}

}  // namespace

// 2.3 gives 3, 2.0 stays 2, and 0 or 0.4 gives 1. The result is never 0 because DrawGradient
// divides by it; the test against INT32_MAX keeps the increment from overflowing.
int32_t CeilAtLeastOne(double x) {
  const int32_t t = TruncToInt32(x);
  const int32_t n = !std::isnan(x) && static_cast<double>(t) != x && t < INT32_MAX ? t + 1 : t;
  return n == 0 ? 1 : n;
}

// Variants 0 to 8 become '0' to '8', and 9 goes on with 'a' (9 + 88 = 97), 10 with 'b'. The sum is
// made in 64 bits, so a huge variant cannot overflow before the cut to one byte.
AnsiString VariantLetter(int32_t variant) {
  const int64_t code = variant < 9 ? int64_t{variant} + 48 : int64_t{variant} + 88;
  return AnsiString(1, static_cast<char>(static_cast<uint8_t>(code)));
}

// Has to run before the first wrapper is made for a drawer, since the wrapper's constructor
// asserts that the lock exists.
void AffinnBridge2Initialize() {
  ReleaseLock = New<TSafeCriticalSection>();
  UseWholeSurfaceBlit = GetWindowsVersion() == wvVistaOrLater;
}

// Comes after the last drawer and the last wrapper that still has an engine are freed: both take
// the lock in Dispose.
void AffinnBridge2Finalize() { FreeAndNil(ReleaseLock); }

// --- TAffinnWrapper ----------------------------------------------------------------

TAffinnWrapper::TAffinnWrapper(TAffinn* engine, TAffinnDrawer* drawer) : FEngine(engine), FDrawer(drawer) {
  // A wrapper without a drawer is registered nowhere and frees its engine itself.
  if (!drawer) return;
  TLockGuard<TSafeCriticalSection> lock(TheReleaseLock());
  drawer->FWrappers.Add(this);
}

// The engine is handed to the drawer instead of being freed, because a target's list may still
// refer to it. FDrawer is read under the lock, as the drawer's own Dispose clears it there from
// what may be another thread.
void TAffinnWrapper::Dispose() {
  if (FEngine) {
    TLockGuard<TSafeCriticalSection> lock(TheReleaseLock());
    if (FDrawer) {
      FDrawer->FEnginesToFree.Add(FEngine);
      FDrawer->FWrappers.Remove(this);
    } else {
      Free(FEngine);
    }
    FEngine = nullptr;
  }
  TCommonObject::Dispose();
}

// --- TAffinnDrawer: life and layout ------------------------------------------------

TAffinnDrawer::TAffinnDrawer() : FDeviceLock(MakeOwned<TSafeCriticalSection>()) {}

// The order matters: the targets go first, so no list refers to an engine any more and all pending
// ones can be freed without the in-use test. The wrappers are detached under the same lock, and
// the device lock goes last.
void TAffinnDrawer::Dispose() {
  ReleaseDevice();
  FreeTargets();
  {
    TLockGuard<TSafeCriticalSection> lock(TheReleaseLock());
    FreeReleasedEngines(true);
    // The entries stay with the images and fill records that hold them,
    // detached: each frees its engine when its holder frees it.
    for (int32_t i = 0; i < FWrappers.Count(); ++i) static_cast<TAffinnWrapper*>(FWrappers.Get(i))->FDrawer = nullptr;
    FWrappers.Clear();
  }
  FDeviceLock.Reset();
  TDeviceDrawer::Dispose();
}

// Users go before what they use: the effect was made by the catalogue, and the catalogue was given
// the targets' surfaces. FCurrentTarget, FPresented and FShown are borrowed pointers into these
// objects, so they are cleared along with them.
void TAffinnDrawer::FreeTargets() {
  FreeAndNil(FEffect);
  FreeAndNil(FCatalogue);
  FreeAndNil(FTarget1);
  FreeAndNil(FTarget2);
  FreeAndNil(FOverlayTarget);
  FCurrentTarget = nullptr;
  FPresented = FShown = nullptr;
}

// Holds the device lock through Relayout, whose Invalidate takes it again, so the lock has to be
// re-entrant.
void TAffinnDrawer::InitDevice(TCommonObject* device, const TRect& rect, bool exclusive) {
  TLockGuard<TSafeCriticalSection> lock(*FDeviceLock);
  TSysDevice* given = dynamic_cast<TSysDevice*>(device);
  KX_ASSERT(given);
  TSysDevice* mine = dynamic_cast<TSysDevice*>(DeviceObject);
  // A device for the same window is kept; for another window the drawer makes a device of its own
  // instead of holding the caller's.
  if (mine && mine->TargetWindow() == given->TargetWindow()) {
  } else {
    ReleaseDevice();
    DeviceObject = New<TSysDevice>(given->TargetWindow());
  }
  if (RectIsEmpty(rect)) {
    DeviceReady = false;
    return;
  }
  // Nothing changed, so the targets, their lists and a running transition are kept; Relayout would
  // throw them away.
  if (given->TargetWindow() == FWindow && (rect == DeviceRect || (RectIsEmpty(DeviceRect) && RectIsEmpty(rect)))) {
    DeviceReady = true;
    return;
  }
  FWindow = given->TargetWindow();
  // Set before Relayout, because Invalidate clips to DeviceRect and would otherwise mark the old
  // area.
  DeviceRect = rect;
  Relayout();
  DeviceReady = true;
}

// The targets take their size from the view, so a real change rebuilds them. Two empty rectangles
// count as equal whatever their coordinates.
void TAffinnDrawer::SetViewRect(const TRect& rect) {
  if (rect == ViewRect || (RectIsEmpty(rect) && RectIsEmpty(ViewRect))) return;
  ViewRect = rect;
  TLockGuard<TSafeCriticalSection> lock(*FDeviceLock);
  Relayout();
}

// The size is remembered as well as applied, because Relayout resets FEffectSize to the view's
// size and then calls this again.
void TAffinnDrawer::SetShowSize(const TSize& size) {
  FShowSizeSet = true;
  FShowSize = size;
  FEffectSize = size;
}

// Rebuilds all surfaces at the view's size and forgets the transition state, so the next pair of
// slides gets a new effect. An inverted view gives size 0, not a negative one.
void TAffinnDrawer::Relayout() {
  FreeTargets();
  const TRect view = GetViewRect();
  const int32_t width = std::max(view.Right - view.Left, 0), height = std::max(view.Bottom - view.Top, 0);
  TOwned<TEffDIB> first(New<TEffDIB>(width, height));
  TEffDIB* second = first->Copy();
  TEffDIB* overlay = first->Copy();
  FTarget2 = New<TAffinnType>(NewSurface(second));
  FOverlayTarget = New<TAffinnType>(NewSurface(overlay));
  FTarget1 = New<TAffinnType>(NewSurface(first.Release()));
  // The catalogue gets a further copy besides the two slide surfaces, so rendering an effect need
  // not overwrite a slide that later frames compose on.
  FCatalogue = New<TEffectGenerator>(NewSurface(FTarget1->Surface()->DIB()->Copy()), FTarget2->Surface(),
                                     FTarget1->Surface());
  FEffectSize = {width, height};
  SelectTarget(1);
  DrawOffset = {0, 0};
  FTransitionCounter = FTransitionsBegun = 0;
  FFirstItem = FSecondItem = nullptr;
  Invalidate(DeviceRect);
  if (FShowSizeSet) SetShowSize(FShowSize);
}

// Also moves FPresented to the chosen target, which SwapTarget does not; FinishDraw settles it
// again before the frame is shown.
void TAffinnDrawer::SelectTarget(int32_t index) {
  FCurrentTarget = index == 1 ? FTarget1 : FTarget2;
  FPresented = FCurrentTarget ? FCurrentTarget->Surface() : nullptr;
}

void TAffinnDrawer::SwapTarget() { FCurrentTarget = FCurrentTarget == FTarget1 ? FTarget2 : FTarget1; }

// --- TAffinnDrawer: the frame -------------------------------------------------------

int32_t TAffinnDrawer::BeginDraw() {
  // A new number makes every cached image engine available again: ImageEngine skips those already
  // stamped with the current one.
  ++FFrameCounter;
  return TDeviceDrawer::BeginDraw();
}

// A root item runs a whole frame and comes back here for each of its entries; any other item draws
// itself into the current target between the two OnPaint calls.
void TAffinnDrawer::Draw(TDrawItem* item) {
  if (dynamic_cast<TRootItem*>(item)) {
    DrawRootItem(item);
    return;
  }
  if (!FTransitionComposition && NestingCount() == 0) {
    // A slide drawn alone after a transition keeps the target it had in it.
    FLastSingleItem = item;
    // With the counter at 1 the transition drew its first item into target 1 and its second into
    // target 2, so the second, now alone, goes on in target 2 and is compared with its own last
    // list. An item of neither kind stays in the current target.
    if (item == FFirstItem && item) SelectTarget(FTransitionCounter % 2 != 0 ? 1 : 2);
    else if (item == FSecondItem && item) SelectTarget(FTransitionCounter % 2 != 0 ? 2 : 1);
  }
  KX_ASSERT(OnPaint);
  // Items may draw other items through this method. The count lets the outermost call alone choose
  // the target and compose.
  ++FNestingCount;
  try {
    OnPaint(this, item, PaintBeforeItem);
    item->Draw(this);
    OnPaint(this, item, PaintAfterItem);
  } catch (...) {
    // Without this a failed item would make all later ones look nested, and they would neither
    // select a target nor compose.
    --FNestingCount;
    throw;
  }
  --FNestingCount;
  // Covers the slides of a transition and the overlay, which borrows the flag; a slide shown alone
  // is composed in FinishDraw.
  if (NestingCount() == 0 && FTransitionComposition && FCurrentTarget)
    FCurrentTarget->Compose(CellsReadOf(FCurrentTarget));
}

// Null means that the target composes all its cells. The match is by surface because the effect's
// inputs change places from one transition to the next.
const std::vector<uint8_t>* TAffinnDrawer::CellsReadOf(const TAffinnType* target) const {
  if (!FReadsKnown || !FEffect) return nullptr;
  if (target->Surface() == FEffect->FirstInput()) return &FFirstReads;
  if (target->Surface() == FEffect->SecondInput()) return &FSecondReads;
  return nullptr;
}

void TAffinnDrawer::DrawRootItem(TDrawItem* item) {
  TRootItem* root = static_cast<TRootItem*>(item);
  BeginDraw();
  // The last entry is the overlay and is left to FinishDraw. Of three entries with a filter, 0 and
  // 1 make the transition and 2 lies on top; without a filter 0 and 1 are drawn in turn into the
  // current target.
  const int32_t count = root->GetCount();
  if (root->Filter() && count >= 2) {
    DrawTransition(root->GetItem(0), root->GetItem(1), root->Filter(), root->NoEffect());
  } else {
    for (int32_t i = 0; i + 1 < count; ++i)
      if (TDrawItem* entry = root->GetItem(i)) Draw(entry);
  }
  FMarginsColour = TripleOf(root->MarginColor);
  FinishDraw(count > 0 ? root->GetItem(count - 1) : nullptr);
  EndDraw();
}

// Chooses the surface to show. In a transition the slides are composed already, so it is the
// effect's output or, without an effect, the current target, which RunTransition has set back to
// the outgoing slide.
void TAffinnDrawer::FinishDraw(TDrawItem* topItem) {
  if (!FCurrentTarget) {
    FPresented = nullptr;
    return;
  }
  if (!topItem) TDeviceDrawer::FinishDraw(nullptr);
  FPresented = FCurrentTarget->Surface();
  if (!FTransitionComposition)
    FCurrentTarget->Compose();
  else if (FEffect && !FNoEffect)
    FPresented = FEffect->Output();
  if (topItem) DrawOverlay(topItem);
}

void TAffinnDrawer::DrawOverlay(TDrawItem* item) {
  if (!FOverlayTarget) {
    FPresented = nullptr;
    return;
  }
  // The flag is borrowed so that Draw leaves the target alone and composes the overlay when its
  // outermost item ends. It has to be restored in any case, because Present and EndDraw read it as
  // the frame's real state.
  FSavedComposition = FTransitionComposition;
  FTransitionComposition = true;
  TAffinnType* current = FCurrentTarget;
  FCurrentTarget = FOverlayTarget;
  FOverlayTarget->BeforeRender = TBeforeRenderHook::Of<&TAffinnDrawer::MergeOverlayCells>(this);
  try {
    Draw(item);
  } catch (...) {
    FTransitionComposition = FSavedComposition;
    FCurrentTarget = current;
    throw;
  }
  FTransitionComposition = FSavedComposition;
  FCurrentTarget = current;
  // An overlay that neither shows nor changed anything leaves the slide or the effect's output as
  // the surface to present.
  if (FOverlayTarget->Visible() || FOverlayTarget->Changed()) FPresented = FOverlayTarget->Surface();
}

void TAffinnDrawer::MergeOverlayCells() {
  if (!FPresented || !FOverlayTarget) return;
  TGdiEffSurface& overlay = *FOverlayTarget->Surface();
  // The frame before showed the effect's output, so the slide's own flags do not tell what differs
  // on screen and everything is marked. FSavedComposition is tested because DrawOverlay has set
  // the live flag to true.
  if (FAfterTransition && (!FSavedComposition || FNoEffect)) FPresented->MarkDirty(DeviceRect);
  const int32_t columns = std::min(FPresented->GetColumnCount(), overlay.GetColumnCount());
  const int32_t rows = std::min(FPresented->GetRowCount(), overlay.GetRowCount());
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      // Both surfaces get the union: a cell changed below needs the overlay drawn over it again,
      // and a cell changed in the overlay needs its background back. The copy after the loop then
      // brings that background into the overlay.
      const uint8_t dirty = FPresented->Cell(c, r).Dirty | overlay.Cell(c, r).Dirty;
      FPresented->Cell(c, r).Dirty = dirty;
      overlay.Cell(c, r).Dirty = dirty;
    }
  if (overlay.DIB()) FPresented->CopyDirtyTo(*overlay.DIB());
}

// Returns false when there is no blit target or any copy or fill failed; EndDraw then asks for the
// whole picture again. FPresented must be set.
bool TAffinnDrawer::Present() {
  const TRect view = GetViewRect();
  const int32_t x0 = SaturatedSum(view.Left, TruncToInt32(DrawOffset.X));
  const int32_t y0 = SaturatedSum(view.Top, TruncToInt32(DrawOffset.Y));
  std::unique_ptr<TBlitTarget> target = WindowBlitFactory ? WindowBlitFactory(FWindow) : nullptr;
  if (!target) return false;
  // A surface's flags record changes against its own last frame. When another surface was on
  // screen they say too little, so the whole rectangle is marked.
  if ((FAfterTransition && (!FTransitionComposition || FNoEffect)) || FPresented != FShown) Invalidate(DeviceRect);
  FShown = FPresented;
  // A slow fade sends half its rows, or the whole surface where one copy is cheaper.
  const bool halfRows =
      FFadeFrame && FEffect && !FEffect->FirstInput()->FullUpdate && !FEffect->SecondInput()->FullUpdate;
  bool ok = !halfRows              ? FPresented->BlitCells(*target, x0, view, y0)
            : UseWholeSurfaceBlit ? FPresented->BlitWhole(*target, x0, view, y0)
                                  : FPresented->BlitInterlaced(*target, x0, FRowParity, view, y0);
  const TRect& d = DeviceRect;
  // Bottom, top, left and right of the view. For a device of {0, 0, 1920, 1080} and a view of
  // {240, 0, 1680, 1080} the first two are empty and the others are the columns 0 to 240 and 1680
  // to 1920.
  const TRect margins[4] = {{d.Left, view.Bottom, d.Right, d.Bottom},
                            {d.Left, d.Top, d.Right, view.Top},
                            {d.Left, d.Top, view.Left, d.Bottom},
                            {view.Right, d.Top, d.Right, d.Bottom}};
  for (const TRect& m : margins) {
    const TRect part = IntersectSurfaceRects(m, FDirtyRect);
    // Fill stands before ok, so the remaining margins are painted even after an earlier copy has
    // failed.
    if (!RectIsEmpty(part)) ok = target->Fill(part, FMarginsColour) && ok;
  }
  return ok;
}

void TAffinnDrawer::EndDraw() {
  if (!FPresented) return;
  // A window that refuses its device context or a copy gets everything again
  // in the next frame, and so does one that a captured frame did not reach:
  // its changed cells are reset below all the same.
  const bool presented = !Capturing && Present();
  FDirtyRect = {};
  FFadeFrame = false;
  // Must be taken before the next line clears the flag. It makes the following frame repaint
  // everything when it no longer shows an effect.
  FAfterTransition = FTransitionComposition && !FNoEffect;
  FTransitionComposition = false;
  if (FCatalogue) FCatalogue->Output()->ResetCells();
  for (TAffinnType* target : {FTarget1, FTarget2, FOverlayTarget})
    if (target) target->EndFrame();
  {
    TLockGuard<TSafeCriticalSection> lock(TheReleaseLock());
    // Runs after EndFrame, so the in-use test sees the lists that the next frame will compare
    // with.
    FreeReleasedEngines(false);
  }
  // Has to follow the resets above, which would wipe its marks.
  if (!presented) Invalidate(DeviceRect);
}

// Strips are list entries of their own, so an engine also counts as used while just one of its
// strips is still listed.
bool TAffinnDrawer::EngineInUse(const TAffinn* engine) const {
  for (const TAffinnType* target : {FTarget1, FTarget2, FOverlayTarget}) {
    if (!target) continue;
    if (target->Holds(engine)) return true;
    for (const TAffinn* strip : engine->Strips)
      if (strip && target->Holds(strip)) return true;
  }
  return false;
}

// The caller holds the release lock. Going backwards keeps the indexes still to be visited valid
// after Delete; an engine that is still in use stays and is tried again after the next frame.
void TAffinnDrawer::FreeReleasedEngines(bool all) {
  for (int32_t i = FEnginesToFree.Count() - 1; i >= 0; --i) {
    TAffinn* engine = static_cast<TAffinn*>(FEnginesToFree.Get(i));
    // The next frame's comparison still reads an engine the last frame drew.
    if (!all && EngineInUse(engine)) continue;
    FEnginesToFree.Delete(i);
    Free(engine);
  }
}

int32_t TAffinnDrawer::PendingEngines() {
  TLockGuard<TSafeCriticalSection> lock(TheReleaseLock());
  return FEnginesToFree.Count();
}

// Keeps the area in device coordinates for the margins and marks the surfaces in view coordinates.
// With a view of {100, 0, 700, 600}, the rectangle {50, 50, 200, 100} marks {0, 50, 100, 100} on
// the surfaces, and its columns 50 to 100 are left to Present's margin fills.
void TAffinnDrawer::Invalidate(const TRect& rect) {
  TLockGuard<TSafeCriticalSection> lock(*FDeviceLock);
  FDirtyRect = IntersectSurfaceRects(UnionRects(FDirtyRect, rect), DeviceRect);
  const TRect view = GetViewRect();
  TRect r = IntersectSurfaceRects(view, FDirtyRect);
  r = {r.Left - view.Left, r.Top - view.Top, r.Right - view.Left, r.Bottom - view.Top};
  if (!RectIsEmpty(r)) {
    for (TAffinnType* target : {FTarget1, FTarget2, FOverlayTarget})
      if (target) target->Surface()->MarkInvalid(r);
    if (FCatalogue) FCatalogue->Output()->MarkInvalid(r);
  }
  TDeviceDrawer::Invalidate(rect);
}

// --- TAffinnDrawer: direct painting and capture -----------------------------------

void TAffinnDrawer::Clear(TColorARGB colour) {
  if (FPresented)
    FillRect({0, 0}, {static_cast<float>(FPresented->Width()), static_cast<float>(FPresented->Height())}, colour);
}

void TAffinnDrawer::ClearRect(TColorARGB colour, const TRect& rect) {
  FillRect({static_cast<float>(rect.Left), static_cast<float>(rect.Top)},
           {static_cast<float>(rect.Right), static_cast<float>(rect.Bottom)}, colour);
}

void TAffinnDrawer::ClearZ(float value) { Clear(static_cast<TColorARGB>(SaturateToInt32(TruncToInt32(value)))); }

// Paints straight into the window, clipped to the view; the surfaces and their flags know nothing
// of it, so a later copy of those cells covers it.
void TAffinnDrawer::FillRect(const TPointF& p1, const TPointF& p2, TColorARGB colour) {
  const TRect r = IntersectSurfaceRects(
      {TruncToInt32(p1.X), TruncToInt32(p1.Y), TruncToInt32(p2.X), TruncToInt32(p2.Y)}, GetViewRect());
  if (RectIsEmpty(r) || !WindowBlitFactory) return;
  if (std::unique_ptr<TBlitTarget> target = WindowBlitFactory(FWindow)) target->Fill(r, TripleOf(colour & 0xFFFFFF));
}

void TAffinnDrawer::RenderFrameTo(TEffDIB& dib) {
  if (!FPresented || !FPresented->DIB()) return;
  const TRect view = GetViewRect();
  const TEffDIB& source = *FPresented->DIB();
  // Clipped to the surface and to the destination. With view.Left = -10 the copy starts at column
  // 0 of the destination and at column 10, byte 30, of the source row.
  const TRect shown = IntersectSurfaceRects({view.Left, view.Top, SaturatedSum(view.Left, source.Width()),
                                             SaturatedSum(view.Top, source.Height())},
                                            {0, 0, dib.Width(), dib.Height()});
  for (int32_t y = shown.Top; y < shown.Bottom; ++y)
    std::copy_n(source.Row(y - view.Top) + static_cast<ptrdiff_t>(shown.Left - view.Left) * 3,
                static_cast<size_t>(shown.Right - shown.Left) * 3, dib.Row(y) + static_cast<ptrdiff_t>(shown.Left) * 3);
  // The margins in the library's default colour (black), not the show's.
  const auto fill = [&](const TRect& m) {
    const TRect r = IntersectSurfaceRects(m, {0, 0, dib.Width(), dib.Height()});
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      std::fill_n(dib.Row(y) + static_cast<ptrdiff_t>(r.Left) * 3, static_cast<size_t>(r.Right - r.Left) * 3, 0);
  };
  fill({0, 0, view.Left, dib.Height()});
  fill({0, 0, dib.Width(), view.Top});
  fill({0, view.Bottom, dib.Width(), dib.Height()});
  fill({view.Right, 0, dib.Width(), dib.Height()});
}

bool TAffinnDrawer::CopyToBitmap(TSysBitmap* bitmap) {
  // Outside a capture, or without a bitmap, nothing is copied and the answer is still true, so
  // true does not prove that the bitmap was filled.
  if (!Capturing || !bitmap) return true;
  TEffDIB* dib = New<TEffDIB>(bitmap->Width(), bitmap->Height());
  try {
    RenderFrameTo(*dib);
  } catch (...) {
    Free(dib);
    throw;
  }
  // The view uses the DIB's own rows instead of a copy, so the DIB has to live as long as the
  // view.
  TScanLines rows(static_cast<size_t>(dib->Height()));
  for (int32_t y = 0; y < dib->Height(); ++y) rows[static_cast<size_t>(y)] = dib->Row(y);
  TOwned<TRefBitmap> view(New<TRefBitmap>(TSize{dib->Width(), dib->Height()}, R8G8B8, std::move(rows), dib, true));
  bitmap->CopyRect({0, 0, bitmap->Width(), bitmap->Height()}, view.Get(), {0, 0});
  return true;
}

// --- TAffinnDrawer: pictures and fills ----------------------------------------------

TAffinn* TAffinnDrawer::ImageEngine(TImage* image) {
  // The caller holds the device lock. In the first frame that draws an image twice, the second
  // call finds the first engine already stamped and makes another; later frames find both and add
  // none.
  TList* tags = image->GetTags();
  // An image drawn n times in a frame has n engines, reused in the same order.
  for (int32_t i = 0; i < tags->Count(); ++i) {
    TAffinnWrapper* wrapper = dynamic_cast<TAffinnWrapper*>(tags->Get(i));
    if (!wrapper || !wrapper->Engine() || wrapper->Engine()->FrameStamp == FFrameCounter) continue;
    wrapper->Engine()->FrameStamp = FFrameCounter;
    return wrapper->Engine();
  }
  TOwned<TAffinn> engine(New<TAffinn>());
  // The engine stays owned here until its wrapper exists, and the wrapper until it is handed to
  // the tags, so a failure in between loses neither.
  TOwned<TAffinnWrapper> wrapper(New<TAffinnWrapper>(engine.Get(), this));
  TAffinn* made = engine.Release();
  tags->Add(wrapper.Release());
  made->FrameStamp = FFrameCounter;
  return made;
}

bool TAffinnDrawer::FetchSource(TAffinn* engine, TImage* image, int32_t level) {
  // The source is fetched again just when the level changes or the engine has none yet. A failed
  // fetch returns before touching the engine, and DrawImage then draws nothing.
  if (engine->Source() && engine->SourceLevel == level) return true;
  TBitmapStore* store = image->Store();
  if (!store) return false;
  TSysBitmap* source = dynamic_cast<TSysBitmap*>(store->GetBitmap(level));
  // Grey and palette levels are drawn from their 32-bit form.
  if (!source || (source->BytesPerPixel() != 3 && source->BytesPerPixel() != 4))
    source = dynamic_cast<TSysBitmap*>(store->GetBitmap(level, A8R8G8B8));
  if (!source || source->Width() <= 0 || source->Height() <= 0) return false;
  // The bitmap belongs to the store, so the engine only borrows it and SourceStore keeps the store
  // alive. The new source is set before the old store's reference is given up, so the engine does
  // not point into a store that may be gone.
  engine->SetBorrowed(true);
  engine->SetSource(source);
  engine->SourceStore = TRef<TBitmapStore>::Share(store);
  engine->SourceLevel = level;
  // Strips belong to the source they were cut from; the old ones go the way
  // of released engines, since the last frame's list may hold them.
  TLockGuard<TSafeCriticalSection> lock(TheReleaseLock());
  for (TAffinn*& strip : engine->Strips)
    if (strip) FEnginesToFree.Add(std::exchange(strip, nullptr));
  return true;
}

void TAffinnDrawer::AddEdgeStrips(TAffinn* engine, const TRect& r, int32_t fullHeight, const TPointF& origin,
                                  const TPointF& x, const TPointF& y, float opacity) {
  TSysBitmap* source = engine->Source();
  const int32_t w = source->Width(), h = source->Height();
  // Strips are cut once per source; FetchSource empties the slots when the source changes, which
  // brings the work back here.
  if (!engine->Strips[0]) {
    TSysBitmap* bitmaps[4] = {};
    if (source->BytesPerPixel() == 4)
      BuildEdgeStrips32(bitmaps[0], bitmaps[1], bitmaps[2], *source, bitmaps[3]);
    else
      BuildEdgeStrips24(bitmaps[0], bitmaps[1], bitmaps[2], *source, bitmaps[3]);
    // The side strips are placed one y above the picture, so their rows are shifted by one. At a
    // height of 100, rows 0 to 100 give 0 to 101, while a part of rows 10 to 50 gives 11 to 50.
    const int32_t t1 = r.Top > 0 ? r.Top + 1 : r.Top, b1 = r.Bottom >= fullHeight ? r.Bottom + 1 : r.Bottom;
    const TRect rects[4] = {{0, t1, 1, b1}, {0, t1, 2, b1}, {r.Left, 0, r.Right - 1, 1}, {r.Left, 0, r.Right - 1, 2}};
    for (int32_t i = 0; i < 4; ++i) {
      if (!bitmaps[i]) continue;
      TAffinn* strip = New<TAffinn>();
      engine->Strips[i] = strip;
      strip->SetSource(bitmaps[i]);
      strip->SetModes(1, 1);
      strip->SetSourceRect(rects[i]);
    }
  }
  TAffinn** strips = engine->Strips;
  for (TAffinn* strip : engine->Strips)
    if (strip) strip->SetOpacity(opacity);
  // Composed below the picture: left, top, right, bottom.
  const auto add = [&](TAffinn* strip, bool wanted, const TPointF& at) {
    if (strip && wanted) FCurrentTarget->AddItem(strip, at, x, y);
  };
  // A strip is wanted where the drawn part reaches that side of the picture; a side cropped inside
  // the picture gets none.
  add(strips[0], r.Left == 0, SubtractPointsF(origin, AddPointsF(x, y)));
  add(strips[2], r.Top == 0, SubtractPointsF(origin, Scaled(y, 0.99)));
  add(strips[1], r.Right == w, SubtractPointsF(AddPointsF(origin, Scaled(x, w - 1.0)), y));
  add(strips[3], r.Bottom == h, AddPointsF(origin, Scaled(y, h - 1.0)));
}

void TAffinnDrawer::DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                              const TPoint3F& yAxis, const TImageDrawParams& params) {
  // Nothing is painted here: the engine is set up and added to the current target's list, and the
  // pixels come when that list is composed.
  if (!image || !FCurrentTarget) return;
  TBitmapStore* store = image->Store();
  const int32_t level = store ? std::clamp(params.MipLevel, 0, std::max(store->DeepestLevel(), 0)) : 0;
  TAffinn* engine;
  {
    // UnloadImage may change the image's entries from another thread.
    TLockGuard<TSafeCriticalSection> lock(*FDeviceLock);
    engine = ImageEngine(image);
    if (!FetchSource(engine, image, level)) return;
  }
  const TSysBitmap* source = engine->Source();
  // Rectangles and strip tests in the level's own pixels.
  TRect r = params.SourceRect;
  if (RectIsEmpty(r)) r = {0, 0, source->Width(), source->Height()};
  TPointF origin = PlacementOrigin(position, anchor, xAxis, yAxis, GetViewRect());
  const bool edges = params.Filtering == 1 || params.Filtering == 2;
  engine->SetOpacity(params.Opacity);
  // A pixel of level 2 stands for 4 pixels of the full picture in each direction, so both axes are
  // multiplied by 4 and the picture keeps its size.
  const double scale = std::ldexp(1.0, level);
  const TPointF x = Scaled(Flat(xAxis), scale), y = Scaled(Flat(yAxis), scale);
  const bool border = params.SmoothEdges && edges;
  if (border) {
    // With smooth edges the picture spans the centres of its outer pixels: it starts half a pixel
    // in, and a source of 100 x 100 is drawn below as {0, 0, 99, 99}. The strips get the same
    // shifted origin, so this must come before them.
    origin = AddPointsF(origin, Scaled(AddPointsF(x, y), 0.5));
    AddEdgeStrips(engine, r, source->Height(), origin, x, y, params.Opacity);
  }
  engine->SetModes(edges ? 1 : 0, params.SmoothEdges ? 1 : 0);
  engine->SetSourceRect(border ? TRect{r.Left, r.Top, r.Right - 1, r.Bottom - 1} : r);
  if (params.TintOn) engine->SetMaskColour(params.TintColor);
  FCurrentTarget->AddItem(engine, origin, x, y);
}

void TAffinnDrawer::DrawGradient(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                                 const TPoint3F& yAxis, TShapeFillParams& fill) {
  if (!FCurrentTarget) return;
  TAffinn* engine;
  {
    TLockGuard<TSafeCriticalSection> lock(*FDeviceLock);
    // The engine is kept in the fill record's slot and reused by later frames, so the record is
    // changed by drawing.
    TAffinnWrapper* wrapper = dynamic_cast<TAffinnWrapper*>(fill.CacheSlot);
    if (!wrapper) {
      // Whatever another drawer left in the slot is the slot's to free.
      FreeAndNil(fill.CacheSlot);
      TOwned<TAffinn> made(New<TAffinn>());
      wrapper = New<TAffinnWrapper>(made.Get(), this);
      made.Release();
      fill.CacheSlot = wrapper;
    }
    engine = wrapper->Engine();
  }
  const TPointF origin = PlacementOrigin(position, anchor, xAxis, yAxis, GetViewRect());
  const TPointF x = Flat(xAxis), y = Flat(yAxis);
  // One engine unit spans at most one pixel.
  const int32_t c = CeilAtLeastOne(std::hypot(static_cast<double>(x.X), static_cast<double>(x.Y)));
  const int32_t f = CeilAtLeastOne(std::hypot(static_cast<double>(y.X), static_cast<double>(y.Y)));
  // An x axis 3.4 pixels long gives c = 4, so a width of 10 becomes 40 units of 0.85 pixels, still
  // 34 pixels in all. The product is made in 64 bits and saturated.
  engine->SetSourceRect({0, 0, SaturateToInt32(int64_t{fill.Width} * c), SaturateToInt32(int64_t{fill.Height} * f)});
  const float s = fill.Slope;
  TPointF direction{0, 0};
  switch (fill.Pattern) {
    case 0: direction = {1, s}; break;
    case 1: direction = {-1, s}; break;
    case 2: direction = {-1, -s}; break;
    case 3: direction = {1, -s}; break;
    case 4: direction = {0, -1}; break;
    case 5: direction = {0, 1}; break;
    case 6: direction = {1, 0}; break;
    case 7: direction = {-1, 0}; break;
    // One colour throughout: the caller's second colour is overwritten and the direction stays
    // zero.
    case 8: fill.Color2 = fill.Color1; break;
    default: break;
  }
  engine->SetHasAlpha((fill.Color1 >> 24) != 255 || (fill.Color2 >> 24) != 255);
  engine->SetOpacity(fill.Opacity);
  engine->SetGradient(fill.Color1, fill.Color2, direction);
  engine->SetFill(true);
  engine->SetBorrowed(false);
  FCurrentTarget->AddItem(engine, origin, Scaled(x, 1.0 / c), Scaled(y, 1.0 / f));
}

void TAffinnDrawer::UnloadImage(TImage* image) {
  if (!image) return;
  TLockGuard<TSafeCriticalSection> lock(*FDeviceLock);
  TList* tags = image->GetTags();
  // Freeing a wrapper puts its engine on the pending list, so a picture still in the last frame's
  // list stays readable. Tags of other kinds are left, and going backwards allows the removal.
  for (int32_t i = tags->Count() - 1; i >= 0; --i)
    if (dynamic_cast<TAffinnWrapper*>(tags->Get(i))) Free(tags->Extract(i));
}

void TAffinnDrawer::ReleaseShapeCache(TShapeFillParams& fill) {
  TLockGuard<TSafeCriticalSection> lock(*FDeviceLock);
  if (dynamic_cast<TAffinnWrapper*>(fill.CacheSlot)) FreeAndNil(fill.CacheSlot);
}

// --- TAffinnDrawer: transitions -----------------------------------------------------

void TAffinnDrawer::DrawTransition(TDrawItem* first, TDrawItem* second, TZelFilter* filter, bool noEffect) {
  if (!filter) {
    Draw(second);
    return;
  }
  // A filter without a duration stays at its start, which also avoids a division by zero.
  const double progress = filter->Duration > 0 ? filter->Position / filter->Duration : 0;
  // A negative type tells RunTransition to show no effect: 5 becomes -5. Negating in 64 bits keeps
  // INT32_MIN from overflowing.
  const int32_t type = noEffect ? SaturateToInt32(-int64_t{filter->EffectType}) : filter->EffectType;
  RunTransition(first, second, filter->Options, progress, filter->Variant, type);
}

void TAffinnDrawer::RunTransition(TDrawItem* first, TDrawItem* second, const TEffectOptions& options,
                                  double progress, int32_t variant, int32_t type) {
  if (!FTarget1 || !FTarget2) return;
  // Push and slide index columns by the progress: it stays in 0..1 (NaN is 0).
  progress = progress >= 0 ? std::min(progress, 1.0) : 0.0;
  FTransitionComposition = true;
  const bool samePair = first == FFirstItem && second == FSecondItem;
  // A pair is new when both slides changed, except when the first transition since a relayout
  // leads to the slide already shown alone. That slide sits in target 1, and the counter left at 0
  // sends the incoming slide there.
  const bool newPair =
      first != FFirstItem && second != FSecondItem && (second != FLastSingleItem || FTransitionsBegun > 0);
  // Same slides at the same progress: the effect's last output still stands and is not rendered
  // again.
  bool unchanged = samePair && type >= 0 && progress == FLastProgress;
  if (!samePair) {
    ++FTransitionsBegun;
    if (newPair) {
      // The parity keeps a slide in its target. A alone is in target 1; A to B makes the counter
      // 1, so A stays there and B goes to 2; B to C makes it 2, so B stays in 2 and C goes to 1.
      // The catalogue's inputs are swapped in step.
      ++FTransitionCounter;
      FCatalogue->SwapSurfaces();
      GetLog()->AddInt(u"effnum", u"", variant);
    }
    MakeEffect(options, variant, type);
    FFirstItem = first;
    FSecondItem = second;
    unchanged = false;
  }
  FNoEffect = type < 0;
  // A frame that renders the effect composes of each slide only the cells
  // the effect takes from it; the rest stays owed to a later frame.
  FReadsKnown = FEffect && !unchanged && !FNoEffect;
  if (FReadsKnown) FEffect->CellsRead(EffectPosition(progress), FFirstReads, FSecondReads);
  // The outgoing slide into the target of the counter's parity, the incoming
  // one into the other.
  SelectTarget(FTransitionCounter % 2 != 0 ? 1 : 2);
  try {
    if (first) Draw(first);
    SwapTarget();
    if (second) Draw(second);
  } catch (...) {
    // Left set, it would limit later compositions to the cells of this frame's effect.
    FReadsKnown = false;
    throw;
  }
  FReadsKnown = false;
  if (FNoEffect) {
    // Back to the outgoing slide, which is what a frame without an effect shows. The progress of
    // -1 matches no real one, so the first frame with the effect is rendered.
    SwapTarget();
    FLastProgress = -1;
  }
  if (FEffect && !unchanged && !FNoEffect) RenderEffect(progress, type);
}

void TAffinnDrawer::MakeEffect(const TEffectOptions& options, int32_t variant, int32_t type) {
  // The settings go into the catalogue before CreateEffect is called on it, and the row parity
  // starts afresh with each effect.
  FreeAndNil(FEffect);
  FRowParity = false;
  TEffectGenerator& g = *FCatalogue;
  const int64_t width = g.Output()->Width(), height = g.Output()->Height();
  g.Roll.RollSize = static_cast<float>(width * static_cast<double>(options.EffectRollDiameter));
  g.Roll.RollAngle = options.EffectRollVariants ? 2 * 3.1415927f : 3.1415927f;
  g.Roll.UseBackColor = options.EffectRollUseBackColor != 0;
  g.Roll.BackColor = options.EffectRollBackColor;
  g.MosaicDX = options.EffectMosaicDX;
  g.MosaicDY = options.EffectMosaicDY;
  g.MosaicSC = options.EffectMosaicSC;
  g.EffectWidth = FEffectSize.Width;
  g.EffectHeight = FEffectSize.Height;
  // A centre far outside the picture stays far outside, without wrapping.
  g.CentreX = SaturateToInt32(options.EffectCenterX * width / 100);
  g.CentreY = SaturateToInt32(options.EffectCenterY * height / 100);
  g.BroomOffset = TruncToInt32(static_cast<double>(width) * options.EffectBroomOffset);
  // Measured on the effect size, so a size given by SetShowSize changes the soft edge even when
  // the surface is smaller or larger.
  const int32_t softWidth = TruncToInt32(static_cast<double>(FEffectSize.Width) * options.EffectSmoothline);
  // The sign is dropped so that a pair first drawn without an effect already has the right one;
  // when the sign turns positive the pair is the same and nothing is rebuilt.
  FEffect = g.CreateEffect(SaturateToInt32(std::abs(int64_t{type})), VariantLetter(variant), softWidth);
}

// Maps 0..1 onto the catalogue's range: with 0.2 to 1.0, a progress of 0.5 gives 0.6. CellsRead
// and Render must get the same value, or the effect would read cells that were not composed.
float TAffinnDrawer::EffectPosition(double progress) const {
  const double start = FCatalogue->ProgressStart, end = FCatalogue->ProgressEnd;
  return static_cast<float>(start + progress * (end - start));
}

void TAffinnDrawer::RenderEffect(double progress, int32_t type) {
  const bool fade = type == 2;
  if (fade) {
    // Small steps blend half the rows per frame; a step between 14 and 22
    // 256ths flips the choice every frame.
    const double d = std::fabs(progress - FLastProgress) * 256;
    // A fade of 100 even steps moves 2.56 per frame and is slow; one of 10 steps moves 25.6 and is
    // not.
    if (FSlowFade && d > 14)
      FSlowFade = false;
    else if (!FSlowFade && d < 22)
      FSlowFade = true;
  }
  FLastProgress = progress;
  if (!FSlowFade) {
    FEffect->FirstInput()->FullUpdate = true;
  } else {
    // Present sends half the rows only when both flags are false, so a change in either slide
    // brings a full frame instead of leaving old rows on screen.
    FEffect->FirstInput()->FullUpdate = FTarget1->Changed();
    FEffect->SecondInput()->FullUpdate = FTarget2->Changed();
  }
  FEffect->Render(EffectPosition(progress));
  FFadeFrame = fade;
  // Flipped for each fade frame before Present passes it on, so successive half-row frames do not
  // repeat the same rows.
  if (fade) FRowParity = !FRowParity;
}
