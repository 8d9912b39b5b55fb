#include "kxZelRootItem.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "kxZelSlideUtils3.h"

namespace {

// Failures that the draw controller must see: it re-initialises the device.
bool IsDeviceFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const EDeviceLost&) {
    return true;
  } catch (const EDeviceError&) {
    return true;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TDrawItem* TRootItem::GetItem(int32_t index) const {
  return index >= 0 && index < FCount ? FEntries[static_cast<size_t>(index)] : nullptr;
}

void TRootItem::Reset() {
  // The entries become the snapshot.
  FSnapshot.swap(FEntries);
  FSnapshotCount = std::exchange(FCount, 0);
  FFilter = nullptr;
  FNoEffect = false;
  Changed[0] = Changed[1] = 0;
}

void TRootItem::GrowEntries() { FEntries.push_back(nullptr); }

void TRootItem::SetFilter(TZelFilter* filter) {
  FFilter = filter;
  if (!filter) {
    FLastFilterPosition = 0;
    return;
  }
  if (filter->Position != FLastFilterPosition && !FNoEffect) MarkChanged();
  FLastFilterPosition = filter->Position;
}

bool TRootItem::Compose(TDrawContainer* const* containers, TDrawItem* overlay, int32_t count) {
  Reset();
  if (count <= 0) {
    SetFilter(nullptr);
    return false;
  }
  count = std::min(count, 3);
  // Each container's clock is read once: the newest that has started, and the
  // one before it when a transition may run.
  double time[3] = {};
  int32_t i = count - 1;
  for (; i >= 0; --i) {
    time[i] = containers[i]->Time();
    if (time[i] >= containers[i]->Timing.Start) break;
  }
  if (i < 0) return false;

  // The transition into the newest runs while the older slide is still
  // visible: from the newest's start (the older one's end) over the older
  // one's out-duration, up to its visible end.
  int32_t b = i;
  if (i > 0 && containers[i]->Filter) {
    const TDrawContainer* older = containers[i - 1];
    const double t = time[i - 1] = older->Time();
    if (t >= older->Timing.Start && t <= older->Timing.VisibleEnd) b = i - 1;
  }
  for (int32_t k = b; k <= i; ++k) {
    TDrawContainer* c = containers[k];
    c->SetTime(k == i ? std::min(time[k], c->Timing.End) : time[k]);
  }

  TZelFilter* incoming = containers[i]->Filter;
  if (b < i) {
    FTransitionRunning = incoming && incoming->EffectType > 0;
    Append(containers[b]->Slide);
    if (FTransitionRunning) {
      Append(containers[i]->Slide);
      Append(overlay);
      SetFilter(incoming);
    } else {
      // Without an effect the older slide stays until its own end.
      Append(overlay);
    }
    return true;
  }

  TZelFilter* next = b + 1 < count ? containers[b + 1]->Filter : nullptr;
  Append(containers[b]->Slide);
  if (!FTransitionRunning && next && next->EffectType > 0) {
    // The next slide travels with its filter so that the drawer can prepare
    // the transition; it is not drawn yet.
    Append(containers[b + 1]->Slide);
    Append(overlay);
    SetFilter(next);
    FNoEffect = true;
  } else {
    Append(overlay);
  }
  FTransitionRunning = false;
  return true;
}

bool TRootItem::IsChanged() {
  if (TDrawItem::IsChanged()) return true;
  for (int32_t k = 0; k < FCount; ++k) {
    if (k == 1 && FNoEffect) continue;
    if (FEntries[k] && FEntries[k]->IsChanged()) return true;
  }
  return false;
}

void TRootItem::AfterDraw(TDeviceDrawer* drawer) {
  for (int32_t k = 0; k < FCount; ++k)
    if (FEntries[k]) FEntries[k]->AfterDraw(drawer);
}

void TRootItem::DrawEntries(TDeviceDrawer* drawer) {
  int32_t from = 0;
  if (FFilter && FCount >= 2) {
    drawer->DrawTransition(FEntries[0], FEntries[1], FFilter, FNoEffect);
    from = 2;
  }
  for (int32_t k = from; k < FCount; ++k)
    if (FEntries[k]) drawer->Draw(FEntries[k]);
}

void TRootItem::Draw(TDeviceDrawer* drawer) {
  std::exception_ptr failure;
  const bool unsharp = UnsharpAmount > 0;
  bool unsharpBegun = false;
  try {
    if (unsharp) {
      drawer->BeginUnsharp();
      unsharpBegun = true;
    }
    DrawEntries(drawer);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (unsharpBegun) drawer->EndUnsharp(UnsharpThreshold, UnsharpAmount);
    DrawMargins(drawer);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // Anything else leaves the frame presented with what was drawn.
  if (failure && IsDeviceFailure(failure)) std::rethrow_exception(failure);
}

void TRootItem::DrawMargins(TDeviceDrawer* drawer) {
  if (FFillMargins) drawer->ClearMargins(MarginColor);
}
