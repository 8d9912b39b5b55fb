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

#include "kxColors.h"
#include "kxForms.h"
#include "kxMethod.h"
#include "kxZelEngineTypes.h"
#include "kxZelEngineUtils.h"

class TFileAccessor;
class TIniStorage;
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
