/*
 * Runs the life of a frame for a drawer and keeps track of which drawer made the effect object
 * stored in a filter. An outermost Draw takes the process-wide lock, then begins the frame, lets
 * the item draw itself, finishes, presents and tells the item; a Draw made from inside that one
 * only brackets the item with paint callbacks. Filters and drawers meet in one list under a second
 * lock, so either side can go first. Initialisation must come before the first Draw or effect
 * call, and finalisation after the last drawer and filter are gone.
 */
#include "kxDrawManager2.h"

#include <algorithm>
#include <vector>

#include "SysBitmap.h"
#include "kxPixelFormat.h"
#include "qpThreads2.h"

const TImageDrawParams DefaultImageDrawParams{};

namespace {

TCriticalSection* DrawLock = nullptr;

// The filters that keep an effect object, so that a drawer that goes can take
// its own back. Effects are freed outside the lock: an effect's clean-up may take
// the drawer's device lock, which a drawer may hold while it caches an effect.
TCriticalSection* EffectLock = nullptr;
// The pointers are not owned. A filter is listed once, and just while its FEffect is set;
// SetCachedEffect and DropFilterEffects keep the two in step.
std::vector<TZelFilter*>* EffectFilters = nullptr;

void FreeEffects(const std::vector<TCommonObject*>& effects) {
  for (TCommonObject* effect : effects) Free(effect);
}

// Inverted rectangles count as empty too, which lets ClearMargins build strips without checking
// them first.
bool IsEmptyRect(const TRect& r) { return !(r.Left < r.Right && r.Top < r.Bottom); }

void ClearStrip(TDeviceDrawer* drawer, TColorARGB color, const TRect& strip) {
  if (!IsEmptyRect(strip)) drawer->ClearRect(color, strip);
}

TPoint3F Between(const TPoint3F& from, const TPoint3F& to) {
  return {to.X - from.X, to.Y - from.Y, to.Z - from.Z};
}

// Keeps the drawer's nesting counter right however a Draw ends.
class TNestingGuard {
public:
  // The post-increment tests the old count: the call that finds 0 is the outer one, and the calls
  // inside it find 1 or more.
  explicit TNestingGuard(int32_t& counter) : FCounter(counter), FOuter(counter++ == 0) {}
  ~TNestingGuard() { --FCounter; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;
  bool Outer() const { return FOuter; }

private:
  int32_t& FCounter;
  const bool FOuter;
};

}  // namespace

TCriticalSection& GlobalDrawLock() {
  KX_ASSERT(DrawLock);
  return *DrawLock;
}

void kxDrawManager2Initialize() {
  DrawLock = New<TCriticalSection>();
  EffectLock = New<TCriticalSection>();
  EffectFilters = new std::vector<TZelFilter*>();
}

void kxDrawManager2Finalize() {
  // A filter's Dispose still takes EffectLock and searches this list, so no filter may be disposed
  // after this point.
  delete EffectFilters;
  EffectFilters = nullptr;
  FreeAndNil(EffectLock);
  FreeAndNil(DrawLock);
}

// --- TDrawItem ------------------------------------------------------------------

bool TDrawItem::IsChanged() { return Changed[0] != 0 || Changed[1] != 0; }

// --- TDeviceDrawer --------------------------------------------------------------

int32_t TDeviceDrawer::BeginDraw() {
  KX_ASSERT(OnPaint);
  return OnPaint(this, nullptr, PaintBeginFrame);
}

void TDeviceDrawer::FinishDraw(TDrawItem* topItem) {
  KX_ASSERT(OnPaint);
  OnPaint(this, topItem, PaintFinishFrame);
}

bool TDeviceDrawer::SetOffset(const TPointF& offset) {
  DrawOffset = offset;
  OffsetShifted = offset.X != 0 || offset.Y != 0;
  return OffsetShifted;
}

void TDeviceDrawer::Draw(TDrawItem* item) {
  KX_ASSERT(OnPaint);
  // The count is read before the draw lock is taken, which relies on one thread at a time using a
  // drawer. Nested calls must return before DrawFrame, or a child item would begin and present a
  // frame of its own.
  TNestingGuard nesting(FNestingCount);
  if (!nesting.Outer()) {
    OnPaint(this, item, PaintBeforeItem);
    item->Draw(this);
    OnPaint(this, item, PaintAfterItem);
    return;
  }
  TLockGuard<TCriticalSection> lock(GlobalDrawLock());
  DrawFrame(item);
}

void TDeviceDrawer::DrawFrame(TDrawItem* item) {
  // A frame the device cannot begin draws nothing and presents nothing.
  if (BeginDraw() != DrawResultOk) return;
  try {
    OnPaint(this, item, PaintBeforeItem);
    item->Draw(this);
    OnPaint(this, item, PaintAfterItem);
  } catch (...) {
    // The frame is still ended, so the device is not left inside a scene; the
    // item's failure (a lost device, memory) is what the caller must see.
    try {
      // An error raised while closing the frame is swallowed, so that the rethrow below still
      // carries the item's own failure. AfterDraw is not called on this path.
      FinishDraw(nullptr);
      EndDraw();
    } catch (...) {
    }
    throw;
  }
  // By now the item has drawn completely, so it gets AfterDraw even if finishing or presenting
  // fails; the error then goes on to the caller.
  try {
    FinishDraw(nullptr);
    EndDraw();
  } catch (...) {
    item->AfterDraw(this);
    throw;
  }
  item->AfterDraw(this);
}

TImage* TDeviceDrawer::Screenshot() {
  const int32_t width = DeviceRect.Right - DeviceRect.Left, height = DeviceRect.Bottom - DeviceRect.Top;
  if (width <= 0 || height <= 0) return nullptr;
  // Both failure paths free the bitmap here; on success it goes to ImageFromBitmap and is not
  // freed in this method.
  TSysBitmap* bitmap = CreateSysBitmap(width, height, A8R8G8B8);
  bool copied = false;
  try {
    copied = CopyToBitmap(bitmap);
  } catch (...) {
    Free(bitmap);
    throw;
  }
  if (!copied) {
    Free(bitmap);
    return nullptr;
  }
  return ImageFromBitmap(bitmap, true, u"");
}

TImage* CaptureFrame(TDeviceDrawer* drawer, TDrawItem* item) {
  struct TCapturingGuard {
    TDeviceDrawer* Drawer;
    // Runs after the return value is computed, so Capturing is still set while Screenshot copies
    // the picture.
    ~TCapturingGuard() { Drawer->Capturing = false; }
  } guard{drawer};
  drawer->Capturing = true;
  drawer->Draw(item);
  return drawer->Screenshot();
}

void TDeviceDrawer::SetViewport(const TRect& rect, const TSize& size) {
  ViewportRect = rect;
  ViewportSize = size;
}

void TDeviceDrawer::ReleaseDevice() { FreeAndNil(DeviceObject); }

TRect TDeviceDrawer::GetViewRect() const { return IsEmptyRect(ViewRect) ? DeviceRect : ViewRect; }

TRect TDeviceDrawer::GetViewportRect() const { return IsEmptyRect(ViewportRect) ? DeviceRect : ViewportRect; }

TSize TDeviceDrawer::GetViewportSize() const {
  // One bad dimension discards both: {800, 0} on a 640 x 480 device gives 640 x 480, not 800 x
  // 480.
  if (ViewportSize.Width > 0 && ViewportSize.Height > 0) return ViewportSize;
  return {DeviceRect.Right - DeviceRect.Left, DeviceRect.Bottom - DeviceRect.Top};
}

void TDeviceDrawer::ClearMargins(TColorARGB color) {
  const TColorARGB opaque = color | 0xFF000000u;
  // With device {0, 0, 100, 80} and view {10, 0, 90, 80}, the grown rectangle is {-1, -1, 101,
  // 81}. The strips are then {-1, -1, 101, 0} on top, {-1, 0, 10, 80} left, {90, 0, 101, 80} right
  // and {-1, 80, 101, 81} below; they do not overlap.
  const TRect g{DeviceRect.Left - 1, DeviceRect.Top - 1, DeviceRect.Right + 1, DeviceRect.Bottom + 1};
  const TRect v = GetViewRect();
  // Built first and cleared in a loop: every frame clears them, and four calls
  // each with its own rectangle cost more than the strips themselves.
  const TRect strips[] = {{g.Left, g.Top, g.Right, v.Top},
                          {g.Left, v.Top, v.Left, v.Bottom},
                          {v.Right, v.Top, g.Right, v.Bottom},
                          {g.Left, v.Bottom, g.Right, g.Bottom}};
  for (const TRect& strip : strips) ClearStrip(this, opaque, strip);
}

void TDeviceDrawer::DropFilterEffects() {
  std::vector<TCommonObject*> effects;
  {
    TLockGuard<TCriticalSection> lock(*EffectLock);
    auto& filters = *EffectFilters;
    // Moves this drawer's filters to the tail, from mine to the end, and keeps the others in
    // order, so one erase removes them.
    auto mine = std::stable_partition(filters.begin(), filters.end(),
                                      [this](const TZelFilter* f) { return f->FEffectOwner != this; });
    for (auto it = mine; it != filters.end(); ++it) {
      // Detaching under the lock leaves the filter with null, so its own Dispose later finds
      // nothing to free a second time.
      effects.push_back(std::exchange((*it)->FEffect, nullptr));
      (*it)->FEffectOwner = nullptr;
    }
    filters.erase(mine, filters.end());
  }
  FreeEffects(effects);
}

void TDeviceDrawer::Dispose() {
  DropFilterEffects();
  ReleaseDevice();
  TCommonObject::Dispose();
}

void FillQuad(TDeviceDrawer* drawer, const TPoint3F& origin, const TPoint3F& cornerA, TCommonObject*& cacheSlot,
              TColorARGB color, const TPoint3F& cornerB) {
  // The corners are absolute points, while DrawGradient wants axes. Width and Height stay 1, so
  // each axis spans a whole side: origin (10, 10, 0) with corners (110, 10, 0) and (10, 60, 0)
  // gives axes (100, 0, 0) and (0, 50, 0).
  TShapeFillParams fill;
  fill.Pattern = SolidFillPattern;
  fill.Color1 = color;
  fill.Color2 = color;
  fill.CacheSlot = cacheSlot;
  drawer->DrawGradient(origin, TPointF{}, Between(origin, cornerA), Between(origin, cornerB), fill);
  // The drawer may have put another object in the record, so the caller's slot must follow it.
  cacheSlot = fill.CacheSlot;
}

// --- TZelFilter -----------------------------------------------------------------

TCommonObject* TZelFilter::CachedEffect(const TDeviceDrawer* drawer) const {
  // Owner and effect are read under one lock, so they always belong together.
  TLockGuard<TCriticalSection> lock(*EffectLock);
  return FEffectOwner == drawer ? FEffect : nullptr;
}

void TZelFilter::SetCachedEffect(TDeviceDrawer* drawer, TCommonObject* effect) {
  TCommonObject* old = nullptr;
  {
    TLockGuard<TCriticalSection> lock(*EffectLock);
    auto& filters = *EffectFilters;
    old = std::exchange(FEffect, effect);
    FEffectOwner = effect ? drawer : nullptr;
    const bool listed = std::find(filters.begin(), filters.end(), this) != filters.end();
    if (effect && !listed) filters.push_back(this);
    if (!effect && listed) filters.erase(std::find(filters.begin(), filters.end(), this));
  }
  // Storing the same object again must not free it, since the filter still holds it.
  if (old != effect) Free(old);
}

void TZelFilter::Dispose() {
  // Also takes the filter off the list; otherwise DropFilterEffects could later reach a filter
  // that no longer exists.
  SetCachedEffect(nullptr, nullptr);
  TFilterParams::Dispose();
}
