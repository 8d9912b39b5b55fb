// One frame of a slide whose four video objects show one clip: the time set,
// the transforms updated, the shared frame locked, drawn four times through
// the recording drawer and given back. Its limit: taking the frame of the
// time from the clip's extractor and putting it back, what the frame cannot
// do without.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "ZelVideoExtractor.h"
#include "ZelVideoObject.h"
#include "kxFakeDrawer.h"
#include "kxFakeFrameSource.h"
#include "kxFakeYUVImage.h"
#include "kxIniFile.h"
#include "kxShowLookups.h"
#include "kxTestHost.h"
#include "kxZelTestSupport.h"
#include "qpUnits.h"

namespace {

constexpr double FrameStep = 1000.0 / 60;
// Both loops wrap t here, 100 ms short of the Duration=4000 set in LoadShow, so the time stays in
// [0, 3900) and does not run off the clip's end. With steps of 16.67 ms a lap is about 234 frames,
// then t falls back to about 0.
constexpr double ClipLength = 3900;
const std::string ClipText = FakeVideoText(320, 240, 25, 100);

// The four video objects carry the same ClipGUID as the videoclip inside the VideoBoss; that match
// is what makes them show one clip.
TOwned<TIniFile> LoadShow() {
  return LoadSettings(
      "[main]\nopt_slidescount=1\nopt_synchpos1=0\nopt_synchpos2=1000000\n"
      "object vb: VideoBoss\n  object c: videoclip\n    ClipGUID={B}\n    FileName=clip\n    Duration=4000\n"
      "  end\nend\n[Slide1]\n"
      "object a: video\n  ClipGUID={B}\nend\nobject b: video\n  ClipGUID={B}\nend\n"
      "object c: video\n  ClipGUID={B}\nend\nobject d: video\n  ClipGUID={B}\nend\n");
}

// The static initialiser runs once per process, so either benchmark may be run alone or first. The
// opener has to be set before a clip is opened.
void Start() { static const bool started = (InitializeUnits(), VideoSourceOpener = OpenFakeVideo, true); (void)started; }

void BM_VideoObjects(benchmark::State& state) {
  Start();
  TTestHost test;
  test.Source()->Files[u"clip"] = TBytes(ClipText.begin(), ClipText.end());
  TOwned<TIniFile> ini = LoadShow();
  // The lambda holds ini by reference, so ini must stay alive as long as the host may ask for a
  // block. The tracks block is answered from inside [main], other names by a plain section lookup.
  test.Block = [&](const WideString& name) -> TCommonIniSection* {
    return name == TracksBlockName ? FindVideoBoss(ini->FindSection(u"main")) : ini->FindSection(name);
  };
  TOwned<TZelSlide> slide(test.NewSlide());
  slide->Load(ini->FindSection(u"main"), ini->FindSection(u"Slide1"), 1, 0, 0);
  TOwned<TFakeDrawer> drawer(New<TFakeDrawer>());
  static_cast<TZelVideo*>(slide->Child(0))->Wrapper()->Prepare(drawer.Get());
  static_cast<TZelVideo*>(slide->Child(0))->Wrapper()->Start(true, 0);
  double t = 0;
  for (auto _ : state) {
    slide->SetTimeAndUpdate(true, t);
    // Dropping the recorded calls keeps the recording from growing with the iteration count.
    drawer->ClearCalls();
    drawer->Draw(slide.Get());
    t = std::fmod(t + FrameStep, ClipLength);
  }
  benchmark::DoNotOptimize(slide->Child(3)->Frame);
}
BENCHMARK(BM_VideoObjects)->Unit(benchmark::kMicrosecond);

void BM_VideoObjects_Limit(benchmark::State& state) {
  Start();
  TMemoryStream* stream = New<TMemoryStream>();
  stream->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(ClipText.data()), ClipText.size()),
                     static_cast<int32_t>(ClipText.size()));
  TRef<TZelVideoExtractor> extractor = MakeRef<TZelVideoExtractor>(OpenFakeVideo(stream, true, u"clip"), true);
  // The images have the 320 x 240 size given in ClipText and are handed over before the first
  // Seek.
  for (int32_t i = 0; i < 2; ++i) extractor->AddBuffer(MakeRef<TFakeYUVImage>(320, 240));
  extractor->Seek(true, 0);
  double t = 0;
  for (auto _ : state) {
    TFrameEntry entry;
    extractor->TakeFrame(entry, 60, t);
    benchmark::DoNotOptimize(entry.Image.Get());
    // The extractor was given only two images, so each one taken returns to it within the same
    // iteration.
    extractor->PutBack(entry);
    t = std::fmod(t + FrameStep, ClipLength);
  }
  extractor->Stop();
}
BENCHMARK(BM_VideoObjects_Limit)->Unit(benchmark::kMicrosecond);

}  // namespace
