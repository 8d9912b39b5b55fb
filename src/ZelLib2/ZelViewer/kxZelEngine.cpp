/*
 * Plays a show on the engine's own thread. MainLoop is one frame: it works through the message
 * queue, carries out a stored open or seek, decides whether playback may run, takes the time from
 * the music player and draws slides and overlay for it. The slides come from a loader thread,
 * which hands them over through the same queue as a window of containers that it goes on owning.
 * The show time lives in the loader's clock, so it exists just while there is a loader. Opening a
 * show stops the old loader before the old source is freed.
 */
#include "kxZelEngine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kxIniStorage.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxUTF8.h"
#include "kxZelDialogs.h"
#include "kxZelFileAccessor2.h"
#include "kxZelMusicPlayer2.h"
#include "kxZelObject.h"
#include "kxZelSlide.h"
#include "kxZelSlideLoader2.h"
#include "kxZelSlideRandom.h"
#include "kxZelSource2.h"
#include "qpCommandLine.h"
#include "qpFileStream.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"
#include "qpTime.h"

TActionTextParser ActionTextParser = nullptr;
TOverlayBuilder OverlayBuilder = nullptr;

namespace {

// The last notified time that makes the next frame post a position notice.
constexpr int32_t NoNotice = -2147483647;

TZelObject* SlideObject(const TDrawContainer* container) { return dynamic_cast<TZelObject*>(container->Slide); }

void Log(const WideString& text) { GetLog()->Add(text); }

void LogBool(const WideString& prefix, bool value) { GetLog()->AddBool(prefix, value, WideString()); }

uint32_t MarginColorOf(const TColorTriple& c) {
  return static_cast<uint32_t>(c.R) << 16 | static_cast<uint32_t>(c.G) << 8 | c.B;
}

WideString HoverNameOf(const TCommonObject* object) { return UTF8ToWideLenient(object->ClassName()); }

}  // namespace

// --- Life ---------------------------------------------------------------------------

TZelEngine::TZelEngine(TApplication* application, bool paused, bool overlayFlag, const TDrawerAllocateEvent& allocate)
    : TCustomZelEngine(application),
      FPaused(paused),
      FInterpolator(New<TFrameInterpolator>()),
      FDrawController(New<TZelDrawController>(allocate)),
      FRoot(New<TRootItem>(true)),
      FOverlayFlag(overlayFlag),
      FHoverLock(New<TCriticalSection>()) {
  ClearBarrier();
  ClearTimedAction();
}

// The order is thread, loader, player, since the thread uses the other two. The result tells
// whether the thread ended by itself within the limit.
bool TZelEngine::Stop() {
  // Nothing the thread uses is freed while it runs, the slides and the player
  // included: a thread still in its frame after the stop limit (a draw or a
  // device call that hangs) is ended as a freed thread is, terminated, waited
  // for and killed, while the draw controller its Terminate tells is still here.
  const bool stopped = TCustomZelEngine::Stop();
  if (!stopped) StopThread();
  StopLoaders(true, true);
  if (FMusicPlayer) FreeAndNil(FMusicPlayer);
  return stopped;
}

// The draw controller is told before the thread is, and OnStart takes the mark back.
void TZelEngine::Terminate() {
  FDrawController->SetAbandoned(true);
  TCustomZelEngine::Terminate();
}

void TZelEngine::Dispose() {
  Stop();
  // Messages held back during a tear-down go unhandled, with their data.
  for (TMessageItem* message : std::exchange(FDeferred, {})) message->Complete();
  FreeAndNil(FPending);
  // A source that the engine does not own is left alone. The loader and the player that read it
  // are gone since Stop.
  if (FOwnsSource) Free(FSource);
  FSource = nullptr;
  FRoot.Reset();
  FDrawController.Reset();
  FInterpolator.Reset();
  TCustomZelEngine::Dispose();
}

void TZelEngine::OnStart() {
  FDrawController->SetAbandoned(false);
  // Asks for a 1 ms timer period; OnStop gives it back with the same value, as the pair requires.
  TimerBeginPeriod(1);
}

void TZelEngine::OnStop() {
  TimerEndPeriod(1);
  TCustomZelEngine::OnStop();
}

// --- The frame loop -----------------------------------------------------------------

void TZelEngine::MainLoop() {
  // Only the engine sets the player's volume: what it set last is what the
  // player has, so the device is not asked every frame.
  if (FMusicPlayer && !(FPlayerVolume == FVolume)) {
    if (FMusicPlayer->GetVolume() != FVolume) FMusicPlayer->SetVolume(FVolume);
    FPlayerVolume = FVolume;
  }
  if (Queue()->IsClosed()) return;
  // The handlers just store an open or seek in FPending. It is carried out after the queue is
  // worked through, so a burst of seeks costs one, and messages held back by an opening are
  // dispatched when the new loader and overlay stand.
  Queue()->ProcessMessages();
  if (FPending) ProcessPendingRequest();
  DispatchDeferred();
  // OpenSource leaves the loader unstarted; by now its queue, size and overlay are set.
  if (FLoader && !FLoader->Started() && !FLoader->Terminated()) FLoader->Start();

  const uint8_t flags = FDrawController->GetState();
  bool newActive = false;
  if (!FPaused && !FStoppedAtBarrier.load()) {
    const bool dialogPauses = FOverlay && FOverlay->HasPausingDialog();
    // IsMusicReady comes last because it may seek the player.
    if (!dialogPauses && (flags & DrawStateReady) && SlidesLoaded()) newActive = IsMusicReady();
  }
  if (!FSource || (FSource->PauseWhenInactive() && !(flags & DrawStateActive))) newActive = false;
  // At the end of a show that does not repeat playback stays off, rather than
  // starting again every other frame.
  if (EndOfShow()) newActive = false;
  if (!newActive) {
    if (FActive) Log(u"TZelEngine.MainLoop: SetActive(False) - Stop by not NewActive");
    SetActive(false);
  }
  if (flags & DrawStateRecreated) {
    // Playback resumes in a later frame, once the slides are on the new device. A reopening in
    // DeviceRecreated may have held messages back, hence the second dispatch.
    newActive = false;
    DeviceRecreated();
    DispatchDeferred();
  }
  if (newActive && !FActive) {
    Log(u"TZelEngine.MainLoop: SetActive(True) - Start by NewActive");
    SetActive(true);
  }
  NoteDialogs();
  if (Terminated()) return;

  if (flags & DrawStateReady) {
    const double candidate = ShowTime();
    if (FOverlay) FOverlay->Update(candidate);
    if (FLoader) FLoader->Clock()->CandidateTime.store(candidate, std::memory_order_relaxed);
    // Tested before the time is stored, so no frame beyond the barrier is drawn.
    if (FActive && FBarrier.Active && candidate >= FBarrier.Time) {
      StopAtBarrier(candidate);
    } else {
      TakeFrameShots(candidate);
      SetCurrentTime(candidate);
    }
    // Asked again for the new time: it holds the time at the duration and posts the end notice.
    EndOfShow();
    if (FActive && CurrentTime() >= FTimedAction.Time) FireTimedAction();
    if (FWindowCount > 0) {
      if (CanDrawSlides()) {
        DrawFrame((flags & (DrawStateRepaint | DrawStateRecreated)) != 0);
      } else if (flags & DrawStateRepaint) {
        FRoot->Compose(nullptr, nullptr, 0);
      }
      // Set after drawing, because NoteShownSlide logs the time of the step before.
      FLastStepTime = CurrentTime();
    }
    Pace();
  } else {
    Timer->Sleep(5);
  }
  NoteDialogs();
  NotifyPosition();
}

// The slides are unloaded first and preloaded again at the end. When the size has changed, the
// show is reopened in between; the window is then empty, and the last loop finds nothing to
// preload.
void TZelEngine::DeviceRecreated() {
  FFirstFrameNotified = false;
  if (FActive) Log(u"TZelEngine.MainLoop: SetActive(False) - Stop by Reinited");
  SetActive(false);
  TDeviceDrawer* drawer = FDrawController->Drawer();
  if (drawer)
    for (int32_t i = 0; i < FWindowCount; ++i)
      if (TZelObject* slide = SlideObject(FWindow[i])) slide->Unload(drawer);
  if (FLoader && FDrawController->GetSize() != FLoader->WindowSize) OpenSource(FSource, 1, ShowTime());
  // Every slide of the window goes onto the new device, the one on screen too.
  drawer = FDrawController->Drawer();
  if (drawer)
    for (int32_t i = 0; i < FWindowCount; ++i)
      if (TZelObject* slide = SlideObject(FWindow[i])) slide->Preload(drawer);
  GetLog()->AddInt(u"DrawDevice Reinited (Slides:", u")", FWindowCount);
}

// Playback is switched off first, since SetActive overwrites FTimeBase with the current time.
void TZelEngine::StopAtBarrier(double candidate) {
  Log(u"TZelEngine.MainLoop: SetActive(False) - Stop by Barrier");
  SetActive(false);
  double current;
  const double loop = FBarrier.LoopLength;
  // Take a barrier at 10000 with a loop of 4000: a candidate of 10050 goes back one loop to 6050,
  // one of 14500 goes back two loops to 6500. FStoppedAtBarrier stays clear, so the next frame may
  // start playback again.
  if (loop > 0) {
    // Back by whole loops until the time lies before the barrier again.
    current = candidate - (std::floor((candidate - FBarrier.Time) / loop) + 1) * loop;
    SetCurrentTime(current);
  } else {
    // Keeps MainLoop from starting playback until it is cleared, as a seek does.
    FStoppedAtBarrier.store(true);
    current = FBarrier.Time;
    SetCurrentTime(current);
    // Passing the barrier's own time makes the search go on from its slide, so the next barrier is
    // found, and the player is given that one below.
    NextBarrier(FBarrier.Time);
  }
  FTimeBase = current;
  if (FMusicPlayer) FMusicPlayer->Seek(current, FBarrier.Time);
}

void TZelEngine::FireTimedAction() {
  const TZelActionInfo action = MakeActionInfo(akRunApp, 0, FTimedAction.Text);
  NextTimedAction(FTimedAction.Time);
  if (!action.Text.empty()) ExecuteAction(action);
}

void TZelEngine::Pace() {
  const double elapsed = Timer->NowMs() - FLastFrameEnd;
  Timer->Sleep(elapsed <= 16 ? 3 : 1);
  FLastFrameEnd = Timer->NowMs();
}

void TZelEngine::NotifyPosition() {
  const double now = CurrentTime();
  // Posts after a move of more than 20 ms in either direction. NoNotice lies so far from a show
  // time that the next frame posts.
  if (!(std::fabs(now - FLastNotifiedTime) > 20)) return;
  FLastNotifiedTime = static_cast<int64_t>(std::trunc(now));
  const int32_t duration = FSource ? TruncToInt32(FSource->TotalDuration()) : 0;
  PostNotice(NoticePosition, {FCurrentRequestId, TruncToInt32(now), duration, 0});
}

// Without a loader the time reads 0 and a store is lost, so OpenSource makes the loader before it
// sets the time.
double TZelEngine::CurrentTime() const {
  return FLoader ? FLoader->Clock()->CurrentTime.load(std::memory_order_relaxed) : 0;
}

void TZelEngine::SetCurrentTime(double t) {
  if (FLoader) FLoader->Clock()->CurrentTime.store(t, std::memory_order_relaxed);
}

// Switches the player and the load callback mode together with playback, and keeps FTimeBase as
// the place to go on from. Asking for the current state does nothing.
void TZelEngine::SetActive(bool active) {
  if (active == FActive) return;
  if (!active) {
    FInterpolator->SetRaw(true);
    FActive = false;
    if (FMusicPlayer) FMusicPlayer->SetPlaying(false);
    FTimeBase = CurrentTime();
    SetLoadCallBackMode(lcmContinue);
    // The player kept a previous show's music going: now it gives way.
    if (FMusicPlayer && FMusicPlayer->OwnsSource() && FOwnsSource) ReplacePlayer();
    return;
  }
  if (TDeviceDrawer* drawer = FDrawController->Drawer()) {
    for (int32_t i = 0; i < FWindowCount; ++i) {
      TZelObject* slide = SlideObject(FWindow[i]);
      if (!slide) continue;
      // Slides count time from their own start. They are loaded and prepared before the music
      // starts, so the first frames need not wait for them.
      const double time = FTimeBase - FWindow[i]->Timing.Start;
      slide->Preload(drawer);
      GetLog()->AddFloat(u"PreloadEx Time: ", WideString(), time);
      slide->PrepareFrame(drawer, time);
    }
  }
  if (FMusicPlayer) {
    if (FMusicPlayer->Barrier() != FBarrier.Time) FMusicPlayer->SetBarrier(FBarrier.Time);
    FMusicPlayer->SetPlaying(true);
  }
  FActive = true;
  // FActive must be set by now: ShowTime would otherwise hand back FTimeBase without asking the
  // player.
  FTimeBase = ShowTime();
  SetLoadCallBackMode(lcmYieldFirmly);
  FInterpolator->SetRaw(false);
}

double TZelEngine::ShowTime() {
  if (!FActive || !FMusicPlayer) return FTimeBase;
  return FInterpolator->Next(FMusicPlayer->GetTime() - FTimeBase);
}

// Whether a start is possible: the window is full, its first slide has finished coming in and its
// last is still visible. With a first slide at 0 that comes in for 1000 and a last one visible to
// 15000, times from 1000 to 15000 pass. Running playback is not stopped by this test.
bool TZelEngine::SlidesLoaded() {
  if (FActive) return true;
  if (FWindowCount < CacheDepth) return false;
  const double t = CurrentTime();
  const TContainerTiming& first = FWindow[0]->Timing;
  return first.Start + first.InDuration <= t && t <= FWindow[FWindowCount - 1]->Timing.VisibleEnd;
}

// Looser than SlidesLoaded, so that a stopped show is drawn before the window is full. One slide
// will do between its transitions, and two will do while one changes into the other.
bool TZelEngine::CanDrawSlides() {
  if (FActive) return true;
  const double t = CurrentTime();
  if (FWindowCount == 1) {
    const TContainerTiming& only = FWindow[0]->Timing;
    return only.Start + only.InDuration <= t && t <= only.End;
  }
  if (FWindowCount == 2) {
    const TContainerTiming& a = FWindow[0]->Timing;
    const TContainerTiming& b = FWindow[1]->Timing;
    return a.Start + a.InDuration <= t && t <= a.VisibleEnd && b.Start <= t && t <= b.End;
  }
  return SlidesLoaded();
}

bool TZelEngine::IsMusicReady() {
  if (!FMusicPlayer) return false;
  const double now = CurrentTime();
  // While playback is off, the player is moved to the engine's time and barrier before it is
  // asked. The comparison avoids seeking again in later frames while it gets ready.
  if (!FActive && (FMusicPlayer->GetTime() != now || FMusicPlayer->Barrier() != FBarrier.Time))
    FMusicPlayer->Seek(now, FBarrier.Time);
  const bool ready = FMusicPlayer->IsReady();
  if (FActive && !ready) Log(u"TZelEngine.IsMusicReady: False");
  return ready;
}

// Holds the time at the duration and posts the end once; a seek or an opening arms the notice
// again. A repeating show has no end.
bool TZelEngine::EndOfShow() {
  if (!FLoader || !FSource || FSource->RepeatMode() == rmRepeat) return false;
  const double duration = FSource->TotalDuration();
  // The player's clock stops at the duration (the time limit): a show that
  // stands there has ended, however the interpolator approached it.
  if (!(CurrentTime() >= duration)) return false;
  SetCurrentTime(duration);
  if (!FEndNotified) {
    FEndNotified = true;
    PostNotice(NoticePosition, {FCurrentRequestId, TruncToInt32(duration), TruncToInt32(duration), 1});
  }
  return true;
}

void TZelEngine::PrepareComposition() {
  if (TDeviceDrawer* drawer = FDrawController->Drawer()) drawer->SetViewRect(FLoader->GetViewRect());
  FRoot->MarginColor = MarginColorOf(FSource->HiderColor());
  FRoot->UnsharpAmount = FSource->UnsharpAmount();
  FRoot->UnsharpThreshold = FSource->UnsharpThreshold();
}

bool TZelEngine::DrawFrame(bool force) {
  try {
    if (!FLoader || !FRoot->Compose(FWindow, FOverlay, FWindowCount)) return false;
    if (!force && !FRoot->IsChanged()) return false;
    // The hover follows what moves under a pointer that rests (none before the first mouse event).
    if (FMouseSeen) HitTest(FLastMouse);
    if (FDrawController->Drawer()) {
      PrepareComposition();
      FDrawController->Draw(FRoot.Get());
      NoteShownSlide();
    }
    if (!FFirstFrameNotified) {
      PostNotice(NoticeFirstFrame);
      FFirstFrameNotified = true;
    }
    return true;
  } catch (...) {
    // The controller has seen what its drawer raised; the next frame tries again.
    return false;
  }
}

void TZelEngine::NoteDialogs() {
  // Only this thread writes it, twice a frame: a store only when it changes.
  const bool shown = FOverlay && FOverlay->HasDialog();
  if (FDialogShown.load(std::memory_order_relaxed) != shown) FDialogShown.store(shown);
}

void TZelEngine::NoteShownSlide() {
  const double now = CurrentTime();
  // The slide a frame shows is the newest that has started: during a
  // transition, the one coming in.
  const TDrawContainer* shown = nullptr;
  for (int32_t i = FWindowCount - 1; i >= 0 && !shown; --i)
    if (FWindow[i]->Position >= 0 && FWindow[i]->Timing.Start + FWindow[i]->CycleOffset <= now) shown = FWindow[i];
  if (shown && shown->Position != FShownPosition) {
    WideString line = u"Slide " + IntToStrW(shown->Position + 1) + u" shown at " + FloatToStrW(now, 1) + u" ms";
    if (FShownPosition >= 0) line += u", the step before at " + FloatToStrW(FLastStepTime, 1) + u" ms";
    Log(line);
    FShownPosition = shown->Position;
  }
}

// The caller owns the picture. Null stands for no loader, no drawer, nothing composed or an
// exception.
TImage* TZelEngine::CaptureComposed() {
  try {
    if (!FLoader || !FDrawController->Drawer() || !FRoot->Compose(FWindow, FOverlay, FWindowCount)) return nullptr;
    PrepareComposition();
    return FDrawController->Capture(FRoot.Get());
  } catch (...) {
    return nullptr;  // no picture; the frame loop goes on
  }
}

void TZelEngine::Capture() {
  // CaptureComposed lets no exception out, so the panel's former state is restored whether or not
  // there is a picture.
  const bool hadHiddenPanel = FOverlay && FOverlay->GetHidePanel();
  if (FOverlay) FOverlay->SetHidePanel(true);
  TImage* picture = CaptureComposed();
  if (FOverlay) FOverlay->SetHidePanel(hadHiddenPanel);
  if (!picture) {
    Log(u"********************* Image not Assigned");
    return;
  }
  Log(u"********************* Image ");
  PostNotice(NoticePicture, {}, picture, true);
}

// The times must ascend: TakeFrameShots stops at the first one that is not yet due.
void TZelEngine::SetFrameShots(std::vector<double> times, WideString stem) {
  FShotTimes = std::move(times);
  FNextShot = 0;
  FShotStem = std::move(stem);
}

// Shots are taken at their own times between two steps: going from 990 to 1050 with shots at 1000
// and 1040 composes both at exactly those times, and MainLoop then stores 1050.
void TZelEngine::TakeFrameShots(double upTo) {
  for (; FNextShot < FShotTimes.size() && FShotTimes[FNextShot] <= upTo; ++FNextShot) {
    const double time = FShotTimes[FNextShot];
    // Behind the time the last step drew (or a seek set): that frame was not played.
    if (time < CurrentTime() || FWindowCount == 0) continue;
    SetCurrentTime(time);
    if (CanDrawSlides()) WriteFrameShot(time);
  }
}

void TZelEngine::WriteFrameShot(double time) {
  const WideString name = FShotStem + u"-at-" + IntToStrW(TruncToInt32(time)) + u".bmp";
  TOwned<TImage> picture(CaptureComposed());
  TBitmap* bitmap = picture && picture->Store() ? picture->Store()->GetBitmap(0) : nullptr;
  bool written = false;
  if (bitmap) {
    try {
      TOwned<TFileStream> file(New<TFileStream>(name, faGenericWrite, 0, fcCreateAlways));
      WriteBitmapFile(*file, *bitmap);
      written = true;
    } catch (const Exception&) {
      written = false;  // logged below; the show goes on
    }
  }
  Log(u"Frame at " + FloatToStrW(time, 1) + (written ? u" ms written to " : u" ms not written to ") + name);
}

// Both fields are set, so MainLoop sees no difference and does not ask the device.
void TZelEngine::SetVolume(float volume) {
  if (FMusicPlayer) FMusicPlayer->SetVolume(volume);
  FVolume = volume;
  FPlayerVolume = volume;
}

// --- Requests -----------------------------------------------------------------------

void TZelEngine::HandleMessage(TCommonObject*, int32_t code, void* data, bool& handled) {
  handled = true;
  // An object of another type than its code calls for is ignored. The message keeps its data, so
  // what must outlive it is moved or copied out by the handlers.
  auto* object = static_cast<TCommonObject*>(data);
  switch (code) {
    case EngineEventMouse:
      if (auto* mouse = dynamic_cast<TEngineMouseData*>(object)) HandleMouse(*mouse);
      return;
    case EngineEventCapture:
      Capture();
      return;
    case EngineEventCloseDialog:
      if (FOverlay) FOverlay->CloseTopDialog();
      NoteDialogs();
      return;
    case EngineEventHelp:
      if (FOverlay && FLoader) FOverlay->OpenDialog(FLoader->Cache()->Producer()->BuildDialog(u"help"));
      NoteDialogs();
      return;
    case EngineEventSlides:
      if (auto* slides = dynamic_cast<TSlideData*>(object)) TakeWindow(*slides);
      return;
    case EngineEventOpen:
      if (auto* params = dynamic_cast<TOpenParams*>(object)) HandleRequest(params);
      return;
    case EngineEventMode:
      if (auto* mode = dynamic_cast<TModeData*>(object)) HandleMode(mode->Pause);
      return;
    default:
      KX_ASSERT_MSG(false, "Unknown engine event");
  }
}

void TZelEngine::TakeWindow(const TSlideData& data) {
  // The count is held to the array's size. The containers stay the loader's, so the pointers must
  // not be used after it is freed; StopLoaders sets the count to 0 then.
  FWindowCount = std::clamp(data.Count, 0, TSlideData::MaxContainers);
  WideString line = u">>>>>>>>>>>>> slide list synched : ";
  for (int32_t i = 0; i < FWindowCount; ++i) {
    FWindow[i] = data.Containers[i];
    line += u"  " + IntToStrW(TruncToInt32(FWindow[i]->Timing.Start)) + u"-" +
            IntToStrW(TruncToInt32(FWindow[i]->Timing.VisibleEnd));
  }
  Log(line);
}

bool TZelEngine::PendingPause() const { return FPending ? FPending->Pause : FPaused; }

// A request with settings is an open and replaces what was pending; one without is a seek. The
// newest id and time win, but the pause state kept is the one already due, not the one in the
// request.
void TZelEngine::HandleRequest(TOpenParams* params) {
  const bool pendingPause = PendingPause();
  if (params->Settings) {
    Log(u"TZelEngine: OpenShow Async");
    FreeAndNil(FPending);
    FPending = params->MoveTo();
  } else {
    Log(u"TZelEngine: SetPosition Async");
    if (FPending) {
      // An open followed by a seek opens at the seek's time.
      FPending->RequestId = params->RequestId;
      FPending->StartTime = params->StartTime;
    } else {
      FPending = params->MoveTo();
    }
  }
  FPending->Pause = pendingPause;
  LogBool(u"TZelEngine: Current Pause Status: ", FPaused);
  LogBool(u"TZelEngine: Async Pause Status: ", pendingPause);
}

void TZelEngine::HandleMode(bool pause) {
  if (FPending || FInProgress) {
    // Applied once the request has been carried out.
    if (FPending) FPending->Pause = pause;
    // Possible while an opening drains the queue; ProcessPendingRequest copies this pause state at
    // its end.
    if (FInProgress) FInProgress->Pause = pause;
    LogBool(u"TZelEngine: SetPauseEvent Async: ", pause);
    return;
  }
  LogBool(u"TZelEngine: Before Pause Status: ", FPaused);
  FPaused = pause;
  LogBool(u"TZelEngine: SetPauseEvent Direct: ", pause);
}

void TZelEngine::ProcessPendingRequest() {
  // Moved out first, so a request that arrives during the work becomes the next pending one. The
  // guard frees this one on a throw too.
  FInProgress = std::exchange(FPending, nullptr);
  struct TInProgressGuard {
    TZelEngine* Engine;
    ~TInProgressGuard() { FreeAndNil(Engine->FInProgress); }
  } guard{this};
  Log(u"TZelEngine: Begin ProcessAsyncOpen");
  TOpenParams* request = FInProgress;
  if (request->Settings) {
    Log(u"TZelEngine: Process AsyncEvent Open");
    // Open takes over both objects, so the request gives them up first.
    TFileAccessor* accessor = std::exchange(request->Accessor, nullptr);
    TIniStorage* settings = std::exchange(request->Settings, nullptr);
    Open(accessor, settings, request->StartTime);
  } else {
    Log(u"TZelEngine: Process AsyncEvent SetPosition");
    // Must come before the new time is set: switching off writes the old time into FTimeBase.
    SetActive(false);
    FTimeBase = request->StartTime;
    SetCurrentTime(request->StartTime);
    FLastNotifiedTime = NoNotice;
    FEndNotified = false;
    NextTimedAction(request->StartTime);
    NextBarrier(request->StartTime);
    FStoppedAtBarrier.store(false);
  }
  FCurrentRequestId = request->RequestId;
  LogBool(u"TZelEngine: Process AsyncEvent Curren Pause Status: ", FPaused);
  // Applied last: Open decides by the old state whether the player is kept.
  FPaused = request->Pause;
  LogBool(u"TZelEngine: Process AsyncEvent New Pause Status: ", FPaused);
}

// --- Opening ------------------------------------------------------------------------

void TZelEngine::Open(TFileAccessor* accessor, TIniStorage* settings, int32_t time) {
  // Both stay ours until the source has taken them.
  TOwned<TFileAccessor> accessorGuard(accessor);
  TOwned<TIniStorage> settingsGuard(settings);
  KX_ASSERT(settings);
  auto* source = New<TZelSource>(accessor, true, settings);
  settingsGuard.Release();
  accessorGuard.Release();
  source->SetOwnsAccessor(true);

  // The running player may keep the current show's music going (it then
  // owns that source); otherwise the engine frees its source.
  TZelSource* previous = FOwnsSource ? FSource : nullptr;
  // The music can run on just when the show is not paused and the player reads the old source
  // without owning it yet. SetActive replaces that player when playback next switches off.
  const bool playerTakesOver = !FPaused && previous && FMusicPlayer && !FMusicPlayer->OwnsSource() &&
                               FMusicPlayer->Source() == previous;
  if (playerTakesOver) previous = nullptr;
  try {
    OpenSource(source, 0, time);
  } catch (...) {
    FOwnsSource = true;  // the new source is the engine's, whatever stage failed
    if (playerTakesOver) FMusicPlayer->SetOwnsSource(true);
    Free(previous);
    throw;
  }
  FOwnsSource = true;
  if (playerTakesOver) FMusicPlayer->SetOwnsSource(true);
  // Freed after OpenSource, which has stopped the loader that read it.
  Free(previous);
}

// Mode 0 opens another show; mode 1 reopens the current one at the device's new size. When paused,
// the player is made anew and the time is set here; otherwise the player is kept and goes on
// giving the time.
void TZelEngine::OpenSource(TZelSource* source, int32_t mode, double time) {
  const double start = Timer->NowMs();
  FEndNotified = false;
  GetLog()->AddFloat(mode == 0 ? u"Open from new position>>>>>>>> " : u"Reopen from new position>>>>>>>> ",
                     WideString(), time);
  if (FPaused) SetActive(false);
  StopLoaders(true, FPaused);
  FSource = source;
  // The searches go on from the barrier and timed action found last only
  // within one show: another show starts afresh.
  if (mode == 0) {
    ClearBarrier();
    ClearTimedAction();
  }
  if (!source) return;
  FLoader = New<TZelSlideLoader>(source, CacheDepth, false);
  FLoader->Cache()->OnContainerMade = TContainerMadeEvent::Of<&TZelEngine::OnContainerMade>(this);
  FLoader->TargetQueue = Queue();
  FLoader->EventCode = EngineEventSlides;
  if (FPaused) NewPlayer();
  // The order counts: the device is set up, its real size is read back and given to the loader,
  // and the overlay is then built from the loader's view rectangle.
  if (mode == 0) FDrawController->Setup(FLoader->WindowMode(), FLoader->WindowSize, FLoader->PreferDirect3D());
  const TSize size = FDrawController->GetSize();
  FLoader->WindowSize = {std::max(size.Width, 10), std::max(size.Height, 10)};
  FLoader->SetScreen(Commands && Commands->Exists(u"cover"));
  BuildOverlay();
  // Unpaused, the player plays on and the next frame takes the time from it.
  if (FPaused) {
    FTimeBase = time;
    SetCurrentTime(time);
    FLastNotifiedTime = NoNotice;
    NextTimedAction(time);
    NextBarrier(time);
    FStoppedAtBarrier.store(false);
  }
  GetLog()->AddFloat(u"Loader Inited To Time : ", WideString(), Timer->NowMs() - start);
}

void TZelEngine::BuildOverlay() {
  if (!OverlayBuilder) return;
  TOverlayRequest request;
  request.Accessor = FSource->Accessor();
  request.Settings = FSource->Settings();
  request.ViewRect = FLoader->GetViewRect();
  request.LogoOnly = FOverlayFlag;
  request.Seek = TOverlaySeekEvent::Of<&TZelEngine::SeekFromOverlay>(this);
  request.VolumeChange = TOverlayVolumeEvent::Of<&TZelEngine::SetVolume>(this);
  request.IsPlaying = TOverlayPlayingQuery::Of<&TZelEngine::IsPlaying>(this);
  request.Repaint = TOverlayRepaintEvent::Of<&TZelEngine::DoNothing>(this);
  request.ReferenceSize = {request.ViewRect.Right - request.ViewRect.Left,
                           request.ViewRect.Bottom - request.ViewRect.Top};
  request.Volume = FMusicPlayer ? FMusicPlayer->GetVolume() : 0.0f;
  request.DurationMs = RoundToInt64(FSource->TotalDuration());
  FOverlay = OverlayBuilder(request);
}

void TZelEngine::NewPlayer() {
  // NaN equals nothing, so MainLoop compares the new player's volume with the engine's in its next
  // frame.
  FPlayerVolume = std::nanf("");
  FMusicPlayer = New<TZelMusicPlayer>(FSource, false);
  FMusicPlayer->Start();
  FMusicPlayer->SetPlaying(false);
}

void TZelEngine::ReplacePlayer() {
  FreeAndNil(FMusicPlayer);
  NewPlayer();
}

// Ends the loader while still emptying the queue, then frees what the caller asks for. The pass
// after the loop takes messages posted between the last pass and the loader's end.
void TZelEngine::StopLoaders(bool freeLoader, bool freePlayer) {
  if (!FLoader) return;
  FLoader->Terminate();
  // The loader may be waiting in a hand-over to this queue.
  while (FLoader->IsRunning()) {
    DrainForTearDown();
    Timer->Sleep(3);
  }
  DrainForTearDown();
  if (freePlayer && FMusicPlayer) {
    FMusicPlayer->SetPlaying(false);
    FreeAndNil(FMusicPlayer);
  }
  if (freeLoader) {
    FreeAndNil(FLoader);
    FWindowCount = 0;
    FreeAndNil(FOverlay);
    NoteDialogs();
    // The root item held the freed slides and overlay.
    FRoot->Compose(nullptr, nullptr, 0);
  }
}

void TZelEngine::DrainForTearDown() {
  TMessageItem* message;
  while (Queue()->PopMessage(message)) {
    const int32_t code = message->EventID;
    // Hand-overs and request bookkeeping are safe now; what would touch the
    // slides, the overlay or the producer waits until the request is over.
    if (code == EngineEventSlides || code == EngineEventOpen || code == EngineEventMode) {
      try {
        Queue()->Fire(Queue(), code, message->Data);
      } catch (...) {
        message->Complete();
        throw;
      }
      message->Complete();
    } else {
      // Not completed yet: DispatchDeferred does that after firing it, or Dispose without firing
      // it.
      FDeferred.push_back(message);
    }
  }
}

void TZelEngine::DispatchDeferred() {
  while (!FDeferred.empty()) {
    TMessageItem* message = FDeferred.front();
    // Taken out before it is fired, so a handler that throws or drains the queue does not meet it
    // again.
    FDeferred.erase(FDeferred.begin());
    try {
      Queue()->Fire(Queue(), message->EventID, message->Data);
    } catch (...) {
      message->Complete();
      throw;
    }
    message->Complete();
  }
}

// The cache calls this for a container it has made. Time 0 prepares the slide for its own start;
// while playback is off, the Preload is left to SetActive.
void TZelEngine::OnContainerMade(TDrawContainer* container) {
  TZelObject* slide = SlideObject(container);
  if (!slide) return;
  FDrawController->WithDrawer([&](TDeviceDrawer* drawer) {
    if (FActive.load()) {
      slide->Preload(drawer);
      Log(u"preload from callback.............");
    }
    slide->PrepareFrame(drawer, 0);
  });
}

// --- Barriers and timed actions ---------------------------------------------------------

int32_t TZelEngine::SlideLimit() const {
  // In a repeating show positions run on past the slide count, so the last slide is no limit.
  if (!FSource || FSource->RepeatMode() == rmRepeat) return MaxPlayingPosition;
  return FSource->SlideCount() - 1;
}

double TZelEngine::TimeLimit() const {
  if (!FSource || FSource->RepeatMode() == rmRepeat) return NoTimedActionTime;
  return FSource->TotalDuration();
}

// The barrier is not active, but its time still matters: it goes to the player, whose clock then
// stops at the end of a show that does not repeat.
void TZelEngine::ClearBarrier() { FBarrier = {false, SlideLimit(), TimeLimit(), 0}; }

void TZelEngine::ClearTimedAction() { FTimedAction = {NoTimedActionSlide, NoTimedActionTime, WideString()}; }

// Finds the first slide end after x that has an end action. Asked for the present barrier's own
// time, it goes on from that slide without a lookup.
void TZelEngine::NextBarrier(double x) {
  if (!FActionsEnabled.load() || !FSource || FSource->SlideCount() <= 0) {
    ClearBarrier();
    return;
  }
  const int32_t count = FSource->SlideCount();
  const int32_t limit = SlideLimit();
  int64_t i = x != FBarrier.Time ? FSource->FindSlideAt(x) : FBarrier.Slide;
  // Positions ending at or before x are skipped; the walk is bounded even
  // where slide ends do not grow.
  int64_t steps = 2 * static_cast<int64_t>(count) + 2;
  for (int32_t remaining = count; remaining > 0 && i <= limit && steps > 0; ++i, --steps) {
    TSlideTiming timing;
    FSource->GetSlideTiming(static_cast<int32_t>(i), timing);
    if (x >= timing.End) continue;
    double loop = 0;
    // Positions of later loops map back to slides: with 5 slides, position 12 is slide 2, counted
    // from 0.
    if (GetSlideEndAction(*FSource, PositiveModulo(static_cast<int32_t>(i % count), count), loop)) {
      FBarrier = {true, static_cast<int32_t>(i), timing.End, loop};
      return;
    }
    --remaining;
  }
  ClearBarrier();
}

void TZelEngine::NextTimedAction(double x) {
  if (!FActionsEnabled.load() || !FSource || FSource->SlideCount() <= 0) {
    ClearTimedAction();
    return;
  }
  const int32_t count = FSource->SlideCount();
  // From the last action's own time the search starts at the slide after it, so that action is not
  // found again.
  int64_t a = x != FTimedAction.Time ? FSource->FindSlideAt(x) : static_cast<int64_t>(FTimedAction.Slide) + 1;
  // One position more than a loop: the slide holding x may have begun
  // already, and its next loop is then the one to find.
  for (int32_t k = 0; k <= count && a <= MaxPlayingPosition; ++k, ++a) {
    WideString program;
    if (!GetSlideTimedAction(*FSource, PositiveModulo(static_cast<int32_t>(a % count), count), program)) continue;
    TSlideTiming timing;
    FSource->GetSlideTiming(static_cast<int32_t>(a), timing);
    // An action is due 1 ms after its slide starts: a start of 5000 gives 5001, found for an x
    // below 5001.
    if (x < timing.Start + 1) {
      FTimedAction = {static_cast<int32_t>(a), timing.Start + 1, program};
      return;
    }
  }
  ClearTimedAction();
}

// --- Mouse and actions --------------------------------------------------------------------

void TZelEngine::HandleMouse(const TEngineMouseData& event) {
  FMouseSeen = true;
  FLastMouse.Shift = event.Shift;
  FLastMouse.X = event.X;
  FLastMouse.Y = event.Y;
  // The stored event has no button or action, so DrawFrame can repeat the hit test for the hover
  // without repeating a click.
  FLastMouse.Button = 0;
  FLastMouse.Action = 0;
  if (!HitTest(event) && event.Info.Kind != akNone) ExecuteAction(event.Info);
  NoteDialogs();  // the overlay's own controls may have closed one
}

// The overlay is asked first, then the slides from the newest down. A slide without an action lets
// the search go on to the one before it. The result tells whether an action was carried out, not
// whether something was hit.
bool TZelEngine::HitTest(const TEngineMouseData& event) {
  TZelActionInfo action;
  TEngineHover hover;
  bool handled = false;
  if (FOverlay) {
    TZelObject* hit = nullptr;
    handled = FOverlay->MouseEvent(event.Shift, event.X, event.Y, event.Action, event.Button, hit, action);
    if (handled && hit && !hit->Name.empty()) {
      hover = {true, HoverNameOf(hit)};
    } else if (FOverlay->GetNavState() == 2) {
      hover.ClassName = u"NavPanel";
    }
  }
  const double now = CurrentTime();
  // The test below leaves out the instant a slide starts, which would miss a first slide that
  // starts at 0 while the show stands at 0.
  const double t = now == 0 ? 0.1 : now;
  for (int32_t i = FWindowCount - 1; i >= 0 && !handled; --i) {
    const TContainerTiming& timing = FWindow[i]->Timing;
    if (!(timing.Start < t && t <= timing.VisibleEnd)) continue;
    auto* slide = dynamic_cast<TZelSlide*>(FWindow[i]->Slide);
    if (!slide) continue;
    WideString text;
    TZelObject* hit = slide->MouseEvent(event.Shift, static_cast<float>(event.X), static_cast<float>(event.Y), text,
                                        event.Action, event.Button);
    if (hit && !hit->Name.empty()) hover = {true, HoverNameOf(hit)};
    if (!text.empty() && ActionTextParser) {
      const TZelActionInfo found = ActionTextParser(text);
      if (found.Kind != akNone) {
        action = found;
        break;
      }
    }
  }
  SetHover(hover);
  return ExecuteAction(action);
}

// Hover copies under the same lock, so a reader on another thread gets a flag and a name that
// belong together.
void TZelEngine::SetHover(const TEngineHover& hover) {
  TLockGuard<TCriticalSection> guard(*FHoverLock);
  FHover = hover;
}

TEngineHover TZelEngine::Hover() const {
  TLockGuard<TCriticalSection> guard(*FHoverLock);
  return FHover;
}

// Dialog actions are handled here as far as there is an overlay; the others go out as notices, and
// true then means that the notice was posted.
bool TZelEngine::ExecuteAction(const TZelActionInfo& action) {
  if (action.Kind == akNone) return false;
  const uint8_t kind = action.Kind;
  if (FOverlay && (kind == akPrevSlide || kind == akNextSlide || kind == akGotoSlide || kind == akRunPresentation))
    FOverlay->CloseNavigationDialogs();
  if (kind == akHelp || kind == akOpenDialog) {
    // The dialogs are the overlay's; without one there is nothing to show them in.
    if (FOverlay && FLoader)
      FOverlay->OpenDialog(FLoader->Cache()->Producer()->BuildDialog(kind == akHelp ? u"help" : action.Text));
    NoteDialogs();
    return true;
  }
  if (kind == akCloseDialog && FOverlay && FOverlay->HasDialog()) {
    FOverlay->CloseTopDialog();
    NoteDialogs();
    return true;
  }
  TStrValue* text = action.Text.empty() ? nullptr : New<TStrValue>(action.Text);
  PostNotice(NoticeAction, {kind, action.Number}, text, true);
  return true;
}

// Does not move the time itself: the seek goes out as a notice, rounded to whole milliseconds.
void TZelEngine::SeekFromOverlay(double ms) { ExecuteAction(MakeActionInfo(akSeek, RoundToInt32(ms))); }
