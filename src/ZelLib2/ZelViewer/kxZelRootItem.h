// The one item the engine draws each frame: for the show time it picks, among
// the slide window's containers, the slide or the pair of slides to show and
// the transition between them, puts the overlay on top, and draws them framed
// by the unsharp mask and the margin fill. It tells whether anything changed
// since the last composition, so that an unchanged picture is not drawn again.
//
// Threads: the engine thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kxDrawManager2.h"

class TDrawContainer;

class TRootItem : public TDrawItem {
public:
  explicit TRootItem(bool fillMargins) : FFillMargins(fillMargins) {}

  // Composes the entries from the window's containers (slide order, at most
  // three) at their clock's time; false when nothing is shown yet.
  bool Compose(TDrawContainer* const* containers, TDrawItem* overlay, int32_t count);
  // Nested draws inside the drawer's frame. A failing entry leaves the frame
  // with what was drawn; a lost or failing device and lack of memory still
  // reach the caller, after the unsharp pass begun has been ended.
  void Draw(TDeviceDrawer* drawer) override;
  // A change flag, or a changed entry (not the next slide attached without effect).
  bool IsChanged() override;
  void AfterDraw(TDeviceDrawer* drawer) override;

  int32_t GetCount() const { return FCount; }
  TDrawItem* GetItem(int32_t index) const;
  // Takes the snapshot, empties the entries, drops the filter, clears the
  // no-effect flag and the change flags.
  void Reset();
  // Marks the item changed when the entry differs from the snapshot's, then
  // sets it (appending at the end).
  void SetItem(int32_t index, TDrawItem* item) {
    if (index == FCount) return Append(item);
    TDrawItem* before = index >= 0 && index < FSnapshotCount ? FSnapshot[static_cast<size_t>(index)] : nullptr;
    if (item != before) MarkChanged();
    if (index < 0 || index > FCount) return;
    FEntries[static_cast<size_t>(index)] = item;
  }
  // Takes the filter; a position that moved marks the item changed unless the
  // transition is not drawn.
  void SetFilter(TZelFilter* filter);
  void DrawMargins(TDeviceDrawer* drawer);

  TZelFilter* Filter() const { return FFilter; }
  bool NoEffect() const { return FNoEffect; }
  bool TransitionRunning() const { return FTransitionRunning; }

  // Set by the engine before every draw.
  uint32_t MarginColor = 0;  // 24-bit red << 16 | green << 8 | blue
  float UnsharpAmount = 0;   // 0: off
  uint8_t UnsharpThreshold = 0;

private:
  void MarkChanged() { Changed[0] = 1; }
  // SetItem at the end, as every composition fills the list: no index to check.
  [[gnu::always_inline]] void Append(TDrawItem* item) {
    if (item != (FCount < FSnapshotCount ? FSnapshot[static_cast<size_t>(FCount)] : nullptr)) MarkChanged();
    if (FCount == static_cast<int32_t>(FEntries.size())) GrowEntries();
    FEntries[static_cast<size_t>(FCount++)] = item;
  }
  // Room for one more entry than the list has had before; out of line, so that
  // the appends of every composition stay small enough to be inlined.
  [[gnu::noinline]] void GrowEntries();
  void DrawEntries(TDeviceDrawer* drawer);

  // The lists keep their length from frame to frame (the root item is composed
  // every frame); the counts say how much of each is in use.
  std::vector<TDrawItem*> FEntries;
  int32_t FCount = 0;
  std::vector<TDrawItem*> FSnapshot;
  int32_t FSnapshotCount = 0;
  const bool FFillMargins;
  TZelFilter* FFilter = nullptr;
  double FLastFilterPosition = 0;
  bool FTransitionRunning = false;
  bool FNoEffect = false;
};
