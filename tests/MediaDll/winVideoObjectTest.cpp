// Video objects under Wine over the media DLL and clips the ffmpeg tool made:
// a clip that runs across two slides shows the frame of each show time (the
// tool's own decode of every frame is the reference), and an interlaced clip
// shows the field of each half of a frame's time at its display aspect.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZelVideoObject.h"
#include "kxFakeDrawer.h"
#include "kxFakeYUVImage.h"
#include "kxIniFile.h"
#include "kxShowLookups.h"
#include "kxTestHost.h"
#include "kxUTF8.h"
#include "kxWatchdog.h"
#include "kxZelSlide.h"
#include "qpStringUtils.h"
#include "qpTime.h"
#include "winMediaFixtures.h"

namespace {

TOwned<TIniFile> LoadShow(const std::string& text) {
  TOwned<TIniFile> file = MakeOwned<TIniFile>();
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  stream->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     static_cast<int32_t>(text.size()));
  stream->SetPosition(0);
  file->LoadFromStream(stream.Get());
  return file;
}

struct TShowRig {
  TTestHost Test;
  TFakeDrawer Drawer;
  TOwned<TIniFile> Ini;
  std::vector<TOwned<TZelSlide>> Slides;

  explicit TShowRig(const std::string& text) : Ini(LoadShow(text)) {
    Test.Block = [this](const WideString& name) -> TCommonIniSection* {
      if (name == TracksBlockName) return FindVideoBoss(Ini->FindSection(u"main"));
      return Ini->FindSection(name);
    };
  }
  ~TShowRig() { Slides.clear(); }
  void AddClip(const char* name, const char* fixture) { Test.Source()->Files[UTF8ToWide(name)] = FixtureBytes(fixture); }
  TZelSlide* Slide(int32_t index) {
    auto* slide = New<TZelSlide>(Test.Host, 0);
    slide->Width = 800;
    slide->Height = 600;
    slide->BaseOrigin = {400, 300};
    Slides.emplace_back(slide);
    slide->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide" + IntToStrW(index)), index, 0, 0);
    return slide;
  }
  // One frame at the show time; the frame images drawn.
  std::vector<TFakeDrawer::TCall> Frame(TZelSlide* slide, double time) {
    slide->SetTimeAndUpdate(true, time);
    Drawer.ClearCalls();
    Drawer.Draw(slide);
    return Drawer.CallsOf(TDrawerSlot::DrawYUVImage);
  }
};

// The tool's frame of an index from the file of all frames (planar 4:2:0).
std::vector<uint8_t> ToolFrame(const std::vector<uint8_t>& all, int32_t width, int32_t height, int32_t index) {
  const size_t size = static_cast<size_t>(width) * height * 3 / 2;
  if ((static_cast<size_t>(index) + 1) * size > all.size()) return {};
  return std::vector<uint8_t>(all.begin() + static_cast<ptrdiff_t>(index * size),
                              all.begin() + static_cast<ptrdiff_t>((index + 1) * size));
}

// The index (of expected - 1 .. expected + 1) whose tool frame the image
// matches; -1 when none does.
int32_t MatchingFrame(TFakeYUVImage& image, const std::vector<uint8_t>& all, int32_t expected) {
  for (int32_t k = std::max(expected - 1, 0); k <= expected + 1; ++k) {
    const std::vector<uint8_t> reference = ToolFrame(all, image.Width, image.Height, k);
    if (!reference.empty() && WorstDifference(image, reference) <= 2) return k;
  }
  return -1;
}

}  // namespace

TEST(VideoObjectOnTheMediaDll, AClipAcrossTwoSlidesShowsTheFrameOfEachShowTime) {
  TWatchdog watchdog(120000, "the clip across two slides");
  TShowRig rig(
      "[main]\nopt_slidescount=2\nopt_synchpos1=0\nopt_synchpos2=2000\nopt_synchpos3=4000\n"
      "object vb: VideoBoss\n  object c: videoclip\n    ClipGUID={W}\n    FileName=clip.mp4\n"
      "    Duration=4000\n    StartSlideIdx=1\n  end\nend\n"
      "[Slide1]\nobject v: video\n  ClipGUID={W}\n  FitMode=None\nend\n"
      "[Slide2]\nobject v: video\n  ClipGUID={W}\n  FitMode=None\nend\n");
  rig.AddClip("clip.mp4", "h264-25.mp4");
  const std::vector<uint8_t> frames = FixtureBytes("frames-h264-25.mp4.yuv");
  ASSERT_FALSE(frames.empty());
  TZelSlide* first = rig.Slide(1);
  TZelSlide* second = rig.Slide(2);
  auto* a = dynamic_cast<TZelVideo*>(first->Child(0));
  auto* b = dynamic_cast<TZelVideo*>(second->Child(0));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->Wrapper(), b->Wrapper());
  ASSERT_EQ(a->Wrapper()->OpenStatus(), osOpened);
  first->PrepareFrame(&rig.Drawer, 0);
  int32_t checked = 0;
  // Played at the display's rate; each frame shows its time's frame or a
  // neighbour while the decoder catches up (a few redraws at most).
  for (double t = 0; t < 3900; t += 1000.0 / 60) {
    TZelSlide* slide = t < 2000 ? first : second;
    const int32_t expected = static_cast<int32_t>(std::nearbyint(t * 0.025));
    int32_t shown = -1;
    for (int32_t tries = 0; tries < 100 && shown < 0; ++tries) {
      const auto drawn = rig.Frame(slide, t);
      if (drawn.size() == 1) shown = MatchingFrame(*static_cast<TFakeYUVImage*>(drawn[0].Frame), frames, expected);
      if (shown < 0) SleepMs(5);
    }
    EXPECT_GE(shown, 0) << "show time " << t << ", frame " << expected;
    checked += shown >= 0;
  }
  EXPECT_GT(checked, 200);
}

TEST(VideoObjectOnTheMediaDll, AnInterlacedClipShowsTheFieldOfEachHalfFrame) {
  TWatchdog watchdog(60000, "the interlaced clip");
  TShowRig rig("[main]\nopt_slidescount=1\nopt_synchpos1=0\nopt_synchpos2=10000\n"
               "[Slide1]\nobject v: video\n  FileName=interlaced.mp4\n  FitMode=None\nend\n");
  rig.AddClip("interlaced.mp4", "interlaced.mp4");
  TZelSlide* slide = rig.Slide(1);
  auto* v = dynamic_cast<TZelVideo*>(slide->Child(0));
  ASSERT_TRUE(v);
  TVideoParams params;
  ASSERT_TRUE(v->Wrapper()->GetVideoParams(params));
  EXPECT_TRUE(params.Interlaced);
  EXPECT_FALSE(params.BottomFieldFirst);
  EXPECT_EQ(v->Width, 1024);  // 720 x 576 shown at 16:9
  EXPECT_EQ(v->Height, 576);
  v->Wrapper()->Prepare(&rig.Drawer);
  v->Wrapper()->Start(true, 400);
  // Frame 10 spans 380..420 ms.
  const std::pair<double, uint8_t> cases[] = {{385, 2}, {415, 1}, {395, 2}};
  for (const auto& [time, field] : cases) {
    const auto drawn = rig.Frame(slide, time);
    ASSERT_EQ(drawn.size(), 1u) << time;
    EXPECT_EQ(drawn[0].VideoParams.Field, field) << time;
    EXPECT_EQ(drawn[0].VideoParams.SourceRect, (TRect{0, 0, 720, 576}));
  }
}
