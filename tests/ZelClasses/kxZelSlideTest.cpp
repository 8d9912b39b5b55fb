/*
 * Checks how a slide takes its times and background from settings text, draws itself, answers the
 * mouse, creates its objects and preloads its pictures. The path is the same in much of it:
 * settings text is parsed, its sections go to the slide's Load, an update sets the time, and the
 * draw that follows goes to a fake drawer. That drawer records calls instead of painting, so the
 * expectations compare recorded positions, colours and pictures with numbers worked out by hand.
 * The fixture's slide keeps its state between the rows of a table, so rows also show that a later
 * load or setter replaces what an earlier one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "ZelVideoObject.h"
#include "kxFakeDrawer.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxZelImage.h"
#include "kxZelObjects4.h"
#include "kxZelSlide.h"
#include "kxZelTestSupport.h"
#include "kxZelText.h"
#include "kxZelViewPort.h"

namespace {

// Some texts, such as that of TimeOrigins, have no [Slide1] section, so Load must also cope with
// what FindSection returns for a missing name.
TIniSection* Section(TIniFile* ini, const char16_t* name) { return ini->FindSection(name); }

// Test stands before Slide because Slide's initializer calls it. Destruction runs the other way,
// so the slide is gone before its host.
struct TSlideFixture : testing::Test {
  TTestHost Test;
  TOwned<TZelSlide> Slide{Test.NewSlide()};
  TFakeDrawer Drawer;

  // The slide's background drawn once at time 0.
  void DrawAtZero() {
    // Calls recorded by an earlier draw would otherwise be counted with this one.
    Drawer.ClearCalls();
    Slide->SetTimeAndUpdate(true, 0);
    Slide->DrawSelf(&Drawer);
  }
  // The section is Slide1 for any index; the index chooses which opt_synchpos keys give the times.
  // The parsed settings stay in the member Ini, so the sections handed to Load outlive the call.
  void LoadText(const std::string& text, int32_t index = 1) {
    Ini = LoadSettings(text);
    Slide->Load(Section(Ini.Get(), u"main"), Section(Ini.Get(), u"Slide1"), index, 0, 0);
  }
  TOwned<TIniFile> Ini;
};

}  // namespace

TEST_F(TSlideFixture, TimeOrigins) {
  const std::string main = "[main]\nopt_slidescount=3\nopt_synchpos0=999\nopt_synchpos1=1000\nopt_synchpos2=2500\n";
  // NextBegin is the start of the following slide: index 1 begins at 1000 and its successor at
  // 2500. An index outside 0 to 2 gets zero for both.
  const struct {
    int32_t Index;
    double Start, NextBegin;
  } cases[] = {
      {0, 0, 1000},      // index 0 starts at 0, whatever "opt_synchpos0" says
      {1, 1000, 2500},
      {2, 2500, 2500},   // the last slide: "opt_synchpos3" is missing, its start stands in
      {-1, 0, 0},        // a dialog
      {3, 0, 0},         // beyond the show
  };
  for (const auto& c : cases) {
    LoadText(main, c.Index);
    EXPECT_EQ(Slide->SlideStart, c.Start) << c.Index;
    EXPECT_EQ(Slide->NextEffectBegin, c.NextBegin) << c.Index;
  }
  // The loop ended on index 3, whose times are zero, so index 1 is loaded again for a start of
  // 1000 and a next begin of 2500.
  LoadText(main, 1);
  Slide->InEffectDuration = 300;
  Slide->OutEffectDuration = 400;
  // Origin 0 is the slide's start and origin 1 adds the in effect, 1000 + 300. Origin 2 is the
  // next begin and origin 3 adds the out effect, 2500 + 400. Any other number is refused by an
  // exception; 4 is the first past the range.
  EXPECT_EQ(Slide->OriginTime(0), 1000);
  EXPECT_EQ(Slide->OriginTime(1), 1300);
  EXPECT_EQ(Slide->OriginTime(2), 2500);
  EXPECT_EQ(Slide->OriginTime(3), 2900);
  EXPECT_THROW(Slide->OriginTime(4), EAbort);
}

TEST_F(TSlideFixture, BackgroundSources) {
  const struct {
    std::string Text;
    uint8_t Style;
    // Colours in the settings are decimal numbers with red in the lowest byte: 255 is red, 65280
    // (0xFF00) green and 16711680 (0xFF0000) blue.
    uint8_t Red, Green, Blue;
    const char16_t* Name;
    float Zoom;
  } cases[] = {
      {"[main]\nopt_bstyle=1\nopt_bname=255\n", bsColor, 255, 0, 0, u"", 100},
      {"[main]\nopt_bstyle=2\nopt_bname=\n", bsColor, 0, 0, 0, u"", 100},  // no picture: a colour
      {"[main]\nopt_bstyle=2\nopt_bname=bg\nopt_bsize=50\n", bsTiles, 0, 0, 0, u"bg", 50},
      {"[main]\nopt_bstyle=3\nopt_bcolorstyle=1\nopt_bcolor1=16711680\nopt_bcolor2=65280\n", bsGradient5, 0, 0, 255,
       u"", 100},
      {"[main]\nopt_bstyle=3\nopt_bcolorstyle=2\n", bsGradient6, 0, 0, 0, u"", 100},
      {"[main]\nopt_bstyle=3\nopt_bcolorstyle=7\n", bsColor, 0, 0, 0, u"", 100},
      {"[main]\nopt_bstyle=9\nopt_bname=255\n", bsColor, 0, 0, 0, u"", 100},
      // The slide's own background only with both switches.
      {"[main]\nopt_bstyle=1\nopt_bname=255\n[Slide1]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n", bsColor,
       0, 255, 0, u"", 100},
      {"[main]\nopt_bstyle=1\nopt_bname=255\n[Slide1]\nUsePersonal=1\nPers_Fon=0\nbstyle=1\nbname=65280\n", bsColor,
       255, 0, 0, u"", 100},
  };
  for (const auto& c : cases) {
    // One slide is loaded for all rows, so the defaults are tested as resets too: the row after
    // the tiles expects an empty name and a zoom of 100, not the "bg" and 50 just loaded.
    LoadText(c.Text);
    EXPECT_EQ(Slide->BackgroundStyle, c.Style) << c.Text;
    EXPECT_EQ(Slide->Color1.R, c.Red) << c.Text;
    EXPECT_EQ(Slide->Color1.G, c.Green) << c.Text;
    EXPECT_EQ(Slide->Color1.B, c.Blue) << c.Text;
    EXPECT_EQ(Slide->BackgroundName, c.Name) << c.Text;
    EXPECT_EQ(Slide->TileZoom, c.Zoom) << c.Text;
  }
}

// Setters are used here instead of settings, so drawing is tested apart from loading.
TEST_F(TSlideFixture, ColourAndGradientsFillTheQuadGrownByAPixel) {
  const struct {
    uint8_t Style;
    uint8_t Pattern;
  } cases[] = {{bsColor, SolidFillPattern}, {bsGradient6, 6}, {bsGradient5, 5}};
  for (const auto& c : cases) {
    Slide->SetBackgroundStyle(c.Style);
    Slide->SetColor1({10, 20, 30});
    Slide->SetColor2({40, 50, 60});
    DrawAtZero();
    const auto fills = Drawer.CallsOf(TDrawerSlot::DrawGradient);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Fill.Pattern, c.Pattern);
    // The packed colour has full opacity in the top byte and red in the lowest: 10, 20, 30 become
    // 0A, 14, 1E, read from the right.
    EXPECT_EQ(fills[0].Fill.Color1, 0xFF1E140Au);
    // A solid fill has no use for a second colour, so its value is left open.
    if (c.Style != bsColor) {
      EXPECT_EQ(fills[0].Fill.Color2, 0xFF3C3228u);
    }
    // One pixel is added on each side of a 640 x 480 slide: the corner moves to -1, -1 and the
    // sides become 640 + 2 and 480 + 2.
    EXPECT_NEAR(fills[0].Position.X, -1, 1e-3);
    EXPECT_NEAR(fills[0].Position.Y, -1, 1e-3);
    EXPECT_NEAR(fills[0].XAxis.X, 642, 1e-3);
    EXPECT_NEAR(fills[0].YAxis.Y, 482, 1e-3);
  }
}

// A zoom of 50 makes tiles half the slide's size, 320 x 240. With one tile centred on the slide at
// 320, 240, its neighbours' centres fall on the slide's edges, so three columns and three rows are
// needed to cover it.
TEST_F(TSlideFixture, TilesFromTheCentre) {
  Test.AddPicture(u"bg", 640, 480, R8G8B8, [](int32_t, int32_t) { return 0x123456u; });
  Slide->SetBackgroundStyle(bsTiles);
  Slide->SetBackgroundName(u"bg");
  Slide->SetTileZoom(50);
  DrawAtZero();
  const auto tiles = Drawer.CallsOf(TDrawerSlot::DrawImage);
  ASSERT_EQ(tiles.size(), 9u);  // three a row, three rows
  // Tiles are drawn row by row, so the first three calls are the top row, index 4 is the middle
  // tile and index 8 the last one at the bottom right.
  std::vector<float> xs;
  for (size_t i = 0; i < 3; ++i) xs.push_back(tiles[i].Position.X);
  EXPECT_EQ(xs, (std::vector<float>{0, 320, 640}));
  EXPECT_EQ(tiles[0].Position.Y, 0);
  EXPECT_EQ(tiles[8].Position.Y, 480);
  // A picture twice its tile is halved: 320 picture pixels over a 320-pixel tile.
  EXPECT_EQ(tiles[4].Image->Width(), 320);
  // A tile is placed by its centre, so the anchor is half of the halved picture's 320 pixels.
  EXPECT_EQ(tiles[4].Anchor.X, 160);
  EXPECT_NEAR(tiles[4].XAxis.X, 1, 1e-6);
}

TEST_F(TSlideFixture, ALargePictureIsHalvedTowardsItsTile) {
  Test.AddPicture(u"big", 1280, 960, R8G8B8, [](int32_t x, int32_t) { return x < 640 ? 0xFF0000u : 0x0000FFu; });
  Slide->SetBackgroundStyle(bsTiles);
  Slide->SetBackgroundName(u"big");
  Slide->SetTileZoom(25);  // tiles of 160 x 120
  DrawAtZero();
  const auto tiles = Drawer.CallsOf(TDrawerSlot::DrawImage);
  // Tile centres run from 0 to 640 in steps of 160 and from 0 to 480 in steps of 120, five each
  // way.
  ASSERT_EQ(tiles.size(), 25u);
  // Three halvings lead to the tile's size: 1280, 640, 320, 160 across and 960, 480, 240, 120
  // down. One picture pixel then covers one slide unit.
  EXPECT_EQ(tiles[0].Image->Width(), 160);
  EXPECT_EQ(tiles[0].Image->Height(), 120);
  EXPECT_NEAR(tiles[0].XAxis.X, 1, 1e-6);
  // Drawn again, the halved picture is kept.
  TImage* first = tiles[0].Image;
  DrawAtZero();
  EXPECT_EQ(Drawer.CallsOf(TDrawerSlot::DrawImage)[0].Image, first);
}

TEST_F(TSlideFixture, ZoomsThatGiveNoTileDrawNothing) {
  Test.AddPicture(u"bg", 64, 48, R8G8B8, [](int32_t, int32_t) { return 0x123456u; });
  Slide->SetBackgroundStyle(bsTiles);
  Slide->SetBackgroundName(u"bg");
  // Not a number fails every comparison, so a plain test for zero or less would let it through.
  // The tiny zoom is positive, but its tiles would be 0.0000064 wide and a row would take about a
  // hundred million of them.
  for (float zoom : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     1e-6f}) {
    Slide->SetTileZoom(zoom);
    DrawAtZero();
    EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawImage), 0u) << zoom;
  }
  // A slide without height: no tiles, and the depth factor of the distance rule.
  Slide->SetTileZoom(50);
  Slide->Height = 0;
  DrawAtZero();
  EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawImage), 0u);
  // The expression used for 480 below would give 0 at height 0. Instead the tangent of 30 degrees,
  // about 0.577, is expected, which is also what a height of 480 gives.
  EXPECT_FLOAT_EQ(Slide->DepthFactor, static_cast<float>(std::tan(3.14159265358979 / 6)));
  Slide->Height = 480;
  Slide->SetTimeAndUpdate(true, 1);
  EXPECT_FLOAT_EQ(Slide->DepthFactor, static_cast<float>(480 * std::tan(3.14159265358979 / 6) / 480));
}

namespace {

// Two pictures with actions on the slide: a at the centre, b above left of it.
const char* const TwoActions =
    "[main]\nopt_slidescount=1\n[Slide1]\n"
    "object a: image\n  ImageName=sq\n  FitMode=None\n  Action=run a\nend\n"
    "object b: image\n  ImageName=sq\n  FitMode=None\n  Action=run b\n"
    "  object k: keypoint\n    Position=-50, -50\n  end\nend\n"
    "object c: image\n  ImageName=sq\n  FitMode=None\n  TranspForClick=1\n"
    "  object k: keypoint\n    Position=50, 50\n  end\nend\n";

// In the cases below Kind 0 is a move, 1 a press and 2 a release. State holds the buttons and keys
// held: 16 alone still finds a target, while 2, 24 and 32 yield none.
struct TMouse {
  uint8_t State;
  int32_t Kind, Button;
  float X, Y;
};

// Key positions count from the slide's centre in percent of half its size. Object b at -50, -50 is
// therefore at 320 - 160 = 160 and 240 - 120 = 120, and c at 50, 50 is at 480, 360.
constexpr TMouse DownA{0, 1, 1, 320, 240}, UpA{16, 2, 1, 320, 240};
constexpr TMouse DownB{0, 1, 1, 160, 120}, UpB{16, 2, 1, 160, 120};

}  // namespace

TEST_F(TSlideFixture, MouseTable) {
  Test.AddPicture(u"sq", 100, 100, R8G8B8, [](int32_t, int32_t) { return 0x808080u; });
  LoadText(TwoActions);
  Slide->SetTimeAndUpdate(true, 0);
  // An action is handed out when press and release meet on the same object. Any release ends the
  // press, so in "a stale press" the release over b leaves nothing for the later one over a.
  const struct {
    const char* Case;
    std::vector<TMouse> Events;
    const char* Target;  // of the last event; "" for none
    const char16_t* Action;
  } cases[] = {
      {"down and up on a", {DownA, UpA}, "a", u"run a"},
      {"down on a, up on b", {DownA, UpB}, "b", u""},
      {"a stale press", {DownA, UpB, UpA}, "a", u""},
      {"up alone", {UpA}, "a", u""},
      {"right button", {{0, 1, 4, 320, 240}, {32, 2, 4, 320, 240}}, "", u""},
      {"any button on a plain object", {{0, 1, 4, 320, 240}, {0, 2, 4, 320, 240}}, "a", u"run a"},
      {"Shift held", {{2, 0, 0, 320, 240}}, "", u""},
      {"left and Ctrl held", {{24, 0, 0, 320, 240}}, "", u""},
      {"a click-through object is passed over", {{0, 0, 0, 480, 360}}, "", u""},
      {"moving", {{0, 0, 0, 160, 120}}, "b", u""},
  };
  for (const auto& c : cases) {
    // The text is filled beforehand so that an empty result proves MouseEvent cleared it.
    WideString action = u"stale";
    TZelObject* target = nullptr;
    for (const TMouse& m : c.Events) target = Slide->MouseEvent(m.State, m.X, m.Y, action, m.Kind, m.Button);
    // The objects have one-letter names, so the first letter identifies the target; a null target
    // becomes the empty string.
    const std::string name = target ? std::string(1, static_cast<char>(target->Name[0])) : std::string();
    EXPECT_EQ(name, c.Target) << c.Case;
    EXPECT_EQ(action, c.Action) << c.Case;
    WideString ignored;
    // The corner 0, 0 lies away from the objects, so this release runs no action and just drops a
    // press the case may have left.
    Slide->MouseEvent(0, 0, 0, ignored, 2, 1);  // the next case starts unpressed
  }
}

TEST(TZelSlideFactory, KindsOfTheSlideUnit) {
  // The video unit's factory stands in front (the viewport's behind it) and hands on what it does not make.
  EXPECT_EQ(ZelObjectFactory, CreateVideoObject);
  TTestHost test;
  TOwned<TZelSlide> slide(test.NewSlide());
  const struct {
    const char16_t* Kind;
    // Comparing typeid demands the exact class; a dynamic_cast would also accept a class derived
    // from it.
    bool (*Is)(TZelObject*);
  } kinds[] = {
      {u"image", [](TZelObject* o) { return typeid(*o) == typeid(TZelImage); }},
      {u"mainimage", [](TZelObject* o) { return typeid(*o) == typeid(TZelImage); }},
      {u"box", [](TZelObject* o) { return typeid(*o) == typeid(TZelBox); }},
      {u"text", [](TZelObject* o) { return typeid(*o) == typeid(TZelText); }},
      {u"button", [](TZelObject* o) { return typeid(*o) == typeid(TZelButton); }},
      {u"frame", [](TZelObject* o) { return typeid(*o) == typeid(TZelFrame); }},
  };
  for (const auto& k : kinds) {
    TZelObject* o = CreateSlideObject(k.Kind, slide.Get(), NewGuidText());
    // Streams have no text output for char16_t strings, so the message gives the kind's length,
    // for example 9 for "mainimage".
    ASSERT_TRUE(o) << std::u16string(k.Kind).size();
    EXPECT_TRUE(k.Is(o)) << std::u16string(k.Kind).size();
    EXPECT_EQ(o->Parent(), slide.Get());
  }
  // Kinds are matched with their case, so "Image" is refused although "image" is known.
  for (const char16_t* kind : {u"video", u"mainvideo", u"Image", u"viewport", u"mask", u""})
    EXPECT_FALSE(CreateSlideObject(kind, slide.Get(), NewGuidText()));
  // Six objects were made above; the refused kinds must not leave a child behind.
  EXPECT_EQ(slide->ChildCount(), 6);
}

TEST(TZelDialog, TheFadeScalesEveryDrawnOpacityAndNoBackgroundIsDrawn) {
  TTestHost test;
  test.AddPicture(u"sq", 10, 10, R8G8B8, [](int32_t, int32_t) { return 0u; });
  TOwned<TZelDialog> dialog(New<TZelDialog>(test.Host, u"Help", true));
  // The dialog is built directly and not through NewSlide, so its size and centre are set by hand
  // before loading.
  dialog->Width = 640;
  dialog->Height = 480;
  dialog->BaseOrigin = {320, 240};
  TOwned<TIniFile> ini = LoadSettings(
      "[main]\n[dialog_Help]\nobject a: image\n  ImageName=sq\nend\n"
      "object b: image\n  ImageName=sq\n  object k: keypoint\n    Opacity=50\n  end\n"
      "  object c: image\n    ImageName=sq\n  end\nend\n");
  dialog->Load(ini->FindSection(u"main"), ini->FindSection(u"dialog_Help"), -1, 0, 0);
  // A loaded dialog starts fully faded out, so it stays invisible until FadeLevel is raised.
  EXPECT_EQ(dialog->OpacityFactor(), 0);
  dialog->FadeLevel = 40;
  dialog->SetTimeAndUpdate(true, 0);
  TFakeDrawer drawer;
  drawer.Draw(dialog.Get());
  const auto draws = drawer.CallsOf(TDrawerSlot::DrawImage);
  ASSERT_EQ(draws.size(), 3u);
  // The fade is a percentage of each object's own opacity: 100 gives 40 and b's 50 gives 20. The
  // child c has its own 100 and gets 40; inheriting from b would have made it 20.
  EXPECT_FLOAT_EQ(draws[0].ImageParams.Opacity, 40);
  EXPECT_FLOAT_EQ(draws[1].ImageParams.Opacity, 20);
  EXPECT_FLOAT_EQ(draws[2].ImageParams.Opacity, 40) << "a child's opacity is its own times the fade";
  EXPECT_EQ(drawer.Count(TDrawerSlot::DrawGradient), 0u);
}

TEST_F(TSlideFixture, PreloadOncePerDrawerAndUnload) {
  Test.AddPicture(u"bg", 64, 48, R8G8B8, [](int32_t, int32_t) { return 0x123456u; });
  Test.AddPicture(u"sq", 100, 100, R8G8B8, [](int32_t, int32_t) { return 0x808080u; });
  LoadText("[main]\nopt_bstyle=2\nopt_bname=bg\n[Slide1]\nobject a: image\n  ImageName=sq\nend\n");
  // A call without a device must not mark the drawer as prepared, or the calls after it would skip
  // the work.
  Drawer.DeviceReady = false;
  Slide->Preload(&Drawer);
  EXPECT_EQ(Drawer.Count(TDrawerSlot::PreloadImage), 0u) << "no device, nothing prepared";
  Drawer.DeviceReady = true;
  Slide->Preload(&Drawer);
  Slide->Preload(&Drawer);
  ASSERT_EQ(Drawer.Preloads.size(), 2u);  // the tile picture and the image, once
  EXPECT_EQ(Drawer.Preloads[0].Image, Slide->Background());
  EXPECT_EQ(Slide->PreloadedDrawer, &Drawer);
  // Unloading hands back both pictures and forgets the drawer, so it no longer counts as prepared.
  Slide->Unload(&Drawer);
  EXPECT_EQ(Drawer.Unloads.size(), 2u);
  EXPECT_EQ(Slide->PreloadedDrawer, nullptr);
}
