// The engine on a fake clock: the tests and the benchmark of the engine run its
// frame loop on their own thread with a frame timer whose sleeps only move its
// clock, the music player over the fake wave-out device (whose timer channel,
// moved by hand, is the show clock), the recording drawer behind the fake draw
// controller, slides that record what is preloaded and an overlay that records
// what it is asked.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MusicClasses.h"
#include "kxEventually.h"
#include "kxFakeApplication.h"
#include "kxFakeDrawController.h"
#include "kxFakeWaveOut.h"
#include "kxShowSettings.h"
#include "kxTestSlide.h"
#include "kxZelEngine.h"
#include "kxZelFileAccessor2.h"
#include "kxZelMusicPlayer2.h"
#include "kxZelSlideLoader2.h"
#include "kxZelSlideUtils3.h"
#include "qpTime.h"

class TFakeFrameTimer : public TFrameTimer {
public:
  double NowMs() override { return Now; }
  void Sleep(uint32_t ms) override {
    Sleeps.push_back(ms);
    Now += ms;
  }
  double Now = 1000;
  std::vector<uint32_t> Sleeps;
};

// What the recording slides were asked, in order: "preload 0", "prepare 0",
// "unload 0" with the slide's position.
struct TSlideLog {
  std::mutex Lock;
  std::vector<std::string> Lines;
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> guard(Lock);
    Lines.push_back(line);
  }
  size_t CountOf(const std::string& line) {
    std::lock_guard<std::mutex> guard(Lock);
    size_t n = 0;
    for (const std::string& l : Lines) n += l == line;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(Lock);
    Lines.clear();
  }
};

class TRecordingSlide : public TTestSlide {
public:
  TRecordingSlide(TSlideLog* log, int32_t position, bool changing = false)
      : TTestSlide(640, 480), FLog(log), FPosition(position), FChanging(changing) {}
  // A changing slide asks for every frame to be drawn, as animated ones do.
  bool IsChanged() override { return FChanging || TTestSlide::IsChanged(); }
  void Preload(TDeviceDrawer* drawer) override { FLog->Add("preload " + std::to_string(FPosition)); }
  void PrepareFrame(TDeviceDrawer* drawer, double time) override {
    FLog->Add("prepare " + std::to_string(FPosition));
    drawer->SetShowSize({1, 1});  // touches the drawer: a freed one is caught
  }
  void Unload(TDeviceDrawer* drawer) override { FLog->Add("unload " + std::to_string(FPosition)); }
  int32_t Position() const { return FPosition; }

private:
  TSlideLog* FLog;
  int32_t FPosition;
  bool FChanging;
};

class TRecordingSlideBuilder : public TSlideBuilder {
public:
  TDrawItem* BuildSlide(const TSlideRequest& request) override {
    return New<TRecordingSlide>(&Log, request.Position, SlidesChange);
  }
  TDrawItem* BuildDialog(TSlideProducer*, TIniSection*, const WideString& name, bool) override {
    DialogNames.push_back(name);
    return New<TFakeDrawItem>("dialog");
  }
  void SetSlideTime(TDrawItem*, double) override {}

  TSlideLog Log;
  std::vector<WideString> DialogNames;  // engine thread
  bool SlidesChange = false;            // set before the show is opened
};

class TRecordingOverlay : public TEngineOverlay {
public:
  void Draw(TDeviceDrawer*) override {}
  void Update(double showTime) override { LastTime = showTime; }
  bool MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t kind, int32_t button, TZelObject*& hit,
                  TZelActionInfo& action) override {
    ++MouseEvents;
    hit = Hit;
    action = Action;
    return Handles;
  }
  int32_t GetNavState() override { return NavState; }
  void OpenDialog(TDrawItem* dialog) override {
    if (dialog) Dialogs.push_back(dialog);
    OpenedNull += dialog == nullptr;
  }
  void CloseTopDialog() override {
    if (Dialogs.empty()) return;
    Free(Dialogs.back());
    Dialogs.pop_back();
  }
  void CloseNavigationDialogs() override { ++NavigationCloses; }
  bool HasDialog() override { return !Dialogs.empty(); }
  bool HasPausingDialog() override { return PausingDialog; }
  bool GetHidePanel() override { return HidePanel; }
  void SetHidePanel(bool hide) override {
    HidePanel = hide;
    HidePanelLog.push_back(hide);
  }

  double LastTime = -1;
  int32_t MouseEvents = 0, NavigationCloses = 0, OpenedNull = 0, NavState = 0;
  TZelObject* Hit = nullptr;
  TZelActionInfo Action;
  bool Handles = false, PausingDialog = false, HidePanel = false;
  std::vector<bool> HidePanelLog;
  std::vector<TDrawItem*> Dialogs;

protected:
  void Dispose() override {
    for (TDrawItem* d : Dialogs) Free(d);
    Dialogs.clear();
    TEngineOverlay::Dispose();
  }
};

// The notices the engine posted, in order.
struct TPostedNotice {
  int32_t Code;
  std::vector<int32_t> Values;
  WideString Text;
};

class TEngineHarness {
public:
  // With recordingSlides the show's slides are the recording ones; without,
  // the slide unit builds them.
  explicit TEngineHarness(bool recordingSlides = true) {
    FSavedBuilder = recordingSlides ? std::exchange(SlideBuilder, &Builder) : SlideBuilder;
    FSavedOverlayBuilder = std::exchange(OverlayBuilder, &TEngineHarness::MakeOverlay);
    Current() = this;
    Engine = New<TZelEngine>(App, true, false, Allocator.Event());
    Engine->Timer = &Timer;
    Engine->SetActionsEnabled(true);
    App->Subscribe(Engine->Channel(), TEventHandler::Of<&TEngineHarness::Notice>(this));
  }
  ~TEngineHarness() {
    Free(Engine);
    App->Deliver();
    Free(App);
    SlideBuilder = FSavedBuilder;
    OverlayBuilder = FSavedOverlayBuilder;
    Current() = nullptr;
  }
  TEngineHarness(const TEngineHarness&) = delete;
  TEngineHarness& operator=(const TEngineHarness&) = delete;

  void Open(const AnsiString& settings, int32_t time = 0) {
    Engine->Open(CreateDiskFileAccessor(), NewSettings(settings), time);
    Clock = nullptr;
    if (TZelMusicPlayer* player = Engine->MusicPlayer())
      if (player->Device())
        Clock = static_cast<TFakeTimerChannel*>(static_cast<TMusicPlayerClass*>(player->Device())->GetTimerChannel());
  }
  // Frames until the condition holds (the loader and the player run on their
  // own threads), at most limit frames.
  bool StepUntil(const std::function<bool()>& condition, int32_t limit = 3000) {
    for (int32_t i = 0; i < limit; ++i) {
      if (condition()) return true;
      Engine->MainLoop();
      SleepMs(1);
    }
    return condition();
  }
  // Plays on: frames until the engine is active with its player's clock running.
  bool Play() {
    Engine->MainLoop();  // takes the requests first
    return StepUntil([&] {
      TZelMusicPlayer* p = Engine->MusicPlayer();
      return Engine->Active() && p && p->IsRunning() && p->IsReady();
    });
  }
  // The show clock moves by ms; then one frame.
  void Advance(int32_t ms) {
    Clock->Time.fetch_add(ms);
    Engine->MainLoop();
  }
  std::vector<TPostedNotice> Notices() {
    App->Deliver();
    return FNotices;
  }
  void ClearNotices() {
    App->Deliver();
    FNotices.clear();
  }

  TFakeSoundOutputScope Sound;
  TRecordingSlideBuilder Builder;
  TFakeFrameTimer Timer;
  TFakeAllocator Allocator;
  TFakeApplication* App = New<TFakeApplication>();
  TZelEngine* Engine = nullptr;
  TFakeTimerChannel* Clock = nullptr;
  TRecordingOverlay* LastOverlay = nullptr;
  int32_t OverlaysBuilt = 0;
  bool WithOverlay = true;

private:
  static TEngineHarness*& Current() {
    static TEngineHarness* current = nullptr;
    return current;
  }
  static TEngineOverlay* MakeOverlay(const TOverlayRequest&) {
    TEngineHarness* h = Current();
    if (!h || !h->WithOverlay) return nullptr;
    h->LastOverlay = New<TRecordingOverlay>();
    ++h->OverlaysBuilt;
    return h->LastOverlay;
  }
  void Notice(TCommonObject*, int32_t, void* data) {
    auto* notice = static_cast<TZelEventData*>(static_cast<TCommonObject*>(data));
    TPostedNotice n{notice->Code, std::vector<int32_t>(notice->Values.begin(), notice->Values.end()), WideString()};
    if (auto* text = dynamic_cast<TStrValue*>(notice->Value)) n.Text = text->Value;
    FNotices.push_back(n);
  }

  TSlideBuilder* FSavedBuilder;
  TOverlayBuilder FSavedOverlayBuilder;
  std::vector<TPostedNotice> FNotices;
};

// Three slides of 10 s, transitions of 1 s.
inline AnsiString ThreeSlides(std::initializer_list<const char*> extra = {}) {
  AnsiString text = JoinLines({"[main]", "opt_slidescount=3", "opt_synchpos1=10000", "opt_synchpos2=20000",
                               "opt_synchpos3=30000", "opt_fx_enable=1", "opt_fx_time=1000", "opt_fx_eff3=1",
                               "opt_scr_full=0", "opt_scr_width=640", "opt_scr_height=480"});
  return text + JoinLines(extra);
}
