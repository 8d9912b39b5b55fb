// The playback engine: the thread that plays an opened show. Once per frame it
// takes the GUI thread's requests (open, seek, pause, mouse, capture, dialogs),
// decides whether playback may run, reads the show time from the music clock
// through the frame interpolator, stops at barriers (a slide end where the show
// pauses or loops), fires the slides' timed programs, composes the root item
// from the slide window and the overlay and draws it through the draw
// controller, then sleeps a few milliseconds. Opening a show builds the slide
// loader, the music player and the overlay.
//
// Show times are milliseconds (double); times handed on as whole milliseconds
// saturate, so a repeating show may run for weeks.
//
// Threads: everything runs on the engine thread except construction, Open
// before the thread starts, Dispose (GUI thread) and the container-made hook
// (slide loader thread), which reaches the drawer under the draw controller
// wrapper's lock, and the hover, which the GUI thread reads under its own lock. The slide loader hands its window over synchronously
// (event 101); the loader reads the clock the engine writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kxZelEngineOverlay.h"
#include "kxZelEngineTypes.h"
#include "kxZelEngineUtils.h"
#include "kxZelRootItem.h"

class TDrawContainer;
class TFileAccessor;
class TIniStorage;
class TMessageItem;
class TZelMusicPlayer;
class TZelSlideLoader;
class TZelSource;
class TZelShowViewer;

// Turns the action text of a slide object into an action record (kind 0 for
// none). Installed by the actions' unit; without it slide objects raise no action.
using TActionTextParser = TZelActionInfo (*)(const WideString& text);
extern TActionTextParser ActionTextParser;

// The fit-scale function the viewer hands to the engine.
using TFitScaleFunction = double (*)(const TSize& frame, const TSize& content);

class TZelEngine : public TCustomZelEngine {
public:
  static constexpr int32_t CacheDepth = 3;
  // The next barrier and timed action when none is found.
  static constexpr int32_t NoTimedActionSlide = 2147483646;
  static constexpr double NoTimedActionTime = static_cast<double>(3.4e38f);  // the single-precision limit

  TZelEngine(TApplication* application, bool paused, bool overlayFlag, const TDrawerAllocateEvent& allocate);

  // The thread, then the slide loader and the music player.
  bool Stop() override;
  // Also tells the draw controller wrapper that its allocations are abandoned.
  void Terminate() override;

  // One frame (the thread's step).
  void MainLoop();
  void SetActive(bool active);
  double ShowTime();
  bool SlidesLoaded();
  bool CanDrawSlides();
  bool IsMusicReady();
  bool EndOfShow();
  bool DrawFrame(bool force);
  // Logs the first frame drawn of each slide with its show time and that of the
  // engine's step before (a still picture is not drawn again, so the frame
  // before can be long past), so a log shows when each slide reached the
  // screen against its place in the timeline.
  void NoteShownSlide();
  // Engine event 13: the current picture as notice 14.
  void Capture();
  // Show times (ms, ascending) whose frames are written as BMP files named
  // stem + "-at-" + the time + ".bmp" (the command line's "frameshots"): each
  // frame is composed at exactly that time, whatever times the steps around
  // it drew, with the panel as the screen shows it, so a person or a test can
  // compare the frames of two plays or two drawers. A time that a seek jumps
  // over is not written. Set before the thread runs.
  void SetFrameShots(std::vector<double> times, WideString stem);
  void SetVolume(float volume);
  bool IsPlaying() { return !FPaused; }
  // Whether the overlay shows a dialog (the main form's keys ask, on the GUI
  // thread): what the engine thread saw last, since the overlay is its own.
  bool IsDialogShown() const { return FDialogShown.load(); }

  // Opens a show synchronously (before the thread runs, or for a pending open);
  // takes the accessor and the settings. Missing settings are an assertion.
  void Open(TFileAccessor* accessor, TIniStorage* settings, int32_t time);
  // Mode 0 opens, mode 1 re-opens after a device change.
  void OpenSource(TZelSource* source, int32_t mode, double time);
  void StopLoaders(bool freeLoader, bool freePlayer);
  void NextBarrier(double x);
  void NextTimedAction(double x);
  void HandleMouse(const TEngineMouseData& event);
  bool HitTest(const TEngineMouseData& event);
  bool ExecuteAction(const TZelActionInfo& action);
  void SeekFromOverlay(double ms);

  // A pause barrier holds the show until the main form releases it.
  bool StoppedAtBarrier() const { return FStoppedAtBarrier.load(); }
  void ReleaseBarrierStop() { FStoppedAtBarrier.store(false); }

  // Set by the viewer.
  void SetActionsEnabled(bool on) { FActionsEnabled.store(on); }
  TZelShowViewer* Viewer = nullptr;
  TFitScaleFunction FitScale = nullptr;
  // The program clock and sleeps of the frame loop.
  TFrameTimer* Timer = &SystemFrameTimer();

  // What the mouse is over, for the main form's cursor: any thread.
  TEngineHover Hover() const;

  // State, for the viewer and the tests.
  bool Active() const { return FActive.load(); }
  bool Paused() const { return FPaused; }
  double TimeBase() const { return FTimeBase; }
  double CurrentTime() const;
  int32_t CurrentRequestId() const { return FCurrentRequestId; }
  TZelSource* Source() const { return FSource; }
  TZelSlideLoader* Loader() const { return FLoader; }
  TZelMusicPlayer* MusicPlayer() const { return FMusicPlayer; }
  TEngineOverlay* Overlay() const { return FOverlay; }
  TZelDrawController* DrawController() const { return FDrawController.Get(); }
  TRootItem* Root() const { return FRoot.Get(); }
  TFrameInterpolator* Interpolator() const { return FInterpolator.Get(); }
  int32_t WindowCount() const { return FWindowCount; }
  TDrawContainer* WindowContainer(int32_t i) const { return i >= 0 && i < FWindowCount ? FWindow[i] : nullptr; }
  bool PendingRequest() const { return FPending != nullptr; }
  bool PendingPause() const;

  struct TBarrier {
    bool Active = false;
    int32_t Slide = 0;
    double Time = 0;
    double LoopLength = 0;
  };
  struct TTimedAction {
    int32_t Slide = NoTimedActionSlide;
    double Time = NoTimedActionTime;
    WideString Text;
  };
  const TBarrier& Barrier() const { return FBarrier; }
  const TTimedAction& TimedAction() const { return FTimedAction; }

protected:
  void HandleMessage(TCommonObject* sender, int32_t code, void* data, bool& handled) override;
  void OnStart() override;
  void OnStop() override;
  void Step() override { MainLoop(); }
  void Dispose() override;

private:
  void HandleRequest(TOpenParams* params);
  void HandleMode(bool pause);
  void ProcessPendingRequest();
  void TakeWindow(const TSlideData& data);
  void DeviceRecreated();
  void StopAtBarrier(double candidate);
  void FireTimedAction();
  void Pace();
  void NotifyPosition();
  void SetCurrentTime(double t);
  // The slide limit and time limit of the show (Part of the barrier search).
  int32_t SlideLimit() const;
  double TimeLimit() const;
  void ClearBarrier();
  void ClearTimedAction();
  void PrepareComposition();
  // The frame of the current time composed and captured; null when there is none.
  TImage* CaptureComposed();
  // Writes the frames of the shot times up to the time the step is about to draw.
  void TakeFrameShots(double upTo);
  void WriteFrameShot(double time);
  void BuildOverlay();
  void ReplacePlayer();
  void NewPlayer();
  // Drains the queue while the loader ends: only hand-overs and request
  // bookkeeping run now; the others wait in FDeferred until the request ends.
  void DrainForTearDown();
  void DispatchDeferred();
  void OnContainerMade(TDrawContainer* container);
  void DoNothing(const TRect&) {}
  void NoteDialogs();
  void SetHover(const TEngineHover& hover);

  TZelSource* FSource = nullptr;
  bool FOwnsSource = false;
  bool FPaused;
  TOwned<TFrameInterpolator> FInterpolator;
  int32_t FCurrentRequestId = 0;
  TOpenParams* FPending = nullptr;     // owned
  TOpenParams* FInProgress = nullptr;  // owned by ProcessPendingRequest while it runs
  TOwned<TZelDrawController> FDrawController;
  TOwned<TRootItem> FRoot;
  std::atomic<bool> FActive{false};  // read by the container-made hook
  double FTimeBase = 0;
  TZelMusicPlayer* FMusicPlayer = nullptr;  // owned
  TEngineOverlay* FOverlay = nullptr;       // owned
  const bool FOverlayFlag;
  TZelSlideLoader* FLoader = nullptr;  // owned
  TDrawContainer* FWindow[TSlideData::MaxContainers] = {};
  int32_t FWindowCount = 0;
  bool FFirstFrameNotified = false;
  int64_t FLastNotifiedTime = -2147483647;
  TEngineMouseData FLastMouse{0, 0, 0, 0, 0};
  TBarrier FBarrier;
  TTimedAction FTimedAction;
  std::atomic<bool> FStoppedAtBarrier{false};
  bool FEndNotified = false;
  float FVolume = 1.0f;
  float FPlayerVolume = 0;  // what the engine last gave the player; NaN for a new one
  bool FMouseSeen = false;
  double FLastFrameEnd = 0;
  int32_t FShownPosition = -1;  // the playing position of the slide drawn last; -1 before the first
  double FLastStepTime = 0;     // the show time of the last step that could draw
  std::atomic<bool> FActionsEnabled{false};
  // Written by the hit tests on the engine thread, read by the GUI thread.
  TEngineHover FHover;
  TOwned<TCriticalSection> FHoverLock;
  std::atomic<bool> FDialogShown{false};
  std::vector<TMessageItem*> FDeferred;
  std::vector<double> FShotTimes;
  size_t FNextShot = 0;
  WideString FShotStem;
};
