#include "kxZelShowViewer.h"

#include <algorithm>

#include "kxApplication.h"
#include "kxIniStorage.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxZelEngine.h"
#include "kxZelFileAccessor2.h"

TControllerAllocatorFactory ControllerAllocatorFactory = nullptr;

namespace {

constexpr int32_t HiddenShift = 10000;

bool IsEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

}  // namespace

// --- TControllerAllocator --------------------------------------------------------------

TControllerAllocator::TControllerAllocator(TKxForm* form, bool hidden) : Hidden(hidden), FForm(form) {
  KX_ASSERT(form);
  TRect bounds = form->BoundsRect();
  const TRect client = form->GetClientRect();
  // Window size minus client size.
  FOverheadWidth = SaturatedExtent(SaturatedExtent(client.Left, client.Right), SaturatedExtent(bounds.Left, bounds.Right));
  FOverheadHeight = SaturatedExtent(SaturatedExtent(client.Top, client.Bottom), SaturatedExtent(bounds.Top, bounds.Bottom));
  if (hidden) {
    // Out of sight until the first frame is drawn.
    bounds.Left = SaturatedSum(bounds.Left, -HiddenShift);
    bounds.Right = SaturatedSum(bounds.Right, -HiddenShift);
  }
  form->SetBoundsRect(bounds);
  form->Show();
}

void TControllerAllocator::SetDrawBounds(int32_t left, int32_t top, int32_t height, int32_t width) {
  SetDrawRect({left, top, SaturatedSum(left, width), SaturatedSum(top, height)});
}

void TControllerAllocator::SetDrawRect(const TRect& rect) {
  const TRect old = FDrawRect;
  FDrawRect = rect;
  const bool changed = old.Left != rect.Left || old.Top != rect.Top || old.Right != rect.Right ||
                       old.Bottom != rect.Bottom;
  if (changed && !(IsEmpty(old) && IsEmpty(rect))) ApplyBounds(!Hidden);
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
  if (fw / cw >= fh / ch) {
    fittedWidth = std::min(RoundToInt32(cw * fh / ch), frame.Width);
  } else {
    fittedWidth = frame.Width;
  }
  return fittedWidth > 0 ? cw / fittedWidth : 1;
}

// --- TZelShowViewer ----------------------------------------------------------------------

TZelShowViewer::TZelShowViewer(TKxForm* form, TApplication* application)
    : FForm(form), FApplication(application ? application : Application) {
  KX_ASSERT(form);
}

void TZelShowViewer::Dispose() {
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
}

bool TZelShowViewer::EngineRuns() const { return FEngine && FEngine->Started(); }

void TZelShowViewer::Open(TFileAccessor* accessor, const TIniStorage& settings, int32_t startMs) {
  EnsureEngine();
  TOwned<TFileAccessor> accessorCopy(accessor->Clone());
  TOwned<TIniStorage> settingsCopy(New<TIniStorage>());
  settingsCopy->Assign(settings);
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
  auto* request = New<TOpenParams>();
  request->RequestId = FEngine->NewRequestId();
  request->StartTime = timeMs;
  FEngine->Queue()->PostEvent(EngineEventOpen, request);
  FLastPosition = timeMs;
}

void TZelShowViewer::SeekAndSetPaused(int32_t timeMs, bool paused) {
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
    FAllocator->Hidden = false;
    FAllocator->ApplyBounds(true);
  }
  if (!FForm->Visible()) FForm->Show();
}

void TZelShowViewer::OnPosition(TCustomZelEngine*, int32_t timeMs, int32_t durationMs, bool endReached) {
  FLastPosition = timeMs;
  FLastDuration = durationMs;
  if (OnPositionListener) OnPositionListener(timeMs);
  if (OnEnd) OnEnd(timeMs, endReached);
}

void TZelShowViewer::OnEngineEvent(TCustomZelEngine*, TZelEventData* data) {
  if (data->Code == NoticeAction && OnAction && data->Values.size() >= 2) {
    TZelActionInfo action = MakeActionInfo(static_cast<uint8_t>(data->Values[0]), data->Values[1]);
    if (auto* text = dynamic_cast<TStrValue*>(data->Value)) action.Text = text->Value;
    OnAction(action);
  } else if (data->Code == NoticePicture && OnPicture) {
    OnPicture(dynamic_cast<TImage*>(data->Value));
  }
}
