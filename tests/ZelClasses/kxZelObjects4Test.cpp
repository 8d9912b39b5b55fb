#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "ButtonGenerator2.h"
#include "kxFakeDrawer.h"
#include "kxFakeText.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxZelObjects4.h"
#include "kxZelSlide.h"
#include "kxZelTestSupport.h"
#include "kxZelText.h"

namespace {

// A skin of three equal states: nine parts of one 100 x 40 picture with 10-pixel corners.
std::string SkinText(const std::string& textParams) {
  const char* parts =
      "LeftTop=p.bmp,0,0,10,10\r\nTop=p.bmp,10,0,90,10\r\nRightTop=p.bmp,90,0,100,10\r\n"
      "Right=p.bmp,90,10,100,30\r\nRightBottom=p.bmp,90,30,100,40\r\nBottom=p.bmp,10,30,90,40\r\n"
      "LeftBottom=p.bmp,0,30,10,40\r\nLeft=p.bmp,0,10,10,30\r\nCenter=p.bmp,10,10,90,30\r\n";
  return std::string("[NormalState]\r\n") + parts + "[HoverState]\r\n" + parts + "[ClickState]\r\n" + parts +
         "[TextParams]\r\n" + textParams;
}

struct TButtonFixture : testing::Test {
  TFakeVectorizerScope Vectorizer;
  TTestHost Test;
  TOwned<TZelSlide> Slide{Test.NewSlide()};
  TFakeDrawer Drawer;
  TOwned<TIniFile> Ini;

  // The skin folder of that name, its picture named after it too (part
  // pictures are cached by name for the whole run).
  void AddSkin(const WideString& theme, const std::string& textParams = "Color=10,20,30\r\n") {
    const std::string text = SkinText(textParams);
    Test.Source()->Files[theme + u"\\btn.ini"] = TBytes(text.begin(), text.end());
    Test.AddPicture(theme + u"\\p.bmp", 100, 40, A8R8G8B8,
                    [](int32_t x, int32_t y) { return 0xFF000000u | (x * 2u + y); });
  }
  TZelObject* Read(const std::string& objects, int32_t child = 0) {
    Ini = LoadSettings("[main]\nopt_slidescount=1\nopt_synchpos1=1000000\n[Slide1]\n" + objects);
    Slide->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide1"), 0, 0, 0);
    return Slide->Child(child);
  }
  TZelButton* ReadButton(const std::string& objects) { return dynamic_cast<TZelButton*>(Read(objects)); }
  // The captioned button after two frames (its caption rendered in the first)
  // and a preparation on the drawer.
  TZelButton* PreparedButton();
  // Whether the same time once more changes anything after a frame.
  bool ChangedAgain(double t = 0) {
    Slide->SetTime(true, t);
    Slide->UpdateTransform(true);
    return Slide->IsChanged();
  }
  // One frame: the time set, the transform, the tree drawn.
  void Frame(double t = 0) {
    Slide->SetTimeAndUpdate(true, t);
    Drawer.ClearCalls();
    Drawer.Draw(Slide.Get());
  }
};

// A button of the skin "sk" at a tenth of the slide's height with a caption "Go".
const char* const CaptionedButton =
    "object b: button\n  Theme=sk\n  Action=run b\n"
    "  object k: keypoint\n    ScaleX=10\n    ScaleY=10\n  end\n"
    "  object c: text\n    Text=Go\n    TextColor=255,255,255\n    TextColorHover=255,0,0\n"
    "    TextColorClick=0,0,255\n    object k: keypoint\n      ScaleX=80\n      ScaleY=80\n    end\n  end\nend\n";

TZelButton* TButtonFixture::PreparedButton() {
  AddSkin(u"sk");
  TZelButton* button = ReadButton(CaptionedButton);
  if (!button) return nullptr;
  Frame();
  Frame();
  Drawer.DeviceReady = true;
  Drawer.ClearCalls();
  Slide->Preload(&Drawer);
  return button;
}

}  // namespace

TEST(ButtonPictureWidth, Table) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int32_t Height;
    double Margin, Aspect, MinWidth, OffsetX;
    int32_t Expected;
  } cases[] = {
      {40, 20, 2, 0, 100, 104},   // max(40, round(32 x 2 + 40))
      {40, 20, 0.5, 0, 0, 40},    // a short caption: a square button
      {40, 20, 0.5, 300, 0, 120}, // unless BtnMinWidth asks for more
      {40, 20, 2, 300, 100, 120},
      {40, 0, 1.25, 0, 0, 50},
      {40, 25, 0.5, 0, 50, 40},   // 30 x 0.5 + 20 = 35: the height rules
      {0, 20, 2, 0, 100, 0},      // no skin height
      {-3, 20, 2, 0, 100, 0},
      {40, 20, nan, 0, 100, 40},  // a caption of no height
      {40, 20, inf, 0, 100, static_cast<int32_t>(MaxBitmapPixels / 40)},  // the picture bound
      {40, -1e30, 2, 0, 100, static_cast<int32_t>(MaxBitmapPixels / 40)},
      {40, 20, 2, 1e300, 100, static_cast<int32_t>(MaxBitmapPixels / 40)},
      {40, 20, -5, -1e300, 100, 40},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ButtonPictureWidth(c.Height, c.Margin, c.Aspect, c.MinWidth, c.OffsetX), c.Expected)
        << c.Height << " " << c.Margin << " " << c.Aspect << " " << c.MinWidth;
}

TEST_F(TButtonFixture, ThemesCompareWithoutCaseAndFallBackToAqua) {
  AddSkin(u"sk");
  AddSkin(u"aqua", "Color=1,2,3\r\n");
  TZelButton* button = ReadButton("object b: button\n  Theme=sk\nend\n");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Theme, u"sk");
  EXPECT_EQ(button->SkinHeight, 40);
  EXPECT_EQ(button->PictureWidth, 100) << "no caption: the skin's own width";
  EXPECT_EQ(button->SkinTextColor.G, 20);
  const int32_t opens = Test.Source()->Opens;
  button->SetTheme(u"SK");
  EXPECT_EQ(Test.Source()->Opens, opens) << "the same theme in other letters loads nothing";
  EXPECT_EQ(button->Theme, u"sk");

  const struct {
    const char16_t* Theme;
    int32_t Opens;  // skin files opened
  } fallBacks[] = {
      {u"missing", 2},     // tried, then "aqua"
      {u"..\\sk", 1},      // never opened: straight to "aqua"
      {u"sk/..", 1},
      {u"a\\b", 1},
      {u"..", 1},
  };
  for (const auto& f : fallBacks) {
    button->SetTheme(u"sk");
    const int32_t before = Test.Source()->Opens;
    button->SetTheme(f.Theme);
    EXPECT_EQ(button->Theme, u"aqua") << std::u16string(f.Theme).size();
    EXPECT_EQ(Test.Source()->Opens - before, f.Opens) << std::u16string(f.Theme).size();
    EXPECT_EQ(button->SkinTextColor.B, 3);
  }
}

TEST_F(TButtonFixture, WithoutAnySkinTheThemeIsAquaAndTheButtonHasNoScale) {
  TZelButton* button = ReadButton("object b: button\n  Theme=none\nend\n");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Theme, u"aqua");
  EXPECT_EQ(button->SkinHeight, 0);
  // Its request gives a placeholder, which is not asked for again frame after frame.
  Frame();
  ASSERT_TRUE(button->Picture());
  EXPECT_FALSE(ChangedAgain());
  // A button without a picture height: fit factor 0, not an infinite scale.
  button->Width = button->Height = 0;
  button->Keys()->Current.ScaleX = button->Keys()->Current.ScaleY = 100;
  button->TZelObject::UpdateTransform(false);
  EXPECT_EQ(button->EffScaleX, 0);
  EXPECT_EQ(button->EffScaleY, 0);
}

TEST_F(TButtonFixture, AThemedBlockIsReadThemeFirst) {
  AddSkin(u"sk", "Color=10,20,30\r\nBtnOffset=25\r\nBtnMinWidth=150\r\nFiltering=Nearest\r\n");
  TZelButton* button = ReadButton(
      "object b: button\n  Theme=sk\n  Hue=30\n  BtnOpacity=70\n  MipLodBias=3\n"
      "  object c: text\n    Text=Go\n    object k: keypoint\n      ScaleX=80\n    end\n  end\nend\n");
  ASSERT_TRUE(button);
  // The skin's values came before the block's own: the block keeps BtnMinWidth, sets BtnOffsetX.
  EXPECT_EQ(button->BtnMinWidth, 150);
  EXPECT_EQ(button->BtnOffsetX, 100);
  EXPECT_EQ(button->Hue, 30);
  EXPECT_EQ(button->BtnOpacity, 70);
  EXPECT_EQ(button->Filtering, 2) << "the block's image keys come after the skin";
  EXPECT_EQ(button->MipLodBias, 0) << "a button's picture level has no bias";
  // The caption did not exist when the skin was read: it keeps the scale the show stored.
  ASSERT_TRUE(button->Caption());
  EXPECT_FLOAT_EQ(button->GetCaptionMargin(), 20);
  EXPECT_TRUE(button->Caption()->TranspForClick);
  EXPECT_FALSE(button->Caption()->ShadowEnable);

  // A later theme with no picture yet: the margin of a one-key caption and the skin's ink.
  AddSkin(u"sk2", "Color=200,100,50\r\nBtnOffset=30\r\nBtnMinWidth=10\r\nFiltering=Nearest\r\n");
  button->SetTheme(u"sk2");
  EXPECT_EQ(button->Filtering, 0);
  EXPECT_FLOAT_EQ(button->GetCaptionMargin(), 30);
  EXPECT_EQ(button->BtnMinWidth, 10);
  EXPECT_EQ(button->Caption()->NormalColor.R, 200);
  EXPECT_EQ(button->Caption()->HoverColor.G, 100);
  EXPECT_EQ(button->Caption()->ClickColor.B, 50);
  // A caption of two key points keeps its scales (and raises nothing).
  button->Caption()->Keys()->AddKeyPoint(0, 500);
  button->SetTheme(u"sk");
  EXPECT_FLOAT_EQ(button->GetCaptionMargin(), 30);
  EXPECT_EQ(button->Theme, u"sk");
}

TEST_F(TButtonFixture, ThePictureFitsTheCaption) {
  AddSkin(u"sk");
  TZelButton* button = ReadButton(CaptionedButton);
  ASSERT_TRUE(button && button->Caption());
  Frame();  // the caption renders in its own transform, after its button's
  TImage* caption = button->Caption()->Picture();
  ASSERT_TRUE(caption);
  const int32_t expected = ButtonPictureWidth(40, 20, static_cast<double>(caption->Width()) / caption->Height(), 0, 100);
  EXPECT_GT(expected, 40);
  EXPECT_EQ(button->PictureWidth, expected);
  ASSERT_TRUE(button->Picture());
  EXPECT_EQ(button->Picture()->Width(), expected);
  EXPECT_EQ(button->Width, expected);
  EXPECT_EQ(button->Height, 40);
  // Taken within that frame's transform: its rectangle has the new width.
  EXPECT_FLOAT_EQ(button->RectOrigin.X, -expected / 2.0f);
  EXPECT_FALSE(ChangedAgain());
  // Its zoom is relative to the container's height: 10 % of 480 pixels.
  EXPECT_NEAR(button->EffScaleY * button->Height, 48, 1e-3);
  EXPECT_NEAR(button->EffScaleX, button->EffScaleY, 1e-9);
}

TEST_F(TButtonFixture, PreloadKeepsTheStatePicturesAndUnloadReleasesThem) {
  TZelButton* button = PreparedButton();
  ASSERT_TRUE(button);
  TImage* kept[3] = {button->StatePicture(0), button->StatePicture(1), button->StatePicture(2)};
  for (int32_t s = 0; s < 3; ++s) {
    ASSERT_TRUE(kept[s]) << s;
    EXPECT_EQ(kept[s]->Width(), button->PictureWidth) << s;
    bool preloaded = false;
    for (const auto& p : Drawer.Preloads) preloaded = preloaded || p.Image->Store() == kept[s]->Store();
    EXPECT_TRUE(preloaded) << s;
  }
  EXPECT_NE(kept[0]->Store(), kept[1]->Store());
  EXPECT_NE(kept[1]->Store(), kept[2]->Store());
  EXPECT_EQ(button->State, 0);
  EXPECT_EQ(button->Picture()->Store(), kept[0]->Store());

  Drawer.ClearCalls();
  Slide->Unload(&Drawer);
  for (int32_t s = 0; s < 3; ++s) {
    bool unloaded = false;
    for (TImage* u : Drawer.Unloads) unloaded = unloaded || u == kept[s];
    EXPECT_TRUE(unloaded) << s;
    EXPECT_FALSE(button->StatePicture(static_cast<uint8_t>(s))) << s;
  }
}

TEST_F(TButtonFixture, StatesFollowTheMouseFrameByFrame) {
  TZelButton* button = PreparedButton();
  ASSERT_TRUE(button);
  TBitmapStore* stores[3] = {button->StatePicture(0)->Store(), button->StatePicture(1)->Store(),
                             button->StatePicture(2)->Store()};
  TImage* kept[3] = {button->StatePicture(0), button->StatePicture(1), button->StatePicture(2)};
  const struct {
    uint8_t Shift;
    int32_t Kind, Button;
    float X, Y;
    uint8_t State;
    const char16_t* Action;
  } events[] = {
      {0, 0, 0, 320, 240, 1, u""},        // over it
      {0, 1, 1, 320, 240, 2, u""},        // pressed
      {16, 0, 0, 321, 240, 2, u""},       // moved while held
      {16, 2, 1, 321, 240, 1, u"run b"},  // released on it: its action, hover again
      {0, 0, 0, 5, 5, 0, u""},            // away
      {0, 1, 1, 320, 240, 2, u""},
      {16, 2, 1, 5, 5, 0, u""},           // released elsewhere: no action
      {0, 2, 1, 320, 240, 1, u""},        // an up alone completes nothing
      {2, 0, 0, 320, 240, 0, u""},        // Shift held: nothing found, all normal
  };
  for (const auto& e : events) {
    WideString action;
    Slide->MouseEvent(e.Shift, e.X, e.Y, action, e.Kind, e.Button);
    EXPECT_EQ(action, e.Action) << int(e.Kind) << " " << e.X;
    Frame();
    EXPECT_EQ(button->State, e.State) << int(e.Kind) << " " << e.X;
    EXPECT_EQ(button->Caption()->State, e.State) << int(e.Kind) << " " << e.X;
    // The kept picture of the state is drawn; no new picture was asked for.
    const auto draws = Drawer.CallsOf(TDrawerSlot::DrawImage);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Image->Store(), stores[e.State]);
    for (int32_t s = 0; s < 3; ++s) EXPECT_EQ(button->StatePicture(static_cast<uint8_t>(s)), kept[s]);
    // The caption is inked in its state's colour.
    const TColorTriple ink = draws[1].ImageParams.TintColor;
    EXPECT_TRUE(draws[1].ImageParams.TintOn);
    EXPECT_EQ(ink.R, e.State == 1 || e.State == 0 ? 255 : 0) << int(e.State);
    EXPECT_EQ(ink.B, e.State == 1 ? 0 : 255) << int(e.State);
  }
  // No shadow under a caption.
  EXPECT_FALSE(button->Caption()->Shadow());
  // A tint changed after the preparation asks for its picture: the kept one shows the old tint.
  button->SetHue(40);
  WideString action;
  Slide->MouseEvent(0, 320, 240, action, 0, 0);
  Frame();
  EXPECT_EQ(button->State, 1);
  EXPECT_NE(button->Picture()->Store(), stores[1]);
  EXPECT_EQ(button->Picture()->Width(), button->PictureWidth);
}

TEST_F(TButtonFixture, ButtonAndCaptionOpacities) {
  AddSkin(u"sk");
  TZelButton* button = ReadButton(
      "object b: button\n  Theme=sk\n  BtnOpacity=50\n  TxtOpacity=25\n"
      "  object k: keypoint\n    ScaleX=10\n    ScaleY=10\n    Opacity=80\n  end\n"
      "  object c: text\n    Text=Go\n  end\nend\n");
  ASSERT_TRUE(button);
  Frame();
  Frame();
  auto draws = Drawer.CallsOf(TDrawerSlot::DrawImage);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_FLOAT_EQ(draws[0].ImageParams.Opacity, 40);
  EXPECT_FLOAT_EQ(draws[1].ImageParams.Opacity, 20);
  EXPECT_FALSE(ChangedAgain()) << "the caption's opacity is steady from frame to frame";

  // In a dialog faded to half both halve: the fade counts once for the caption too.
  TOwned<TZelDialog> dialog(New<TZelDialog>(Test.Host, u"d", false));
  dialog->Width = 640;
  dialog->Height = 480;
  dialog->BaseOrigin = {320, 240};
  dialog->FadeLevel = 50;
  dialog->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide1"), -1, 0, 0);
  dialog->SetTimeAndUpdate(true, 0);
  dialog->SetTimeAndUpdate(true, 0);
  Drawer.ClearCalls();
  Drawer.Draw(dialog.Get());
  draws = Drawer.CallsOf(TDrawerSlot::DrawImage);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_FLOAT_EQ(draws[0].ImageParams.Opacity, 20);
  EXPECT_FLOAT_EQ(draws[1].ImageParams.Opacity, 10);
}

// --- Boxes -----------------------------------------------------------------------------------

namespace {

struct TBoxFixture : TButtonFixture {
  std::vector<TFakeDrawer::TCall> DrawBox(const std::string& block) {
    Read(block);
    Frame();
    return Drawer.Calls;
  }
};

}  // namespace

TEST_F(TBoxFixture, PatternsColoursAndSlope) {
  const struct {
    const char* Mode;
    uint8_t Pattern;
  } modes[] = {{"Solid", 8},        {"HGradient", 6}, {"VGradient", 5}, {"TLBRGradient", 0},
               {"TRBLGradient", 1}, {"hgradient", 8}, {"Plaid", 8}};
  for (const auto& m : modes) {
    DrawBox(std::string("object x: box\n  Size=200, 50\n  FitMode=None\n  FillMode=") + m.Mode +
            "\n  Color1=10,20,30\n  Color2=40,50,60\n  Alpha1=256\n  Alpha2=128\n  Antialiased=1\n"
            "  object k: keypoint\n    Opacity=60\n  end\nend\n");
    const auto fills = Drawer.CallsOf(TDrawerSlot::DrawGradient);
    ASSERT_EQ(fills.size(), 2u) << m.Mode;  // the slide's background, the box
    const TShapeFillParams& f = fills[1].Fill;
    EXPECT_EQ(f.Pattern, m.Pattern) << m.Mode;
    EXPECT_EQ(f.Color1, 0x000A141Eu) << "Alpha1 256 is its low byte";
    EXPECT_EQ(f.Color2, m.Pattern == 8 ? 0x000A141Eu : 0x8028323Cu)
        << m.Mode;
    EXPECT_TRUE(f.Antialiasing);
    EXPECT_FLOAT_EQ(f.Slope, 4);
    EXPECT_FLOAT_EQ(f.Opacity, 60);
    EXPECT_EQ(f.Width, 1);
    EXPECT_EQ(f.Height, 1);
    // The two edges carry the size, from the top-left corner.
    EXPECT_NEAR(fills[1].Position.X, 220, 1e-3);
    EXPECT_NEAR(fills[1].Position.Y, 215, 1e-3);
    EXPECT_NEAR(fills[1].XAxis.X, 200, 1e-3);
    EXPECT_NEAR(fills[1].YAxis.Y, 50, 1e-3);
    EXPECT_EQ(fills[1].Anchor.X, 0);
  }
}

TEST_F(TBoxFixture, TheShapeShadowComesFirst) {
  const auto calls = DrawBox(
      "object x: box\n  Size=200, 50\n  FitMode=None\n  FillMode=VGradient\n  Alpha1=200\n  Alpha2=20\n"
      "  ShadowEnable=1\nend\n");
  auto* box = dynamic_cast<TZelBox*>(Slide->Child(0));
  ASSERT_TRUE(box && box->Shadow());
  EXPECT_TRUE(box->Shadow()->IsShape());
  EXPECT_EQ(box->Shadow()->Params().GradientKind, 5);
  EXPECT_EQ(box->Shadow()->Params().AlphaStart, 200);
  EXPECT_EQ(box->Shadow()->Params().AlphaEnd, 20);
  std::vector<TDrawerSlot> order;
  for (const auto& c : calls)
    if (c.Slot == TDrawerSlot::DrawImage || c.Slot == TDrawerSlot::DrawGradient) order.push_back(c.Slot);
  EXPECT_EQ(order, (std::vector<TDrawerSlot>{TDrawerSlot::DrawGradient, TDrawerSlot::DrawImage,
                                              TDrawerSlot::DrawGradient}));
  EXPECT_EQ(Drawer.CallsOf(TDrawerSlot::DrawImage)[0].Image, box->Shadow()->Image());
  // Unchanged, the shadow is kept; preloaded and unloaded with the box.
  TShadow* shadow = box->Shadow();
  Frame(1);
  EXPECT_EQ(box->Shadow(), shadow);
  Drawer.DeviceReady = true;
  Drawer.ClearCalls();
  box->Preload(&Drawer);
  ASSERT_EQ(Drawer.Preloads.size(), 1u);
  EXPECT_EQ(Drawer.Preloads[0].Image, shadow->Image());
  box->Unload(&Drawer);
  ASSERT_EQ(Drawer.Unloads.size(), 1u);
  EXPECT_EQ(Drawer.Unloads[0], shadow->Image());
}

TEST_F(TBoxFixture, AFrameIsDrawnExactlyAsABox) {
  const std::string keys =
      "  Size=120, 80\n  FillMode=TRBLGradient\n  Color1=1,2,3\n  Color2=4,5,6\n  Alpha2=7\n  ShadowEnable=1\n"
      "  object k: keypoint\n    Position=10, -20\n    Angle=30\n  end\nend\n";
  const auto boxCalls = DrawBox("object x: box\n" + keys);
  const TZelObject& box = *Slide->Child(0);
  EXPECT_EQ(typeid(box), typeid(TZelBox));
  const auto frameCalls = DrawBox("object x: frame\n" + keys);
  const TZelObject& frame = *Slide->Child(0);
  EXPECT_EQ(typeid(frame), typeid(TZelFrame));
  ASSERT_EQ(boxCalls.size(), frameCalls.size());
  for (size_t i = 0; i < boxCalls.size(); ++i) {
    const auto &a = boxCalls[i], &b = frameCalls[i];
    EXPECT_EQ(a.Slot, b.Slot) << i;
    EXPECT_EQ(a.Position.X, b.Position.X) << i;
    EXPECT_EQ(a.Position.Y, b.Position.Y) << i;
    EXPECT_EQ(a.XAxis.Y, b.XAxis.Y) << i;
    EXPECT_EQ(a.YAxis.X, b.YAxis.X) << i;
    EXPECT_EQ(a.Fill.Pattern, b.Fill.Pattern) << i;
    EXPECT_EQ(a.Fill.Color1, b.Fill.Color1) << i;
    EXPECT_EQ(a.Fill.Color2, b.Fill.Color2) << i;
    EXPECT_EQ(a.ImageParams.Opacity, b.ImageParams.Opacity) << i;
  }
}

TEST_F(TBoxFixture, NoAreaDrawsNothing) {
  for (const char* size : {"0, 0", "0, 50", "50, 0", "-5, 20", "1, x", ""}) {
    DrawBox(std::string("object x: box\n  Size=") + size + "\n  ShadowEnable=1\nend\n");
    EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawGradient), 1u) << size;  // the background alone
    EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawImage), 0u) << size;
    EXPECT_FALSE(dynamic_cast<TZelBox*>(Slide->Child(0))->Shadow()) << size;
  }
  // A single pixel draws.
  DrawBox("object x: box\n  Size=1, 1\nend\n");
  EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawGradient), 2u);
}

// The slide's mouse handling against a model of its table over random event
// sequences: a captioned button with an action, a picture with one and one
// without, a text with one. Whatever object the search finds, the model says
// which states the button, its caption and the text show, which objects stay
// pressed and which action comes out.
TEST_F(TButtonFixture, MouseEventsFollowTheModelOfTheTable) {
  AddSkin(u"sk");
  Test.AddPicture(u"sq", 100, 100, R8G8B8, [](int32_t, int32_t) { return 0x808080u; });
  Read(std::string(CaptionedButton) +
       "object a: image\n  ImageName=sq\n  FitMode=None\n  Action=run a\n"
       "  object k: keypoint\n    Position=-50, -50\n  end\nend\n"
       "object p: image\n  ImageName=sq\n  FitMode=None\n"
       "  object k: keypoint\n    Position=50, -50\n  end\nend\n"
       "object t: text\n  Text=OOOO\n  Action=run t\n  ShadowEnable=0\n"
       "  object k: keypoint\n    Position=0, 60\n    ScaleY=20\n  end\nend\n");
  Frame();
  Frame();
  auto* button = dynamic_cast<TZelButton*>(Slide->Child(0));
  TZelObject* withAction = Slide->Child(1);
  TZelObject* plain = Slide->Child(2);
  auto* text = dynamic_cast<TZelText*>(Slide->Child(3));
  ASSERT_TRUE(button && button->Caption() && text && text->Picture());
  const TZelObject* objects[] = {button, withAction, plain, text};
  // Where each can be hit (the text at its middle glyph), and nowhere.
  TPoint3F c[4];
  text->GetCorners(0, c);
  const float points[][2] = {{320, 240}, {160, 120}, {480, 120}, {(c[0].X + c[1].X) / 2, (c[0].Y + c[3].Y) / 2}, {5, 5}};
  const uint8_t shifts[] = {0, 16, 2, 24, 32};

  std::mt19937 rng(4144);
  bool pressed[4] = {};
  int found[5] = {};
  for (int step = 0; step < 3000; ++step) {
    const uint8_t shift = shifts[rng() % 5];
    const int32_t kind = static_cast<int32_t>(rng() % 3), mouseButton = static_cast<int32_t>(rng() % 3);
    const int point = static_cast<int>(rng() % 5);
    WideString action = u"stale";
    TZelObject* hit = Slide->MouseEvent(shift, points[point][0], points[point][1], action, kind, mouseButton);
    const std::string at = "step " + std::to_string(step) + " shift " + std::to_string(shift) + " kind " +
                           std::to_string(kind) + " button " + std::to_string(mouseButton) + " at " +
                           std::to_string(point);
    if (shift != 0 && shift != 16) {
      ASSERT_EQ(hit, nullptr) << at;
    }
    const int index = static_cast<int>(std::find(std::begin(objects), std::end(objects), hit) - std::begin(objects));
    ASSERT_TRUE(hit == nullptr || index < 4) << at;
    if (hit) found[index]++;

    // The model: every event starts from the normal states.
    uint8_t buttonState = 0, textState = 0;
    std::u16string expected;
    if (hit) {
      const bool shows = (index == 0 || index == 3) && !hit->Action.empty();
      uint8_t& state = index == 0 ? buttonState : textState;
      if (shows && kind == 1 && mouseButton == 1) {
        state = 2;
        pressed[index] = true;
      } else if (shows && kind == 2 && mouseButton == 1) {
        state = 1;
        if (pressed[index]) expected = hit->Action;
      } else if (shows && kind == 0) {
        state = shift == 16 ? 2 : 1;
      } else if (!shows && kind == 1) {
        pressed[index] = true;
      } else if (!shows && kind == 2 && pressed[index]) {
        expected = hit->Action;
      }
    }
    if (kind == 2) std::fill(std::begin(pressed), std::end(pressed), false);

    ASSERT_EQ(action, expected) << at;
    ASSERT_EQ(button->State, buttonState) << at;
    ASSERT_EQ(button->Caption()->State, buttonState) << at;
    ASSERT_EQ(text->State, textState) << at;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(objects[k]->Pressed, pressed[k]) << at << " object " << k;
  }
  // Every object was found often enough for the table to have been walked.
  for (int k = 0; k < 4; ++k) EXPECT_GT(found[k], 200) << k;
}
