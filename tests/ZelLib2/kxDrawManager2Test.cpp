/*
 * Drives the drawer through TFakeDrawer, which records the slot calls it receives with their
 * arguments, so a test draws once and then compares the record with the expected sequence or
 * values. The drawing tests follow one frame from BeginDraw through nested items to EndDraw, and
 * check that the nesting count and the global draw lock return to rest even when a step raises.
 * Others check rectangle arithmetic, screenshots and the values handed on by FillQuad. Ownership
 * is tested with TFreeCounted objects that add to an atomic counter when freed, so a leak shows as
 * too low a count and a double free as too high a one.
 */
#include "kxDrawManager2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SysBitmap.h"
#include "kxFakeDrawer.h"
#include "kxFreeCounter.h"

namespace {

using S = TDrawerSlot;

// Frees the drawer even when a test leaves early. A test that frees D itself must set it to null,
// or the destructor would free it again.
struct TOwnedDrawer {
  TFakeDrawer* D = New<TFakeDrawer>();
  ~TOwnedDrawer() { Free(D); }
};

// True when another thread can take the global draw lock now.
bool DrawLockFree() {
  bool taken = false;
  // The attempt must come from another thread, because a lock that lets its owner enter again
  // would look free to the thread that is drawing.
  std::thread other([&] {
    taken = GlobalDrawLock().TryEnter(0);
    if (taken) GlobalDrawLock().Leave();
  });
  // The join orders the write of taken before the read below, so a plain bool is enough.
  other.join();
  return taken;
}

TEST(TDeviceDrawer, NestedItemsMakeOneFrame) {
  TFakeDrawer drawer;
  TFakeDrawItem a("a"), b("b"), root("root");
  root.Children = {&a, &b};
  drawer.Draw(&root);

  // A nested Draw adds Paint, ItemDraw, Paint for its item but no BeginDraw or EndDraw. The two
  // Paints in a row are the closing one of a before the opening one of b, and later the closing
  // one of b before that of root.
  const std::vector<S> expected{S::BeginDraw, S::Paint,    S::ItemDraw, S::Paint,      S::ItemDraw,
                                S::Paint,     S::Paint,    S::ItemDraw, S::Paint,      S::Paint,
                                S::FinishDraw, S::EndDraw, S::ItemAfterDraw};
  EXPECT_EQ(drawer.Slots(), expected);
  const auto paints = drawer.CallsOf(S::Paint);
  // Stops the test on a wrong count, since the loop below indexes two arrays of six elements.
  ASSERT_EQ(paints.size(), 6u);
  const TDrawItem* items[] = {&root, &a, &a, &b, &b, &root};
  // Code 1 comes before the item draws and 2 after it, so root's pair encloses the pairs of a and
  // b.
  const int32_t codes[] = {1, 1, 2, 1, 2, 2};
  for (size_t i = 0; i < paints.size(); ++i) {
    EXPECT_EQ(paints[i].Item, items[i]) << i;
    EXPECT_EQ(paints[i].Code, codes[i]) << i;
  }
  EXPECT_EQ(drawer.CallsOf(S::FinishDraw)[0].Item, nullptr);
  // Only the frame's item hears that the frame was presented.
  EXPECT_EQ(root.AfterDraws, 1);
  EXPECT_EQ(a.AfterDraws, 0);
  EXPECT_EQ(drawer.NestingCount(), 0);

  // A second draw must open a frame of its own, which fails if the first left the nesting count
  // above zero.
  drawer.ClearCalls();
  drawer.Draw(&root);
  EXPECT_EQ(drawer.Count(S::BeginDraw), 1u);
  EXPECT_EQ(drawer.Count(S::EndDraw), 1u);
}

// How a frame ends when one of its steps fails.
TEST(TDeviceDrawer, FrameEndsWhenAStepFails) {
  struct TCase {
    const char* Name;
    S Raising;          // the slot that raises; ItemDraw: the item itself
    bool Refused;       // BeginDraw answers a failure instead
    bool Propagates;
    bool Finished;      // FinishDraw and EndDraw ran
    bool AfterDraw;
  } cases[] = {
      {"end draw raises", S::EndDraw, false, true, true, true},
      {"finish draw raises", S::FinishDraw, false, true, false, true},
      {"item raises", S::ItemDraw, false, true, true, false},
      {"begin draw refused", S::BeginDraw, true, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeDrawer drawer;
    TFakeDrawItem child("child"), item("item");
    item.Children = {&child};
    if (c.Refused) {
      drawer.BeginDrawResult = 2;
    } else if (c.Raising == S::ItemDraw) {
      // The child raises, not the outer item, so the exception has to unwind a nested Draw as well
      // as the outermost one.
      child.Failure = [] { throw EDeviceLost("lost"); };
    } else {
      drawer.OnCall[c.Raising] = [] { throw EDeviceLost("lost"); };
    }
    bool raised = false;
    try {
      drawer.Draw(&item);
    } catch (const EDeviceLost&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.Propagates);
    EXPECT_EQ(drawer.Count(S::EndDraw) == 1, c.Finished);
    // A call that raises is still recorded, so in the FinishDraw row its count would be 1 although
    // the step did not complete.
    if (c.Raising != S::FinishDraw) {
      EXPECT_EQ(drawer.Count(S::FinishDraw) == 1, c.Finished);
    }
    EXPECT_EQ(item.AfterDraws == 1, c.AfterDraw);
    // The item counts its draw even in the row where its child raises. Only a refused BeginDraw
    // keeps it from being drawn.
    EXPECT_EQ(item.Draws, c.Refused ? 0 : 1);
    EXPECT_EQ(drawer.NestingCount(), 0);
    EXPECT_TRUE(DrawLockFree());
  }
}

TEST(TDeviceDrawer, OnlyTheOutermostDrawHoldsTheGlobalLock) {
  // Looks at the lock and the record from inside a nested draw, the one moment when the outer
  // frame is still open. The cast in Draw requires that the probe is drawn by a TFakeDrawer.
  struct TProbe : TDrawItem {
    bool LockedInside = false;
    int32_t BeginsSeen = 0;
    void Draw(TDeviceDrawer* drawer) override {
      LockedInside = !DrawLockFree();
      BeginsSeen = static_cast<int32_t>(static_cast<TFakeDrawer*>(drawer)->Count(S::BeginDraw));
    }
  };
  TFakeDrawer drawer;
  TProbe probe;
  TFakeDrawItem outer;
  outer.Children = {&probe};
  EXPECT_TRUE(DrawLockFree());
  drawer.Draw(&outer);
  EXPECT_TRUE(probe.LockedInside);
  EXPECT_EQ(probe.BeginsSeen, 1);  // the nested draw began no frame of its own
  EXPECT_TRUE(DrawLockFree());
}

TEST(TDeviceDrawer, DrawWithoutPaintCallbackIsAnAssertion) {
  TFakeDrawer drawer;
  drawer.OnPaint = {};
  TFakeDrawItem item;
  EXPECT_THROW(drawer.Draw(&item), EAbort);
  // The qualified name bypasses the fake's override and reaches the base class's own BeginDraw.
  EXPECT_THROW(drawer.TDeviceDrawer::BeginDraw(), EAbort);
  EXPECT_EQ(item.Draws, 0);
  EXPECT_EQ(drawer.NestingCount(), 0);
}

// The device is grown by one pixel on each side and the view cut out of it, giving strips in the
// order top, left, right, bottom. For the letter box, device 0,0,100,80 grows to -1,-1,101,81, so
// the top strip runs from -1 to the view's top at 10 and the bottom one from 70 to 81. A view
// covering the grown rectangle leaves no strips.
TEST(TDeviceDrawer, ClearMarginsPaintsTheStripsAroundTheView) {
  struct TCase {
    const char* Name;
    TRect Device, View;
    std::vector<TRect> Strips;
  } cases[] = {
      {"view is the device", {0, 0, 100, 80}, {0, 0, 100, 80},
       {{-1, -1, 101, 0}, {-1, 0, 0, 80}, {100, 0, 101, 80}, {-1, 80, 101, 81}}},
      {"empty view is the device", {0, 0, 100, 80}, {},
       {{-1, -1, 101, 0}, {-1, 0, 0, 80}, {100, 0, 101, 80}, {-1, 80, 101, 81}}},
      {"letter box", {0, 0, 100, 80}, {0, 10, 100, 70},
       {{-1, -1, 101, 10}, {-1, 10, 0, 70}, {100, 10, 101, 70}, {-1, 70, 101, 81}}},
      {"pillar box", {0, 0, 100, 80}, {20, 0, 80, 80},
       {{-1, -1, 101, 0}, {-1, 0, 20, 80}, {80, 0, 101, 80}, {-1, 80, 101, 81}}},
      {"view beyond the grown device", {0, 0, 100, 80}, {-5, -5, 105, 85}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeDrawer drawer;
    drawer.DeviceRect = c.Device;
    drawer.ViewRect = c.View;
    drawer.ClearMargins(0x00123456);
    const auto calls = drawer.CallsOf(S::ClearRect);
    ASSERT_EQ(calls.size(), c.Strips.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].Rect, c.Strips[i]) << i;
      // The colour is passed with alpha 0 and must arrive opaque.
      EXPECT_EQ(calls[i].Color, 0xFF123456u);
    }
  }
}

TEST(TDeviceDrawer, ViewAndViewportFallBackToTheDevice) {
  TFakeDrawer drawer;
  drawer.DeviceRect = {10, 20, 110, 70};
  EXPECT_EQ(drawer.GetViewRect(), (TRect{10, 20, 110, 70}));
  EXPECT_EQ(drawer.GetViewportRect(), (TRect{10, 20, 110, 70}));
  EXPECT_EQ(drawer.GetViewportSize(), (TSize{100, 50}));

  drawer.SetViewRect({15, 20, 105, 70});
  // The width is 0, so the size falls back as a whole to the device's 100 by 50 and the valid
  // height of 40 is not used. The viewport rectangle still applies.
  drawer.SetViewport({0, 0, 50, 40}, {0, 40});
  EXPECT_EQ(drawer.GetViewRect(), (TRect{15, 20, 105, 70}));
  EXPECT_EQ(drawer.GetViewportRect(), (TRect{0, 0, 50, 40}));
  EXPECT_EQ(drawer.GetViewportSize(), (TSize{100, 50}));  // a dimension not positive
  drawer.SetViewport({0, 0, 50, 40}, {50, 40});
  EXPECT_EQ(drawer.GetViewportSize(), (TSize{50, 40}));
  drawer.SetViewRect({30, 30, 30, 60});  // empty
  EXPECT_EQ(drawer.GetViewRect(), (TRect{10, 20, 110, 70}));
}

TEST(TDeviceDrawer, SetOffsetTellsWhetherDrawingIsShifted) {
  struct {
    TPointF Offset;
    bool Shifted;
  } cases[] = {{{0, -0.5f}, true}, {{0, 0}, false}, {{2, 0}, true}, {{-0.0f, 0}, false}};
  TFakeDrawer drawer;
  for (const auto& c : cases) {
    EXPECT_EQ(drawer.SetOffset(c.Offset), c.Shifted);
    EXPECT_EQ(drawer.OffsetShifted, c.Shifted);
    EXPECT_EQ(drawer.DrawOffset.Y, c.Offset.Y);
  }
}

TEST(TDeviceDrawer, ScreenshotCopiesTheDevicePicture) {
  TFakeDrawer drawer;
  drawer.DeviceRect = {5, 5, 8, 7};
  TImage* shot = drawer.Screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->Width(), 3);
  EXPECT_EQ(shot->Height(), 2);
  auto* bitmap = static_cast<TSysBitmap*>(shot->Store()->GetBitmap(0, A8R8G8B8));
  ASSERT_NE(bitmap, nullptr);
  // Row 1, column 2 is the last pixel of the 3 by 2 picture, so a copy that stopped short would
  // show here.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(bitmap->ScanLine(1))[2], drawer.CopyFillPixel);
  EXPECT_EQ(drawer.CallsOf(S::CopyToBitmap)[0].Size, (TSize{3, 2}));
  // The caller owns the returned image.
  Free(shot);
}

// The leak checker of the native build sees a bitmap that a failed copy left.
TEST(TDeviceDrawer, ScreenshotIsNullWhenTheCopyFails) {
  TFakeDrawer drawer;
  drawer.CopyResult = false;
  EXPECT_EQ(drawer.Screenshot(), nullptr);
  drawer.OnCall[S::CopyToBitmap] = [] { throw EDeviceLost("lost"); };
  EXPECT_THROW(drawer.Screenshot(), EDeviceLost);
  drawer.OnCall.clear();
  drawer.DeviceRect = {0, 0, 0, 10};
  EXPECT_EQ(drawer.Screenshot(), nullptr);
  // The refused copy and the raising one make two calls. The device of zero width gave null before
  // a copy was tried.
  EXPECT_EQ(drawer.Count(S::CopyToBitmap), 2u);
}

TEST(TDeviceDrawer, ReleaseDeviceFreesTheDeviceObject) {
  std::atomic<int32_t> frees{0};
  TOwnedDrawer drawer;
  drawer.D->DeviceObject = New<TFreeCounted>(frees);
  drawer.D->ReleaseDevice();
  EXPECT_EQ(frees.load(), 1);
  EXPECT_EQ(drawer.D->DeviceObject, nullptr);
  // ReleaseDevice has already cleared the first object, so a second one is needed to show that the
  // destructor frees it too.
  drawer.D->DeviceObject = New<TFreeCounted>(frees);
  Free(drawer.D);
  drawer.D = nullptr;
  EXPECT_EQ(frees.load(), 2);
}

TEST(FillQuad, DrawsASolidParallelogramAndKeepsTheCacheSlot) {
  struct TCachingDrawer : TFakeDrawer {
    TCommonObject* Shape = nullptr;
    void DrawGradient(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                      const TPoint3F& yAxis, TShapeFillParams& fill) override {
      // The base call comes first so that the record holds the cache slot as it came in, before
      // Shape is stored in it.
      TFakeDrawer::DrawGradient(position, anchor, xAxis, yAxis, fill);
      fill.CacheSlot = Shape;
    }
  };
  std::atomic<int32_t> frees{0};
  TCachingDrawer drawer;
  drawer.Shape = New<TFreeCounted>(frees);
  TCommonObject* slot = nullptr;
  // The corners become a position and two edge vectors: x axis 110 - 10 = 100, y axis 80 - 20 =
  // 60. The slot is passed by reference and receives what the drawer left in the fill.
  FillQuad(&drawer, {10, 20, 1}, {110, 20, 1}, slot, 0xFF00FF00, {10, 80, 1});
  FillQuad(&drawer, {0, 0, 0}, {4, 2, 0}, slot, 0x80FFFFFF, {-1, 3, 0});
  EXPECT_EQ(slot, drawer.Shape);

  const auto calls = drawer.CallsOf(S::DrawGradient);
  ASSERT_EQ(calls.size(), 2u);
  const auto& first = calls[0];
  EXPECT_EQ(first.Fill.Pattern, SolidFillPattern);
  EXPECT_EQ(first.Fill.Color1, 0xFF00FF00u);
  EXPECT_EQ(first.Fill.CacheSlot, nullptr);
  EXPECT_EQ(first.Fill.Width, 1);
  EXPECT_EQ(first.Fill.Height, 1);
  EXPECT_EQ(first.Fill.Opacity, 100);
  EXPECT_FALSE(first.Fill.Antialiasing);
  EXPECT_EQ(first.Position.X, 10);
  EXPECT_EQ(first.Anchor.X, 0);
  EXPECT_EQ(first.XAxis.X, 100);
  EXPECT_EQ(first.XAxis.Y, 0);
  EXPECT_EQ(first.YAxis.X, 0);
  EXPECT_EQ(first.YAxis.Y, 60);
  EXPECT_EQ(first.YAxis.Z, 0);
  // The second call hands the drawer back what it kept.
  EXPECT_EQ(calls[1].Fill.CacheSlot, drawer.Shape);
  EXPECT_EQ(calls[1].YAxis.X, -1);
  EXPECT_EQ(calls[1].YAxis.Y, 3);
  // FillQuad only carries the slot back and forth, so the shape is still the test's to free.
  Free(drawer.Shape);
}

TEST(DrawingRecords, Defaults) {
  const TImageDrawParams image = DefaultImageDrawParams;
  EXPECT_FALSE(image.SmoothEdges);
  EXPECT_EQ(image.Opacity, 100);
  EXPECT_EQ(image.Filtering, 2);
  EXPECT_EQ(image.SourceRect, TRect{});
  EXPECT_FALSE(image.TintOn);
  EXPECT_EQ(image.TintColor.R, 255);
  EXPECT_EQ(image.TintColor.G, 255);
  EXPECT_EQ(image.TintColor.B, 255);
  EXPECT_FALSE(image.MipFlag);
  EXPECT_EQ(image.MipLevel, 0);
  EXPECT_EQ(image.LevelBias, 0);
  EXPECT_EQ(image.FrameColumns, 1);
  EXPECT_EQ(image.FrameRows, 1);
  // A const object without an initializer compiles only when its type sets up its own members, so
  // a member added without a default can break this line.
  const TShapeFillParams fill;
  EXPECT_EQ(fill.AntialiasFactors[0], 1);
  EXPECT_EQ(fill.AntialiasFactors[1], 1);
  EXPECT_EQ(fill.Width, 1);
  EXPECT_EQ(fill.Height, 1);
}

TEST(TZelFilter, CachedEffectGoesWithTheFilter) {
  std::atomic<int32_t> frees{0};
  TFakeDrawer drawer, other;
  TZelFilter* filter = New<TZelFilter>();
  TFreeCounted* first = New<TFreeCounted>(frees);
  // The filter takes ownership of the effect, and first must not be used once it is replaced
  // below.
  filter->SetCachedEffect(&drawer, first);
  EXPECT_EQ(filter->CachedEffect(&drawer), first);
  EXPECT_EQ(filter->CachedEffect(&other), nullptr);  // not another drawer's to use
  filter->SetCachedEffect(&drawer, New<TFreeCounted>(frees));
  EXPECT_EQ(frees.load(), 1);  // the one replaced
  Free(filter);
  EXPECT_EQ(frees.load(), 2);
  // A registration left behind would lead the drawer to a filter that is already freed.
  drawer.DropFilterEffects();  // the filter is gone from the drawer's sight too
  EXPECT_EQ(frees.load(), 2);
}

// A filter outlives the drawer that made its effect (a drawer replaced while the
// show goes on): the effect goes with the drawer, whose device it belongs to.
TEST(TZelFilter, CachedEffectGoesWithTheDrawerThatMadeIt) {
  std::atomic<int32_t> frees{0};
  TFakeDrawer* drawer = New<TFakeDrawer>();
  TFakeDrawer* other = New<TFakeDrawer>();
  TZelFilter* a = New<TZelFilter>();
  TZelFilter* b = New<TZelFilter>();
  a->SetCachedEffect(drawer, New<TFreeCounted>(frees));
  b->SetCachedEffect(other, New<TFreeCounted>(frees));
  Free(drawer);
  EXPECT_EQ(frees.load(), 1);
  // The drawer's pointer is dangling by now, so the filter is asked with null. This would also
  // reveal an effect kept after its owner was cleared.
  EXPECT_EQ(a->CachedEffect(nullptr), nullptr);
  EXPECT_NE(b->CachedEffect(other), nullptr);
  // The effect went with its drawer, so freeing the filter must add nothing to the count.
  Free(a);
  EXPECT_EQ(frees.load(), 1);
  Free(other);
  EXPECT_EQ(frees.load(), 2);
  Free(b);
  EXPECT_EQ(frees.load(), 2);
}

// The loader thread frees slides with their filters while the GUI thread
// replaces the drawer.
TEST(TZelFilter, EffectsFreedFromTwoThreadsGoOnce) {
  std::atomic<int32_t> total{0};
  // Which thread reaches an effect first varies from run to run, so the race is repeated to meet
  // different orders.
  for (int round = 0; round < 50; ++round) {
    std::atomic<int32_t> frees{0};
    TFakeDrawer* drawer = New<TFakeDrawer>();
    std::vector<TZelFilter*> filters;
    for (int i = 0; i < 8; ++i) {
      filters.push_back(New<TZelFilter>());
      filters.back()->SetCachedEffect(drawer, New<TFreeCounted>(frees));
    }
    // Either side may free an effect, the filter here or the drawer below, but each of the eight
    // must go exactly once.
    std::thread loader([&] {
      for (TZelFilter* f : filters) Free(f);
    });
    Free(drawer);
    // The loader uses filters and frees by reference, so it must end before the count is read and
    // before both go out of scope.
    loader.join();
    EXPECT_EQ(frees.load(), 8);
    total += frees.load();
  }
  // 50 rounds of 8 effects make 400.
  EXPECT_EQ(total.load(), 400);
}

}  // namespace
