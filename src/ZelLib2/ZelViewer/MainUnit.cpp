/*
 * Runs the player's main window: it loads a show, hands it to the viewer, carries out the actions
 * that come from keys, mouse, wheel and engine, and decides on closing whether another show
 * follows. Input is first mapped to an action record, and ExecuteAction is where the form carries
 * such records out. The form reaches the viewer and the system through two interfaces; the port
 * class at the end implements the first one on the real viewer. While a child process runs, input,
 * actions and closing are refused. CloseQuery reads and clears FEndedAtLastSlide and
 * FRunOnExitAllowed, so they have to be set before Close is called.
 */
#include "MainUnit.h"

#include "kxIniFile.h"
#include "kxInput.h"
#include "kxSaturate.h"
#include "kxStrings.h"
#include "kxZelActions.h"
#include "kxZelInputMapping.h"
#include "kxZelLoader2.h"
#include "kxZelMainUtils.h"
#include "kxZelShowViewer.h"
#include "kxZelEngine.h"
#include "kxZelSlideRandom.h"
#include "kxZelSource2.h"
#include "qpCommandLine.h"
#include "qpFileUtils.h"
#include "qpStringUtils.h"
#include "qpTime.h"

namespace {

constexpr int32_t WheelStepMs = 700;
// The form's cursors.
constexpr int32_t DefaultCursor = 0;
constexpr int32_t NoCursor = -1;
constexpr int32_t HandCursor = -21;
// What the engine reports while the pointer is over the navigation panel, and
// the class of the objects that show their own hover.
constexpr const char16_t* NavPanelHover = u"NavPanel";
constexpr const char16_t* ButtonHover = u"TZelButton";

// Resets a flag when the scope ends.
class TFlagScope {
public:
  // The end of the scope writes false, not the earlier value, so two scopes on one flag must not
  // nest. Both users test the flag and return before they create a scope.
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }

private:
  bool& FFlag;
};

// Keys that release a pause barrier of a show whose keys navigate nothing.
bool ReleasesBarrier(int32_t key) {
  for (int32_t k : {vk::Pause, vk::Space, vk::PageDown, vk::Right, vk::BrowserForward, vk::MediaNext,
                    vk::MediaPlayPause})
    if (key == k) return true;
  return false;
}

WideString Quoted(const WideString& name) { return u"\r\"" + name + u"\""; }

}  // namespace

TMainForm::TMainForm(IMainViewer& viewer, IMainSystem& system, const TMainFormStart& start,
                     TFormControllerFactory factory)
    : TKxForm(factory), FViewer(viewer), FSystem(system), FStart(start) {
  if (FStart.Startup) {
    SetStayOnTop(true);
    SetBorderIcons(biSystemMenu);
  }
  FMouseMonitor = New<TMouseMonitor>(this, true);
  FMouseMonitor->OnHideChanged = TMouseMonitorEvent::Of<&TMainForm::OnCursorHideChanged>(this);
  FMouseMonitor->OnPoll = TMouseMonitorEvent::Of<&TMainForm::UpdateCursor>(this);
  FMouseMonitor->SetOnMouseEnter(TMouseMonitorEvent::Of<&TMainForm::OnMouseEnterLeave>(this));
  FMouseMonitor->SetOnMouseLeave(TMouseMonitorEvent::Of<&TMainForm::OnMouseEnterLeave>(this));
}

void TMainForm::Dispose() {
  // The monitor frees itself when the form goes; its last update (the pointer
  // then counts as outside) finds the handlers silent, since the viewer may be
  // gone by then.
  FMouseMonitor = nullptr;
  FInputMapping.Reset();
  TKxForm::Dispose();
}

// LoadShow brings back the paused state it found, so the first show has to be set playing here.
// The version kept is the one OpenAnotherShow demands of later shows.
void TMainForm::Start() {
  if (LoadShow(FStart.ShowName, !FStart.OpenedByFileName, true, FStart.StartSlide)) {
    FFirstVersion = CurrentShow()->Version();
    FViewer.SetPaused(false);
  } else {
    // A show that cannot be played is no success (and no startup-window "play").
    FSystem.SetExitCode(StartFailedExitCode);
    Close();
  }
  // Taken after loading, so that a slow load does not use up the quiet time for the mouse that
  // Quiet measures from here.
  FCreationTime = Clock ? Clock() : GetTickMs();
}

TZelSource* TMainForm::Source() const {
  TZelShowLocator* show = CurrentShow();
  return show ? show->GetSource() : nullptr;
}

// --- Loading --------------------------------------------------------------------------------

bool TMainForm::RunStartupWindow(const WideString& name, bool executable) {
  if (!Visible()) {
    // The child needs an owner window: this one, out of sight.
    SetShowInTaskBar(false);
    SetBounds(-30000, -30000, 100, 100);
    SetVisible(true);
  }
  const WideString line =
      StartupChildCommandLine(FStart.ProgramPath, executable, name, FStart.HasDisplay, FStart.Display);
  // Starts as a value other than 1, so a child that could not be run and left it untouched counts
  // as a refusal.
  int32_t exitCode = -1;
  // Raised for as long as RunChild waits: the handlers of this form can still be called meanwhile,
  // and they ignore input, actions and closing while the count is above 0.
  ++FRunningChildren;
  FSystem.RunChild(line, exitCode);
  --FRunningChildren;
  // The child sets 1 when it carries out akCloseDialog, for example after the Return key in
  // KeyEvent. With any other code the show is not loaded.
  if (exitCode != 1) return false;
  if (!ShowInTaskbar()) SetShowInTaskBar(true);
  return true;
}

void TMainForm::ApplyShowSettings(TZelShowLocator& show) {
  const TIniStorage& settings = *show.Settings();
  FInputMapping.Reset(New<TInputMappingClass>(settings));
  // The setting locks the wheel, so it is negated: a show without it leaves the wheel on.
  FWheelEnabled = !settings.ReadBool(u"main", u"opt_lockwheel", false);
  SetCaption(ShowCaption(settings));
  const TCursorHiding hiding = CursorHidingOf(settings);
  FMouseMonitor->SetHideInterval(hiding.IntervalMs);
  FMouseMonitor->SetCursorHidden(hiding.HiddenAtStart);
}

// Everything that can refuse comes before the new show replaces the current one. After a false
// result the old show is therefore still the current one, and it plays again if it was playing.
// After success the viewer is likewise paused or playing as before, and callers that want the new
// show to play must say so.
bool TMainForm::LoadShow(const WideString& name, bool executable, bool runAccessCheck, int32_t startSlide) {
  const bool wasPlaying = !FViewer.Paused();
  if (wasPlaying) FViewer.SetPaused(true);
  auto refuse = [&] {
    if (wasPlaying) FViewer.SetPaused(false);
    return false;
  };

  TOwned<TZelShowLocator> show;
  if (executable) {
    WideString error;
    show.Reset(FSystem.OpenShowExecutable(ChooseContainerFile(name), error));
    if (!show) FSystem.ShowError((error.empty() ? WideString(SCantLoadExecutable) : error) + Quoted(name));
  } else {
    show.Reset(FSystem.OpenShowFile(NormalizeSlashes(name)));
    if (!show) FSystem.ShowError(SCantLoadShowFile + Quoted(name));
  }
  if (!show) return refuse();
  KX_ASSERT_MSG(show->Settings(), "Slideshow not Assigned");
  TZelSource* source = show->GetSource();

  if (runAccessCheck) {
    // The order matters: no startup window appears for a show whose access was denied. A form that
    // is itself the startup window skips the second step, since it would otherwise start another
    // child for the same show.
    if (!FSystem.AccessAllowed(*show)) return refuse();
    if (!FStart.Startup && source->Settings()->ReadBool(u"main", u"stw_show", false) &&
        !RunStartupWindow(name, executable))
      return refuse();
  }
  // A screen saver plays only when started as one ("/s"); a start for its
  // settings or its preview ends here.
  if (source->ScreenSaverMode() && !FStart.ScreenSaverStart) return refuse();

  // Past the last refusal, so the locator leaves its owning pointer here; on the earlier returns
  // that pointer still frees it.
  TZelShowLocator* current = show.Release();
  SetCurrentShow(current);
  ApplyShowSettings(*current);
  // The engine's threads open the show's videos and sounds as soon as it has
  // the show: the library that decodes them is there before.
  FSystem.ProvideMediaDll(*current);
  FViewer.Open(current->Accessor(), current->Settings(), 0);
  // startSlide counts from 0, so slide 0 needs no seek after opening at position 0.
  if (startSlide > 0) FViewer.Seek(SlideStartTarget(*source, startSlide));
  if (wasPlaying) FViewer.SetPaused(false);

  FCurrentShowPath = name;
  const WideString exeName = source->Settings()->ReadString(u"main", u"opt_exefn", u"");
  // A show file that names its executable is known by that name from here on. The folder computed
  // below is then the executable's, and the replacement pair links that name to the file really
  // opened.
  if (!exeName.empty() && !executable) {
    FCurrentShowPath = exeName;
    SetReplacementPair(exeName, name);
  } else if (exeName.empty() && executable) {
    // This is only a message: the show has been loaded and LoadShow still returns true.
    FSystem.ShowError(SExeFnEmpty);
  }
  FCurrentShowFolder = ExtractFilePathW(FCurrentShowPath, false);
  return true;
}

// --- Closing --------------------------------------------------------------------------------

void TMainForm::CloseQuery(int32_t& action) {
  // The answer caNone keeps the window open. FClosing is tested because an action carried out
  // further down may call Close again, and that inner request must not start a second round.
  if (FClosing || FRunningChildren > 0 || ChildProcessRunning) {
    action = caNone;
    return;
  }
  TFlagScope closing(FClosing);
  TZelShowLocator* show = CurrentShow();
  if (!show) {
    FSystem.Terminate();
    return;
  }
  // Both flags hold for a single closing. They are copied and cleared before any action runs, so
  // that a show started below does not begin with the marks of the one that ended.
  const bool allowed = FRunOnExitAllowed;
  const TRunOnExit onExit = DecideRunOnExit(*show->Settings(), FEndedAtLastSlide, allowed);
  FEndedAtLastSlide = false;
  FRunOnExitAllowed = false;
  bool handled = false;
  // The action counts as handled only when it has a text, succeeds and has mode 2. In other modes
  // it is carried out too, but closing then goes on with the stack and the end of the program.
  if (onExit.Kind != akNone)
    handled = !onExit.Text.empty() && ExecuteAction(MakeActionInfo(onExit.Kind, 0, onExit.Text)) && onExit.Mode == 2;
  // Goes back to the show that opened this one with akRunPresentationAndReturn. The item is taken
  // off before it is tried, so one that fails to load is not tried again.
  if (!handled && allowed && !FRunStack.empty()) {
    const TRunStackItem item = FRunStack.back();
    FRunStack.pop_back();
    handled = ExecuteAction(MakeActionInfo(akRunPresentation, 0, item.CommandLine));
  }
  if (handled) {
    action = caNone;  // another show plays now
    return;
  }
  FViewer.Stop();
  FSystem.Sleep(300);
  FSystem.Terminate();
}

void TMainForm::OnShowEnd(int32_t position, bool endReached) {
  const TZelSource* source = Source();
  // In any other repeat mode the window stays. An end reported while closing is under way must not
  // set again the flags CloseQuery has just cleared.
  if (!endReached || FClosing || !source || source->RepeatMode() != rmClose) return;
  FEndedAtLastSlide = true;
  FRunOnExitAllowed = true;
  Close();
}

// --- Actions --------------------------------------------------------------------------------

void TMainForm::OnAction(const TZelActionInfo& action) {
  if (FActionRunning) return;  // an action from the engine while one is carried out
  TFlagScope running(FActionRunning);
  ExecuteAction(action);
}

void TMainForm::OnPicture(TImage* picture) {
  TZelShowLocator* show = CurrentShow();
  const TZelSource* source = Source();
  if (!show || !source) return;
  const bool wasPaused = FViewer.Paused();
  // Holds the show still until the print dialog call returns. The earlier state is put back
  // afterwards, so a show that was already paused stays paused.
  FViewer.SetPaused(true);
  const int32_t slide = PositiveModulo(CurrentSlidePosition(source, FViewer.LastPosition()), source->SlideCount());
  FSystem.ShowPrintDialog(*show, picture, slide);
  FViewer.SetPaused(wasPaused);
}

// True means that the action was carried out or passed on, and CloseQuery relies on this to learn
// whether another show has taken over. The paused state and the position are read once, before the
// switch, so each case works from the state before the action.
bool TMainForm::ExecuteAction(const TZelActionInfo& action) {
  if (FRunningChildren > 0 || ChildProcessRunning) return false;
  const TZelSource* source = Source();
  const bool paused = FViewer.Paused();
  const int32_t last = FViewer.LastPosition();
  switch (action.Kind) {
    case akExit:
      FRunOnExitAllowed = true;
      Close();
      return true;
    case akPrevSlide:
      if (!source) return false;
      FViewer.SeekAndSetPaused(PrevSlideTarget(*source, last), paused);
      return true;
    case akNextSlide:
      if (!source) return false;
      // At a pause barrier "next" lets the show run on from where it stands instead of jumping to
      // another slide. The pause action treats a barrier the same way instead of toggling.
      if (FViewer.StoppedAtBarrier())
        FViewer.ReleaseBarrierStop();
      else
        FViewer.SeekAndSetPaused(NextSlideTarget(*source, last, paused), paused);
      return true;
    case akPause:
      if (FViewer.StoppedAtBarrier())
        FViewer.ReleaseBarrierStop();
      else
        FViewer.SetPaused(!paused);
      return true;
    case akPrint:
      // Only asks for the picture; it arrives later in OnPicture, which opens the print dialog.
      FViewer.PostCapture();
      return true;
    case akGotoSlide: {
      if (!source) return false;
      // Number -1 means that Text holds a slide id. Otherwise Number counts from 1 and the target
      // from 0, so 3 becomes index 2.
      const int32_t target = action.Number == -1 ? FindSlideById(*source, action.Text) : action.Number - 1;
      FViewer.Seek(SlideStartTarget(*source, target));
      return true;
    }
    case akOpenWebSite:
      FSystem.OpenAddress(WebAddress(action.Text));
      return true;
    case akWriteEmail:
      FSystem.OpenAddress(MailAddress(action.Text));
      return true;
    case akRunApp:
      FSystem.RunCommand(action.Text, ProgramFolder);
      return true;
    case akRunAppAndExit:
      // Unlike akExit this does not set FRunOnExitAllowed, so this request by itself brings back
      // no show from FRunStack.
      Close();
      FSystem.RunCommand(action.Text, ProgramFolder);
      return true;
    case akRunPresentation:
    case akRunPresentationAndReturn:
      return OpenAnotherShow(action);
    case akStop:
      FViewer.SetPaused(true);
      FViewer.Seek(0);
      return true;
    case akCloseDialog:
      FRunOnExitAllowed = true;
      FSystem.SetExitCode(1);
      Close();
      return true;
    case akSeek:
      FViewer.SeekAndSetPaused(action.Number, paused);
      return true;
    default:
      return false;  // help and dialogs are the engine's; save and printer changes are not carried out
  }
}

// Tries the target as given, then at the same place relative to this show, then in this show's own
// folder. When none exists the target comes back unchanged, so that an error message shows the
// name that was asked for.
WideString TMainForm::ResolveShowTarget(const WideString& target) {
  if (FSystem.FileExists(ChooseContainerFile(target))) return target;
  const TZelSource* source = Source();
  const WideString exeName = source ? source->Settings()->ReadString(u"main", u"opt_exefn", u"") : WideString();
  if (exeName.empty()) return target;
  // The target as the authoring machine named it, moved to where this show is.
  const WideString relative = ExtractRelativePathW(ExtractFilePathW(exeName, true), ExtractFilePathW(target, true));
  // With opt_exefn C:\Work\Main\a.exe and the target C:\Work\Parts\b.exe the relative folder is
  // ..\Parts; a show now in D:\Shows\Main then looks for D:\Shows\Parts\b.exe.
  const WideString moved =
      JoinPathW(ExpandRelativePathW(IncludeTrailingBackslashW(FCurrentShowFolder), relative), ExtractFileNameW(target));
  if (FSystem.FileExists(ChooseContainerFile(moved))) return moved;
  const WideString beside = JoinPathW(FCurrentShowFolder, ExtractFileNameW(target));
  if (FSystem.FileExists(ChooseContainerFile(beside))) return beside;
  return target;
}

// The action's text is a command line: its first word is the show to open, and the switches may
// name a start slide. A text without words opens nothing and leaves the current show alone.
bool TMainForm::OpenAnotherShow(const TZelActionInfo& action) {
  TOwned<TStringList> words = MakeOwned<TStringList>();
  TOwned<TCommandsStorage> commands = MakeOwned<TCommandsStorage>();
  ParseCommandLine(action.Text, *words, *commands);
  if (words->GetCount() == 0) return false;
  const int32_t startSlide = SlideFromCommandLine(*commands);
  const WideString target = ResolveShowTarget(NormalizeSlashes(words->GetString(0)));

  // The show file the program was started with is opened as a file again and needs no probe. Every
  // other target has to be a container, and its version is checked before the running show is
  // disturbed.
  const bool showFile = FStart.OpenedByFileName && LowerCaseW(target) == LowerCaseW(FStart.ShowName);
  if (!showFile) {
    WideString version;
    if (!FSystem.ProbeShow(ChooseContainerFile(target), version)) {
      FSystem.ShowError((FSystem.FileExists(target) ? SNotZelShow : SShowNotFound) + target);
      return false;
    }
    // Compared with the first show of this run, not with the current one, and only an exact match
    // is accepted.
    if (version != FFirstVersion) {
      FSystem.ShowError(SVersionMismatch + target);
      return false;
    }
  }
  // Built before LoadShow, because afterwards the path and the position belong to the new show. It
  // goes on the stack only after success, so a failed start leaves no return to a show that never
  // stopped being current.
  TRunStackItem item;
  if (action.Kind == akRunPresentationAndReturn)
    item.CommandLine = RunStackItemText(FCurrentShowPath, CurrentSlidePosition(Source(), FViewer.LastPosition()));
  if (LoadShow(target, !showFile, true, startSlide)) {
    if (action.Kind == akRunPresentationAndReturn) FRunStack.push_back(item);
    FViewer.SetPaused(false);
    return true;
  }
  // Without a return the old show is given up as well: the form closes, and a show waiting in
  // FRunStack may take over.
  if (action.Kind == akRunPresentation) {
    FRunOnExitAllowed = true;
    Close();
  }
  return false;
}

// --- Input ----------------------------------------------------------------------------------

void TMainForm::KeyEvent(TFormShift shift, WideChar& ch, uint8_t kind) {
  if (FRunningChildren > 0 || ChildProcessRunning) return;
  const int32_t key = ch;
  if (FStart.Startup && key == vk::Return && kind == kkKeyDown) {
    ExecuteAction(MakeActionInfo(akCloseDialog, 0));
    return;
  }
  // An open dialog keeps keys away from the show. Escape asks the engine to close it, and F1 alone
  // goes on to the mapping below.
  if (FViewer.DialogShown()) {
    if (key == vk::Escape && kind == kkKeyDown) FViewer.PostCloseDialog();
    if (key != vk::F1) return;
  }
  if (FInputMapping) {
    if (const TKeyMap* binding = FInputMapping->FindKey(shift, key, kind); binding && binding->Action.Kind != akNone) {
      // ExecuteAction does not carry out help, so with an engine present the request goes straight
      // to it.
      if (binding->Action.Kind == akHelp && FViewer.HasEngine())
        FViewer.PostHelp();
      else
        ExecuteAction(binding->Action);
    }
    if (!FInputMapping->PermitControl() && FViewer.StoppedAtBarrier() && kind == kkKeyDown && ReleasesBarrier(key))
      FViewer.ReleaseBarrierStop();
  }
  TKxForm::KeyEvent(shift, ch, kind);
}

bool TMainForm::Quiet() const {
  const uint32_t now = Clock ? Clock() : GetTickMs();
  // With 32-bit tick counts the unsigned difference stays right when the counter wraps: from
  // FFFFFFF0 to 00000010 (hexadecimal) it is 32 ms.
  return now - FCreationTime < MouseQuietMs;
}

void TMainForm::OnMouseEnterLeave(TMouseMonitor* monitor) {
  // Entering needs nothing here. Leaving is passed on as a move to FarAway, so that the object
  // last under the pointer does not remain hovered.
  if (monitor != FMouseMonitor || monitor->MouseInside()) return;
  FViewer.PostMouse(0, FarAway, FarAway, mbNone, maMove, TZelActionInfo());
}

void TMainForm::OnCursorHideChanged(TMouseMonitor* monitor) {
  if (monitor != FMouseMonitor) return;
  if (!monitor->CursorHidden()) {
    SetCursor(DefaultCursor);
  } else if (FViewer.Hover().ClassName == NavPanelHover) {
    monitor->SetCursorHidden(false);  // calls back: the default cursor
  } else {
    SetCursor(NoCursor);
  }
}

void TMainForm::UpdateCursor(TMouseMonitor*) {
  // A hidden cursor is left alone; otherwise the next poll would bring the pointer back.
  if (!FMouseMonitor || FMouseMonitor->CursorHidden()) return;
  const TEngineHover hover = FViewer.Hover();
  const int32_t cursor = hover.Over && hover.ClassName != ButtonHover ? HandCursor : DefaultCursor;
  // The poll asks every 20 ms; the window is told only of a change.
  if (cursor != Cursor()) SetCursor(cursor);
}

void TMainForm::MouseEvent(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action) {
  if (FRunningChildren > 0 || ChildProcessRunning || Quiet()) return;
  UpdateCursor();
  TZelActionInfo mapped;
  if (FInputMapping) FInputMapping->MouseAction(shift, x, mapped, action, button, y);
  // With a visible pointer the engine gets the event together with the mapped action. With a
  // hidden one nobody can aim, so the engine sees no event and the action is carried out directly,
  // except help, which still goes to the engine.
  if (!FMouseMonitor->CursorHidden() || mapped.Kind == akHelp)
    FViewer.PostMouse(shift, x, y, button, action, mapped);
  else if (mapped.Kind != akNone)
    ExecuteAction(mapped);
  TKxForm::MouseEvent(shift, x, y, button, action);
}

void TMainForm::WheelEvent(TFormShift shift, int32_t x, int32_t y, int32_t notches) {
  if (FRunningChildren > 0 || ChildProcessRunning) return;
  const TZelSource* source = Source();
  if (FWheelEnabled && source) {
    const int32_t last = FViewer.LastPosition();
    if (shift == CtrlOnly) {
      // A movement of less than a notch turns no slide either way.
      if (notches < 0) FViewer.SeekAndSetPaused(NextSlideTarget(*source, last, FViewer.Paused()), FViewer.Paused());
      if (notches > 0) FViewer.SeekAndSetPaused(PrevSlideTarget(*source, last), FViewer.Paused());
    } else if (notches != 0) {
      // Turning forward (positive notches) goes back in time: 3 notches at 5000 ms seek to 5000 -
      // 3 * 700 = 2900, and -2 notches to 6400. The product is formed in 64 bits and then limited,
      // so a huge count cannot overflow.
      FViewer.Seek(SaturateToInt32(static_cast<int64_t>(last) - static_cast<int64_t>(notches) * WheelStepMs));
    }
  }
  TKxForm::WheelEvent(shift, x, y, notches);
}

// --- The program's viewer -------------------------------------------------------------------

TShowViewerPort::~TShowViewerPort() { Detach(); }

// Attaching again first frees the earlier viewer. The forwarding methods below use FViewer without
// a test, so they may be called only between Attach and Detach.
void TShowViewerPort::Attach(TMainForm* form) {
  Detach();
  FViewer = New<TZelShowViewer>(form);
  FViewer->SetActionsEnabled(true);
  FViewer->OnEnd = TViewerEndEvent::Of<&TMainForm::OnShowEnd>(form);
  FViewer->OnAction = TViewerActionEvent::Of<&TMainForm::OnAction>(form);
  FViewer->OnPicture = TViewerPictureEvent::Of<&TMainForm::OnPicture>(form);
}

void TShowViewerPort::Detach() {
  TCommonObject::Free(FViewer);
  // Cleared because the destructor calls Detach as well and would otherwise free the same viewer
  // twice.
  FViewer = nullptr;
}

void TShowViewerPort::Open(TFileAccessor* accessor, TIniStorage* settings, int32_t startMs) {
  FViewer->Open(accessor, *settings, startMs);
}

bool TShowViewerPort::Paused() const { return FViewer->Paused(); }
void TShowViewerPort::SetPaused(bool paused) { FViewer->SetPaused(paused); }
void TShowViewerPort::Seek(int32_t ms) { FViewer->Seek(ms); }
void TShowViewerPort::SeekAndSetPaused(int32_t ms, bool paused) { FViewer->SeekAndSetPaused(ms, paused); }
int32_t TShowViewerPort::LastPosition() const { return FViewer->LastPosition(); }

void TShowViewerPort::PostMouse(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                                const TZelActionInfo& action) {
  if (action.Kind != akNone)
    FViewer->PostMouseAction(shift, x, y, button, kind, action);
  else
    FViewer->PostMouse(shift, x, y, button, kind);
}

void TShowViewerPort::PostHelp() { FViewer->PostHelp(); }
void TShowViewerPort::PostCloseDialog() { FViewer->PostCloseDialog(); }
void TShowViewerPort::PostCapture() { FViewer->PostCapture(); }
bool TShowViewerPort::HasEngine() const { return FViewer->Engine() != nullptr; }
// Without an engine this answers false, as DialogShown does, and Hover returns a default record,
// so the form can ask at any time while a viewer is attached.
bool TShowViewerPort::StoppedAtBarrier() const { return FViewer->Engine() && FViewer->Engine()->StoppedAtBarrier(); }

void TShowViewerPort::ReleaseBarrierStop() {
  if (FViewer->Engine()) FViewer->Engine()->ReleaseBarrierStop();
}

bool TShowViewerPort::DialogShown() const { return FViewer->Engine() && FViewer->Engine()->IsDialogShown(); }

TEngineHover TShowViewerPort::Hover() const { return FViewer->Engine() ? FViewer->Engine()->Hover() : TEngineHover(); }

void TShowViewerPort::Stop() {
  // The handlers are emptied before the engine stops, so that nothing it still reports reaches the
  // closing form through them. OnEnd stays connected; OnShowEnd ignores it while FClosing is set.
  FViewer->OnPositionListener = {};
  FViewer->OnAction = {};
  FViewer->OnPicture = {};
  if (FViewer->Engine()) FViewer->Engine()->Stop();
}
