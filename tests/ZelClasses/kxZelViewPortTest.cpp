/*
 * Checks how a viewport combines its mask children with its content children, from the settings
 * text to the calls that reach the drawer. The fixture reads an object text into one slide, sets
 * the slide's time and draws it on a fake drawer that records the calls. A hook on DrawViewPort
 * draws the same item again, so one frame holds the composition call with its mask layers and also
 * the nested draw of the content. The tests compare those records with the slide's
 * MaskedComposition flag and its changed state. The last test only creates objects through the
 * factory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZelVideoObject.h"
#include "kxFakeDrawer.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxZelSlide.h"
#include "kxZelTestSupport.h"
#include "kxZelViewPort.h"

namespace {

// The host is declared first because it makes the slide, and members are destroyed in reverse
// order, so the slide goes before its host.
struct TViewPortFixture : testing::Test {
  TTestHost Test;
  TOwned<TZelSlide> Slide{Test.NewSlide()};
  TFakeDrawer Drawer;
  TOwned<TIniFile> Ini;

  void SetUp() override {
    // A grey ramp: each column adds 12 to all three channels, up to 19 x 12 = 228 in the last one,
    // so no channel carries into the next.
    Test.AddPicture(u"m.bmp", 20, 10, R8G8B8, [](int32_t x, int32_t) { return x * 0x0C0C0Cu; });
    Test.AddPicture(u"c.bmp", 20, 10, R8G8B8, [](int32_t, int32_t) { return 0x336699u; });
    // As the Direct3D drawer composes: the content is the viewport drawn again, nested.
    Drawer.OnCall[TDrawerSlot::DrawViewPort] = [this] {
      // The hook takes the latest recorded call, so the drawer has to record a call before it runs
      // the hook. The second draw of the item must not compose again, or the hook would call
      // itself without end.
      TDrawItem* item = Drawer.CallsOf(TDrawerSlot::DrawViewPort).back().Item;
      Drawer.Draw(item);
    };
  }
  // Replaces the slide's objects by those of the text and returns the first one. A test may read
  // several texts in turn, and Child(0) is then the first object of the latest.
  TZelObject* Read(const std::string& objects) {
    Ini = LoadSettings("[main]\nopt_slidescount=1\nopt_synchpos1=1000000\n[Slide1]\n" + objects);
    Slide->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide1"), 0, 0, 0);
    return Slide->Child(0);
  }
  // Clears the calls after the update and before the draw, so the records hold this one draw only.
  void Frame(double t = 0) {
    Slide->SetTimeAndUpdate(true, t);
    Drawer.ClearCalls();
    Drawer.Draw(Slide.Get());
  }
  // The names of the pictures drawn, in order.
  std::vector<std::u16string> Drawn() {
    std::vector<std::u16string> names;
    for (const auto& c : Drawer.CallsOf(TDrawerSlot::DrawImage)) names.push_back(c.Image->Params().FileName);
    return names;
  }
};

// The extra lines go in just before the closing end, so each of them must bring its own line
// break.
std::string Image(const char* name, const char* picture, const std::string& more = "") {
  return std::string("object ") + name + ": image\n  ImageName=" + picture + "\n  FitMode=None\n" + more + "end\n";
}
// Uses the same picture for every mask, so masks differ only by name and by the extra lines.
std::string Mask(const char* name, const std::string& more = "") {
  return std::string("object ") + name + ": mask\n  ImageName=m.bmp\n  FitMode=None\n" + more + "end\n";
}
// Puts the viewport's own keys before its children. The name is fixed, so a nested viewport has
// the same name as the one around it.
std::string ViewPort(const std::string& keys, const std::string& children) {
  return "object v: viewport\n  FitMode=None\n" + keys + children + "end\n";
}

}  // namespace

// Two images and two masks alternate, which shows that the layers follow the order of the masks
// and that the nested draw picks the children between them.
TEST_F(TViewPortFixture, LayersInChildOrderAndTheContentDrawnNested) {
  Read(ViewPort("  Size=200, 100\n  BkFillMode=1\n  BkColor=10,20,300\n",
                Image("a", "c.bmp") + Mask("m1") + Image("b", "c.bmp") +
                    Mask("m2", "  object k: keypoint\n    Position=-20, 10\n    Opacity=50\n  end\n")));
  auto* viewport = dynamic_cast<TZelViewPort*>(Slide->Child(0));
  ASSERT_TRUE(viewport);
  Frame();
  const auto composed = Drawer.CallsOf(TDrawerSlot::DrawViewPort);
  ASSERT_EQ(composed.size(), 1u);
  const auto& call = composed[0];
  EXPECT_EQ(call.Item, viewport);
  // Two of the four children are masks; the images add no layer.
  EXPECT_EQ(call.Code, 2);
  // 10, 20 and 300 become 0A, 14 and FF: a channel above 255 is cut to 255.
  EXPECT_EQ(call.Color, 0x0A14FFu);
  EXPECT_TRUE(call.Flag);
  EXPECT_EQ(call.Image, nullptr);
  auto* m1 = dynamic_cast<TZelMask*>(viewport->Child(1));
  auto* m2 = dynamic_cast<TZelMask*>(viewport->Child(3));
  ASSERT_TRUE(m1 && m2);
  const TZelMask* masks[] = {m1, m2};
  for (int i = 0; i < 2; ++i) {
    // Layer 0 belongs to child 1 and layer 1 to child 3.
    const TViewPortLayer& layer = call.Layers[static_cast<size_t>(i)];
    EXPECT_EQ(layer.Mask, masks[i]->Picture()) << i;
    EXPECT_EQ(layer.Mask->Params().FileName, u"Mask: m.bmp");
    EXPECT_EQ(layer.Position.X, masks[i]->Frame.Origin.X) << i;
    EXPECT_EQ(layer.Position.Y, masks[i]->Frame.Origin.Y) << i;
    EXPECT_EQ(layer.Anchor.X, -masks[i]->RectOrigin.X) << i;
    // Half of the picture's height of 10, so the mask is anchored at its middle.
    EXPECT_EQ(layer.Anchor.Y, 5) << i;
    EXPECT_EQ(layer.XAxis.X, masks[i]->Frame.XAxis.X) << i;
    EXPECT_EQ(layer.YAxis.Y, masks[i]->Frame.YAxis.Y) << i;
    EXPECT_FALSE(layer.Params.SmoothEdges) << "masks are not antialiased";
  }
  // The keypoint moves only the second mask. Were both positions equal, the comparisons above
  // could not tell the layers apart.
  EXPECT_NE(call.Layers[0].Position.X, call.Layers[1].Position.X);
  EXPECT_FLOAT_EQ(call.Layers[1].Params.Opacity, 50);
  // The nested draw: the content children in order, never the masks.
  std::vector<TDrawItem*> painted;
  for (const auto& c : Drawer.CallsOf(TDrawerSlot::Paint))
    if (c.Code == PaintBeforeItem) painted.push_back(c.Item);
  // The viewport is there twice, once for the slide's draw and once for the nested one, and its
  // images come after the second.
  EXPECT_EQ(painted, (std::vector<TDrawItem*>{Slide.Get(), viewport, viewport, viewport->Child(0), viewport->Child(2)}));
  EXPECT_EQ(Drawn(), (std::vector<std::u16string>{u"c.bmp", u"c.bmp"}));
  // Back at 0 once the outer and the nested draw have both returned.
  EXPECT_EQ(viewport->DrawDepth, 0);
  EXPECT_FALSE(Slide->IsChanged());
}

TEST_F(TViewPortFixture, MaskOpacitiesHiddenMasksAndMasksOnly) {
  Read(ViewPort("  object k: keypoint\n    Opacity=50\n  end\n",
                Mask("m1", "  object k: keypoint\n    Opacity=80\n  end\n") + Mask("m2", "  DeltaTime1=5000\n")));
  Frame();
  const auto composed = Drawer.CallsOf(TDrawerSlot::DrawViewPort);
  ASSERT_EQ(composed.size(), 1u);
  // The hidden mask still counts, so the layers keep their places.
  EXPECT_EQ(composed[0].Code, 2);
  // 80 x 50 / 100 = 40.
  EXPECT_FLOAT_EQ(composed[0].Layers[0].Params.Opacity, 40) << "the mask's opacity times the viewport's";
  EXPECT_EQ(composed[0].Layers[1].Params.Opacity, 0) << "a mask not shown now is a layer of opacity 0";
  EXPECT_FALSE(composed[0].Flag);
  // The colour when no BkColor is given; the flag above is off because no fill mode is set.
  EXPECT_EQ(composed[0].Color, 0x00FF00u);
  EXPECT_TRUE(Drawn().empty()) << "masks only: the nested draw draws nothing";
}

// With no viewport around it, the mask goes through DrawImage under its prefixed name and with its
// own opacity.
TEST_F(TViewPortFixture, AMaskOutsideAViewportIsAPicture) {
  Read(Mask("m", "  object k: keypoint\n    Opacity=30\n  end\n"));
  Frame();
  EXPECT_EQ(Drawn(), (std::vector<std::u16string>{u"Mask: m.bmp"}));
  EXPECT_FLOAT_EQ(Drawer.CallsOf(TDrawerSlot::DrawImage)[0].ImageParams.Opacity, 30);
  EXPECT_FALSE(Slide->MaskedComposition);
}

TEST_F(TViewPortFixture, TheMaskedCompositionFlag) {
  // The flag needs both a viewport that is shown and at least one mask that is shown. A start time
  // of 5000 and an opacity of 0 each count as not shown.
  const struct {
    const char* Case;
    std::string Keys;
    std::string Masks;
    bool Flag;
  } cases[] = {
      {"shown", "", Mask("m"), true},
      {"filled: shown too", "  BkFillMode=1\n", Mask("m"), true},
      {"invisible", "  DeltaTime1=5000\n", Mask("m"), false},
      {"opacity 0", "  object k: keypoint\n    Opacity=0\n  end\n", Mask("m"), false},
      {"no mask shown", "", Mask("m", "  DeltaTime1=5000\n") + Mask("n", "  object k: keypoint\n    Opacity=0\n  end\n"),
       false},
      {"no mask", "", Image("a", "c.bmp"), false},
  };
  for (const auto& c : cases) {
    // Every case also gets the image z, so a flag that is off can be seen to hide the content too.
    auto* viewport = dynamic_cast<TZelViewPort*>(Read(ViewPort(c.Keys, c.Masks + Image("z", "c.bmp"))));
    ASSERT_TRUE(viewport) << c.Case;
    Slide->SetTimeAndUpdate(true, 0);
    EXPECT_EQ(Slide->MaskedComposition, c.Flag) << c.Case;
    // The base's answer whatever the flag: the frame is valid.
    EXPECT_TRUE(viewport->UpdateTransform(false)) << c.Case;
    Drawer.ClearCalls();
    Drawer.Draw(Slide.Get());
    EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawViewPort), c.Flag ? 1u : 0u) << c.Case;
    if (!c.Flag) {
      EXPECT_TRUE(Drawn().empty()) << c.Case << ": not shown, the content neither";
    }
    EXPECT_FALSE(Slide->IsChanged()) << c.Case;
  }
  // The slide clears the flag at its next transform.
  Read(ViewPort("", Mask("m")));
  Slide->SetTimeAndUpdate(true, 0);
  EXPECT_TRUE(Slide->MaskedComposition);
  // The current opacity is set directly and only the transform runs again, with no new time in
  // between.
  Slide->Child(0)->Keys()->Current.Opacity = 0;
  Slide->UpdateTransform(true);
  EXPECT_FALSE(Slide->MaskedComposition);
}

// The outer viewport composes; the inner one, met during the nested draw, paints its image and
// leaves its own mask out.
TEST_F(TViewPortFixture, ANestedViewportDrawsItsContentDirectly) {
  Read(ViewPort("", Mask("m") + ViewPort("", Mask("n") + Image("c", "c.bmp"))));
  auto* outer = dynamic_cast<TZelViewPort*>(Slide->Child(0));
  auto* inner = dynamic_cast<TZelViewPort*>(outer->Child(1));
  ASSERT_TRUE(outer && inner);
  Frame();
  const auto composed = Drawer.CallsOf(TDrawerSlot::DrawViewPort);
  ASSERT_EQ(composed.size(), 1u) << "one level of composition";
  EXPECT_EQ(composed[0].Item, outer);
  EXPECT_EQ(Drawn(), (std::vector<std::u16string>{u"c.bmp"}));
  EXPECT_FALSE(Slide->IsChanged());
  // Hidden, the inner one shows nothing.
  inner->Keys()->Current.Opacity = 0;
  // No time is set and no transform runs here, so the inner viewport has to look at its opacity
  // while it draws.
  Drawer.ClearCalls();
  Drawer.Draw(Slide.Get());
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(TViewPortFixture, ADrawerThatComposesNothingLeavesNothingChanged) {
  // As the software drawer: DrawViewPort draws nothing, so the content is never drawn.
  Drawer.OnCall.clear();
  // The mask has a child image as well, which must stay undrawn like the viewport's content.
  Read(ViewPort("", Mask("m", "  object x: image\n    ImageName=c.bmp\n  end\n") + Image("c", "c.bmp")));
  Frame();
  EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawViewPort), 1u);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_FALSE(Slide->IsChanged()) << "a slide left changed would be drawn again every frame";
}

TEST_F(TViewPortFixture, SizeDefaultsToOnePixel) {
  EXPECT_EQ(Read(ViewPort("", ""))->Width, 1);
  EXPECT_EQ(Slide->Child(0)->Height, 1);
  EXPECT_EQ(Read(ViewPort("  Size=30, 20\n", ""))->Width, 30);
  EXPECT_EQ(Slide->Child(0)->Height, 20);
  // A size with one number counts as no size: the width is 1, not 30.
  EXPECT_EQ(Read(ViewPort("  Size=30\n", ""))->Width, 1);
}

TEST(TZelViewPortFactory, ChainedInFrontOfTheSlides) {
  // The tests below call this unit's factory directly, so names of the video unit are unknown to
  // it, while an image still comes from the factory behind it.
  EXPECT_EQ(ZelObjectFactory, CreateVideoObject);  // the video unit's, in front of this one
  TTestHost test;
  TOwned<TZelSlide> slide(test.NewSlide());
  EXPECT_TRUE(dynamic_cast<TZelViewPort*>(CreateViewPortObject(u"viewport", slide.Get(), NewGuidText())));
  EXPECT_TRUE(dynamic_cast<TZelMask*>(CreateViewPortObject(u"mask", slide.Get(), NewGuidText())));
  EXPECT_TRUE(dynamic_cast<TZelImage*>(CreateViewPortObject(u"image", slide.Get(), NewGuidText())));
  // Class names are compared with case.
  EXPECT_FALSE(CreateViewPortObject(u"Viewport", slide.Get(), NewGuidText()));
  EXPECT_FALSE(CreateViewPortObject(u"video", slide.Get(), NewGuidText()));
  // The three objects made are children of the slide; the two refused names added none.
  EXPECT_EQ(slide->ChildCount(), 3);
}
