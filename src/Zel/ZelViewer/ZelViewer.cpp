// The player's entry: checks the display, sets up the log and the application,
// makes the main form for the show the command line names (else the show
// appended to this program), runs the message loop and ends with the form's
// exit code.
#include <windows.h>

#include "MainUnit.h"
#include "kxLog.h"
#include "kxUTF8.h"
#include "kxScreen.h"
#include "kxZelLoader2.h"
#include "kxZelMainUtils.h"
#include "qpCommandLine.h"
#include "qpFileUtils.h"
#include "qpUnits.h"
#include "winApplication.h"
#include "winForms.h"
#include "winWndAPI.h"
#include "winZelDialogs.h"
#include "winZelMainSystem.h"

namespace {

constexpr const char16_t* SColorModeMessage =
    u"Currently you have 256 or 16 colors display mode.\rSet True color or High color display mode.";

// The word "filelog" wins over "log" when both are given. With neither, no log is set here and the
// banner goes to whatever GetLog already answers.
void InstallLog() {
  const WideString logName = ChangeFileExtW(ProgramFileName, u".log");
  if (Commands->Exists(u"filelog"))
    SetLog(New<TFileLog>(logName, false));
  else if (Commands->Exists(u"log"))
    SetLog(New<TMemLog>(true, logName));
  GetLog()->AddStartBanner();
}

TMainFormStart StartFromCommandLine() {
  TMainFormStart start;
  start.ProgramPath = ProgramFileName;
  WideString name = ReadCommandValue(*Commands, u"filename", 0);
  // Read before the fallbacks fill name, so it is true only for a show named by "filename", not by
  // "exename" or by the program itself.
  start.OpenedByFileName = !name.empty();
  if (name.empty()) name = ReadCommandValue(*Commands, u"exename", 0);
  if (name.empty()) name = ProgramFileName;
  start.ShowName = ExpandRelativePathW(ProgramFolder, name);
  start.StartSlide = SlideFromCommandLine(*Commands);
  start.Startup = HasCommandLineWord(*CommandWords, u"-startup");
  start.ScreenSaverStart = HasCommandLineWord(*CommandWords, u"/s") || HasCommandLineWord(*CommandWords, u"/S");
  TCommand* display = nullptr;
  // The command may be present without a value; HasDisplay is then false and no item is read
  // below.
  start.HasDisplay = Commands->Find(u"display", display) && display->GetItem(0);
  if (start.HasDisplay) start.Display = display->GetItem(0)->Text();
  return start;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  InitializeUnits();
  // Tested before the log and the application exist, so this way out has only the units to
  // finalize.
  if (GetScreen()->GetBitsPerPixel() < 16) {
    WndAPI->MessageBox(nullptr, SColorModeMessage, SSlideshowError, MB_ICONEXCLAMATION | MB_OK);
    FinalizeUnits();
    return 0;
  }
  InstallLog();
  TKxApplication* application = CreateApplication();
  InstallWinFormControllers();
  application->Initialize();

  // Both are declared outside the try block because the form is given them by reference and must
  // be freed before they go.
  TWinMainSystem system;
  TShowViewerPort viewer;
  const TMainFormStart start = StartFromCommandLine();
  TMainForm* form = nullptr;
  try {
    form = New<TMainForm>(viewer, system, start);
    system.Form = form;
    viewer.Attach(form);
    form->Start();
  } catch (const Exception& e) {
    // The lenient decoder is needed here: the strict one would raise again inside the handler if
    // the message were not valid UTF-8.
    ShowSlideshowError(nullptr, UTF8ToWideLenient(e.Message));
    system.SetExitCode(TMainForm::StartFailedExitCode);
    // Control still reaches Run and the shut-down below. The form is null if its constructor
    // raised, but set if Start did, so both cases must work from here on.
    application->Terminate();
  }
  application->Run();

  if (form && form->StartupMode())
    SetForegroundWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(OwnerWindowFromCommandLine(*CommandWords))));
  // The viewer and the system let go of the form before it is freed, so neither is left with a
  // dangling pointer.
  viewer.Detach();
  system.Form = nullptr;
  TCommonObject::Free(form);
  SetCurrentShow(nullptr);
  ClearProvidedFFmpegDll();
  GetLog()->AddStopBanner();
  const int32_t exitCode = system.ExitCode;
  FinalizeUnits();
  return exitCode;
}
