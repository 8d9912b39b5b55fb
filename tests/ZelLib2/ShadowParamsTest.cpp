/*
 * Pins down how shadow parameters travel between a TShadowParams record and its colon-separated
 * picture name, and how they are sized and checked before a shadow is made. FormatShadowName and
 * ParseShadowName are tested as inverses, first on the example from SolidBlackShape and then on
 * harder values. Parsing is lenient and falls back to defaults, so refusing unusable values is
 * left to CheckShadowParams, which throws EShadowError. The size helpers change their arguments in
 * place. Most tests are tables in which a row holds an input and its expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ShadowParams.h"

namespace {

// The record behind the example name. Color and SourceLevel are not set here, so the expected
// text, with 0:0:0 before the opacity and 0 after it, also relies on their defaults being zero.
TShadowParams SolidBlackShape() {
  TShadowParams p;
  p.SourceFile = u"N\\A";
  p.Width = 200;
  p.Height = 150;
  p.Blur = 10;
  p.Contour = 0;
  p.GradientKind = 8;
  p.AlphaStart = 255;
  p.AlphaEnd = 255;
  p.Opacity = 75;
  return p;
}

// Starts from a fresh record, so a field that the parser leaves alone shows its default and not a
// value from an earlier parse.
TShadowParams Parsed(const WideString& name) {
  TShadowParams p;
  ParseShadowName(name, p);
  return p;
}

TEST(ShadowName, FormatsTheExampleAndReadsItBack) {
  const TShadowParams p = SolidBlackShape();
  EXPECT_EQ(FormatShadowName(p), u"Shadow: 200:150:10:0:8:255:255:0:0:0:75:0:N\\A");
  const TShadowParams back = Parsed(u"Shadow: 200:150:10:0:8:255:255:0:0:0:75:0:N\\A");
  EXPECT_TRUE(SameShadowParams(back, p));
  // Compared separately, so the check on the source does not depend on what SameShadowParams looks
  // at.
  EXPECT_EQ(back.SourceFile, u"N\\A");
}

TEST(ShadowName, FieldsRoundTrip) {
  struct TCase {
    const char* What;
    TShadowParams Params;
    const char16_t* Name;
  };
  TShadowParams picture;
  // The source holds colons of its own. It is the last field, so the parser has to take everything
  // after the twelfth separator as one piece instead of splitting at each colon.
  picture.SourceFile = u"C:\\Shows\\pic:1.png";
  picture.Width = 640;
  picture.Height = 480;
  picture.Blur = 2.5f;
  picture.Color = {10, 20, 30};  // blue, green, red
  picture.Opacity = 33.25f;
  picture.Contour = 7;
  picture.AlphaStart = 1;
  picture.AlphaEnd = 254;
  picture.GradientKind = 3;
  picture.SourceLevel = 2;
  TShadowParams tiny = SolidBlackShape();
  // The single nearest to 0.1 is about 0.10000000149, so the name carries those digits rather than
  // a plain 0.1.
  tiny.Blur = 0.1f;
  const TCase cases[] = {
      {"example", SolidBlackShape(), u"Shadow: 200:150:10:0:8:255:255:0:0:0:75:0:N\\A"},
      {"drive letter kept whole", picture, u"Shadow: 640:480:2.5:7:3:1:254:10:20:30:33.25:2:C:\\Shows\\pic:1.png"},
      {"16 decimals", tiny, u"Shadow: 200:150:0.1000000014901161:0:8:255:255:0:0:0:75:0:N\\A"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(FormatShadowName(c.Params), c.Name);
    const TShadowParams back = Parsed(c.Name);
    EXPECT_TRUE(SameShadowParams(back, c.Params));
    EXPECT_EQ(back.SourceFile, c.Params.SourceFile);
  }
  EXPECT_EQ(Parsed(cases[2].Name).Blur, 0.1f) << "the 16-decimal text reads back to the same single";
}

TEST(ShadowName, SinglesOfEveryMagnitudeReadBackToThemselves) {
  // Sixteen fixed decimals would write 1.17549435e-38f as zero, so small values need more digits
  // or another notation. Huge and negative blurs must survive too: the name only transports the
  // value, and its range is judged elsewhere.
  for (float blur : {0.0f, 1e-12f, 3e-9f, 1.17549435e-38f, 1.0f / 3, 7.125f, 123456.789f, 3.4e38f, -2.75f}) {
    TShadowParams p = SolidBlackShape();
    p.Blur = blur;
    EXPECT_EQ(Parsed(FormatShadowName(p)).Blur, blur) << blur;
  }
}

TEST(ShadowName, AFieldThatDoesNotReadGivesItsDefault) {
  struct TCase {
    const char16_t* Name;
    int32_t Width;
    uint8_t GradientKind;
    uint8_t AlphaStart;
    float Opacity;
    const char16_t* SourceFile;
  };
  // Fields fail one by one: in the second row the width falls back to 0 while the kind is still
  // read as 5. The default kind is 8, not 0. In the fourth row 300 and 256 do not fit a byte and
  // 1e99 does not fit a single, so all three take their defaults. A name that stops early treats
  // its remaining fields the same way.
  const TCase cases[] = {
      {u"Shadow: 200:150:10:0:x:255:255:0:0:0:75:0:N\\A", 200, 8, 255, 75, u"N\\A"},
      {u"Shadow: x:150:10:0:5:255:255:0:0:0:75:0:N\\A", 0, 5, 255, 75, u"N\\A"},
      {u"Shadow: 200:150:10:0:5:x:255:0:0:0:x:0:N\\A", 200, 5, 0, 0, u"N\\A"},
      {u"Shadow: 200:150:10:0:300:256:255:0:0:0:1e99:0:N\\A", 200, 8, 0, 0, u"N\\A"},  // bytes out of range
      {u"Shadow:  200:150:10:0:-1:255:255:0:0:0:75:0:", 0, 8, 255, 75, u""},  // blank, no "+", no source
      {u"Shadow: 200:150", 200, 8, 0, 0, u""},
      {u"", 0, 8, 0, 0, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name)));
    const TShadowParams p = Parsed(c.Name);
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.GradientKind, c.GradientKind);
    EXPECT_EQ(p.AlphaStart, c.AlphaStart);
    EXPECT_EQ(p.Opacity, c.Opacity);
    EXPECT_EQ(p.SourceFile, c.SourceFile);
  }
}

TEST(FitShadowSize, HalvesToTheBound) {
  struct TCase {
    int32_t W, H;
    int32_t FitW, FitH, Scale;
  };
  // Both sides are halved together while the area exceeds 700,000 pixels or a side exceeds 10,000,
  // and the result is the total divisor. For 20001 x 2 the area is small but the side is too long:
  // integer halving gives 10000 x 1 and a scale of 2. If either side is zero or negative, nothing
  // changes and the scale is 1.
  const TCase cases[] = {
      {1000, 1000, 500, 500, 2},      // 250,000 pixels after one halving
      {700, 1000, 700, 1000, 1},      // exactly 700,000: not halved
      {20000, 100, 10000, 50, 2},     // 10,000 is no side above 10,000
      {20001, 2, 10000, 1, 2},        // halved for the side, a side never below 1
      {1, 2000000, 1, 7812, 256},     // hostile: two halvings for the area, six for the side
      {-5, 200000, -5, 200000, 1},    // no size to fit
      {-1000000, -1000000, -1000000, -1000000, 1},
      {0, 0, 0, 0, 1},
      {0, 20000, 0, 20000, 1},
  };
  for (const TCase& c : cases) {
    // FitShadowSize writes the reduced size back into its arguments, so it gets copies of the
    // constant row.
    int32_t w = c.W, h = c.H;
    EXPECT_EQ(FitShadowSize(w, h), c.Scale) << c.W << " x " << c.H;
    EXPECT_EQ(w, c.FitW) << c.W << " x " << c.H;
    EXPECT_EQ(h, c.FitH) << c.W << " x " << c.H;
  }
}

TEST(NormalizeShapeSize, KeepsTheAspectAtFortyThousandPixels) {
  TShadowParams p;
  p.Width = 400;
  p.Height = 100;
  NormalizeShapeSize(p);
  EXPECT_EQ(p.Width, 400);
  EXPECT_EQ(p.Height, 100);
  p.Width = 30;
  p.Height = 30;
  // The size is scaled to an area of 40,000 at the same aspect: 30 x 30 has aspect 1, which gives
  // 200 x 200. The 400 x 100 above already has that area and stays as it is.
  NormalizeShapeSize(p);
  EXPECT_EQ(p.Width, 200);
  EXPECT_EQ(p.Height, 200);
  p.Width = 0;  // no aspect: left alone
  NormalizeShapeSize(p);
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.Height, 200);
}

TEST(ShadowAlpha, TruncatesAndClamps) {
  // A percentage becomes a byte by multiplying with 2.55 and dropping the fraction. Clamping
  // matters at 250, which would give 637.5, and at -10, which would give -25.5.
  EXPECT_EQ(ShadowAlpha(75), 191);  // 191.25
  EXPECT_EQ(ShadowAlpha(100), 255);
  EXPECT_EQ(ShadowAlpha(0), 0);
  EXPECT_EQ(ShadowAlpha(250), 255);
  EXPECT_EQ(ShadowAlpha(-10), 0);
}

TEST(CheckShadowParams, RefusesWhatCannotBeMade) {
  // NaN makes every ordered comparison false, so a check that only asks whether a value is too
  // large would let it through. Both blur and opacity get a NaN row.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    const char* What;
    int32_t W, H;
    float Blur, Opacity;
    int32_t Contour, Level;
    bool Good;
  };
  // The radius is the blur plus 1, limited to the larger of 256 and four times the longer side.
  // For 100 x 60 the limit is 400, so blur 399 passes and 400 does not; for 1 x 1 the floor of 256
  // lets 255 pass and stops 255.5. The 10000 x 60 rows stay below the radius limit of 40,000,
  // which leaves the padded mask size to decide.
  const TCase cases[] = {
      {"the example", 200, 150, 10, 75, 0, 0, true},
      {"1 x 1, no blur", 1, 1, 0, 100, 9, 30, true},
      {"largest square", 16384, 16384, 2, 75, 0, 0, true},
      {"1 x 2e6", 1, 2000000, 5, 75, 0, 0, true},
      {"negative blur above -1", 100, 100, -0.5f, 75, 0, 0, true},
      {"width 0", 0, 150, 10, 75, 0, 0, false},
      {"negative height", 200, -150, 10, 75, 0, 0, false},
      {"beyond the bound", 100000, 100000, 10, 75, 0, 0, false},
      {"side beyond the bound", 1, 300000000, 10, 75, 0, 0, false},
      {"infinite blur", 200, 150, inf, 75, 0, 0, false},
      {"NaN blur", 200, 150, nan, 75, 0, 0, false},
      {"blur whose pad leaves the bound", 200, 150, 1e6f, 75, 0, 0, false},
      {"radius near 0 enlarges the reduced mask", 200, 150, -0.9999f, 75, 0, 0, false},
      // The blur's cost grows with its square: it is bounded by the picture's size.
      {"1 x 1, blur 3000", 1, 1, 3000, 75, 0, 0, false},
      {"1 x 1 at the radius floor of 256", 1, 1, 255, 75, 0, 0, true},
      {"1 x 1 beyond the radius floor", 1, 1, 255.5f, 75, 0, 0, false},
      {"radius four times the larger side", 100, 60, 399, 75, 0, 0, true},
      {"radius beyond four times the larger side", 100, 60, 400, 75, 0, 0, false},
      {"padded mask beyond 16 M pixels", 10000, 60, 1000, 75, 0, 0, false},
      {"padded mask within 16 M pixels", 10000, 60, 200, 75, 0, 0, true},
      {"NaN opacity", 200, 150, 10, nan, 0, 0, false},
      {"contour 10", 200, 150, 10, 75, 10, 0, false},
      {"contour -1", 200, 150, 10, 75, -1, 0, false},
      {"level -1", 200, 150, 10, 75, 0, -1, false},
      {"level 31", 200, 150, 10, 75, 0, 31, false},
  };
  for (const TCase& c : cases) {
    // Values outside the row come from a valid shape, so a refusal can only be caused by what the
    // row sets.
    TShadowParams p = SolidBlackShape();
    p.Width = c.W;
    p.Height = c.H;
    p.Blur = c.Blur;
    p.Opacity = c.Opacity;
    p.Contour = c.Contour;
    p.SourceLevel = c.Level;
    if (c.Good) {
      EXPECT_NO_THROW(CheckShadowParams(p)) << c.What;
    } else {
      EXPECT_THROW(CheckShadowParams(p), EShadowError) << c.What;
    }
  }
}

}  // namespace
