/*
 * Sets up playback for a form and decides how and where the show is drawn. The viewer makes the
 * allocator and then the engine on first use; once the engine's thread runs, open, seek, mode and
 * mouse requests travel to it as posted events. The engine calls back into Allocate, whose work is
 * done on the GUI thread: first a drawer, then a controller that suits it, then border and bounds.
 * Except in full screen without the exclusive mode, the form stays shifted out of sight, already
 * resized, until the first-frame notice clears Hidden and moves it into place.
 */
#include "kxZelShowViewer.h"

#include <algorithm>
#include <typeinfo>

#include "AffinnBridge2.h"
#include "DrawManager3D.h"
#include "kxApplication.h"
#include "kxDrawController2.h"
#include "kxIniStorage.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxZelEngine.h"
#include "kxZelFileAccessor2.h"
#include "kxZelMainUtils.h"
#include "qpCommandLine.h"
#include "qpFileUtils.h"

TControllerAllocatorFactory ControllerAllocatorFactory = nullptr;

namespace {

constexpr int32_t HiddenShift = 10000;


}  // namespace

// --- TControllerAllocator --------------------------------------------------------------

TControllerAllocator::TControllerAllocator(TKxForm* form, bool hidden) : Hidden(hidden), FForm(form) {
  KX_ASSERT(form);
  MeasureOverhead();
  TRect bounds = form->BoundsRect();
  if (hidden) {
    // Out of sight until the first frame is drawn.
    bounds.Left = SaturatedSum(bounds.Left, -HiddenShift);
    bounds.Right = SaturatedSum(bounds.Right, -HiddenShift);
  }
  form->SetBoundsRect(bounds);
  form->Show();
}

void TControllerAllocator::MeasureOverhead() {
  const TRect bounds = FForm->BoundsRect();
  const TRect client = FForm->GetClientRect();
  // Window size minus client size.
  FOverheadWidth = SaturatedExtent(SaturatedExtent(client.Left, client.Right), SaturatedExtent(bounds.Left, bounds.Right));
  FOverheadHeight = SaturatedExtent(SaturatedExtent(client.Top, client.Bottom), SaturatedExtent(bounds.Top, bounds.Bottom));
}

// Height comes before width here; both are plain integers, so swapped arguments would still
// compile.
void TControllerAllocator::SetDrawBounds(int32_t left, int32_t top, int32_t height, int32_t width) {
  SetDrawRect({left, top, SaturatedSum(left, width), SaturatedSum(top, height)});
}

void TControllerAllocator::SetDrawRect(const TRect& rect) {
  const TRect old = FDrawRect;
  // Stored even when nothing is applied below, because OnFirstFrame later places the form from
  // this field.
  FDrawRect = rect;
  const bool changed = old.Left != rect.Left || old.Top != rect.Top || old.Right != rect.Right ||
                       old.Bottom != rect.Bottom;
  // Going from one empty rectangle to another leaves the form alone, while 0,0,0,0 to 0,0,800,600
  // resizes it.
  if (changed && !(RectIsEmpty(old) && RectIsEmpty(rect))) ApplyBounds(!Hidden);
}

void TControllerAllocator::ApplyBounds(bool atOwnPlace) {
  if (atOwnPlace) {
    FForm->SetBoundsRect(FDrawRect);
    return;
  }
  FForm->SetBounds(FForm->GetLeft(), FForm->GetTop(), SaturatedExtent(FDrawRect.Left, FDrawRect.Right),
                   SaturatedExtent(FDrawRect.Top, FDrawRect.Bottom));
}

// --- FitScale ------------------------------------------------------------------------

double FitScale(const TSize& frame, const TSize& content) {
  // An empty content has no proportions to keep.
  if (content.Width <= 0 || content.Height <= 0) return 1;
  const double fw = frame.Width, fh = frame.Height, cw = content.Width, ch = content.Height;
  int32_t fittedWidth;
  // The frame is proportionally at least as wide as the content, so its height is the limit.
  // Content 400 x 400 in a frame 800 x 600 compares 2 with 1.5, is fitted to 400 * 600 / 400 = 600
  // wide and returns 400 / 600, about 0.67.
  if (fw / cw >= fh / ch) {
    fittedWidth = std::min(RoundToInt32(cw * fh / ch), frame.Width);
  } else {
    fittedWidth = frame.Width;
  }
  // The fitted width can be 0 without an empty frame: content 1 x 1000 in 100 x 100 rounds 0.1
  // down to 0. Returning 1 avoids the division by zero.
  return fittedWidth > 0 ? cw / fittedWidth : 1;
}

// --- TZelShowViewer ----------------------------------------------------------------------

TZelShowViewer::TZelShowViewer(TKxForm* form, TApplication* application)
    : FForm(form), FApplication(application ? application : Application) {
  KX_ASSERT(form);
}

void TZelShowViewer::Dispose() {
  // The engine goes first, since its allocation callback is bound to the allocator freed next.
  FreeAndNil(FEngine);
  FreeAndNil(FAllocator);
  TCommonObject::Dispose();
}

void TZelShowViewer::EnsureEngine() {
  if (FEngine) return;
  if (!FAllocator) {
    KX_ASSERT_MSG(ControllerAllocatorFactory, "No AllocContollerAllocator(AForm) Assigned. Use winZelShowViewer unit.");
    FAllocator = ControllerAllocatorFactory(FForm);
    KX_ASSERT_MSG(FAllocator, "No ContollerAllocator Alloced");
  }
  FEngine = New<TZelEngine>(FApplication, FPaused, false,
                            TDrawerAllocateEvent::Of<&TControllerAllocator::Allocate>(FAllocator));
  FEngine->Viewer = this;
  FEngine->FitScale = &FitScale;
  FEngine->OnFirstFrame = TEngineEvent::Of<&TZelShowViewer::OnFirstFrame>(this);
  FEngine->OnPosition = TEnginePositionEvent::Of<&TZelShowViewer::OnPosition>(this);
  FEngine->OnNotice = TEngineNoticeEvent::Of<&TZelShowViewer::OnEngineEvent>(this);
  FEngine->SetActionsEnabled(FActionsEnabled);
  if (Commands) FEngine->SetFrameShots(FrameShotsFromCommandLine(*Commands), ChangeFileExtW(ProgramFileName, u""));
}

bool TZelShowViewer::EngineRuns() const { return FEngine && FEngine->Started(); }

void TZelShowViewer::Open(TFileAccessor* accessor, const TIniStorage& settings, int32_t startMs) {
  EnsureEngine();
  // Both copies stay in owning holders until Release, so an exception on the way, for instance
  // from SettingsLoaded, still frees them.
  TOwned<TFileAccessor> accessorCopy(accessor->Clone());
  TOwned<TIniStorage> settingsCopy(New<TIniStorage>());
  settingsCopy->Assign(settings);
  // Runs before the hand-over, so an override can still change the settings the engine will use.
  SettingsLoaded(settingsCopy.Get());
  if (FEngine->Started()) {
    auto* request = New<TOpenParams>();
    request->RequestId = FEngine->NewRequestId();
    request->Accessor = accessorCopy.Release();
    request->Settings = settingsCopy.Release();
    request->StartTime = startMs;
    FEngine->Queue()->PostEvent(EngineEventOpen, request);
    return;
  }
  // No engine thread runs yet, so the show can be handed over directly. Start has to come after
  // it, or the new thread would run alongside this call.
  FEngine->Open(accessorCopy.Release(), settingsCopy.Release(), startMs);
  FEngine->Start();
}

void TZelShowViewer::SetPaused(bool paused) {
  if (paused == FPaused) return;
  FPaused = paused;
  GetLog()->AddBool(u"TZelShowViewer Post fEngine.Events.Post(event_SetMode): ", paused, WideString());
  // Before the first open the engine is made with this state.
  if (FEngine) FEngine->Queue()->PostEvent(EngineEventMode, New<TModeData>(paused));
}

void TZelShowViewer::Seek(int32_t timeMs) {
  if (timeMs < 0 || !FEngine) return;
  // A seek is an open request that fills in only the number and the start time, with no accessor
  // or settings attached.
  auto* request = New<TOpenParams>();
  request->RequestId = FEngine->NewRequestId();
  request->StartTime = timeMs;
  FEngine->Queue()->PostEvent(EngineEventOpen, request);
  // Recorded at once, so that LastPosition gives the target until the engine's next position
  // notice overwrites it.
  FLastPosition = timeMs;
}

void TZelShowViewer::SeekAndSetPaused(int32_t timeMs, bool paused) {
  // The seek enters the queue ahead of the mode change. Without an engine it is dropped, while the
  // pause state is still remembered.
  Seek(timeMs);
  SetPaused(paused);
}

void TZelShowViewer::PostMouse(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action) {
  PostMouseAction(shift, x, y, button, action, TZelActionInfo());
}

void TZelShowViewer::PostMouseAction(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action,
                                     const TZelActionInfo& info) {
  if (!EngineRuns()) return;
  FEngine->Queue()->PostEvent(EngineEventMouse, New<TEngineMouseData>(shift, x, y, button, action, info));
}

void TZelShowViewer::PostHelp() {
  if (FEngine) FEngine->Queue()->PostEvent(EngineEventHelp, nullptr);
}

void TZelShowViewer::PostCloseDialog() {
  if (FEngine) FEngine->Queue()->PostEvent(EngineEventCloseDialog, nullptr);
}

void TZelShowViewer::PostCapture() {
  if (EngineRuns()) FEngine->Queue()->PostEvent(EngineEventCapture, nullptr);
}

void TZelShowViewer::SetActionsEnabled(bool on) {
  FActionsEnabled = on;
  if (FEngine) FEngine->SetActionsEnabled(on);
}

void TZelShowViewer::OnFirstFrame(TCustomZelEngine*) {
  if (FAllocator) {
    // Cleared so that later calls of SetDrawRect also put the form at its own place instead of
    // only resizing it.
    FAllocator->Hidden = false;
    FAllocator->ApplyBounds(true);
  }
  if (!FForm->Visible()) FForm->Show();
}

void TZelShowViewer::OnPosition(TCustomZelEngine*, int32_t timeMs, int32_t durationMs, bool endReached) {
  // Stored before the listeners run, so a handler that asks for LastPosition or LastDuration gets
  // the new values.
  FLastPosition = timeMs;
  FLastDuration = durationMs;
  if (OnPositionListener) OnPositionListener(timeMs);
  // Called with each position notice, not just the last one, so the handler has to look at
  // endReached.
  if (OnEnd) OnEnd(timeMs, endReached);
}

void TZelShowViewer::OnEngineEvent(TCustomZelEngine*, TZelEventData* data) {
  if (data->Code == NoticeAction && OnAction && data->Values.size() >= 2) {
    TZelActionInfo action = MakeActionInfo(static_cast<uint8_t>(data->Values[0]), data->Values[1]);
    // The text is optional: a null or differently typed Value fails the cast and leaves the text
    // as MakeActionInfo set it.
    if (auto* text = dynamic_cast<TStrValue*>(data->Value)) action.Text = text->Value;
    OnAction(action);
  } else if (data->Code == NoticePicture && OnPicture) {
    OnPicture(dynamic_cast<TImage*>(data->Value));
  }
}

int32_t MonitorIndex(const TScreen& screen, int32_t display) {
  const int32_t count = screen.GetMonitorCount();
  if (display >= 1 && display <= count) return display - 1;
  // Index 0 is left out of the search because it is the fallback anyway. With three monitors,
  // display 2 has already returned index 1, while 0 or 4 ends up here.
  for (int32_t i = count - 1; i >= 1; --i)
    if (screen.GetMonitor(i)->IsPrimary()) return i;
  return 0;
}

TRect ShowWindowBounds(TSize requested, bool bordered, TSize overhead, const TRect& area) {
  const int32_t rw = std::max(requested.Width, 1), rh = std::max(requested.Height, 1);
  const int32_t ow = bordered ? overhead.Width : 0, oh = bordered ? overhead.Height : 0;
  const int64_t areaW = static_cast<int64_t>(area.Right) - area.Left, areaH = static_cast<int64_t>(area.Bottom) - area.Top;
  int64_t w = static_cast<int64_t>(rw) + ow, h = static_cast<int64_t>(rh) + oh;
  if (areaW < w || areaH < h) {
    // The overhead does not shrink, so only the client area is scaled. For 1600 x 1200 with
    // overhead 16 x 39 on an area 1280 x 1024, s is the smaller of 1264 / 1600 = 0.79 and 985 /
    // 1200 = 0.82. The window becomes 1280 x 987 and is centred with 0 to the left and 18 above.
    const double s = std::min(static_cast<double>(areaW - ow) / rw, static_cast<double>(areaH - oh) / rh);
    // At least one pixel of client area remains, even when the border alone exceeds the area and s
    // is negative.
    w = std::max(RoundToInt32(rw * s), 1) + static_cast<int64_t>(ow);
    h = std::max(RoundToInt32(rh * s), 1) + static_cast<int64_t>(oh);
  }
  const int32_t left = SaturateToInt32(area.Left + (areaW - w) / 2), top = SaturateToInt32(area.Top + (areaH - h) / 2);
  return {left, top, SaturateToInt32(left + w), SaturateToInt32(top + h)};
}

// --- TWinFormControllerAllocator ---------------------------------------------------------

TAllocatorSwitches TAllocatorSwitches::Read(TCommandsStorage& commands) {
  TAllocatorSwitches switches;
  switches.Gdi = commands.Exists(u"gdi");
  switches.NoExclusive = commands.Exists(u"noexclusive");
  switches.Resize = commands.Exists(u"resize");
  switches.DesktopAlign = commands.Exists(u"desktopalign");
  TCommand* display = nullptr;
  if (commands.Find(u"display", display) && display->GetItem(0)) switches.Display = display->GetItem(0)->AsInteger(0);
  return switches;
}

TDeviceDrawer* TDrawerChoice::NewDirect3DDrawer() {
  TD3DApp* app = GetD3DApp(true);
  return app ? New<TD3DDrawer>(app) : nullptr;
}

TDeviceDrawer* TDrawerChoice::NewSoftwareDrawer() { return New<TAffinnDrawer>(); }

bool TDrawerChoice::IsDirect3DDrawer(const TDeviceDrawer* drawer) {
  // The null test must come first, as typeid throws on a dereferenced null pointer. A class
  // derived from TD3DDrawer does not count.
  return drawer && typeid(*drawer) == typeid(TD3DDrawer);
}

namespace {

// The drawers' paint callback: the window draws no frame events of its own.
int32_t PaintNothing(void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }

constexpr uint8_t BorderNone = 0, BorderSizeable = 1, BorderCaption = 5;
// How long a wait for the GUI thread sleeps before it looks whether it was abandoned.
constexpr uint32_t HandOffPollMs = 20;

template <class T>
bool IsExactly(const TDrawController* controller) {
  return controller && typeid(*controller) == typeid(T);
}

}  // namespace

// One allocation handed to the GUI thread.
struct TWinFormControllerAllocator::TAllocation {
  // The references lead to the variables passed to Allocate, and the record itself lives on the
  // stack of the waiting thread. That thread must therefore not return while the GUI thread works
  // on the record.
  TDrawController*& Controller;
  TDeviceDrawer*& Drawer;
  const TSize& Size;
  int32_t WindowMode;
  bool& PreferDirect3D;
  int32_t Reason;
  bool Result = false;
  std::exception_ptr Error;
  TOwned<TEvent> Done{New<TEvent>()};
};

TWinFormControllerAllocator::TWinFormControllerAllocator(TKxForm* form, TWinDrawDevice* device,
                                                         std::unique_ptr<TDrawerChoice> choice,
                                                         const TAllocatorSwitches& switches)
    : TControllerAllocator(form, true),
      FDevice(device),
      FChoice(std::move(choice)),
      FSwitches(switches),
      FHandOffLock(MakeOwned<TCriticalSection>()) {
  KX_ASSERT(device && FChoice);
  // The callback holds a bare this, so Dispose has to unsubscribe the channel, and do so while the
  // device still exists.
  FChannel = FDevice->Subscribe([this] { ServeAllocation(); });
}

void TWinFormControllerAllocator::Dispose() {
  if (FDevice) FDevice->Unsubscribe(FChannel);
  FreeAndNil(FDevice);
  TControllerAllocator::Dispose();
}

bool TWinFormControllerAllocator::NoExclusive() { return FSwitches.NoExclusive || FChoice->CompositionEnabled(); }

bool TWinFormControllerAllocator::Allocate(TZelDrawController* owner, TDrawController*& controller,
                                           TDeviceDrawer*& drawer, TSize& size, int32_t windowMode,
                                           bool& preferDirect3D, int32_t reason) {
  // The GUI thread must not wait for itself: it would block in a loop that only its own
  // ServeAllocation can end.
  if (FDevice->OnGuiThread()) return AllocateHere(controller, drawer, size, windowMode, preferDirect3D, reason);
  TAllocation work{controller, drawer, size, windowMode, preferDirect3D, reason, false, nullptr};
  return AllocateOnGuiThread(owner, work);
}

bool TWinFormControllerAllocator::AllocateOnGuiThread(TZelDrawController* owner, TAllocation& work) {
  {
    TLockGuard<TCriticalSection> guard(*FHandOffLock);
    FWaiting = &work;
  }
  FDevice->Post(FChannel);
  while (!work.Done->WaitFor(HandOffPollMs)) {
    TLockGuard<TCriticalSection> guard(*FHandOffLock);
    // Work the GUI thread has taken up is finished, whatever happens.
    if (FWaiting == &work && owner && owner->Abandoned()) {
      // Withdrawing under the lock settles the race: a ServeAllocation that comes later finds null
      // and does not touch this thread's record.
      FWaiting = nullptr;
      return false;
    }
    // A lost post is repeated.
    if (FWaiting == &work) FDevice->Post(FChannel);
  }
  if (work.Error) std::rethrow_exception(work.Error);
  return work.Result;
}

void TWinFormControllerAllocator::ServeAllocation() {
  TAllocation* work;
  {
    TLockGuard<TCriticalSection> guard(*FHandOffLock);
    // Emptying the slot under the lock claims the work, and from then on the waiter cannot
    // withdraw it. A repeated post finds null and does nothing.
    work = std::exchange(FWaiting, nullptr);
  }
  if (!work) return;
  try {
    work->Result =
        AllocateHere(work->Controller, work->Drawer, work->Size, work->WindowMode, work->PreferDirect3D, work->Reason);
  } catch (...) {
    // An exception must not skip the signal below, or the waiter would poll forever; it is
    // rethrown in the waiting thread.
    work->Error = std::current_exception();
  }
  // Comes last, since the waiter may return and its record vanish once this is signalled.
  work->Done->SetEvent();
}

bool TWinFormControllerAllocator::AllocateHere(TDrawController*& controller, TDeviceDrawer*& drawer,
                                               const TSize& size, int32_t windowMode, bool& preferDirect3D,
                                               int32_t reason) {
  bool changed = false;
  TDeviceDrawer* replaced = nullptr;
  if (!ChooseDrawer(controller, drawer, preferDirect3D, reason, replaced, changed)) return false;
  ChooseController(controller, drawer, size, windowMode, changed);
  if (changed) {
    drawer->OnPaint = TPaintCallback(&PaintNothing, this);
    controller->SetDrawer(drawer, false);  // the engine's wrapper owns both
    // The old drawer is freed only after the controller has been given its successor.
    Free(replaced);
  }
  return true;
}

bool TWinFormControllerAllocator::ChooseDrawer(TDrawController*& controller, TDeviceDrawer*& drawer,
                                               bool& preferDirect3D, int32_t reason, TDeviceDrawer*& replaced,
                                               bool& changed) {
  if (!drawer) {
    if (preferDirect3D && !FSwitches.Gdi) drawer = FChoice->NewDirect3DDrawer();
    if (!drawer) {
      drawer = FChoice->NewSoftwareDrawer();
      // Tells the caller, through the reference, that the show is not drawn with Direct3D.
      preferDirect3D = false;
    }
    changed = true;
    return true;
  }
  // From here a drawer is already in place. A failing or unwanted Direct3D drawer gives way to
  // software, a failing software drawer ends the attempt, and software is upgraded when Direct3D
  // is wanted and not switched off. Otherwise the drawer stays.
  const bool direct3D = FChoice->IsDirect3DDrawer(drawer);
  if (reason == AllocateAnother || (!preferDirect3D && direct3D)) {
    preferDirect3D = false;
    if (!direct3D) {
      // Software was the last resort.
      FreeAndNil(controller);
      FreeAndNil(drawer);
      return false;
    }
    replaced = std::exchange(drawer, FChoice->NewSoftwareDrawer());
    changed = true;
  } else if (preferDirect3D && !direct3D && !FSwitches.Gdi) {
    // A failed upgrade is no error: null leaves the software drawer in use and the changed flag as
    // it was.
    if (TDeviceDrawer* fresh = FChoice->NewDirect3DDrawer()) {
      replaced = std::exchange(drawer, fresh);
      changed = true;
    }
  }
  return true;
}

template <class TController>
void TWinFormControllerAllocator::EnsureController(TDrawController*& controller, int32_t monitor, bool& changed) {
  if (IsExactly<TController>(controller)) return;
  // The old controller goes first: it takes its hooks off the device.
  FreeAndNil(controller);
  controller = New<TController>(FDevice, monitor);
  changed = true;
}

void TWinFormControllerAllocator::ChooseController(TDrawController*& controller, TDeviceDrawer* drawer,
                                                   const TSize& size, int32_t windowMode, bool& changed) {
  TScreen& screen = *GetScreen();
  const int32_t monitor = MonitorIndex(screen, FSwitches.Display);
  TRect monitorRect{};
  if (TDisplayMonitor* m = screen.GetMonitor(monitor)) m->GetBoundsRect(monitorRect);
  // 1 is bordered and 2 borderless, as TZelSlideLoader::WindowMode returns them; other values mean
  // full screen.
  if (windowMode == 1 || windowMode == 2) {
    EnsureController<TWinDrawController>(controller, monitor, changed);
    const bool bordered = windowMode == 1;
    TRect area = monitorRect;
    if (FSwitches.DesktopAlign) screen.GetDesktopRect(area);
    Form()->SetBorderStyle(bordered ? (FSwitches.Resize ? BorderSizeable : BorderCaption) : BorderNone);
    // The frame of the new style, not the one the form was made with: a
    // client area of exactly the show's size.
    MeasureOverhead();
    SetDrawRect(ShowWindowBounds(size, bordered, {OverheadWidth(), OverheadHeight()}, area));
    return;
  }
  if (!NoExclusive() && FChoice->IsDirect3DDrawer(drawer)) {
    EnsureController<TWinExclusiveDrawController>(controller, monitor, changed);
  } else {
    EnsureController<TWinFullScrenDrawController>(controller, monitor, changed);
    // Lets SetDrawRect below place the form on the monitor at once. In the exclusive branch a form
    // that is still hidden is only resized and waits for OnFirstFrame.
    Hidden = false;
  }
  Form()->SetBorderStyle(BorderNone);
  SetDrawRect(monitorRect);
}
