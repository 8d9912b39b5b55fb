/*
 * Builds slides from the sections of a loaded show and draws them one frame at a time. Slide reads
 * Ini directly, so LoadShow has to run first.
 */
#include "kxVideoSlideRig.h"

#include "kxShowLookups.h"
#include "kxZelTestSupport.h"
#include "qpStringUtils.h"

TVideoSlideRig::TVideoSlideRig() {
  // Reads Ini at each call, so a show loaded after construction is found; before that the answer
  // is null.
  Stage.Block = [this](const WideString& name) -> TCommonIniSection* {
    if (!Ini) return nullptr;
    if (name == TracksBlockName) return FindVideoBoss(Ini->FindSection(u"main"));
    return Ini->FindSection(name);
  };
}

void TVideoSlideRig::LoadShow(const std::string& settings) { Ini = LoadSettings(settings); }

TZelSlide* TVideoSlideRig::Slide(int32_t index, int32_t pass) {
  auto* slide = New<TZelSlide>(Stage.Host, pass);
  slide->Width = 640;
  slide->Height = 480;
  slide->BaseOrigin = {320, 240};
  // Owned before Load runs, so a slide whose loading raises is still freed.
  Slides.emplace_back(slide);
  slide->Load(Ini->FindSection(u"main"), Ini->FindSection(u"Slide" + IntToStrW(index)), index, 0, 0);
  return slide;
}

TZelVideo* TVideoSlideRig::VideoOf(TZelSlide* slide, int32_t child) {
  return dynamic_cast<TZelVideo*>(slide->Child(child));
}

void TVideoSlideRig::Frame(TZelSlide* slide, double showTime, TDeviceDrawer* drawer) {
  drawer = drawer ? drawer : &Drawer;
  slide->SetTimeAndUpdate(true, showTime);
  // Cleared after the update, so the recorded calls are those of this draw alone.
  Drawer.ClearCalls();
  drawer->Draw(slide);
}

void TVideoSlideRig::StartAt(TZelVideo* video, TDeviceDrawer* drawer, double ms) {
  video->Wrapper()->Prepare(drawer);
  video->Wrapper()->Start(true, ms);
}
