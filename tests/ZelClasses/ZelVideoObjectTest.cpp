// The video object frame by frame on the recording drawer, over the fake frame
// source: the video time, the field shown, the lag rule, the layout with pixel
// aspect and border, placeholders, decoders shared per pass, clips written
// back, and the main picture of a slide.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZelVideoObject.h"
#include "kxFakeDrawer.h"
#include "kxFakeFrameSource.h"
#include "kxIniFile.h"
#include "kxShowLookups.h"
#include "kxVideoSlideRig.h"
#include "kxZelImage.h"
#include "qpStringUtils.h"
#include "qpTime.h"

namespace {

TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

// The settings of a show of two slides (the second from 10 s on) whose
// "tracks" hold the clip {C1} of a.vid, starting on slide 1 at 1 s.
const std::string ShowMain =
    "[main]\nopt_slidescount=3\nopt_synchpos1=0\nopt_synchpos2=10000\nopt_synchpos3=20000\n"
    "object vb: VideoBoss\n"
    "  object c: videoclip\n    ClipGUID={C1}\n    FileName=a.vid\n    Duration=3000\n"
    "    StartVideoTime=500\n    StartZELTime=1000\n    StartSlideIdx=1\n    ClipCaption=Intro\n  end\n"
    "end\n";

std::string Video(const char* name, const std::string& keys, const char* kind = "video") {
  return std::string("object ") + name + ": " + kind + "\n  FitMode=None\n" + keys + "end\n";
}

struct TVideoFixture : testing::Test, TVideoSlideRig {
  TFakeVideoOpener Opener;

  void SetUp() override {
    auto& files = Stage.Source()->Files;
    files[u"a.vid"] = Bytes(FakeVideoText(16, 8, 25, 100));              // 4 s
    files[u"fast.vid"] = Bytes(FakeVideoText(16, 8, 120, 600));          // 5 s
    files[u"wide.vid"] = Bytes(FakeVideoText(720, 576, 25, 50, 2));      // 16:9 on PAL
    files[u"field.vid"] = Bytes(FakeVideoText(16, 8, 25, 100, 0, true));  // top field first
    files[u"note.txt"] = Bytes("no video here");
  }
  void TearDown() override {
    Slides.clear();
    EXPECT_EQ(TFakeFrameSource::Alive.load(), 0);  // every pass let its decoders go
    EXPECT_EQ(Stage.Host->Extractors()->Count(), 0);
  }
  // Loads the show; then Slide(index, pass) builds slides of its sections.
  void Show(const std::string& slides) { LoadShow(ShowMain + slides); }
  // The frame indexes DrawYUVImage showed in the last frame.
  std::vector<int32_t> Shown() {
    std::vector<int32_t> shown;
    for (const auto& c : Drawer.CallsOf(TDrawerSlot::DrawYUVImage)) shown.push_back(FakeFrameIndex(*c.Frame));
    return shown;
  }
};

}  // namespace

TEST(VideoTime, FollowsTheShowTimeFromItsStartToItsEnd) {
  struct TCase {
    const char* What;
    TVideoTiming Timing;
    double X;
    double Expected;
  } cases[] = {
      {"before the start", {3000, 1000, 500, 0, 0, 4000}, 999, 500},
      {"at the start", {3000, 1000, 500, 0, 0, 4000}, 1000, 500},
      {"running", {3000, 1000, 500, 0, 0, 4000}, 2500, 2000},
      {"the last moment", {3000, 1000, 500, 0, 0, 4000}, 4000, 3500},
      {"past the end: the last frame held", {3000, 1000, 500, 0, 0, 4000}, 9000, 3500},
      {"before DeltaTime1", {3000, 1000, 500, 1500, 0, 4000}, 1400, 500},
      {"after DeltaTime1", {3000, 1000, 500, 1500, 0, 4000}, 1600, 1100},
      {"Duration 0 holds the start frame", {0, 1000, 500, 0, 0, 4000}, 1200, 500},
      {"Duration 0 before the start", {0, 1000, 500, 0, 0, 4000}, 10, 500},
      {"a stored length beyond the file", {5000, 0, 2000, 0, 0, 4000}, 3000, 4000},
      {"no bound without a known length", {5000, 0, 2000, 0, 0, 0}, 3000, 5000},
      // The clip began 1 s into a slide at 0 ms; this slide starts at 10 s.
      {"a clip continued on a later slide", {30000, 1000, 500, 0, -10000, 40000}, 200, 9700},
      {"a clip on its first slide", {30000, 1000, 500, 0, 0, 40000}, 200, 500},
      // The start is tested after the clip's shift: a continued clip runs on
      // from the first moment of the later slide (tested before the shift it
      // would jump back to its first frame until 1 s into every such slide)...
      {"a clip continued, before its own start time", {30000, 1000, 500, 0, -10000, 40000}, 999, 10499},
      // ...and a slide before the clip's start slide shows its first frame
      // (tested before the shift, 5 s into this slide would be 5.5 s before it).
      {"a slide before the clip's start slide", {30000, 1000, 500, 0, 10000, 40000}, 5000, 500},
      {"the clip's start reached from an earlier slide", {30000, 1000, 500, 0, 10000, 40000}, 12000, 1500},
  };
  for (const TCase& c : cases) EXPECT_DOUBLE_EQ(VideoTimeAt(c.Timing, c.X), c.Expected) << c.What;
}

TEST(VideoField, AsTheDeinterlaceTypeAndTheFrameHalfTell) {
  struct TCase {
    uint8_t Type;
    bool Interlaced, TopFirst, FirstHalf;
    uint8_t Field;
  } cases[] = {
      {dtAuto, false, true, true, 0},    {dtAuto, true, true, true, 2},     {dtAuto, true, true, false, 1},
      {dtAuto, true, false, true, 1},    {dtAuto, true, false, false, 2},   {dtWave, true, true, true, 0},
      {dtBobEven, false, true, true, 1}, {dtBobEven, true, true, false, 2}, {dtBobOdd, true, true, true, 2},
      {dtBobOdd, false, false, false, 1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(VideoFieldToShow(c.Type, c.Interlaced, c.TopFirst, c.FirstHalf), c.Field)
        << int(c.Type) << c.Interlaced << c.TopFirst << c.FirstHalf;
}

TEST(VideoPixelAspect, FromTheAspectCodeOnTheFrameHeight) {
  EXPECT_NEAR(VideoPixelAspect(2, 720, 576), 1.4222224, 1e-7);
  EXPECT_NEAR(VideoPixelAspect(1, 720, 576), 576 * 1.333333 / 720, 1e-12);
  EXPECT_EQ(VideoPixelAspect(0, 720, 576), 1);
  EXPECT_EQ(VideoPixelAspect(2, 0, 576), 1);  // a frame without width
}

TEST_F(TVideoFixture, APlainVideoShowsTheFrameOfEachShowTime) {
  Show("[Slide1]\n" + Video("v", "  FileName=a.vid\n  StartZELTime=1000\n  Duration=2000\n  StartVideoTime=400\n"));
  TZelSlide* slide = Slide(1);
  TZelVideo* v = VideoOf(slide);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Width, 16);
  EXPECT_EQ(v->Height, 8);
  // Show time, the position in the video.
  const std::pair<double, double> times[] = {{0, 400}, {1000, 400}, {1040, 440}, {1500, 900}, {3000, 2400},
                                             {6000, 2400}};
  for (const auto& [time, position] : times) {
    slide->SetTimeAndUpdate(true, time);
    EXPECT_DOUBLE_EQ(v->CurrentVideoTime(), position) << time;
  }
  // Played on in steps of a display frame, each frame shows the frame of its
  // time or its neighbour while the decoder catches up.
  StartAt(v, &Drawer, 400);
  for (double time = 1000; time <= 1600; time += 1000.0 / 60) {
    const int32_t expected = static_cast<int32_t>(std::nearbyint((time - 600) * 0.025));
    bool near = false;
    for (int32_t tries = 0; tries < 200 && !near; ++tries) {
      Frame(slide, time);
      const auto shown = Shown();
      near = shown.size() == 1 && std::abs(shown[0] - expected) <= 1;
      if (!near) SleepMs(2);
    }
    EXPECT_TRUE(near) << time;
  }
  EXPECT_EQ(v->HeldFrame().Image, nullptr);  // given back after the frame
  EXPECT_EQ(v->Wrapper()->LockCount(), 0);
}

TEST_F(TVideoFixture, StoredTimesOfAPlainVideoAreCheckedAgainstTheFile) {
  Show("[Slide1]\n" + Video("a", "  FileName=a.vid\n  Duration=5000\n  StartVideoTime=2000\n") +
       Video("b", "  FileName=a.vid\n  Duration=-1\n  StartVideoTime=5000\n"));
  TZelSlide* slide = Slide(1);
  EXPECT_DOUBLE_EQ(VideoOf(slide, 0)->Duration, 4000);
  EXPECT_DOUBLE_EQ(VideoOf(slide, 0)->StartVideoTime, 2000);
  EXPECT_DOUBLE_EQ(VideoOf(slide, 1)->Duration, 4000);
  EXPECT_DOUBLE_EQ(VideoOf(slide, 1)->StartVideoTime, 0);
  // 2000 + 3000 runs past the 4 s file: its end is shown.
  slide->SetTimeAndUpdate(true, 3000);
  EXPECT_DOUBLE_EQ(VideoOf(slide, 0)->CurrentVideoTime(), 4000);
}

TEST_F(TVideoFixture, AFieldOfAnInterlacedFrameForEachHalfOfItsTime) {
  Show("[Slide1]\n" + Video("v", "  FileName=field.vid\n  Duration=4000\n"));
  TZelSlide* slide = Slide(1);
  StartAt(VideoOf(slide), &Drawer, 400);
  // Frame 10 spans 380..420 ms: 390 is in its first half, 410 in its second.
  const std::pair<double, uint8_t> cases[] = {{390, 2}, {410, 1}};
  for (const auto& [time, field] : cases) {
    Frame(slide, time);
    const auto drawn = Drawer.CallsOf(TDrawerSlot::DrawYUVImage);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].VideoParams.Field, field) << time;
  }
}

TEST_F(TVideoFixture, AVideoBehindTheShowIsDrawnAgain) {
  struct TCase {
    const char* File;
    double Time;
    bool Lags;
  } cases[] = {
      {"a.vid", 40, false},      // one frame behind at 25 fps
      {"a.vid", 80, true},       // two
      {"fast.vid", 16.7, false},  // two frames behind at 120 fps
      {"fast.vid", 25, true},    // three
  };
  for (const TCase& c : cases) {
    Slides.clear();
    Show("[Slide1]\n" + Video("v", std::string("  FileName=") + c.File + "\n  Duration=4000\n"));
    TZelSlide* slide = Slide(1);
    TZelVideo* v = VideoOf(slide);
    StartAt(v, &Drawer, 0);  // frame 0 decoded, the decoder idle
    Frame(slide, c.Time);
    ASSERT_EQ(Shown(), std::vector<int32_t>{0}) << c.File << c.Time;
    EXPECT_EQ(v->Changed[zcPlacement] != 0, c.Lags) << c.File << " " << c.Time;
  }
}

TEST_F(TVideoFixture, PixelAspectAndBorderPlaceTheFrame) {
  Show("[Slide1]\n" + Video("plain", "  FileName=wide.vid\n") +
       Video("framed", "  FileName=wide.vid\n  EnableBorder=1\n  BorderWidth=10\n  BorderColor=10,20,30,200\n"
                       "  AntialiasedBorder=0\n"));
  TZelSlide* slide = Slide(1);
  TZelVideo* plain = VideoOf(slide, 0);
  TZelVideo* framed = VideoOf(slide, 1);
  EXPECT_NEAR(plain->PixelAspect, 1.4222224, 1e-7);
  EXPECT_EQ(plain->Width, 1024);
  EXPECT_EQ(plain->Height, 576);
  EXPECT_EQ(plain->SourceRect, (TRect{0, 0, 720, 576}));
  // The band: round(576 x 10 / 100) = 58 on each side.
  EXPECT_EQ(framed->Width, 1024 + 116);
  EXPECT_EQ(framed->Height, 576 + 116);
  EXPECT_EQ(framed->BorderOffset.X, 58);
  StartAt(plain, &Drawer, 0);
  Frame(slide, 0);
  const auto slots = Drawer.Slots();
  std::vector<TDrawerSlot> drawing;
  for (TDrawerSlot s : slots)
    if (s == TDrawerSlot::DrawGradient || s == TDrawerSlot::DrawYUVImage) drawing.push_back(s);
  // The slide's background, the plain video, the band, the framed video.
  EXPECT_EQ(drawing, (std::vector<TDrawerSlot>{TDrawerSlot::DrawGradient, TDrawerSlot::DrawYUVImage,
                                               TDrawerSlot::DrawGradient, TDrawerSlot::DrawYUVImage}));
  const auto videos = Drawer.CallsOf(TDrawerSlot::DrawYUVImage);
  auto band = Drawer.CallsOf(TDrawerSlot::DrawGradient);
  ASSERT_EQ(videos.size(), 2u);
  ASSERT_EQ(band.size(), 2u);
  band.erase(band.begin());
  const double aspect = plain->PixelAspect;
  for (int32_t i = 0; i < 2; ++i) {
    TZelVideo* v = i == 0 ? plain : framed;
    const auto& call = videos[static_cast<size_t>(i)];
    const double b = i == 0 ? 0 : 58;
    EXPECT_FLOAT_EQ(call.Anchor.X, static_cast<float>(0 - (v->RectOrigin.X + b) / aspect));
    EXPECT_FLOAT_EQ(call.Anchor.Y, static_cast<float>(0 - (v->RectOrigin.Y + b)));
    EXPECT_FLOAT_EQ(call.XAxis.X, static_cast<float>(v->Frame.XAxis.X * static_cast<float>(aspect)));
    EXPECT_FLOAT_EQ(call.YAxis.Y, v->Frame.YAxis.Y);
    EXPECT_EQ(call.Position.X, v->Frame.Origin.X);
    EXPECT_EQ(call.VideoParams.SourceRect, (TRect{0, 0, 720, 576}));
    EXPECT_EQ(call.VideoParams.Antialiasing, i == 0);
  }
  EXPECT_EQ(band[0].Fill.Pattern, SolidFillPattern);
  EXPECT_EQ(band[0].Fill.Color1, 0xC80A141Eu);
  EXPECT_EQ(band[0].Fill.Width, framed->Width);
  EXPECT_EQ(band[0].Fill.Height, framed->Height);
  EXPECT_FALSE(band[0].Fill.Antialiasing);
  EXPECT_FLOAT_EQ(band[0].Anchor.X, -framed->RectOrigin.X);
  EXPECT_EQ(band[0].XAxis.X, framed->Frame.XAxis.X);
}

TEST_F(TVideoFixture, ACropShowsPartOfTheFrame) {
  Show("[Slide1]\n" + Video("v", "  FileName=a.vid\n  EnableCrop=1\n  CropRect=25,0,25,0,25,25\n"));
  TZelVideo* v = VideoOf(Slide(1));
  EXPECT_GE(v->SourceRect.Left, 0);
  EXPECT_LE(v->SourceRect.Right, 16);
  EXPECT_LT(v->SourceRect.Right - v->SourceRect.Left, 16);
  EXPECT_EQ(v->Width, v->SourceRect.Right - v->SourceRect.Left);
}

TEST_F(TVideoFixture, AFileThatIsNoVideoShowsAPlaceholder) {
  Show("[Slide1]\n" + Video("missing", "  FileName=gone.vid\n") + Video("text", "  FileName=note.txt\n"));
  TZelSlide* slide = Slide(1);
  for (int32_t i = 0; i < 2; ++i) {
    TZelVideo* v = VideoOf(slide, i);
    ASSERT_TRUE(v->Placeholder()) << i;
    EXPECT_EQ(v->Width, v->Placeholder()->Width());
    EXPECT_EQ(v->Height, v->Placeholder()->Height());
    EXPECT_EQ(v->Wrapper()->OpenStatus(), i == 0 ? osNotFound : osNoVideo);
  }
  Frame(slide, 0);
  const auto drawn = Drawer.CallsOf(TDrawerSlot::DrawImage);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].Image, VideoOf(slide, 0)->Placeholder());
  EXPECT_EQ(drawn[1].Image, VideoOf(slide, 1)->Placeholder());
  EXPECT_EQ(Drawer.Count(TDrawerSlot::DrawYUVImage), 0u);
}

TEST_F(TVideoFixture, ADrawerWithoutFrameImagesDrawsNoVideo) {
  Show("[Slide1]\n" + Video("v", "  FileName=a.vid\n"));
  TZelSlide* slide = Slide(1);
  TNoFramesDrawer software;
  slide->PrepareFrame(&software, 0);
  Frame(slide, 0, &software);
  EXPECT_EQ(software.Count(TDrawerSlot::DrawYUVImage), 0u);
  EXPECT_EQ(VideoOf(slide)->Wrapper()->LockCount(), 0);
}

TEST_F(TVideoFixture, OneClipSharesOneDecoderPerPassAcrossSlides) {
  Show("[Slide1]\n" + Video("a", "  ClipGUID={C1}\n") + Video("b", "  ClipGUID={C1}\n") + "[Slide2]\n" +
       Video("c", "  ClipGUID={C1}\n") + Video("p", "  FileName=a.vid\n") + Video("q", "  FileName=a.vid\n"));
  TZelSlide* first = Slide(1);
  TZelSlide* second = Slide(2);
  TZelSlide* nextPass = Slide(1, 1);
  TExtractorWrapper* shared = VideoOf(first, 0)->Wrapper();
  EXPECT_EQ(VideoOf(first, 1)->Wrapper(), shared);
  EXPECT_EQ(VideoOf(second, 0)->Wrapper(), shared);
  EXPECT_EQ(shared->Key, u"0:{C1}");
  EXPECT_EQ(VideoOf(first, 0)->Clip, VideoOf(second, 0)->Clip);
  EXPECT_NE(VideoOf(nextPass, 0)->Wrapper(), shared);
  EXPECT_EQ(VideoOf(nextPass, 0)->Wrapper()->Key, u"1:{C1}");
  // Two plain videos of one file decode it each.
  EXPECT_NE(VideoOf(second, 1)->Wrapper(), VideoOf(second, 2)->Wrapper());
  EXPECT_EQ(TFakeFrameSource::Alive.load(), 4);

  // Both objects of the clip show the same frame in a frame.
  StartAt(VideoOf(first, 0), &Drawer, 500);
  Frame(first, 500);
  const auto shown = Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]);

  // The clip continues on the second slide: 10.2 s after the clip's slide
  // began, 9.2 s after its start, at 500 + 9200 ms into the video.
  second->SetTimeAndUpdate(true, 10200);
  EXPECT_DOUBLE_EQ(VideoOf(second, 0)->CurrentVideoTime(), 3500);  // the clip's 3 s are over
  first->SetTimeAndUpdate(true, 2000);
  EXPECT_DOUBLE_EQ(VideoOf(first, 0)->CurrentVideoTime(), 1500);

  // The first pass ends: its wrapper goes with its last slide.
  Slides.erase(Slides.begin());
  EXPECT_EQ(Stage.Host->Extractors()->Count(), 4);
  Slides.erase(Slides.begin());
  EXPECT_EQ(Stage.Host->Extractors()->Count(), 1);
  EXPECT_EQ(TFakeFrameSource::Alive.load(), 1);
}

TEST_F(TVideoFixture, AClipWritesItsSettingsBack) {
  Show("[Slide1]\n" + Video("a", "  ClipGUID={C1}\n"));
  TZelVideo* v = VideoOf(Slide(1));
  ASSERT_TRUE(v->Clip);
  const TCommonIniSection* block = FindVideoClip(FindVideoBoss(Ini->FindSection(u"main")), u"{C1}");
  ASSERT_TRUE(block);
  EXPECT_DOUBLE_EQ(v->Clip->Duration, 3000);
  EXPECT_DOUBLE_EQ(v->Clip->StartVideoTime, 500);
  EXPECT_DOUBLE_EQ(v->Clip->SyncPosition, 0);
  v->SetDuration(9000);  // beyond the 4 s file
  v->SetStartVideoTime(1250);
  EXPECT_EQ(block->ReadString(u"Duration", u""), u"4000");
  EXPECT_EQ(block->ReadString(u"StartVideoTime", u""), u"1250");
  EXPECT_EQ(block->ReadString(u"StartZELTime", u""), u"1000");
  EXPECT_EQ(block->ReadString(u"FileName", u""), u"a.vid");
  EXPECT_EQ(block->ReadString(u"LoadFromDisk", u""), u"0");
  EXPECT_EQ(block->ReadString(u"ClipCaption", u""), u"Intro");
  EXPECT_EQ(block->ReadString(u"Mute", u""), u"0");
  EXPECT_EQ(block->ReadString(u"ClipGUID", u""), u"{C1}");
  v->SetFileName(u"fast.vid");  // every video of the clip follows
  EXPECT_EQ(block->ReadString(u"FileName", u""), u"fast.vid");
  EXPECT_DOUBLE_EQ(v->Duration, 5000);
}

TEST_F(TVideoFixture, AMainVideoAndAMainImageExcludeEachOther) {
  Stage.AddPicture(u"p.bmp", 20, 10, R8G8B8, [](int32_t, int32_t) { return 0x336699u; });
  Show("[Slide1]\nobject i: mainimage\n  ImageName=p.bmp\n  FitMode=None\nend\n" +
       Video("v", "  FileName=wide.vid\n", "mainvideo"));
  TZelSlide* slide = Slide(1);
  auto* image = dynamic_cast<TZelImage*>(slide->Child(0));
  TZelVideo* video = VideoOf(slide, 1);
  ASSERT_TRUE(image && video);
  EXPECT_TRUE(video->MainVideo);
  EXPECT_FALSE(image->MainImage);  // the later one is the slide's main picture
  TMainImageInfo main = FindMainImage(slide);
  EXPECT_EQ(main.Image, video);
  EXPECT_FALSE(main.IsImage);
  EXPECT_EQ(main.ImageName, u"wide.vid");
  EXPECT_EQ(main.Width, 720);
  EXPECT_EQ(main.Height, 576);
  image->SetMainImage(true);
  EXPECT_FALSE(video->MainVideo);
  main = FindMainImage(slide);
  EXPECT_EQ(main.Image, image);
  EXPECT_TRUE(main.IsImage);
  video->SetMainVideo(true);
  EXPECT_FALSE(image->MainImage);
}

TEST_F(TVideoFixture, AFrameLeftLockedByAnAbortedFrameGoesBack) {
  Show("[Slide1]\n" + Video("v", "  FileName=a.vid\n"));
  TZelSlide* slide = Slide(1);
  TZelVideo* v = VideoOf(slide);
  StartAt(v, &Drawer, 0);
  slide->SetTimeAndUpdate(true, 0);
  // A frame that raised after the slide drew is never presented: no AfterDraw.
  bool raise = true;
  Drawer.OnCall[TDrawerSlot::Paint] = [&] {
    const TFakeDrawer::TCall& call = Drawer.Calls.back();
    if (raise && call.Item == slide && call.Code == PaintAfterItem) throw EDeviceLost("lost after the slide");
  };
  EXPECT_THROW(Drawer.Draw(slide), EDeviceLost);
  EXPECT_EQ(v->Wrapper()->LockCount(), 1);
  EXPECT_THROW(Drawer.Draw(slide), EDeviceLost);
  EXPECT_EQ(v->Wrapper()->LockCount(), 1);  // the old lock went back, the new one is held
  raise = false;
  Drawer.Draw(slide);
  EXPECT_EQ(v->Wrapper()->LockCount(), 0);
  raise = true;
  EXPECT_THROW(Drawer.Draw(slide), EDeviceLost);
  EXPECT_EQ(v->Wrapper()->LockCount(), 1);
  Drawer.OnCall.clear();
  // Freeing the slide gives it back too (the teardown finds no decoder left).
}

TEST(TZelVideoFactory, MakesVideosInFrontOfTheOtherKinds) {
  EXPECT_EQ(ZelObjectFactory, CreateVideoObject);
  TTestHost test;
  TOwned<TZelSlide> slide(test.NewSlide());
  EXPECT_TRUE(dynamic_cast<TZelVideo*>(CreateVideoObject(u"video", slide.Get(), NewGuidText())));
  EXPECT_TRUE(dynamic_cast<TZelVideo*>(CreateVideoObject(u"mainvideo", slide.Get(), NewGuidText())));
  EXPECT_TRUE(dynamic_cast<TZelImage*>(CreateVideoObject(u"image", slide.Get(), NewGuidText())));
  EXPECT_FALSE(CreateVideoObject(u"Video", slide.Get(), NewGuidText()));
  EXPECT_EQ(slide->ChildCount(), 3);
}
