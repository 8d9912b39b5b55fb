#include "AffinnBridge2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "Dev3DCore.h"
#include "kxPixelFormat.h"
#include "kxRecordingBlit.h"
#include "kxZelRootItem.h"

namespace {

TImage* SolidImage(int32_t w, int32_t h, TColorARGB colour) {
  TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
  b->FillRect({0, 0, w, h}, colour);
  return ImageFromBitmap(b, true, u"");
}

// An item that draws what its function says.
class TItem : public TDrawItem {
public:
  explicit TItem(std::function<void(TDeviceDrawer*)> draw) : FDraw(std::move(draw)) {}
  void Draw(TDeviceDrawer* drawer) override { FDraw(drawer); }

private:
  std::function<void(TDeviceDrawer*)> FDraw;
};

TImageDrawParams Params(uint8_t filtering = 0, bool smooth = false) {
  TImageDrawParams p;
  p.Filtering = filtering;
  p.SmoothEdges = smooth;
  return p;
}

void DrawAt(TDeviceDrawer* d, TImage* image, float x, float y, const TImageDrawParams& p = Params()) {
  d->DrawImage(image, {x, y, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, p);
}

int32_t CountWrappers(TImage* image) {
  int32_t n = 0;
  for (int32_t i = 0; i < image->GetTags()->Count(); ++i) n += dynamic_cast<TAffinnWrapper*>(image->GetTags()->Get(i)) != nullptr;
  return n;
}
TAffinn* EngineOf(TImage* image, int32_t k = 0) {
  for (int32_t i = 0; i < image->GetTags()->Count(); ++i)
    if (auto* w = dynamic_cast<TAffinnWrapper*>(image->GetTags()->Get(i)))
      if (k-- == 0) return w->Engine();
  return nullptr;
}

// A 64 x 48 drawer on a recording window; frames of a root item with a slide
// and an overlay.
class AffinnDrawer : public ::testing::Test {
protected:
  void SetUp() override {
    Drawer = New<TAffinnDrawer>();
    Drawer->OnPaint = TPaintCallback::Of<&AffinnDrawer::Paint>(this);
    TOwned<TSysDevice> device(New<TSysDevice>(reinterpret_cast<TWindowHandle>(1)));
    Drawer->InitDevice(device.Get(), {0, 0, 64, 48}, false);
    Background = SolidImage(64, 48, 0xFF000000u);
  }
  void TearDown() override {
    Free(Drawer);
    Free(Background);
  }
  int32_t Paint(TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }
  // One frame: the slide's background and what the slide adds, then the overlay.
  void Frame(const std::function<void(TDeviceDrawer*)>& slide, TZelFilter* filter = nullptr,
             TDrawItem* second = nullptr) {
    TItem item([&](TDeviceDrawer* d) {
      DrawAt(d, Background, 0, 0);
      slide(d);
    });
    TItem overlay([](TDeviceDrawer*) {});
    Root.Reset();
    Root.SetItem(0, &item);
    if (second) Root.SetItem(1, second);
    Root.SetItem(second ? 2 : 1, &overlay);
    Root.SetFilter(filter);
    Drawer->Draw(&Root);
  }

  TRecordingWindow Window{64, 48};
  TAffinnDrawer* Drawer = nullptr;
  TImage* Background = nullptr;
  TRootItem Root{false};
};

}  // namespace

TEST(AffinnBridge2, CeilAtLeastOneAndVariantLetters) {
  const std::pair<double, int32_t> ceil[] = {{0.3, 1}, {2.5, 3}, {2, 2}, {0, 1}, {-0.5, 1}, {std::nan(""), 1}, {1e30, INT32_MAX}};
  for (const auto& [x, n] : ceil) EXPECT_EQ(CeilAtLeastOne(x), n) << x;
  const std::pair<int32_t, const char*> letters[] = {{1, "1"}, {8, "8"}, {9, "a"}, {16, "h"}};
  for (const auto& [v, text] : letters) EXPECT_EQ(VariantLetter(v), text);
  EXPECT_EQ(VariantLetter(INT32_MIN).size(), 1u);
}

// A captured frame reaches no window, so the frame after it sends the whole
// picture: the cells that changed in the captured frame are not lost.
TEST_F(AffinnDrawer, TheFrameAfterACaptureReachesTheWindowWhole) {
  TImage* red = SolidImage(16, 16, 0xFFFF0000u);
  Frame([](TDeviceDrawer*) {});
  Window.Forget();
  Drawer->Capturing = true;
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 8, 8); });
  Drawer->Capturing = false;
  EXPECT_EQ(Window.BlittedPixels(), 0);
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 8, 8); });
  EXPECT_EQ(Window.BlittedPixels(), 64 * 48);
  EXPECT_EQ(Window.Pixel(10, 10)[2], 255);
  Free(red);
}

TEST_F(AffinnDrawer, TheFirstFrameBlitsAllAnUnchangedOneNothing) {
  TImage* red = SolidImage(16, 16, 0xFFFF0000u);
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 8, 8); });
  EXPECT_EQ(Window.BlittedPixels(), 64 * 48);
  EXPECT_EQ(Window.Pixel(10, 10)[2], 255);
  EXPECT_EQ(Window.Pixel(30, 30)[2], 0);
  Window.Forget();
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 8, 8); });
  EXPECT_EQ(Window.BlittedPixels(), 0);
  EXPECT_TRUE(Window.Fills.empty());  // no margins without invalidation
  Window.Forget();
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 9, 8); });
  EXPECT_GT(Window.BlittedPixels(), 0);
  EXPECT_LT(Window.BlittedPixels(), 64 * 48);
  EXPECT_EQ(Window.Pixel(24, 10)[2], 255);
  Free(red);
}

TEST_F(AffinnDrawer, AnImageDrawnTwiceHasTwoEnginesReusedInOrder) {
  TImage* red = SolidImage(8, 8, 0xFFFF0000u);
  Frame([&](TDeviceDrawer* d) {
    DrawAt(d, red, 0, 0);
    DrawAt(d, red, 20, 0);
  });
  ASSERT_EQ(CountWrappers(red), 2);
  TAffinn* first = EngineOf(red, 0);
  TAffinn* second = EngineOf(red, 1);
  EXPECT_EQ(first->Origin().X, 0);
  EXPECT_EQ(second->Origin().X, 20);
  Frame([&](TDeviceDrawer* d) {
    DrawAt(d, red, 0, 0);
    DrawAt(d, red, 20, 0);
  });
  EXPECT_EQ(CountWrappers(red), 2);
  EXPECT_EQ(EngineOf(red, 0), first);
  EXPECT_EQ(EngineOf(red, 1), second);
  Free(red);
}

// Released engines wait until neither frame list holds them.
TEST_F(AffinnDrawer, UnloadReleasesEveryEngineOfTheImage) {
  TImage* red = SolidImage(8, 8, 0xFFFF0000u);
  Frame([&](TDeviceDrawer* d) {
    for (int32_t i = 0; i < 3; ++i) DrawAt(d, red, 10.0f * i, 0);
  });
  Drawer->UnloadImage(red);
  EXPECT_EQ(CountWrappers(red), 0);
  EXPECT_EQ(Drawer->PendingEngines(), 3);
  Frame([](TDeviceDrawer*) {});  // the comparison still reads where they were
  EXPECT_EQ(Window.Pixel(12, 2)[2], 0);
  EXPECT_EQ(Drawer->PendingEngines(), 0);
  Free(red);
}

TEST_F(AffinnDrawer, EdgeStripsByFilteringAndSourceRectangle) {
  const struct {
    uint8_t Filtering;
    bool Smooth;
    TRect Source;
    int32_t Items;  // engines added to the target: the picture and its strips
  } cases[] = {
      {0, true, {}, 1},          {1, true, {}, 5},  {2, true, {}, 5}, {3, true, {}, 1}, {1, false, {}, 1},
      {1, true, {2, 2, 16, 16}, 3},  // starts inside: no left, no top strip
      {1, true, {0, 0, 8, 8}, 3},    // ends inside: no right, no bottom strip
  };
  for (const auto& c : cases) {
    TImage* pic = SolidImage(16, 16, 0xFF00FF00u);
    TImageDrawParams p = Params(c.Filtering, c.Smooth);
    p.SourceRect = c.Source;
    Frame([&](TDeviceDrawer* d) { DrawAt(d, pic, 10, 10, p); });
    TAffinn* e = EngineOf(pic);
    ASSERT_NE(e, nullptr);
    int32_t strips = 0;
    for (TAffinn* s : e->Strips) strips += s != nullptr;
    const bool border = c.Smooth && (c.Filtering == 1 || c.Filtering == 2);
    EXPECT_EQ(strips, border ? 4 : 0);
    EXPECT_EQ(e->Filtered(), c.Filtering == 1 || c.Filtering == 2 ? 1 : 0);
    // Strips drawn this frame show as changed engines of the last frame list.
    int32_t drawn = 1;
    for (TAffinn* s : e->Strips) drawn += s && Drawer->Target(1)->Holds(s);
    EXPECT_EQ(drawn, c.Items) << int(c.Filtering) << c.Smooth;
    EXPECT_FLOAT_EQ(e->Origin().X, border ? 10.5f : 10.0f);  // the half-pixel shift
    Drawer->UnloadImage(pic);
    Free(pic);
  }
}

// A new mip level fetches the source at that level; the whole picture and the
// strip tests use the level's own size.
TEST_F(AffinnDrawer, AChangeOfMipLevelDrawsAtTheRightSize) {
  TImage* pic = SolidImage(32, 32, 0xFF0000FFu);
  TImageDrawParams p = Params(1, true);
  Frame([&](TDeviceDrawer* d) { DrawAt(d, pic, 0, 0, p); });
  TAffinn* e = EngineOf(pic);
  EXPECT_EQ(e->Source()->Width(), 32);
  p.MipLevel = 1;
  Frame([&](TDeviceDrawer* d) { DrawAt(d, pic, 0, 0, p); });
  EXPECT_EQ(e->Source()->Width(), 16);
  EXPECT_FLOAT_EQ(e->XAxis().X, 2);
  int32_t strips = 0;
  for (TAffinn* s : e->Strips) strips += s && Drawer->Target(1)->Holds(s);
  EXPECT_EQ(strips, 4);  // the right and bottom strips too
  EXPECT_EQ(Window.Pixel(30, 30)[0], 255);
  EXPECT_EQ(Window.Pixel(40, 40)[0], 0);
  p.MipLevel = 99;  // beyond the chain: its last level
  Frame([&](TDeviceDrawer* d) { DrawAt(d, pic, 0, 0, p); });
  EXPECT_EQ(e->Source()->Width(), 1);
  Free(pic);
}

TEST_F(AffinnDrawer, FillsGetOneUnitPerPixelAtMost) {
  const struct {
    float Axis;
    int32_t Units;
  } cases[] = {{0.3f, 1}, {2.5f, 3}, {1, 1}};
  for (const auto& c : cases) {
    TShapeFillParams fill;
    fill.Pattern = 8;
    fill.Color1 = 0xFF112233u;
    fill.Color2 = 0xFF000000u;
    fill.Width = 10;
    fill.Height = 4;
    Frame([&](TDeviceDrawer* d) { d->DrawGradient({0, 0, 0}, {0, 0}, {c.Axis, 0, 0}, {0, 1, 0}, fill); });
    EXPECT_EQ(fill.Color2, fill.Color1);  // the solid kind
    auto* w = dynamic_cast<TAffinnWrapper*>(fill.CacheSlot);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Engine()->SourceRect().Right, 10 * c.Units);
    EXPECT_FLOAT_EQ(w->Engine()->XAxis().X, c.Axis / c.Units);
    Drawer->ReleaseShapeCache(fill);
    EXPECT_EQ(fill.CacheSlot, nullptr);
  }
  TShapeFillParams huge;
  huge.Width = INT32_MAX;
  Frame([&](TDeviceDrawer* d) { d->DrawGradient({0, 0, 0}, {0, 0}, {1e9f, 0, 0}, {0, 1, 0}, huge); });
  EXPECT_EQ(static_cast<TAffinnWrapper*>(huge.CacheSlot)->Engine()->SourceRect().Right, INT32_MAX);
  Drawer->ReleaseShapeCache(huge);
}

TEST_F(AffinnDrawer, InitDeviceTwiceKeepsTheLayout) {
  TAffinnType* target = Drawer->Target(1);
  TOwned<TSysDevice> device(New<TSysDevice>(reinterpret_cast<TWindowHandle>(1)));
  Drawer->InitDevice(device.Get(), {0, 0, 64, 48}, false);
  EXPECT_EQ(Drawer->Target(1), target);
  Drawer->InitDevice(device.Get(), {0, 0, 0, 0}, false);
  EXPECT_FALSE(Drawer->DeviceReady);
  Drawer->SetViewRect({});  // empty while empty: nothing
  EXPECT_EQ(Drawer->Target(1), target);
}

TEST_F(AffinnDrawer, CopyToBitmapOnlyInCaptureMode) {
  TImage* red = SolidImage(16, 16, 0xFFFF0000u);
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 8, 8); });
  TOwned<TSysBitmap> shot(CreateSysBitmap(64, 48, A8R8G8B8));
  shot->FillRect({0, 0, 64, 48}, 0xFF123456u);
  EXPECT_TRUE(Drawer->CopyToBitmap(shot.Get()));
  EXPECT_EQ(shot->ScanLine(10)[10 * 4 + 2], 0x12);
  Drawer->Capturing = true;
  Window.Forget();
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 8, 8); });
  EXPECT_TRUE(Window.Blits.empty());
  EXPECT_TRUE(Drawer->CopyToBitmap(shot.Get()));
  EXPECT_EQ(shot->ScanLine(10)[10 * 4 + 2], 255);
  EXPECT_EQ(shot->ScanLine(30)[30 * 4 + 2], 0);
  Free(red);
}

// The blit moves with the offset truncated toward zero.
TEST_F(AffinnDrawer, BlitPositionFollowsTheTruncatedOffset) {
  Drawer->SetOffset({-0.7f, -0.7f});
  Frame([](TDeviceDrawer*) {});
  ASSERT_FALSE(Window.Blits.empty());
  EXPECT_EQ(Window.Blits.front().Left, 0);
  EXPECT_EQ(Window.Blits.front().Top, 0);
}

// A window that refuses its device context or a copy gets everything again.
TEST_F(AffinnDrawer, AFailedBlitRepaintsTheWholeDeviceNextFrame) {
  for (bool refuseDC : {true, false}) {
    TImage* red = SolidImage(8, 8, 0xFFFF0000u);
    Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 0, 0); });
    Window.RefuseDC = refuseDC;
    Window.RefuseCopies = !refuseDC;
    Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 4, 0); });
    Window.RefuseDC = Window.RefuseCopies = false;
    Window.Forget();
    Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 4, 0); });
    EXPECT_EQ(Window.BlittedPixels(), 64 * 48) << refuseDC;
    EXPECT_EQ(Window.Pixel(6, 2)[2], 255);
    EXPECT_EQ(Window.Pixel(1, 2)[2], 0);
    Drawer->UnloadImage(red);
    Free(red);
  }
}

// Slides keep their targets from one transition to the next.
TEST_F(AffinnDrawer, TransitionTargetsPingPong) {
  TImage* a = SolidImage(4, 4, 0xFFFF0000u);
  TImage* b = SolidImage(4, 4, 0xFF00FF00u);
  TImage* c = SolidImage(4, 4, 0xFF0000FFu);
  TItem A([&](TDeviceDrawer* d) { DrawAt(d, Background, 0, 0); DrawAt(d, a, 0, 0); });
  TItem B([&](TDeviceDrawer* d) { DrawAt(d, Background, 0, 0); DrawAt(d, b, 0, 0); });
  TItem C([&](TDeviceDrawer* d) { DrawAt(d, Background, 0, 0); DrawAt(d, c, 0, 0); });
  TItem overlay([](TDeviceDrawer*) {});
  TZelFilter filter;
  filter.EffectType = 2;
  filter.Duration = 1000;
  filter.Position = 500;
  const auto frame = [&](TDrawItem* first, TDrawItem* second, TZelFilter* f) {
    Root.Reset();
    Root.SetItem(0, first);
    if (second) Root.SetItem(1, second);
    Root.SetItem(second ? 2 : 1, &overlay);
    Root.SetFilter(f);
    Drawer->Draw(&Root);
  };
  frame(&A, &B, &filter);
  EXPECT_EQ(Drawer->TransitionCounter(), 1);
  EXPECT_TRUE(Drawer->Target(1)->Holds(EngineOf(a)));
  EXPECT_TRUE(Drawer->Target(2)->Holds(EngineOf(b)));
  EXPECT_EQ(Window.Pixel(1, 1)[1], 127);  // the fade halfway: 0 + floor(255 x 128 / 256)
  frame(&B, nullptr, nullptr);
  EXPECT_TRUE(Drawer->Target(2)->Holds(EngineOf(b)));
  frame(&B, &C, &filter);
  EXPECT_EQ(Drawer->TransitionCounter(), 2);
  EXPECT_TRUE(Drawer->Target(2)->Holds(EngineOf(b)));
  EXPECT_TRUE(Drawer->Target(1)->Holds(EngineOf(c)));
  EXPECT_EQ(Window.Pixel(1, 1)[0], 127);
  // The no-effect flag composes both and shows the outgoing slide.
  Drawer->BeginDraw();
  Drawer->DrawTransition(&B, &C, &filter, true);
  Drawer->FinishDraw(&overlay);
  Drawer->EndDraw();
  EXPECT_EQ(Window.Pixel(1, 1)[1], 255);
  // Without a filter only the second item is drawn.
  Drawer->BeginDraw();
  Drawer->DrawTransition(&A, &C, nullptr, false);
  Drawer->FinishDraw(&overlay);
  Drawer->EndDraw();
  EXPECT_EQ(Window.Pixel(1, 1)[0], 255);
  for (TImage* i : {a, b, c}) Free(i);
}

// Engines unloaded by another thread while frames are drawn.
TEST_F(AffinnDrawer, UnloadFromAnotherThreadDuringFrames) {
  TImage* red = SolidImage(8, 8, 0xFFFF0000u);
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    while (!stop) Drawer->UnloadImage(red);
  });
  for (int32_t i = 0; i < 300; ++i)
    Frame([&](TDeviceDrawer* d) {
      DrawAt(d, red, static_cast<float>(i % 40), 0);
      DrawAt(d, red, 0, static_cast<float>(i % 30));
    });
  stop = true;
  loader.join();
  Frame([](TDeviceDrawer*) {});
  Frame([](TDeviceDrawer*) {});
  Drawer->UnloadImage(red);
  Frame([](TDeviceDrawer*) {});
  Frame([](TDeviceDrawer*) {});
  EXPECT_EQ(Drawer->PendingEngines(), 0);
  Free(red);
}

// When the drawer goes first, its entries stay with the image, detached.
TEST_F(AffinnDrawer, EntriesOutliveTheDrawer) {
  TImage* red = SolidImage(8, 8, 0xFFFF0000u);
  Frame([&](TDeviceDrawer* d) { DrawAt(d, red, 0, 0); });
  FreeAndNil(Drawer);
  ASSERT_EQ(CountWrappers(red), 1);
  auto* w = dynamic_cast<TAffinnWrapper*>(red->GetTags()->Get(0));
  EXPECT_EQ(w->Drawer(), nullptr);
  Free(red);  // frees the entry and its engine
}

// A root item's last entry is the overlay; with a filter only the first two
// entries are the transition's.
TEST_F(AffinnDrawer, RootEntriesByCountAndFilter) {
  TImage* red = SolidImage(8, 8, 0xFFFF0000u);
  int32_t drawn[4] = {};
  TItem a([&](TDeviceDrawer* d) { ++drawn[0]; DrawAt(d, Background, 0, 0); });
  TItem b([&](TDeviceDrawer* d) { ++drawn[1]; DrawAt(d, Background, 0, 0); });
  TItem c([&](TDeviceDrawer*) { ++drawn[2]; });
  TItem top([&](TDeviceDrawer* d) { ++drawn[3]; DrawAt(d, red, 0, 0); });
  Root.Reset();
  Root.SetItem(0, &top);
  Drawer->Draw(&Root);
  EXPECT_EQ(drawn[3], 1);
  EXPECT_EQ(Window.Pixel(2, 2)[2], 255);  // the single entry is the overlay
  TZelFilter filter;
  filter.EffectType = 5;
  filter.Duration = 100;
  Root.Reset();
  for (TDrawItem* item : {static_cast<TDrawItem*>(&a), static_cast<TDrawItem*>(&b), static_cast<TDrawItem*>(&c),
                          static_cast<TDrawItem*>(&top)})
    Root.SetItem(Root.GetCount(), item);
  Root.SetFilter(&filter);
  Drawer->Draw(&Root);
  EXPECT_EQ(drawn[0], 1);
  EXPECT_EQ(drawn[1], 1);
  EXPECT_EQ(drawn[2], 0);
  EXPECT_EQ(drawn[3], 2);
  Free(red);
}

namespace {
// Two still slides, red going out and green coming in, and a transition frame
// of the filter at a progress.
struct TTwoSlides {
  explicit TTwoSlides(TRootItem& root, TAffinnDrawer* drawer) : Root(root), Drawer(drawer) {}
  ~TTwoSlides() {
    Free(Red);
    Free(Green);
  }
  void Frame(double progress, bool noEffect = false, TDrawItem* in = nullptr) {
    Filter.Position = progress * Filter.Duration;
    Drawer->BeginDraw();
    Drawer->DrawTransition(&Out, in ? in : &In, &Filter, noEffect);
    Drawer->FinishDraw(&Overlay);
    Drawer->EndDraw();
  }
  TRootItem& Root;
  TAffinnDrawer* Drawer;
  TImage* Red = SolidImage(64, 48, 0xFFFF0000u);
  TImage* Green = SolidImage(64, 48, 0xFF00FF00u);
  TItem Out{[this](TDeviceDrawer* d) { DrawAt(d, Red, 0, 0); }};
  TItem In{[this](TDeviceDrawer* d) { DrawAt(d, Green, 0, 0); }};
  TItem Overlay{[](TDeviceDrawer*) {}};
  TZelFilter Filter;
};
}  // namespace

// The slow-fade flag follows the step of the progress between fade frames, and
// a slow frame of unchanged slides sends half its rows, or one copy of the
// whole surface where that is the choice.
TEST_F(AffinnDrawer, FadeStepsChooseTheRowsAndTheBlit) {
  const bool whole = UseWholeSurfaceBlit;
  TTwoSlides slides(Root, Drawer);
  slides.Filter.EffectType = 2;
  slides.Filter.Variant = 1;
  slides.Filter.Duration = 1000;
  const struct {
    double Step;
    std::vector<bool> Slow;
  } steps[] = {{0.05, {false, true, true, true}}, {0.07, {false, true, false, true}}, {0.1, {false, false, false, false}}};
  for (const auto& s : steps) {
    slides.Frame(0, true);  // the no-effect frame: the last progress is -1
    for (size_t k = 0; k < s.Slow.size(); ++k) {
      slides.Frame(0.2 + s.Step * static_cast<double>(k));
      EXPECT_EQ(Drawer->SlowFade(), s.Slow[k]) << s.Step << " frame " << k;
    }
  }
  // Slow steps of still slides: the whole surface in one copy, or every other row.
  for (const bool wholeBlit : {true, false}) {
    UseWholeSurfaceBlit = wholeBlit;
    slides.Frame(0, true);
    slides.Frame(0.5);
    slides.Frame(0.51);
    Window.Forget();
    slides.Frame(0.52);
    ASSERT_TRUE(Drawer->SlowFade());
    if (wholeBlit) {
      ASSERT_EQ(Window.Blits.size(), 1u);
      EXPECT_EQ(Window.Blits[0], (TRect{0, 0, 64, 48}));
    } else {
      EXPECT_EQ(Window.Blits.size(), 24u);
      EXPECT_EQ(Window.BlittedPixels(), 24 * 64);
    }
    // The other half in the next frame: neighbouring rows show the two last
    // steps, 255 x 133 div 256 and 255 x 135 div 256.
    slides.Frame(0.53);
    const int32_t a = Window.Pixel(5, 10)[1], b = Window.Pixel(5, 11)[1];
    EXPECT_EQ(std::min(a, b), 132);
    EXPECT_EQ(std::max(a, b), 134);
  }
  UseWholeSurfaceBlit = whole;
  // Fast steps blit the dirty cells.
  slides.Frame(0, true);
  slides.Frame(0.1);
  Window.Forget();
  slides.Frame(0.22);
  EXPECT_FALSE(Drawer->SlowFade());
  EXPECT_EQ(Window.BlittedPixels(), 64 * 48);
  EXPECT_GT(Window.Blits.size(), 1u);
}

// The no-effect frame shows the outgoing slide and the next frame renders at
// once; a repeated progress renders nothing; progress past 1 is the end; a
// variant the catalogue lacks shows the incoming slide.
TEST_F(AffinnDrawer, TransitionFramesRenderTheCataloguesEffect) {
  TTwoSlides slides(Root, Drawer);
  slides.Filter.EffectType = 12;  // push, variant 1: horizontal
  slides.Filter.Variant = 1;
  slides.Filter.Duration = 1000;
  slides.Frame(0.5, true);
  EXPECT_EQ(Window.Pixel(40, 10)[2], 255);  // red: the outgoing slide
  slides.Frame(0.5);
  ASSERT_TRUE(Drawer->CurrentEffect());
  // The push at the middle: the incoming slide on the left, the outgoing on the right.
  EXPECT_EQ(Window.Pixel(10, 10)[1], 255);
  EXPECT_EQ(Window.Pixel(50, 10)[2], 255);
  Window.Forget();
  slides.Frame(0.5);
  EXPECT_EQ(Window.BlittedPixels(), 0);
  slides.Frame(1.5);
  EXPECT_EQ(Window.Pixel(63, 10)[1], 255);
  EXPECT_EQ(Window.Pixel(0, 10)[1], 255);
  // A new pair with a variant the type lacks: no effect, the incoming slide.
  TItem other([&](TDeviceDrawer* d) { DrawAt(d, slides.Red, 0, 0); });
  slides.Filter.EffectType = 9;
  slides.Filter.Variant = 9;
  slides.Frame(0.5, false, &other);
  EXPECT_EQ(Drawer->CurrentEffect(), nullptr);
  EXPECT_EQ(Window.Pixel(10, 10)[2], 255);
}

namespace {
TImage* NoiseImage(int32_t w, int32_t h, uint32_t seed) {
  TSysBitmap* b = CreateSysBitmap(w, h, R8G8B8);
  uint32_t x = seed;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < w * 3; ++i) b->ScanLine(y)[i] = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return ImageFromBitmap(b, true, u"");
}
// A slide of one noise picture and a translucent gradient box over it, both
// scaled about the centre.
struct TZoomSlide : TDrawItem {
  explicit TZoomSlide(uint32_t seed) : Image(NoiseImage(64, 48, seed)) {
    Box.Pattern = 0;
    Box.Slope = 0.5f;
    Box.Color1 = 0x80FF2000u + seed;
    Box.Color2 = 0xC00030FFu;
    Box.Width = 29;
    Box.Height = 17;
  }
  ~TZoomSlide() override { Free(Image); }
  void Draw(TDeviceDrawer* d) override {
    d->DrawImage(Image, {32, 24, 0}, {32, 24}, {Scale, 0, 0}, {0, Scale, 0}, Params(2));
    d->DrawGradient({32, 24, 0}, {11.3f, 6.7f}, {Scale, 0, 0}, {0, Scale, 0}, Box);
  }
  TImage* Image;
  TShapeFillParams Box;
  float Scale = 1;
};
}  // namespace

// A wipe, push, slide or page roll composes of each slide only the cells it
// takes from it; whatever it left is painted when a frame takes it. Over
// slides that zoom in some frames and stand still in others, with the front going forward and back, through
// a second transition that brings the hidden slide back and a frame of a slide
// alone, every frame must show what the effect makes of both whole slides.
TEST_F(AffinnDrawer, AnEffectShowsBothWholeSlidesThoughItComposesOnlyWhatItTakes) {
  TZoomSlide a(1), b(2), refA(1), refB(2);
  TOwned<TAffinnDrawer> reference(New<TAffinnDrawer>());
  reference->OnPaint = Drawer->OnPaint;
  TOwned<TSysDevice> device(New<TSysDevice>(reinterpret_cast<TWindowHandle>(2)));
  reference->InitDevice(device.Get(), {0, 0, 64, 48}, false);
  TItem overlay([](TDeviceDrawer*) {});
  // A slide composed alone, whole, by the reference drawer.
  const auto whole = [&](TZoomSlide& slide, TGdiEffSurface& into) {
    TOwned<TSysBitmap> shot(CreateSysBitmap(64, 48, R8G8B8));
    reference->Capturing = true;
    Root.Reset();
    Root.SetItem(0, &slide);
    Root.SetItem(1, &overlay);
    reference->Draw(&Root);
    reference->CopyToBitmap(shot.Get());
    reference->Capturing = false;
    for (int32_t y = 0; y < 48; ++y) std::memcpy(into.DIB()->Row(y), shot->ScanLine(y), 64 * 3);
  };
  const auto surface = [] {
    TGdiEffSurface* s = New<TGdiEffSurface>();
    s->SetDIB(New<TEffDIB>(64, 48));
    return s;
  };
  TZelFilter filter;
  filter.Duration = 1000;
  filter.Options.EffectSmoothline = 0.1f;
  filter.Options.EffectCenterX = filter.Options.EffectCenterY = 50;
  struct TStep {
    double Progress;
    float ScaleOut, ScaleIn;
  };
  const TStep steps[] = {{0, 1, 1.1f},    {0.1, 1.01f, 1.09f}, {0.3, 1.01f, 1.09f}, {0.45, 1.01f, 1.09f},
                         {0.25, 1.03f, 1.07f}, {0.6, 1.03f, 1.07f}, {0.8, 1.05f, 1.05f}, {1, 1.05f, 1.05f}};
  const struct {
    int32_t Type, Variant;
    bool TurnFar;
  } effects[] = {{9, 1, false},  {4, 2, false},  {3, 2, false},  {11, 5, false}, {12, 1, false}, {12, 2, false},
                 {12, 3, false}, {12, 4, false}, {13, 1, false}, {13, 2, false}, {13, 3, false}, {13, 4, false},
                 {14, 1, false}, {14, 2, false}, {14, 3, false}, {14, 4, false}, {14, 5, false}, {14, 6, false},
                 {14, 7, false}, {14, 8, false}, {15, 1, false}, {15, 2, false}, {15, 3, false}, {15, 4, false},
                 {15, 5, false}, {15, 6, false}, {15, 7, false}, {15, 8, false}, {14, 1, true},  {14, 4, true},
                 {15, 2, true},  {15, 4, true}};
  // A roll as wide as a fifth of the picture, the back of its page shown.
  filter.Options.EffectRollDiameter = 0.2f;
  filter.Options.EffectRollUseBackColor = 1;
  filter.Options.EffectRollBackColor = {40, 90, 200};
  for (const auto& e : effects) {
    filter.EffectType = e.Type;
    filter.Variant = e.Variant;
    // Page rolls that turn three quarters round, whose pages reach farther.
    filter.Options.EffectRollVariants = e.TurnFar ? 1 : 0;
    for (const bool back : {false, true}) {  // a out and b in, then b out and a in
      TZoomSlide& out = back ? b : a;
      TZoomSlide& in = back ? a : b;
      // The same effect over both whole slides, every cell changed in every
      // frame; one effect for the whole run, as the drawer keeps its own.
      TOwned<TGdiEffSurface> outgoing(surface()), incoming(surface());
      TOwned<TEffectGenerator> g(New<TEffectGenerator>(surface(), outgoing.Get(), incoming.Get()));
      g->EffectWidth = 64;
      g->EffectHeight = 48;
      g->CentreX = 32;
      g->CentreY = 24;
      g->Roll.RollSize = static_cast<float>(64 * static_cast<double>(filter.Options.EffectRollDiameter));
      g->Roll.RollAngle = e.TurnFar ? 2 * 3.1415927f : 3.1415927f;
      g->Roll.UseBackColor = true;
      g->Roll.BackColor = filter.Options.EffectRollBackColor;
      TOwned<TGdiEffect> effect(g->CreateEffect(e.Type, VariantLetter(e.Variant), 6));
      ASSERT_TRUE(effect);
      for (const TStep& s : steps) {
        out.Scale = (back ? refB : refA).Scale = s.ScaleOut;
        in.Scale = (back ? refA : refB).Scale = s.ScaleIn;
        filter.Position = s.Progress * filter.Duration;
        Root.Reset();
        Root.SetItem(0, &out);
        Root.SetItem(1, &in);
        Root.SetItem(2, &overlay);
        Root.SetFilter(&filter);
        Drawer->Draw(&Root);
        whole(back ? refB : refA, *outgoing);
        whole(back ? refA : refB, *incoming);
        outgoing->SetAllDirty();
        incoming->SetAllDirty();
        effect->Render(static_cast<float>(g->ProgressStart + s.Progress * (g->ProgressEnd - g->ProgressStart)));
        for (int32_t y = 0; y < 48; ++y)
          ASSERT_EQ(std::memcmp(Window.Pixel(0, y), g->Output()->DIB()->Row(y), 64 * 3), 0)
              << "type " << e.Type << "/" << e.Variant << " back " << back << " progress " << s.Progress << " row " << y;
      }
    }
    // The slide that came in, alone: all of it.
    Root.Reset();
    Root.SetItem(0, &a);
    Root.SetItem(1, &overlay);
    Drawer->Draw(&Root);
    TOwned<TGdiEffSurface> alone(surface());
    whole(refA, *alone);
    for (int32_t y = 0; y < 48; ++y)
      ASSERT_EQ(std::memcmp(Window.Pixel(0, y), alone->DIB()->Row(y), 64 * 3), 0) << "type " << e.Type << " row " << y;
  }
  Drawer->ReleaseShapeCache(a.Box);
  Drawer->ReleaseShapeCache(b.Box);
  reference->ReleaseShapeCache(refA.Box);
  reference->ReleaseShapeCache(refB.Box);
}
