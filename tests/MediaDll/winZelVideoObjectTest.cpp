// Video objects on slides over the media DLL, drawn frame by frame through the
// recording drawer: a clip that runs on across two slides shows at each show
// time the ffmpeg tool's frame of that time (or a neighbour while the decoder
// catches up), every object of it the same one; interlaced clips of both
// field orders show the field of each half of a frame's time, at their pixel
// aspect; and a clip lags only when it is further behind than its rate allows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZelVideoObject.h"
#include "kxFakeYUVImage.h"
#include "kxVideoSlideRig.h"
#include "qpTime.h"
#include "winMediaFixtures.h"

namespace {

std::string Video(const char* name, const std::string& keys) {
  return std::string("object ") + name + ": video\n  FitMode=None\n" + keys + "end\n";
}

// A show whose first slide lasts 2 s and whose second 8 s.
const std::string TwoSlides = "[main]\nopt_slidescount=3\nopt_synchpos1=0\nopt_synchpos2=2000\nopt_synchpos3=10000\n";

// The ffmpeg tool's first frames of a clip, planar 4:2:0.
class TToolFrames {
public:
  TToolFrames(const char* file, int32_t width, int32_t height)
      : FBytes(FixtureBytes(file)), FFrameBytes(static_cast<size_t>(width) * height * 3 / 2) {}
  int32_t Count() const { return static_cast<int32_t>(FBytes.size() / FFrameBytes); }
  // Whether the image holds the tool's frame of the index (+-2 per sample).
  bool Holds(TFakeYUVImage& image, int32_t index) const {
    if (index < 0 || index >= Count()) return false;
    const auto from = FBytes.begin() + static_cast<std::ptrdiff_t>(index * FFrameBytes);
    return WorstDifference(image, std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(FFrameBytes))) <= 2;
  }

private:
  std::vector<uint8_t> FBytes;
  size_t FFrameBytes;
};

// What one DrawYUVImage of a frame showed.
struct TShownFrame {
  int32_t Index = -2;      // the frame the wrapper says the image holds
  int32_t Requested = -2;  // the frame of the time
  bool Held = false;       // the image is the tool's frame of that index
  uint8_t Field = 0;
  TYUVImage* Image = nullptr;
};

struct TWineVideoFixture : testing::Test, TVideoSlideRig {
  // Every DrawYUVImage of the current frame, its image read while it is still held.
  std::vector<TShownFrame> Shown;
  const TToolFrames* Reference = nullptr;
  TZelSlide* Drawing = nullptr;

  void SetUp() override {
    Drawer.OnCall[TDrawerSlot::DrawYUVImage] = [this] { Record(Drawer.Calls.back()); };
  }
  void TearDown() override {
    Slides.clear();
    EXPECT_EQ(Stage.Host->Extractors()->Count(), 0);  // every decoder went with its slides
  }
  void AddClip(const WideString& name, const char* fixture) { Stage.Source()->Files[name] = FixtureBytes(fixture); }
  void Record(const TFakeDrawer::TCall& call) {
    TShownFrame shown;
    shown.Image = call.Frame;
    shown.Field = call.VideoParams.Field;
    for (int32_t i = 0; i < Drawing->ChildCount(); ++i)
      if (TZelVideo* v = VideoOf(Drawing, i); v && v->HeldFrame().Image == call.Frame) {
        shown.Index = v->HeldFrame().DecodedIndex;
        shown.Requested = v->HeldFrame().RequestedIndex;
      }
    auto* image = dynamic_cast<TFakeYUVImage*>(call.Frame);
    shown.Held = Reference && image && Reference->Holds(*image, shown.Index);
    Shown.push_back(shown);
  }
  // Draws the slide at the show time until every video shows a frame within
  // `within` of the index wanted (the decoder runs behind a while after a
  // seek and on a loaded machine); false when that does not come within 10 s.
  bool DrawNear(TZelSlide* slide, double showTime, int32_t wanted, int32_t within) {
    Drawing = slide;
    const uint32_t start = GetTickMs();
    for (;;) {
      Shown.clear();
      Frame(slide, showTime);
      bool near = !Shown.empty();
      for (const TShownFrame& s : Shown) near = near && std::abs(s.Index - wanted) <= within;
      if (near) return true;
      if (TickDiff(GetTickMs(), start) > 10000) return false;
      SleepMs(2);
    }
  }
};

}  // namespace

// The clip starts 500 ms into slide 1 at 200 ms into the video, runs for
// 3 s and goes on on slide 2 (from 2 s on) where it stood; its frame is held
// after its end. Both objects of slide 1 and the one of slide 2 share one
// decoder, and every frame drawn is the tool's frame of its index.
TEST_F(TWineVideoFixture, AClipAcrossTwoSlidesShowsTheFrameOfEachShowTime) {
  AddClip(u"clip.mp4", "h264-25.mp4");
  const TToolFrames frames("frames-h264-25.mp4.yuv", 320, 240);
  ASSERT_EQ(frames.Count(), 100);
  Reference = &frames;
  LoadShow(TwoSlides +
           "object vb: VideoBoss\n  object c: videoclip\n    ClipGUID={C}\n    FileName=clip.mp4\n"
           "    Duration=3000\n    StartVideoTime=200\n    StartZELTime=500\n    StartSlideIdx=1\n  end\nend\n"
           "[Slide1]\n" + Video("a", "  ClipGUID={C}\n") + Video("b", "  ClipGUID={C}\n") +
           "[Slide2]\n" + Video("c", "  ClipGUID={C}\n"));
  TZelSlide* first = Slide(1);
  TZelSlide* second = Slide(2);
  ASSERT_EQ(VideoOf(first, 0)->Wrapper()->OpenStatus(), osOpened);
  EXPECT_EQ(VideoOf(first, 1)->Wrapper(), VideoOf(first, 0)->Wrapper());
  EXPECT_EQ(VideoOf(second, 0)->Wrapper(), VideoOf(first, 0)->Wrapper());
  EXPECT_EQ(VideoOf(first, 0)->Width, 320);
  // As the engine readies both slides before they are shown.
  first->PrepareFrame(&Drawer, 0);
  second->PrepareFrame(&Drawer, 0);

  for (double t = 0; t < 3800; t += 1000.0 / 60) {
    SCOPED_TRACE(t);
    const double videoTime = t < 500 ? 200 : std::min(t - 300, 3200.0);
    const int32_t wanted = static_cast<int32_t>(std::lround(videoTime / 40));
    TZelSlide* slide = t < 2000 ? first : second;
    ASSERT_TRUE(DrawNear(slide, t, wanted, 1)) << "wanted frame " << wanted << ", shown "
                                            << (Shown.empty() ? -2 : Shown[0].Index);
    ASSERT_EQ(Shown.size(), slide == first ? 2u : 1u);
    for (const TShownFrame& s : Shown) EXPECT_TRUE(s.Held) << "frame " << s.Index << " is not the tool's";
    if (Shown.size() == 2) {
      EXPECT_EQ(Shown[0].Image, Shown[1].Image);  // one frame for both objects
    }
  }
  EXPECT_EQ(VideoOf(first, 0)->Wrapper()->LockCount(), 0);
}

// Field 2 is the top field, 1 the bottom one: a top-field-first frame shows
// its top field in the first half of its time. A frame spans half a frame on
// either side of its own time; the half is that of the frame shown. The sample aspects 64:45 and 16:15 on 720 x
// 576 are 16:9 and 4:3 pictures.
TEST_F(TWineVideoFixture, AnInterlacedClipShowsTheFieldOfEachHalfOfAFrame) {
  struct TCase {
    const char* Fixture;
    const char* Frames;
    uint8_t FirstHalf, SecondHalf;
    int32_t Width;
  } cases[] = {{"interlaced.mp4", "first-interlaced.mp4.yuv", 2, 1, 1024},
               {"interlaced-bff.mp4", "first-interlaced-bff.mp4.yuv", 1, 2, 768}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fixture);
    Slides.clear();
    AddClip(u"field.mp4", c.Fixture);
    const TToolFrames frames(c.Frames, 720, 576);
    ASSERT_EQ(frames.Count(), 12);
    Reference = &frames;
    LoadShow(TwoSlides + "[Slide1]\n" + Video("v", "  FileName=field.mp4\n  Duration=2000\n"));
    TZelSlide* slide = Slide(1);
    TZelVideo* v = VideoOf(slide);
    ASSERT_EQ(v->Wrapper()->OpenStatus(), osOpened);
    TVideoParams params;
    ASSERT_TRUE(v->Wrapper()->GetVideoParams(params));
    EXPECT_EQ(params.FramesPerSecond, 25);
    EXPECT_EQ(params.FrameCount, 50);
    EXPECT_TRUE(params.Interlaced);
    EXPECT_EQ(v->Width, c.Width);
    EXPECT_EQ(v->Height, 576);
    slide->PrepareFrame(&Drawer, 0);
    for (int32_t frame = 1; frame < 7; ++frame)
      for (const double offset : {-10.0, 10.0}) {
        const double t = frame * 40 + offset;
        ASSERT_TRUE(DrawNear(slide, t, frame, 1))
            << "at " << t << " shown " << (Shown.empty() ? -2 : Shown[0].Index) << " of "
            << (Shown.empty() ? -2 : Shown[0].Requested);
        ASSERT_EQ(Shown.size(), 1u);
        const TShownFrame& s = Shown[0];
        EXPECT_TRUE(s.Held) << "frame " << s.Index << " at " << t;
        // The half of the shown frame's own time the show time lies in.
        EXPECT_EQ(s.Field, t < s.Index * 40 ? c.FirstHalf : c.SecondHalf) << "frame " << s.Index << " at " << t;
      }
  }
}

// With the decoder idle on frame 0, the next frame shows frame 0 whatever it
// asks for; the object is drawn again when that is more than
// ceil(rate / 60) frames behind: one at 25 fps, two at 120.
TEST_F(TWineVideoFixture, AVideoBehindTheShowIsDrawnAgainByItsRate) {
  AddClip(u"25.mp4", "h264-25.mp4");
  AddClip(u"120.mp4", "h264-120.mp4");
  struct TCase {
    const char* File;
    double Time;
    int32_t Wanted;
    bool Lags;
  } cases[] = {{"25.mp4", 40, 1, false}, {"25.mp4", 80, 2, true}, {"120.mp4", 16.7, 2, false},
               {"120.mp4", 25, 3, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " at " + std::to_string(c.Time));
    Slides.clear();
    LoadShow(TwoSlides + "[Slide1]\n" + Video("v", std::string("  FileName=") + c.File + "\n  Duration=2000\n"));
    TZelSlide* slide = Slide(1);
    TZelVideo* v = VideoOf(slide);
    ASSERT_EQ(v->Wrapper()->OpenStatus(), osOpened);
    StartAt(v, &Drawer, 0);
    Drawing = slide;
    Shown.clear();
    Frame(slide, c.Time);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Index, 0);
    EXPECT_EQ(Shown[0].Requested, c.Wanted);
    EXPECT_EQ(v->Changed[zcPlacement] != 0, c.Lags) << c.File;
  }
}
