/*
 * Checks how sprite interval texts are parsed, which sprite frame belongs to a time, and what
 * image objects on a slide draw. The two table tests call the free functions directly. The others
 * share a fixture: a settings text is loaded into a slide, the slide is set to a time, its
 * children draw into a fake drawer, and the recorded calls are compared. Read must come before
 * DrawAt, and DrawAt empties the record first, so the calls inspected belong to the frame drawn
 * last.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kxFakeDrawer.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxZelImage.h"
#include "kxZelSlide.h"
#include "kxZelTestSupport.h"

namespace {

// Slide is made by Test, so Test stands first: members are destroyed in reverse order and the host
// outlives the slide. Ini is a member so that the parsed sections live on after Read returns.
struct TImageFixture : testing::Test {
  TTestHost Test;
  TOwned<TZelSlide> Slide{Test.NewSlide()};
  TFakeDrawer Drawer;
  TOwned<TIniFile> Ini;

  void SetUp() override {
    Test.AddPicture(u"grid", 400, 100, R8G8B8, [](int32_t x, int32_t y) { return static_cast<uint32_t>(x + y); });
    Test.AddPicture(u"a.jpg", 8, 6, R8G8B8, [](int32_t, int32_t) { return 0x102030u; });
    Test.AddPicture(u"dot", 1, 1, R8G8B8, [](int32_t, int32_t) { return 0xFFFFFFu; });
  }
  // The objects of the text on the slide; the first one.
  TZelImage* Read(const std::string& objects) {
    // The empty main section is there because Load is given both sections; the objects text lands
    // in Slide1 as its header comes last.
    Ini = LoadSettings("[main]\n[Slide1]\n" + objects);
    Slide->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide1"), -1, 0, 0);
    Slide->NextEffectBegin = 1e12;
    // The cast gives null when the first child is missing or of another type, which is why tests
    // assert the result before using it.
    return dynamic_cast<TZelImage*>(Slide->Child(0));
  }
  // The picture calls of one frame at time t.
  std::vector<TFakeDrawer::TCall> DrawAt(double t) {
    Drawer.ClearCalls();
    Slide->SetTimeAndUpdate(true, t);
    for (int32_t i = 0; i < Slide->ChildCount(); ++i) Slide->Child(i)->DrawSelf(&Drawer);
    return Drawer.CallsOf(TDrawerSlot::DrawImage);
  }
};

// Rows is left at its default. The intervals are parsed for the same number of frames, so the list
// has one entry per frame.
TImageAnimationParams Animation(int32_t frames, const WideString& intervals, int32_t repCount) {
  TImageAnimationParams a;
  a.Columns = frames;
  a.Count = frames;
  a.RepCount = repCount;
  a.Intervals = ParseAnimIntervals(intervals, frames);
  return a;
}

}  // namespace

// The number of frames decides how much of a text is read: the bad item in "100,x" spoils the
// result for two frames but not for one.
TEST(AnimIntervals, Table) {
  const struct {
    const char16_t* Text;
    int32_t Count;
    std::vector<int32_t> Expected;
  } cases[] = {
      {u"100, 200", 4, {100, 200, 200, 200}},  // the last item read repeats
      {u"100,x", 2, {100, 100}},               // a bad item: 100 for every frame
      {u"100,x", 1, {100}},                    // never read
      {u"", 3, {100, 100, 100}},
      {u"100 ,200", 2, {100, 100}},  // a blank before the comma
      {u"-5,+7,\t 30", 3, {-5, 7, 30}},
      {u"99999999999", 1, {100}},
      {u"40,", 2, {100, 100}},  // the empty item after the comma
      {u"40,", 1, {40}},
      {u"7", 0, {7}},  // at least one frame
  };
  // The message gives the length of the text, since a narrow stream does not print UTF-16.
  for (const auto& c : cases)
    EXPECT_EQ(ParseAnimIntervals(c.Text, c.Count), c.Expected) << std::u16string(c.Text).size() << " " << c.Count;
}

// A cycle is 4 x 100 = 400 ms, and the end of an interval still belongs to its frame: 100 shows
// frame 0, 100.5 frame 1. At 650 the second repetition is 250 ms in, so frame 2. Two repetitions
// end at 800, after which the last frame stays. For the endless one 1e9 is a whole number of
// cycles, which leaves 250 and frame 2.
TEST(AnimationFrameAt, Table) {
  const TImageAnimationParams twice = Animation(4, u"100", 2);
  const TImageAnimationParams endless = Animation(4, u"100", 0);
  const struct {
    const TImageAnimationParams* A;
    double X;
    int32_t Frame;
  } cases[] = {
      {&twice, 0, 0},     {&twice, 100, 0},   {&twice, 100.5, 1}, {&twice, 250, 2},  {&twice, 400, 3},
      {&twice, 401, 0},   {&twice, 650, 2},   {&twice, 750, 3},   {&twice, 800, 3},  {&twice, 801, 3},
      {&twice, 1e9, 3},   {&twice, -50, 0},   {&endless, 850, 0}, {&endless, 1e9 + 250, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(AnimationFrameAt(*c.A, c.X), c.Frame) << c.X;

  // Cycles of no time show frame 0, whatever the repetitions.
  for (const char16_t* intervals : {u"0", u"0,0,0", u"5,-5", u"-100"})
    for (int32_t reps : {0, 3})
      EXPECT_EQ(AnimationFrameAt(Animation(3, intervals, reps), 12345), 0);

  // Frames of 1 ms, ten hours in: found within the cycle, not walked to.
  const TImageAnimationParams fast = Animation(10, u"1", 0);
  // The cycle is 10 ms and 36e6 a multiple of it, so 3.5 ms remain; the running sum first reaches
  // that with the fourth frame, index 3. The steady clock keeps changes of the system time out of
  // the measurement.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AnimationFrameAt(fast, 36e6 + 3.5), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  // More frames than cells: the cells bound them; counts in 64 bits.
  TImageAnimationParams grid;
  grid.Columns = 2;
  grid.Rows = 2;
  grid.Count = 9;
  EXPECT_EQ(AnimationFrameCount(grid), 4);
  // 2^20 x 2^20 cells are 2^40, which a 32-bit product would lose; the count of 2^30 is then cut
  // to the maximum.
  grid.Columns = grid.Rows = 1 << 20;
  grid.Count = 1 << 30;
  EXPECT_EQ(AnimationFrameCount(grid), MaxAnimationFrames);
}

// The 400 x 100 picture in 4 columns and 2 rows has cells of 100 x 50. Each probe lies in the
// middle of an interval, away from the frame limits. For k = 5 the time is 550, the cell is column
// 1 of row 1, its rectangle 100, 50, 200, 100 and the anchor 150, 75.
TEST_F(TImageFixture, SpriteCellsFrameByFrame) {
  TZelImage* image = Read(
      "object s: image\n  ImageName=grid\n  FitMode=None\n  AnimColumns=4\n  AnimRows=2\n  AnimCount=8\n"
      "  AnimInterval=100\nend\n");
  ASSERT_TRUE(image);
  for (int32_t k = 0; k < 8; ++k) {
    const auto draws = DrawAt(k * 100 + 50);
    EXPECT_EQ(image->Width, 100);
    EXPECT_EQ(image->Height, 50);
    const auto maps = Drawer.CallsOf(TDrawerSlot::MapFrameRect);
    ASSERT_EQ(maps.size(), 1u);
    const int32_t column = k % 4, row = k / 4;
    EXPECT_EQ(maps[0].Rect, (TRect{column * 100, row * 50, column * 100 + 100, row * 50 + 50})) << k;
    EXPECT_EQ(maps[0].Point1.X, column);
    EXPECT_EQ(maps[0].Point1.Y, row);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].ImageParams.SourceRect, maps[0].Rect);
    EXPECT_EQ(draws[0].Anchor.X, 50 + column * 100) << "the anchor moves by the cell's corner";
    EXPECT_EQ(draws[0].Anchor.Y, 25 + row * 50);
    EXPECT_FALSE(draws[0].ImageParams.SmoothEdges) << "sprites are not smoothed";
    EXPECT_EQ(draws[0].ImageParams.FrameColumns, 4);
    EXPECT_EQ(image->ShownFrame, k);
  }
  // A frame later than the one shown reports a change.
  image->ClearChanged(false);
  // The loop ended on frame 7, while 150 ms falls in frame 1, so the shown frame has to change.
  Slide->SetTimeAndUpdate(true, 150);
  EXPECT_TRUE(image->IsChanged());
}

// With columns and rows both raised to one there is a single cell, so the image is no sprite
// although AnimCount asks for four frames.
TEST_F(TImageFixture, ColumnsBelowOneCountAsOne) {
  for (const char* columns : {"0", "-1"}) {
    TZelImage* image = Read(std::string("object s: image\n  ImageName=grid\n  FitMode=None\n  AnimColumns=") + columns +
                            "\n  AnimRows=-3\n  AnimCount=4\n  AnimInterval=10\nend\n");
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->IsSprite());
    const auto draws = DrawAt(0);
    EXPECT_EQ(image->Width, 400);
    ASSERT_EQ(draws.size(), 1u);
    // An empty source rectangle and no mapped cell: the picture is drawn uncut at its full width
    // of 400.
    EXPECT_EQ(draws[0].ImageParams.SourceRect, TRect{});
    EXPECT_EQ(Drawer.Count(TDrawerSlot::MapFrameRect), 0u);
  }
}

TEST_F(TImageFixture, BordersAreForPlainPicturesOnly) {
  TZelImage* sprite = Read(
      "object s: image\n  ImageName=grid\n  EnableBorder=1\n  AnimColumns=2\n  AnimCount=2\nend\n"
      "object p: image\n  ImageName=grid\n  EnableBorder=1\n  BorderWidth=10\n  CropRect=10, 0, 20, 0\nend\n");
  auto draws = DrawAt(0);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].Image->Store()->FileName(), u"grid") << "a bordered sprite is drawn plain";
  EXPECT_EQ(sprite->Width, 200);
  auto* framed = dynamic_cast<TZelImage*>(Slide->Child(1));
  EXPECT_TRUE(draws[1].Image->Store()->FileName().starts_with(u"PictureWithBorder: "));
  EXPECT_EQ(framed->Width, 420);  // a band of 10 % of 100 on both sides
  EXPECT_EQ(framed->SourceWidth, 400);
  EXPECT_EQ(framed->SourceHeight, 100);
  // The crops of the width that were not set follow those of the height.
  EXPECT_FLOAT_EQ(framed->Border.CropLeft, 10 * 100 / 400.0f);
  // 10 % of the height of 100 is 10 pixels, which is 2.5 % of the width of 400; 20 % likewise
  // becomes 5 %.
  EXPECT_FLOAT_EQ(framed->Border.CropRight, 20 * 100 / 400.0f);
}

TEST_F(TImageFixture, MainImages) {
  TZelImage* dot = Read(
      "object m: mainimage\n  ImageName=dot\nend\n"
      "object a: image\n  ImageName=a.jpg\nend\n");
  EXPECT_TRUE(DrawAt(0).size() == 1u) << "a main image of 1 x 1 is never drawn";
  const TMainImageInfo found = FindMainImage(Slide.Get());
  EXPECT_EQ(found.Image, dot);
  EXPECT_EQ(found.ImageName, u"dot");
  EXPECT_EQ(found.Width, 1);
  // A slide has one main image at most.
  auto* other = dynamic_cast<TZelImage*>(Slide->Child(1));
  // Marking the second image has to take the mark off the first, or the search could return either
  // of them.
  other->SetMainImage(true);
  EXPECT_FALSE(dot->MainImage);
  EXPECT_EQ(FindMainImage(Slide.Get()).Image, other);
  ClearMainImage(Slide.Get());
  EXPECT_FALSE(FindMainImage(Slide.Get()).Image);
}

// The processing shows in the name of the stored picture. A change through SetProcessing must
// reach the next frame without loading the slide again, and ipNone must bring back the bare file
// name.
TEST_F(TImageFixture, ProcessingNamesThePicture) {
  TZelImage* image = Read("object a: image\n  ImageName=a.jpg\n  Processing=Sepia\nend\n");
  const auto draws = DrawAt(0);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].Image->Store()->FileName(), u"Sepia: a.jpg");
  image->SetProcessing(ipGrayscale);
  EXPECT_EQ(DrawAt(0)[0].Image->Store()->FileName(), u"Gray: a.jpg");
  image->SetProcessing(ipNone);
  EXPECT_EQ(DrawAt(0)[0].Image->Store()->FileName(), u"a.jpg");
}

TEST_F(TImageFixture, TheShadowIsDrawnBeforeThePicture) {
  // The left half is opaque and the right half fully transparent.
  Test.AddPicture(u"alpha", 20, 10, A8R8G8B8, [](int32_t x, int32_t) { return x < 10 ? 0xFF000000u : 0u; });
  TZelImage* image = Read("object a: image\n  ImageName=alpha\n  ShadowEnable=1\n  ShadowOpacity=80\nend\n");
  const auto draws = DrawAt(0);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].Image->Store()->FileName().starts_with(u"Shadow: "));
  EXPECT_EQ(draws[1].Image, image->Picture());
  // Preloaded with the picture; released with it.
  Drawer.DeviceReady = true;
  Drawer.ClearCalls();
  image->Preload(&Drawer);
  EXPECT_EQ(Drawer.Preloads.size(), 2u);
  image->Unload(&Drawer);
  EXPECT_EQ(Drawer.Unloads.size(), 2u);
}

// The size comes out as 640 x 480 and not as the 8 x 6 of a.jpg, so the switch wins over
// ImageName.
TEST_F(TImageFixture, EffectBufferIsABlackPictureOfTheSlide) {
  TZelImage* image = Read("object a: image\n  ReplaceWithEffectBuffer=1\n  ImageName=a.jpg\nend\n");
  DrawAt(0);
  ASSERT_TRUE(image->Picture());
  EXPECT_EQ(image->Picture()->Store()->FileName(), EffectBufferPictureName);
  EXPECT_EQ(image->Width, 640);
  EXPECT_EQ(image->Height, 480);
}
