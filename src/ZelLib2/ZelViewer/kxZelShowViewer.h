// The main form's door to playback: the viewer makes the playback engine on
// first use, hands it opened shows, turns the form's requests (pause, seek,
// mouse, help, close dialog, capture) into events posted to the engine thread,
// and the engine's notices back into calls of the form's handlers. The
// controller allocator owns the form's drawing rectangle and makes the draw
// controller and the drawer for it; the platform's allocator comes from a
// factory hook that the Windows unit installs.
//
// Threads: everything here runs on the GUI thread; requests reach the engine
// only as posted events, its notices come back through the application.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "kxBitmap.h"
#include "kxColors.h"
#include "kxForms.h"
#include "kxMethod.h"
#include "kxScreen.h"
#include "kxZelEngineTypes.h"
#include "kxZelEngineUtils.h"

class TCommandsStorage;
class TFileAccessor;
class TIniStorage;
class TWinDrawDevice;
class TImage;
class TZelEngine;

class TControllerAllocator : public TCommonObject {
public:
  // Records the form's border overhead; a hidden form is moved 10,000 pixels
  // to the left; the bounds are applied and the form is shown.
  TControllerAllocator(TKxForm* form, bool hidden);

  // The rectangle (left, top, left + width, top + height); applied (at the
  // form's own place unless hidden) when it changed and is not empty both before and after.
  void SetDrawBounds(int32_t left, int32_t top, int32_t height, int32_t width);
  void SetDrawRect(const TRect& rect);
  // At own place: the form's bounds become the rectangle; otherwise the form
  // keeps its left and top and takes the rectangle's size.
  virtual void ApplyBounds(bool atOwnPlace);
  // The engine's drawer-allocation callback (TDrawerAllocateEvent).
  virtual bool Allocate(TZelDrawController* owner, TDrawController*& controller, TDeviceDrawer*& drawer, TSize& size,
                        int32_t windowMode, bool& preferDirect3D, int32_t reason) = 0;

  TKxForm* Form() const { return FForm; }
  const TRect& DrawRect() const { return FDrawRect; }
  int32_t OverheadWidth() const { return FOverheadWidth; }
  int32_t OverheadHeight() const { return FOverheadHeight; }
  // The overhead again from the form's current bounds and client area.
  void MeasureOverhead();
  bool Hidden = false;

private:
  TKxForm* FForm;
  TRect FDrawRect{};
  int32_t FOverheadWidth = 0;
  int32_t FOverheadHeight = 0;
};

// Makes the platform's allocator for the form; installed by the Windows unit
// at start-up, null until then.
using TControllerAllocatorFactory = TControllerAllocator* (*)(TKxForm* form);
extern TControllerAllocatorFactory ControllerAllocatorFactory;

// What the frame width is divided by to fit the content into the frame,
// keeping the content's proportions; 1 for an empty frame or content.
double FitScale(const TSize& frame, const TSize& content);

using TViewerPositionEvent = TMethod<void(int32_t positionMs)>;
using TViewerEndEvent = TMethod<void(int32_t positionMs, bool endReached)>;
using TViewerActionEvent = TMethod<void(const TZelActionInfo& action)>;
// The picture belongs to the notice: use or copy it inside the call.
using TViewerPictureEvent = TMethod<void(TImage* picture)>;

class TZelShowViewer : public TCommonObject {
public:
  // The form is required (an assertion); the application carries the engine's
  // notices (the program's by default).
  explicit TZelShowViewer(TKxForm* form, TApplication* application = nullptr);

  // Makes the allocator and the engine when there is none yet.
  void EnsureEngine();
  // Hands the engine its own copies of the accessor and the settings: at once
  // before its thread runs (which then starts), as an open request afterwards.
  void Open(TFileAccessor* accessor, const TIniStorage& settings, int32_t startMs);
  void SetPaused(bool paused);
  // Nothing for a negative time.
  void Seek(int32_t timeMs);
  void SeekAndSetPaused(int32_t timeMs, bool paused);
  // Only while the engine runs.
  void PostMouse(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action);
  void PostMouseAction(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action,
                       const TZelActionInfo& info);
  void PostHelp();
  void PostCloseDialog();
  void PostCapture();
  void SetActionsEnabled(bool on);
  void SetBackgroundColor(const TColorTriple& color) { FBackgroundColor = color; }

  // Called with the copy of the settings the engine gets; empty here.
  virtual void SettingsLoaded(TIniStorage* settings) {}

  TZelEngine* Engine() const { return FEngine; }
  TControllerAllocator* Allocator() const { return FAllocator; }
  bool Paused() const { return FPaused; }
  int32_t LastPosition() const { return FLastPosition; }
  int32_t LastDuration() const { return FLastDuration; }
  const TColorTriple& BackgroundColor() const { return FBackgroundColor; }

  TViewerPositionEvent OnPositionListener;
  TViewerEndEvent OnEnd;
  TViewerActionEvent OnAction;
  TViewerPictureEvent OnPicture;

protected:
  void Dispose() override;

private:
  bool EngineRuns() const;
  void OnFirstFrame(TCustomZelEngine* engine);
  void OnPosition(TCustomZelEngine* engine, int32_t timeMs, int32_t durationMs, bool endReached);
  void OnEngineEvent(TCustomZelEngine* engine, TZelEventData* data);

  TKxForm* FForm;
  TApplication* FApplication;
  TControllerAllocator* FAllocator = nullptr;  // owned
  TZelEngine* FEngine = nullptr;               // owned
  bool FPaused = true;
  int32_t FLastPosition = 0;
  int32_t FLastDuration = 0;
  TColorTriple FBackgroundColor{};  // black
  bool FActionsEnabled = false;
};

// The window-mode choice: which monitor the show uses and where its window goes.

// The monitor for the "display" switch (1-based; 0 or less when absent): that
// monitor when it exists, else the primary one, searched from the last
// monitor down to the second, else the first.
int32_t MonitorIndex(const TScreen& screen, int32_t display);

// The bounds of a show window of the requested client size on area: with a
// border the overhead is added; a window larger than the area is scaled down
// (proportions kept, the overhead counted only with a border, to nearest with
// ties to even) and the result centred (halves cut toward zero). Requested
// sides below 1 count as 1.
TRect ShowWindowBounds(TSize requested, bool bordered, TSize overhead, const TRect& area);

// --- The window's drawer and controller -------------------------------------------------

// The command-line switches of the drawer and window-mode choice.
struct TAllocatorSwitches {
  bool Gdi = false;           // "gdi": never the Direct3D drawer
  bool NoExclusive = false;   // "noexclusive": full screen without the exclusive mode
  bool Resize = false;        // "resize": the user may resize a bordered window
  bool DesktopAlign = false;  // "desktopalign": windows fit the whole desktop, not their monitor
  int32_t Display = 0;        // "display" n: the monitor, 1-based; 0 when absent

  static TAllocatorSwitches Read(TCommandsStorage& commands);
};

// The drawers the allocator makes and what it asks the system: the program's
// own drawers here, fakes in the tests. Called on the GUI thread.
class TDrawerChoice {
public:
  virtual ~TDrawerChoice() = default;
  // A new Direct3D drawer; null when Direct3D cannot be used.
  virtual TDeviceDrawer* NewDirect3DDrawer();
  virtual TDeviceDrawer* NewSoftwareDrawer();
  // Exactly the Direct3D drawer's class.
  virtual bool IsDirect3DDrawer(const TDeviceDrawer* drawer);
  // Desktop composition is on (none without a system that has it).
  virtual bool CompositionEnabled() { return false; }
};

// Decides how the show is drawn: with the Direct3D or the software drawer, in
// a window (with or without border) or full screen (the exclusive mode or a
// topmost window), on which monitor, where and how large. The engine asks it
// when a show opens and whenever the drawer keeps failing; Direct3D then
// falls back to software, and software that fails is given up.
//
// Threads: drawers and controllers are made, swapped and freed on the GUI
// thread. Allocate called elsewhere (the engine's thread) hands its work to
// the GUI thread and waits for it, holding no controller's lock; it stops
// waiting, with false and nothing changed, when the engine's wrapper is
// abandoned before the GUI thread has taken the work up.
class TWinFormControllerAllocator : public TControllerAllocator {
public:
  // The form is kept hidden until the first frame; the device (owned) is the
  // form's window.
  TWinFormControllerAllocator(TKxForm* form, TWinDrawDevice* device, std::unique_ptr<TDrawerChoice> choice,
                              const TAllocatorSwitches& switches);

  bool Allocate(TZelDrawController* owner, TDrawController*& controller, TDeviceDrawer*& drawer, TSize& size,
                int32_t windowMode, bool& preferDirect3D, int32_t reason) override;
  // Full screen without the exclusive mode: "noexclusive", or composition on.
  bool NoExclusive();

  TWinDrawDevice* Device() const { return FDevice; }

protected:
  void Dispose() override;

private:
  struct TAllocation;
  bool AllocateHere(TDrawController*& controller, TDeviceDrawer*& drawer, const TSize& size, int32_t windowMode,
                    bool& preferDirect3D, int32_t reason);
  // Steps 1 and 2: the drawer; false (both freed) when none is left to try.
  bool ChooseDrawer(TDrawController*& controller, TDeviceDrawer*& drawer, bool& preferDirect3D, int32_t reason,
                    TDeviceDrawer*& replaced, bool& changed);
  // Steps 3 and 4: the controller of the window mode, the border, the bounds.
  void ChooseController(TDrawController*& controller, TDeviceDrawer* drawer, const TSize& size, int32_t windowMode,
                        bool& changed);
  // The controller becomes one of exactly that class unless it is one already.
  template <class TController>
  void EnsureController(TDrawController*& controller, int32_t monitor, bool& changed);
  bool AllocateOnGuiThread(TZelDrawController* owner, TAllocation& work);
  // The request event (GUI thread): runs the waiting allocation.
  void ServeAllocation();

  TWinDrawDevice* FDevice;  // owned
  std::unique_ptr<TDrawerChoice> FChoice;
  TAllocatorSwitches FSwitches;
  int32_t FChannel = 0;
  TOwned<TCriticalSection> FHandOffLock;
  TAllocation* FWaiting = nullptr;  // the allocation the GUI thread has not taken up yet
};
