#include "kxZelRootItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kxFakeDrawer.h"
#include "kxZelSlideUtils3.h"

namespace {

using S = TDrawerSlot;

// The window around the first slides of a show: the blank slide before it (A),
// the first slide (B, a 2 s transition in, 1 s out) and the second (C).
struct TWindow {
  TRef<TTiming> Clock = MakeRef<TTiming>();
  TDrawContainer* C[3];
  TFakeDrawItem Overlay{"overlay"};

  explicit TWindow(int32_t effectIntoC) {
    C[0] = Make(-1, {-1073741823, 0, 0, 2000, 2000}, -1);
    C[1] = Make(0, {0, 5000, 2000, 1000, 6000}, 3);
    C[2] = Make(1, {5000, 10000, 1000, 0, 10000}, effectIntoC);
  }
  ~TWindow() {
    for (TDrawContainer* c : C) Free(c);
  }
  TDrawContainer* Make(int32_t position, const TContainerTiming& timing, int32_t effect) {
    auto* c = New<TDrawContainer>(Clock, position, timing, 0);
    c->Slide = New<TFakeDrawItem>(std::string(1, static_cast<char>('A' + position + 1)));
    if (effect >= 0) {
      c->Filter = New<TZelFilter>();
      c->Filter->EffectType = effect;
    }
    return c;
  }
  TFakeDrawItem* Slide(int32_t k) { return static_cast<TFakeDrawItem*>(C[k]->Slide); }
  // The entries' names, "-" for none.
  std::string Compose(TRootItem& root, double time, bool* composed = nullptr) {
    Clock->CurrentTime = time;
    const bool result = root.Compose(C, &Overlay, 3);
    if (composed) *composed = result;
    std::string names;
    for (int32_t k = 0; k < root.GetCount(); ++k) {
      auto* item = static_cast<TFakeDrawItem*>(root.GetItem(k));
      names += item ? item->Name : "-";
      names += k + 1 < root.GetCount() ? " " : "";
    }
    return names;
  }
};

TEST(TRootItem, ComposesTheSlidesOfTheTime) {
  struct TCase {
    const char* Name;
    double Time;
    int32_t EffectIntoC;
    const char* Entries;
    int32_t FilterOf;  // the container whose filter is taken, -1 none
    bool NoEffect, Running;
  } cases[] = {
      {"before the show: the first slide rides along", -100, 5, "A B overlay", 1, true, false},
      {"transition into the first slide", 1000, 5, "A B overlay", 1, false, true},
      {"transition into the second slide", 5500, 5, "B C overlay", 2, false, true},
      {"second slide without effect: the first stays", 5500, 0, "B overlay", -1, false, false},
      {"past the first slide's visible end", 6500, 0, "C overlay", -1, false, false},
      {"last slide past its end", 12000, 5, "C overlay", -1, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindow w(c.EffectIntoC);
    TRootItem root(true);
    bool composed = false;
    EXPECT_EQ(w.Compose(root, c.Time, &composed), c.Entries);
    EXPECT_TRUE(composed);
    EXPECT_EQ(root.Filter(), c.FilterOf >= 0 ? w.C[c.FilterOf]->Filter : nullptr);
    EXPECT_EQ(root.NoEffect(), c.NoEffect);
    EXPECT_EQ(root.TransitionRunning(), c.Running);
  }
}

TEST(TRootItem, TimesTheShownContainers) {
  TWindow w(5);
  TRootItem root(false);
  w.Compose(root, 5500);
  EXPECT_EQ(w.C[2]->Filter->Position, 500);  // 500 ms into the transition
  w.Compose(root, 1000);
  EXPECT_EQ(w.C[1]->Filter->Position, 1000);
  EXPECT_EQ(w.C[2]->Filter->Position, 500);  // not shown: not timed
}

TEST(TRootItem, NothingBeforeTheFirstStart) {
  TWindow w(5);
  TRootItem root(true);
  bool composed = true;
  EXPECT_EQ(w.Compose(root, -2000000000.0, &composed), "");
  EXPECT_FALSE(composed);
  EXPECT_FALSE(root.Compose(w.C, &w.Overlay, 0));
  EXPECT_EQ(root.GetCount(), 0);
}

// The next slide is attached again (without effect) only one composition after
// the transition into the current one ended.
TEST(TRootItem, NextSlideComesBackOneCompositionAfterATransition) {
  TWindow w(5);
  TRootItem root(true);
  EXPECT_EQ(w.Compose(root, 1000), "A B overlay");
  EXPECT_EQ(w.Compose(root, 2500), "B overlay");
  EXPECT_FALSE(root.TransitionRunning());
  EXPECT_EQ(w.Compose(root, 2500), "B C overlay");
  EXPECT_TRUE(root.NoEffect());
  EXPECT_EQ(w.Compose(root, 2600), "B C overlay");
}

TEST(TRootItem, ChangesAreOnlyWhatIsShown) {
  TWindow w(5);
  TRootItem root(true);
  EXPECT_EQ(w.Compose(root, 2500), "B C overlay");
  EXPECT_TRUE(root.IsChanged());  // new entries
  w.Compose(root, 2600);
  EXPECT_FALSE(root.IsChanged());
  w.Slide(2)->ReportChanged = true;  // the next slide is not shown yet
  EXPECT_FALSE(root.IsChanged());
  w.Slide(2)->ReportChanged = false;
  w.Slide(1)->ReportChanged = true;
  EXPECT_TRUE(root.IsChanged());
  w.Slide(1)->ReportChanged = false;
  w.Overlay.ReportChanged = true;
  EXPECT_TRUE(root.IsChanged());
  w.Overlay.ReportChanged = false;

  // In a transition the filter's moving position is a change.
  w.Compose(root, 5500);
  w.Compose(root, 5500);
  EXPECT_FALSE(root.IsChanged());
  w.Compose(root, 5600);
  EXPECT_TRUE(root.IsChanged());
}

TEST(TRootItem, DrawsTransitionOverlayUnsharpAndMargins) {
  TWindow w(5);
  TFakeDrawer drawer;
  drawer.DeviceRect = {0, 0, 100, 80};
  drawer.ViewRect = {10, 0, 90, 80};
  TRootItem root(true);
  root.MarginColor = 0x102030;
  root.UnsharpAmount = 0.5f;
  root.UnsharpThreshold = 4;
  w.Compose(root, 5500);
  drawer.Draw(&root);

  const auto slots = drawer.Slots();
  const std::vector<S> frame(slots.begin(), slots.end());
  ASSERT_EQ(drawer.Count(S::BeginDraw), 1u);
  ASSERT_EQ(drawer.Count(S::EndDraw), 1u);
  const auto transition = drawer.CallsOf(S::DrawTransition);
  ASSERT_EQ(transition.size(), 1u);
  EXPECT_EQ(transition[0].Item, w.Slide(1));
  EXPECT_EQ(transition[0].Second, w.Slide(2));
  EXPECT_EQ(transition[0].Filter, w.C[2]->Filter);
  EXPECT_EQ(transition[0].FilterPosition, 500);
  EXPECT_FALSE(transition[0].Flag);
  EXPECT_EQ(w.Overlay.Draws, 1);
  const auto unsharp = drawer.CallsOf(S::EndUnsharp);
  ASSERT_EQ(unsharp.size(), 1u);
  EXPECT_EQ(unsharp[0].Threshold, 4);
  EXPECT_EQ(unsharp[0].Value, 0.5f);
  // Unsharp pass around the slides and the overlay, margins after it.
  auto at = [&](S slot) { return std::find(frame.begin(), frame.end(), slot) - frame.begin(); };
  EXPECT_LT(at(S::BeginUnsharp), at(S::DrawTransition));
  EXPECT_LT(at(S::DrawTransition), at(S::EndUnsharp));
  EXPECT_LT(at(S::EndUnsharp), at(S::ClearRect));
  const auto margins = drawer.CallsOf(S::ClearRect);
  ASSERT_EQ(margins.size(), 4u);
  EXPECT_EQ(margins[1].Rect, (TRect{-1, 0, 10, 80}));
  EXPECT_EQ(margins[1].Color, 0xFF102030u);
  // Every shown entry hears of the presented frame.
  EXPECT_EQ(w.Slide(1)->AfterDraws, 1);
  EXPECT_EQ(w.Slide(2)->AfterDraws, 1);
  EXPECT_EQ(w.Overlay.AfterDraws, 1);
}

TEST(TRootItem, DrawsEntriesOneByOneWithoutFilter) {
  TWindow w(0);
  TFakeDrawer drawer;
  TRootItem root(false);
  w.Compose(root, 5500);  // no effect: the first slide and the overlay
  drawer.Draw(&root);
  EXPECT_EQ(drawer.Count(S::DrawTransition), 0u);
  EXPECT_EQ(drawer.Count(S::BeginUnsharp), 0u);
  EXPECT_EQ(drawer.Count(S::ClearRect), 0u);  // margins not asked for
  EXPECT_EQ(w.Slide(1)->Draws, 1);
  EXPECT_EQ(w.Slide(2)->Draws, 0);
  EXPECT_EQ(w.Overlay.Draws, 1);
}

// A failing entry: the frame is presented with what was drawn; a failing
// device goes on to the draw controller, after the unsharp pass was ended.
TEST(TRootItem, FailingEntries) {
  struct TCase {
    const char* Name;
    bool DeviceFailure;
  } cases[] = {{"an object fails", false}, {"the device is lost", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindow w(0);
    TFakeDrawer drawer;
    TRootItem root(true);
    root.UnsharpAmount = 1;
    w.Compose(root, 3000);
    if (c.DeviceFailure) {
      w.Slide(1)->Failure = [] { throw EDeviceLost("lost"); };
    } else {
      w.Slide(1)->Failure = [] { throw EStreamError("broken picture"); };
    }
    bool raised = false;
    try {
      drawer.Draw(&root);
    } catch (const EDeviceLost&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.DeviceFailure);
    EXPECT_EQ(drawer.Count(S::EndUnsharp), 1u);
    EXPECT_EQ(drawer.Count(S::ClearRect), 4u);
    EXPECT_EQ(drawer.Count(S::EndDraw), 1u);
    EXPECT_EQ(w.Overlay.AfterDraws, c.DeviceFailure ? 0 : 1);
  }
}

TEST(TRootItem, ResetAndSetItem) {
  TRootItem root(false);
  TFakeDrawItem a, b;
  root.SetItem(0, &a);
  root.SetItem(1, &b);
  root.SetItem(5, &b);  // beyond the end: ignored
  EXPECT_EQ(root.GetCount(), 2);
  root.Reset();
  EXPECT_FALSE(root.IsChanged());
  root.SetItem(0, &a);
  EXPECT_FALSE(root.IsChanged());  // as in the snapshot
  root.SetItem(1, &a);
  EXPECT_TRUE(root.IsChanged());
  EXPECT_EQ(root.GetItem(2), nullptr);
  EXPECT_EQ(root.GetItem(-1), nullptr);
  // An item beyond the end is not kept, but it differs from the snapshot's
  // nothing there: the composition changed.
  root.Reset();
  root.SetItem(0, &a);
  root.SetItem(1, &a);
  EXPECT_FALSE(root.IsChanged());
  root.SetItem(4, &b);
  EXPECT_TRUE(root.IsChanged());
  EXPECT_EQ(root.GetCount(), 2);
  // A list longer than any before grows, and its snapshot keeps every entry.
  TFakeDrawItem c;
  root.Reset();
  for (TDrawItem* item : {&a, &b, &c, &a, &b}) root.SetItem(root.GetCount(), item);
  root.Reset();
  for (TDrawItem* item : {&a, &b, &c, &a}) root.SetItem(root.GetCount(), item);
  EXPECT_FALSE(root.IsChanged());
  root.SetItem(4, &c);
  EXPECT_TRUE(root.IsChanged());
  EXPECT_EQ(root.GetCount(), 5);
  EXPECT_EQ(root.GetItem(4), &c);
}

}  // namespace
