/*
 * Checks how text objects are rendered into pictures, drawn, scaled, cut and hit by the mouse.
 * Each object is read from settings text, an update at a chosen time renders it, and drawing then
 * hands the finished picture to a fake drawer that records the call. The update has to come first,
 * since rendering belongs to it and not to the draw. A fake vectorizer stands in for real fonts,
 * so the tests compare sizes, ratios and parameters of the text and do not look at its glyphs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kxFakeDrawer.h"
#include "kxFakeText.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxTextParams.h"
#include "kxZelImage.h"
#include "kxZelSlide.h"
#include "kxZelTestSupport.h"
#include "kxZelText.h"

namespace {

// The vectorizer scope comes first, so it is in place before the host and slide are built and is
// removed after they are destroyed.
struct TTextFixture : testing::Test {
  TFakeVectorizerScope Vectorizer;
  TTestHost Test;
  TOwned<TZelSlide> Slide{Test.NewSlide()};
  TFakeDrawer Drawer;
  TOwned<TIniFile> Ini;

  // The picture's unusual size of 8 x 6 makes it recognisable in the macro text and in the
  // rasterised texts.
  void SetUp() override {
    Test.AddPicture(u"a.jpg", 8, 6, R8G8B8, [](int32_t, int32_t) { return 0x102030u; });
  }
  // Loads the objects as slide index 2, running from 0 to 1000000000, so the positive times used
  // by the tests lie within it. Returns null when the chosen child is not a text. Loading replaces
  // the slide's children, so a pointer from an earlier Read must not be used after the next one.
  TZelText* Read(const std::string& objects, int32_t child = 0) {
    Ini = LoadSettings("[main]\nopt_slidescount=4\nopt_synchpos2=0\nopt_synchpos3=1000000000\n[Slide1]\n" + objects);
    Slide->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide1"), 2, 0, 0);
    return dynamic_cast<TZelText*>(Slide->Child(child));
  }
  // Goes through the slide's children instead of drawing the slide itself, so no background calls
  // are mixed in.
  std::vector<TFakeDrawer::TCall> DrawAt(double t) {
    Drawer.ClearCalls();
    Slide->SetTimeAndUpdate(true, t);
    for (int32_t i = 0; i < Slide->ChildCount(); ++i) Slide->Child(i)->DrawSelf(&Drawer);
    return Drawer.CallsOf(TDrawerSlot::DrawImage);
  }
  // The picture calls of the text alone (its shadow left out).
  std::vector<TFakeDrawer::TCall> TextDraws(double t, TZelText* text) {
    std::vector<TFakeDrawer::TCall> own;
    // DrawAt runs before Picture is asked, which matters because its update may replace the
    // picture.
    for (const auto& c : DrawAt(t))
      if (c.Image == text->Picture()) own.push_back(c);
    return own;
  }
};

}  // namespace

TEST(TZelTextHelpers, FractionsKeepTheirSignAndScalesTheirBounds) {
  // The sign follows the number: rounding down instead would turn -1.25 into 0.75.
  EXPECT_EQ(SignedFraction(-1.25), -0.25);
  EXPECT_EQ(SignedFraction(1.75), 0.75);
  EXPECT_EQ(SignedFraction(-0.0), 0);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // W1 and H1 are the text's size at scale 1. A scale that makes the picture too large is halved
  // until it fits and not cut to the exact limit: 100 x 100 at scale 100 has 100,000,000 pixels,
  // at 50 it has 25,000,000 and at 25 it has 6,250,000, which fits. Scales that are infinite, not
  // a number, zero or negative give 0.
  const struct {
    double Scale, W1, H1, Expected;
  } cases[] = {
      {2, 100, 20, 2},
      {40, 1000, 1, 20},    // 40000 wide: half
      {100, 1000, 1, 25},   // 100000 wide: a quarter
      {100, 100, 100, 25},  // 10,000,000 pixels at most
      {inf, 10, 10, 0}, {nan, 10, 10, 0}, {0, 10, 10, 0}, {-3, 10, 10, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BoundedRenderScale(c.Scale, c.W1, c.H1), c.Expected) << c.Scale;
  // A huge finite scale ends within the area bound, not below half of it.
  const double huge = BoundedRenderScale(1e30, 10, 10);
  EXPECT_LE(huge * huge * 100, MaxTextPictureArea);
  // Halving stops at the first scale that fits, so twice the result, with four times the area,
  // must still be too large.
  EXPECT_GT(4 * huge * huge * 100, MaxTextPictureArea);
}

TEST_F(TTextFixture, ThreeColoursRenderOnceAndTintPerState) {
  TZelText* text = Read(
      "object t: text\n  Text=Hello\n  TextColor=255, 0, 0\n  TextColorHover=0, 255, 0\n  TextColorClick=0, 0, 255\n"
      "  ShadowEnable=0\nend\n");
  ASSERT_TRUE(text);
  auto draws = TextDraws(0, text);
  ASSERT_EQ(draws.size(), 1u);
  TImage* picture = text->Picture();
  // White is neutral under a tint, so one picture serves all three colours and a state change
  // costs no rendering.
  EXPECT_EQ(text->RenderParams.Color, 0xFFFFFFFFu) << "rendered white";
  EXPECT_TRUE(draws[0].ImageParams.TintOn);
  EXPECT_EQ(draws[0].ImageParams.TintColor.R, 255);
  const struct {
    uint8_t State;
    uint8_t R, G, B;
  } states[] = {{tsHover, 0, 255, 0}, {tsPressed, 0, 0, 255}, {tsNormal, 255, 0, 0}};
  // The picture pointer was taken before the loop, so equality in each state shows that the
  // picture was reused.
  for (const auto& s : states) {
    text->SetState(s.State);
    draws = TextDraws(1, text);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(text->Picture(), picture) << "no new rendering for a state";
    EXPECT_EQ(draws[0].ImageParams.TintColor.R, s.R);
    EXPECT_EQ(draws[0].ImageParams.TintColor.G, s.G);
    EXPECT_EQ(draws[0].ImageParams.TintColor.B, s.B);
  }
  // Still tinted after a colour change: no rendering either.
  text->SetHoverColor({1, 2, 3});
  TextDraws(2, text);
  EXPECT_EQ(text->Picture(), picture);
  // One colour: rendered in it, drawn untinted.
  text->SetHoverColor(text->NormalColor);
  // The tint is dropped once all three colours agree; after the hover colour alone, the click
  // colour would still be blue.
  text->SetClickColor(text->NormalColor);
  draws = TextDraws(3, text);
  // Rendered again in red (the new picture may take the freed one's address).
  EXPECT_EQ(text->RenderParams.Color, 0xFFFF0000u);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FALSE(draws[0].ImageParams.TintOn);
}

TEST_F(TTextFixture, MacrosTakeTheSlideAndItsMainImage) {
  // The main image is child 0, so the text is asked for as child 1.
  TZelText* text = Read(
      "object m: mainimage\n  ImageName=a.jpg\nend\n"
      "object t: text\n  Text=\"<%SlideIndex%>/<%SlidesCount%> <%MainImg.Width%>x<%MainImg.Height%>\"\nend\n", 1);
  Test.Host->SlideCount = 4;
  DrawAt(0);
  ASSERT_EQ(text->ExpandedLines().size(), 1u);
  // Slide index 2 is shown counted from one, as 3, and 8x6 is the size of a.jpg.
  EXPECT_EQ(text->ExpandedLines()[0], u"3/4 8x6");
}

TEST_F(TTextFixture, TheShowsStoredVectorTextIsPreferred) {
  TZelText* plain = Read("object t: text\n  Text=ab\nend\n");
  DrawAt(0);
  // The sizes are copied because the next Read destroys this text.
  const int32_t made = plain->Width, madeHeight = plain->Height;
  ASSERT_GT(made, 0);

  // The font is taken from the rendered text, so the names formed below match the one the slide
  // will look for.
  TFontParams font = TextParamsToFontParams(plain->RenderParams);
  // The stored text holds four glyphs but is filed further down under the name of "cd". Its width
  // then tells whether the stored text was used or a new one made.
  TOwned<TMemoryStream> stored(CreateVectTextStream(FormatVectTextName({u"abcd"}, font)));
  TBytes bytes(static_cast<size_t>(stored->GetSize()));
  // The stream is rewound so that the whole of it is read, wherever its creation left the
  // position.
  stored->SetPosition(0);
  stored->ReadBytes(bytes, static_cast<int32_t>(bytes.size()));
  Test.Source()->Files[FormatVectTextName({u"cd"}, font)] = bytes;
  TZelText* text = Read("object t: text\n  Text=cd\nend\n");  // the plain text goes
  DrawAt(0);
  // Fitted into the same slide height, the stored text of four glyphs is twice as wide.
  EXPECT_NEAR(static_cast<double>(text->Width) / text->Height, 2.0 * made / madeHeight, 0.1);
}

TEST_F(TTextFixture, SubPixelOffsetAndShift) {
  // The uneven position gives the text an origin between pixels, which the rendering has to make
  // up for.
  TZelText* text = Read("object t: text\n  Text=ab\n  ShadowEnable=0\n  object k: keypoint\n    Position=1.3, 0.7\n  end\nend\n");
  const auto draws = TextDraws(0, text);
  ASSERT_EQ(draws.size(), 1u);
  const double bw = std::nearbyint(text->Bounds.Right - text->Bounds.Left);
  // This is the picture's left edge seen from the text's origin. With an origin of 324.16 and an
  // edge of -20.5, for instance, the difference is 344.66 and the offset 0.66.
  const double px = 0.5 * -bw + text->Bounds.Left;
  EXPECT_FLOAT_EQ(text->RenderParams.OffsetX, static_cast<float>(SignedFraction(text->Frame.Origin.X - px)));
  EXPECT_LT(std::fabs(text->RenderParams.OffsetX), 1);
  // The anchor contains the same offset the glyphs were rendered with. Using it in one of the two
  // places alone would move the text by up to a pixel.
  EXPECT_FLOAT_EQ(draws[0].Anchor.X, -text->RectOrigin.X + text->Shift.X + text->RenderParams.OffsetX);
  EXPECT_FLOAT_EQ(text->Shift.X, text->Bounds.Left + 1);
  // The picture's name carries the offset it was rendered at (to 6 decimals).
  EXPECT_NEAR(ParseTextNameOffset(text->Picture()->Store()->FileName()).X, text->RenderParams.OffsetX, 1e-6);
}

TEST_F(TTextFixture, ScaleCorrectionKeepsTheLooksWhenTheTextGrows) {
  TZelText* text = Read("object t: text\n  Text=ab\n  object k: keypoint\n    ScaleY=50\n    ScaleX=50\n  end\nend\n");
  // The first drawing provides the height with which the later, taller rendering is compared.
  DrawAt(0);
  const float h1 = text->LastRenderSize.Height;
  ASSERT_GT(h1, 0);
  text->SetLines({u"ab", u"cd"});
  DrawAt(1);
  const float h2 = text->LastRenderSize.Height;
  EXPECT_GT(h2, h1);
  // The key's scale grows with the text's height, so the letters keep their size: a text twice as
  // high would go from 50 to 100. The correction itself returns to 1 once it is in the keys, so it
  // is not applied twice.
  EXPECT_NEAR(text->Keys()->Get(0)->Values().ScaleY, 50 * h2 / h1, 1e-3);
  EXPECT_EQ(text->ScaleCorrection, 1);
}

TEST_F(TTextFixture, ScalesThatGiveNoPictureEndTheRendering) {
  // A slide without height: no screen size, no scale, no picture, no endless halving.
  Slide->Height = 0;
  TZelText* text = Read("object t: text\n  Text=ab\nend\n");
  EXPECT_TRUE(DrawAt(0).empty());
  EXPECT_FALSE(text->Picture());
  EXPECT_EQ(text->EffScaleX, 0) << "no rendered height: no scale";
  // An infinite key scale: likewise.
  Slide->Height = 480;
  // 1e300 is beyond the range of a float, which ends near 3.4e38, while the 1e30 used further down
  // still fits.
  text = Read("object t: text\n  Text=ab\n  object k: keypoint\n    ScaleY=1e300\n  end\nend\n");
  EXPECT_TRUE(DrawAt(0).empty());
  EXPECT_FALSE(text->Picture());
  // A huge but finite one is halved into the bounds.
  text = Read("object t: text\n  Text=ab\n  object k: keypoint\n    ScaleY=1e30\n  end\nend\n");
  DrawAt(0);
  ASSERT_TRUE(text->Picture());
  // The check allows the finished picture two pixels beyond the bound.
  EXPECT_LE(text->Picture()->Width(), MaxTextPictureSide + 2);
  EXPECT_LE(text->Picture()->Height(), MaxTextPictureSide + 2);
}

TEST_F(TTextFixture, RasterisedTexts) {
  // The mark ^& separates lines, so this text has two. With Rasterize the named picture stands for
  // the rendered text and gives it its width of 8.
  TZelText* text = Read("object t: text\n  Text=a^&b\n  Rasterize=1\n  ImageName=a.jpg\n  LineSpacing=-400\nend\n");
  DrawAt(0);
  ASSERT_TRUE(text->Picture());
  EXPECT_EQ(text->Width, 8);
  EXPECT_EQ(text->TextHeight, 6) << "no room between the lines: the picture's height";
  text = Read("object t: text\n  Text=a^&b\n  Rasterize=1\n  ImageName=a.jpg\n  LineSpacing=200\nend\n");
  DrawAt(0);
  EXPECT_EQ(text->TextHeight, 2);  // 6 / (2 + 1)
  // The picture does not exist here, so the width comes from BlackBoxSize.
  text = Read("object t: text\n  Text=a\n  Rasterize=1\n  ImageName=none.jpg\n  BlackBoxSize=5, 7\nend\n");
  DrawAt(0);
  EXPECT_EQ(text->Width, 5);
}

TEST_F(TTextFixture, ClicksBetweenTheLinesFallThrough) {
  TZelText* text = Read("object t: text\n  Text=abc^&abc\n  LineSpacing=200\n  Action=go\n  ShadowEnable=0\nend\n");
  DrawAt(0);
  ASSERT_TRUE(text->Picture());
  TPoint3F corners[4];
  text->GetCorners(0, corners);
  // As used here, corner 0 is the top left, corner 1 lies along the top edge and corner 3 below
  // corner 0.
  const float left = corners[0].X, top = corners[0].Y, height = corners[3].Y - corners[0].Y;
  const float x = left + (corners[1].X - left) / 2;
  TPointF local;
  // With a spacing of 200 the two lines take the top and bottom thirds of the height and the gap
  // the middle one, so 0.15, 0.5 and 0.85 fall clearly inside each part.
  EXPECT_TRUE(text->HitTest({x, top + height * 0.15f}, local)) << "on the first line";
  EXPECT_FALSE(text->HitTest({x, top + height * 0.5f}, local)) << "between the lines";
  EXPECT_TRUE(text->HitTest({x, top + height * 0.85f}, local)) << "on the second line";

  // The slide's mouse events: a text with an action shows its states.
  WideString action;
  // The events follow one click: move over the text, press, move while held, release, then move
  // into the gap. Each step depends on the state left by the one before.
  EXPECT_EQ(Slide->MouseEvent(0, x, top + height * 0.15f, action, 0, 0), text);
  EXPECT_EQ(text->State, tsHover);
  EXPECT_EQ(Slide->MouseEvent(0, x, top + height * 0.15f, action, 1, 1), text);
  EXPECT_EQ(text->State, tsPressed);
  EXPECT_EQ(Slide->MouseEvent(16, x, top + height * 0.15f, action, 0, 0), text);
  EXPECT_EQ(text->State, tsPressed) << "moved with the left button held";
  // A release on the pressed text returns it to hover, as the mouse is still over it, and hands
  // out its action.
  EXPECT_EQ(Slide->MouseEvent(16, x, top + height * 0.15f, action, 2, 1), text);
  EXPECT_EQ(text->State, tsHover);
  EXPECT_EQ(action, u"go");
  EXPECT_FALSE(Slide->MouseEvent(0, x, top + height * 0.5f, action, 0, 0));
  EXPECT_EQ(text->State, tsNormal) << "every event starts from the normal states";
  EXPECT_EQ(action, u"");
}

// A text longer than the picture can show is cut where it ends, and never
// inside a surrogate pair; one of the bound's length stays whole.
TEST_F(TTextFixture, TextsLongerThanTheBoundAreCut) {
  const std::string pair = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  // Kept is counted in UTF-16 units. In the last row the pair starts on the last unit allowed, so
  // a cut at the bound would keep half of it; the whole pair goes and the text ends one unit
  // short.
  const struct {
    std::string Text;
    size_t Kept;
  } cases[] = {
      {std::string(MaxTextLength, 'a'), MaxTextLength},
      {std::string(MaxTextLength + 1000, 'a'), MaxTextLength},
      {std::string(MaxTextLength - 1, 'a') + pair + "bbb", MaxTextLength - 1},
  };
  for (const auto& c : cases) {
    // Read as UTF-8 (by its mark).
    Ini = LoadSettings("\xEF\xBB\xBF[main]\nopt_slidescount=1\n[Slide1]\nobject t: text\n  Text=" + c.Text + "\nend\n");
    Slide->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide1"), 0, 0, 0);
    auto* text = dynamic_cast<TZelText*>(Slide->Child(0));
    ASSERT_TRUE(text);
    ASSERT_EQ(text->Lines().size(), 1u);
    EXPECT_EQ(text->Lines()[0].size(), c.Kept) << c.Text.size();
  }
}

TEST_F(TTextFixture, OneCommentPerSlide) {
  Read("object a: textcomment\n  Text=a\nend\nobject b: textcomment\n  Text=b\nend\n");
  // Of two comment texts the later one takes the role, and the earlier one remains an ordinary
  // text.
  EXPECT_FALSE(dynamic_cast<TZelText*>(Slide->Child(0))->IsComment);
  EXPECT_TRUE(dynamic_cast<TZelText*>(Slide->Child(1))->IsComment);
}

// A frame leaves nothing changed: texts render at their transform, never while
// the slide is drawn (the rendering's extents pass would change the objects
// drawn before them), whether they sit side by side in a holder or one in another.
TEST_F(TTextFixture, ADrawnFrameLeavesTheSlideUnchanged) {
  // The trees are, in turn, a box of fixed size, a box without one, a text inside a text, a box
  // moving from 0 to 900 beside nested texts, and a text with a scale key at 500 followed by
  // another text.
  const char* const trees[] = {
      "object h: box\n  Size=100,50\n  object a: text\n    Text=ab\n  end\n  object b: text\n    Text=cd\n  end\nend\n",
      "object h: box\n  object a: text\n    Text=ab\n  end\n  object b: text\n    Text=cd\n  end\nend\n",
      "object a: text\n  Text=ab\n  object b: text\n    Text=cd\n  end\nend\n",
      "object m: box\n  Size=10,10\n  object k: keypoint\n    Time=0\n  end\n  object l: keypoint\n    Time=900\n"
      "    Position=30, 0\n  end\nend\nobject a: text\n  Text=ab\n  object b: text\n    Text=cd\n  end\nend\n",
      "object a: text\n  Text=ab\n  object k: keypoint\n    Time=500\n    ScaleY=300\n  end\nend\n"
      "object b: text\n  Text=cd\nend\n",
  };
  for (const char* tree : trees) {
    Read(tree);
    // The times lie before the slide's start, at it, between the keys, after the last key and far
    // beyond. The tree is not loaded again between them, so what one frame leaves would show in
    // the next.
    for (double t : {-100.0, 0.0, 250.0, 1000.0, 1e7}) {
      Slide->SetTimeAndUpdate(true, t);
      Drawer.Draw(Slide.Get());
      // The update must have settled everything, so that the draw finds nothing to do that would
      // mark an object as changed.
      EXPECT_FALSE(Slide->IsChanged()) << tree << " at " << t;
    }
  }
}
