// The main form: it chooses the show from the command line, loads it, runs the
// access check and the optional startup window, hands the show to the viewer,
// answers keys, mouse and wheel through the input mapping, carries out the
// show's actions, keeps the run stack of shows to return to and ends the
// program when the show ends or the user exits.
//
// The form reaches playback only through IMainViewer (the show viewer in the
// program) and the system only through IMainSystem (message boxes, the access
// check, child processes, the shell, the print dialog, the message loop), so
// its decisions run natively with fakes of both. Everything runs on the GUI
// thread; while a child process runs the form ignores keys, mouse, wheel,
// actions and close requests.
#pragma once

#include <cstdint>
#include <vector>

#include "kxFormUtils.h"
#include "kxForms.h"
#include "kxZelEngineTypes.h"

class TFileAccessor;
class TImage;
class TIniStorage;
class TInputMappingClass;
class TZelShowLocator;
class TZelShowViewer;
class TZelSource;

inline constexpr const char16_t* SCantLoadExecutable = u"Can`t Load Executable";
inline constexpr const char16_t* SCantLoadShowFile = u"Can`t Load .zel File";
inline constexpr const char16_t* SExeFnEmpty = u"opt_exefn - Empty";
inline constexpr const char16_t* SNotZelShow = u"Not ZelShow Executable File or File Corrupted:\r";
inline constexpr const char16_t* SShowNotFound = u"ZelShow File not Found:\r";
inline constexpr const char16_t* SVersionMismatch = u"ZelShow ExeFile Version Mismatch:\r";

// What the form asks of playback.
class IMainViewer {
public:
  virtual ~IMainViewer() = default;
  // Takes copies of what it keeps.
  virtual void Open(TFileAccessor* accessor, TIniStorage* settings, int32_t startMs) = 0;
  virtual bool Paused() const = 0;
  virtual void SetPaused(bool paused) = 0;
  virtual void Seek(int32_t ms) = 0;
  virtual void SeekAndSetPaused(int32_t ms, bool paused) = 0;
  virtual int32_t LastPosition() const = 0;
  // A mouse event for the engine, with the mapped action (kind 0: none).
  virtual void PostMouse(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                         const TZelActionInfo& action) = 0;
  virtual void PostHelp() = 0;
  virtual void PostCloseDialog() = 0;
  virtual void PostCapture() = 0;
  virtual bool HasEngine() const = 0;
  virtual bool StoppedAtBarrier() const = 0;
  virtual void ReleaseBarrierStop() = 0;
  virtual bool DialogShown() const = 0;
  // What the engine last found under the pointer; nothing without an engine.
  virtual TEngineHover Hover() const = 0;
  // Clears the position, action and picture handlers, then stops the engine.
  virtual void Stop() = 0;
};

// What the form asks of the system.
class IMainSystem {
public:
  virtual ~IMainSystem() = default;
  virtual void ShowError(const WideString& text) = 0;
  // Whether the show may play (the password check).
  virtual bool AccessAllowed(TZelShowLocator& show) = 0;
  // A child process waited for; false when it did not start or end.
  virtual bool RunChild(const WideString& commandLine, int32_t& exitCode) = 0;
  virtual void RunCommand(const WideString& text, const WideString& folder) = 0;
  virtual void OpenAddress(const WideString& address) = 0;
  virtual void ShowPrintDialog(TZelShowLocator& show, TImage* picture, int32_t slide) = 0;
  virtual TZelShowLocator* OpenShowExecutable(const WideString& path, WideString& error) = 0;
  virtual TZelShowLocator* OpenShowFile(const WideString& path) = 0;
  // The "zelversion" of a container; false when the file is none.
  virtual bool ProbeShow(const WideString& path, WideString& version) = 0;
  virtual bool FileExists(const WideString& path) = 0;
  // Makes the media library ready for the show about to play (the first show
  // that asks binds it; later ones find it known).
  virtual void ProvideMediaDll(TZelShowLocator& show) = 0;
  // Ends the message loop.
  virtual void Terminate() = 0;
  virtual void SetExitCode(int32_t code) = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// The command line of a show to return to.
struct TRunStackItem {
  WideString CommandLine;
};

// What the form was started with.
struct TMainFormStart {
  WideString ProgramPath;
  WideString ShowName;        // resolved against the program's folder
  bool OpenedByFileName = false;
  int32_t StartSlide = 0;     // 0-based
  bool Startup = false;       // the word "-startup"
  bool ScreenSaverStart = false;  // the word "/s" or "/S"
  bool HasDisplay = false;
  WideString Display;
};

class TMainForm : public TKxForm {
public:
  // Neither the viewer nor the system is owned; both outlive the form.
  TMainForm(IMainViewer& viewer, IMainSystem& system, const TMainFormStart& start,
            TFormControllerFactory factory = nullptr);
  // Loads the start show: playback resumes on success, the form closes otherwise.
  void Start();

  bool LoadShow(const WideString& name, bool executable, bool runAccessCheck, int32_t startSlide);
  void CloseQuery(int32_t& action) override;
  void KeyEvent(TFormShift shift, WideChar& ch, uint8_t kind) override;
  void MouseEvent(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t action) override;
  void WheelEvent(TFormShift shift, int32_t x, int32_t y, int32_t notches) override;

  // The viewer's handlers.
  void OnShowEnd(int32_t position, bool endReached);
  void OnAction(const TZelActionInfo& action);
  void OnPicture(TImage* picture);

  bool ExecuteAction(const TZelActionInfo& action);

  // The mouse monitor's handlers. Leaving the window moves the engine's
  // pointer far away, so that nothing stays under it.
  void OnMouseEnterLeave(TMouseMonitor* monitor);
  // Hidden: no cursor, but over the navigation panel the monitor is told to
  // show it again; shown: the default cursor.
  void OnCursorHideChanged(TMouseMonitor* monitor);
  // While the cursor shows: the hand over a clickable object of the engine's
  // but a skinned button (which shows its own hover), else the default.
  void UpdateCursor(TMouseMonitor* monitor = nullptr);

  // The exit code when the start show cannot be loaded or is refused.
  static constexpr int32_t StartFailedExitCode = 2;
  // Mouse events are ignored for this long after the form was made.
  static constexpr uint32_t MouseQuietMs = 1000;
  // The ms clock the quiet time is measured on (tests set their own).
  uint32_t (*Clock)() = nullptr;

  const std::vector<TRunStackItem>& RunStack() const { return FRunStack; }
  const WideString& CurrentShowPath() const { return FCurrentShowPath; }
  const WideString& CurrentShowFolder() const { return FCurrentShowFolder; }
  const WideString& FirstVersion() const { return FFirstVersion; }
  bool WheelEnabled() const { return FWheelEnabled; }
  bool StartupMode() const { return FStart.Startup; }
  TInputMappingClass* InputMapping() const { return FInputMapping.Get(); }
  int32_t RunningChildren() const { return FRunningChildren; }
  TMouseMonitor* MouseMonitor() const { return FMouseMonitor; }

  // Where the engine's pointer goes when the pointer leaves the window.
  static constexpr int32_t FarAway = 2147483647;

protected:
  void Dispose() override;

private:
  TZelSource* Source() const;
  bool OpenAnotherShow(const TZelActionInfo& action);
  // The target of an action's command line, found beside the current show
  // when the path it names does not exist.
  WideString ResolveShowTarget(const WideString& target);
  bool RunStartupWindow(const WideString& name, bool executable);
  void ApplyShowSettings(TZelShowLocator& show);
  bool Quiet() const;

  IMainViewer& FViewer;
  IMainSystem& FSystem;
  TMainFormStart FStart;
  TMouseMonitor* FMouseMonitor = nullptr;  // frees itself with the form
  TOwned<TInputMappingClass> FInputMapping;
  bool FWheelEnabled = true;
  WideString FCurrentShowPath;
  WideString FCurrentShowFolder;
  WideString FFirstVersion;
  bool FEndedAtLastSlide = false;
  bool FRunOnExitAllowed = false;
  bool FActionRunning = false;
  std::vector<TRunStackItem> FRunStack;
  bool FClosing = false;
  int32_t FRunningChildren = 0;
  uint32_t FCreationTime = 0;
};

// The program's viewer behind the form's port: the show viewer, made for the
// form by Attach (its handlers the form's, its actions on) and freed by
// Detach, which must come before the form is freed.
class TShowViewerPort : public IMainViewer {
public:
  ~TShowViewerPort() override;
  void Attach(TMainForm* form);
  void Detach();
  TZelShowViewer* Viewer() const { return FViewer; }

  void Open(TFileAccessor* accessor, TIniStorage* settings, int32_t startMs) override;
  bool Paused() const override;
  void SetPaused(bool paused) override;
  void Seek(int32_t ms) override;
  void SeekAndSetPaused(int32_t ms, bool paused) override;
  int32_t LastPosition() const override;
  void PostMouse(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                 const TZelActionInfo& action) override;
  void PostHelp() override;
  void PostCloseDialog() override;
  void PostCapture() override;
  bool HasEngine() const override;
  bool StoppedAtBarrier() const override;
  void ReleaseBarrierStop() override;
  bool DialogShown() const override;
  TEngineHover Hover() const override;
  void Stop() override;

private:
  TZelShowViewer* FViewer = nullptr;  // owned
};
