/*
 * Drives TMainForm without a real window or engine: the form gets a recording viewer, a scripted
 * system and a fake controller, and is then given show files written to temporary paths. What the
 * form asks of the viewer ends up as short strings in one ordered log, so the tests compare whole
 * sequences, while requests to the system land in separate lists. Time comes from one fake clock,
 * which the mouse monitor of the cursor tests reads as well. Only one form is kept at a time; the
 * fixture frees it at the end, and the table tests do so after each row.
 */
#include "MainUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../ZelLib2/kxShowFixtures.h"
#include "kxFakeFormController.h"
#include "kxFakeTimer.h"
#include "kxFormUtils.h"
#include "kxInput.h"
#include "kxShowSettings.h"
#include "kxTestSupport.h"
#include "kxZelActions.h"
#include "kxZelInputMapping.h"
#include "kxZelLoader2.h"
#include "kxZelSource2.h"

namespace {

// A viewer that records the requests and keeps the state they set.
class TFakeViewer : public IMainViewer {
public:
  // Both pointers are ignored, so an entry proves only that a show was opened and at which
  // millisecond. Last and the pause state stay as they were.
  void Open(TFileAccessor*, TIniStorage*, int32_t startMs) override { Log.push_back("open " + std::to_string(startMs)); }
  bool Paused() const override { return FPaused; }
  // Only a change is logged. A viewer that is still paused from its start therefore shows no
  // "pause" entry when a show is loaded.
  void SetPaused(bool paused) override {
    if (paused != FPaused) Log.push_back(paused ? "pause" : "play");
    FPaused = paused;
  }
  // A negative position is dropped: no entry, and Last keeps its value.
  void Seek(int32_t ms) override {
    if (ms < 0) return;
    Log.push_back("seek " + std::to_string(ms));
    Last = ms;
  }
  // The seek comes first, so a log holding both has the seek before the pause or play. Either half
  // may leave no entry: the seek for a negative position, the other for an unchanged state.
  void SeekAndSetPaused(int32_t ms, bool paused) override {
    Seek(ms);
    SetPaused(paused);
  }
  int32_t LastPosition() const override { return Last; }
  // The shift state and the unnamed number are not recorded. The entry holds the event kind and
  // the number of the mapped action, 0 when there is none, and the point goes to LastMouse.
  void PostMouse(TFormShift, int32_t x, int32_t y, int32_t, uint8_t kind, const TZelActionInfo& action) override {
    Log.push_back("mouse " + std::to_string(kind) + " action " + std::to_string(action.Kind));
    LastMouse = {x, y};
  }
  void PostHelp() override { Log.push_back("help"); }
  void PostCloseDialog() override { Log.push_back("close dialog"); }
  void PostCapture() override { Log.push_back("capture"); }
  bool HasEngine() const override { return true; }
  bool StoppedAtBarrier() const override { return Barrier; }
  // Clears the flag as well, so one barrier answers one request and the next pause action meets a
  // viewer that is no longer stopped.
  void ReleaseBarrierStop() override {
    Barrier = false;
    Log.push_back("release");
  }
  bool DialogShown() const override { return Dialog; }
  TEngineHover Hover() const override { return HoverState; }
  void Stop() override { Log.push_back("stop"); }

  std::vector<std::string> Log;
  TPoint LastMouse{};
  TEngineHover HoverState;
  int32_t Last = 0;
  bool Barrier = false;
  bool Dialog = false;

private:
  bool FPaused = true;  // as the viewer starts
};

// The system: real show files, scripted answers for the rest.
class TFakeSystem : public IMainSystem {
public:
  void ShowError(const WideString& text) override { Errors.push_back(Narrow(text)); }
  bool AccessAllowed(TZelShowLocator&) override { return Allow; }
  // Starts no process and always reports success; only the scripted exit code varies. LoadShow
  // goes on after 1 and gives up after 0, so the default of 1 lets a show load.
  bool RunChild(const WideString& commandLine, int32_t& exitCode) override {
    Children.push_back(Narrow(commandLine));
    exitCode = ChildExitCode;
    return true;
  }
  // Commands and addresses share one list, which lets a test check their order relative to each
  // other.
  void RunCommand(const WideString& text, const WideString&) override { Commands.push_back(Narrow(text)); }
  void OpenAddress(const WideString& address) override { Commands.push_back(Narrow(address)); }
  void ShowPrintDialog(TZelShowLocator&, TImage*, int32_t slide) override { PrintedSlides.push_back(slide); }
  // The file functions below go to the real ones, so a refused show in these tests is refused
  // because of what is on disk. The leading :: matters: without it the name would find this member
  // and the call would recurse.
  TZelShowLocator* OpenShowExecutable(const WideString& path, WideString& error) override {
    return ::OpenShowExecutable(path, error);
  }
  TZelShowLocator* OpenShowFile(const WideString& path) override { return ::OpenShowFile(path); }
  bool ProbeShow(const WideString& path, WideString& version) override { return ProbeShowFile(path, version); }
  bool FileExists(const WideString& path) override { return FileExistsW(path); }
  // The caption tells which show the call was for. The second list counts the "open 0" entries
  // logged so far, and -1 stands for a test that did not link the viewer.
  void ProvideMediaDll(TZelShowLocator& show) override {
    MediaDllShows.push_back(Narrow(show.Settings()->ReadString(u"main", u"opt_scr_caption", u"")));
    MediaDllAtOpens.push_back(Viewer ? std::count(Viewer->Log.begin(), Viewer->Log.end(), "open 0") : -1);
  }
  // Only counts, so control returns to the form and the code after the call still runs.
  void Terminate() override { ++Terminated; }
  void SetExitCode(int32_t code) override { ExitCode = code; }
  void Sleep(uint32_t) override {}

  bool Allow = true;
  int32_t ChildExitCode = 1;
  std::vector<std::string> Errors, Children, Commands;
  std::vector<int32_t> PrintedSlides;
  // The caption of each show the media library was made ready for, and how many
  // shows the viewer had opened by then.
  std::vector<std::string> MediaDllShows;
  std::vector<std::ptrdiff_t> MediaDllAtOpens;
  // Not owned, and null until a test sets it. Assigning a new TFakeSystem, as the table tests do,
  // unlinks it again.
  const TFakeViewer* Viewer = nullptr;
  int32_t Terminated = 0;
  int32_t ExitCode = 0;
};

// A global shared by the form's clock and the fake pointer system. The base fixture does not reset
// it, so a test that depends on time has to set it first.
uint32_t FakeNow = 0;
uint32_t FakeClock() { return FakeNow; }

// A show file of three slides (ends at 1000, 2000, 3000) with more main lines.
WideString WriteShowFile(const AnsiString& mainLines) {
  // The caller's lines go in before the first slide section so that they still belong to [main].
  // They must end with a line break, or "[slide1]" would run on from the last of them. The id
  // "one" lets a command name the first slide.
  const WideString name = TempFileName(u".zel");
  WriteFileBytes(name, JoinLines({"[main]", "opt_slidescount=3", "opt_synchpos1=1000", "opt_synchpos2=2000",
                                  "opt_synchpos3=3000"}) +
                           mainLines + JoinLines({"[slide1]", "slideid=one", "[slide2]", "[slide3]"}));
  return name;
}

// Holds one form together with the fakes it talks to. TearDown runs before the members are
// destroyed, so the form is freed while Viewer and System still exist.
class MainFormTest : public testing::Test {
protected:
  // The current show and the replacement pair are global and would outlive the form, so both are
  // reset or one test's show would be seen by the next.
  void TearDown() override {
    Free(Form);
    SetCurrentShow(nullptr);
    SetReplacementPair(u"", u"");
  }

  // Only names the show; loading it is left to LoadShow or Start. An earlier form is overwritten,
  // not freed, so a caller that wants a second one must free the first.
  TMainForm* MakeForm(const WideString& show, bool startup = false) {
    TMainFormStart start;
    start.ProgramPath = u"C:\\Player\\player.exe";
    start.ShowName = show;
    start.OpenedByFileName = true;
    start.Startup = startup;
    Form = New<TMainForm>(Viewer, System, start, MakeFakeController);
    Form->Clock = FakeClock;
    return Form;
  }

  TFakeViewer Viewer;
  TFakeSystem System;
  TMainForm* Form = nullptr;
};

// Each row loads one file and checks the result, the number of child processes and the viewer's
// log together. Whether or not the load succeeds, playback that was running must be running again
// afterwards.
TEST_F(MainFormTest, LoadShowDecisionTable) {
  struct TCase {
    const char* What;
    AnsiString Main;
    bool Exists;
    bool Allow;
    int32_t ChildExitCode;
    bool Loaded;
    size_t Children;
  };
  // The last two rows differ only in the child's exit code, which alone decides whether the load
  // goes on.
  const TCase cases[] = {
      {"plain", "", true, true, 1, true, 0},
      {"missing file", "", false, true, 1, false, 0},
      {"password refused", "opt_usepass=1\r\n", true, false, 1, false, 0},
      {"startup window played", "stw_show=1\r\n", true, true, 1, true, 1},
      {"startup window closed", "stw_show=1\r\n", true, true, 0, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A new fake also drops the errors and children of the row before, which are compared as whole
    // lists or by count.
    System = TFakeSystem();
    System.Allow = c.Allow;
    System.ChildExitCode = c.ChildExitCode;
    const WideString file = c.Exists ? WriteShowFile(c.Main) : TempFileName(u".zel");
    TMainForm* form = MakeForm(file);
    Viewer.SetPaused(false);  // playing: a failed load resumes it
    // Drops the "play" that the line above has just logged, so the first entry left is the form's
    // own "pause".
    Viewer.Log.clear();
    EXPECT_EQ(form->LoadShow(file, false, true, 0), c.Loaded);
    EXPECT_EQ(System.Children.size(), c.Children);
    EXPECT_FALSE(Viewer.Paused());
    EXPECT_EQ(Viewer.Log.front(), "pause");
    if (c.Loaded) {
      EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"pause", "open 0", "play"}));
      EXPECT_TRUE(form->InputMapping());
    } else {
      EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"pause", "play"}));
    }
    if (!c.Exists) {
      // The message is compared character for character, with its backtick and its lone carriage
      // return.
      EXPECT_EQ(System.Errors, (std::vector<std::string>{"Can`t Load .zel File\r\"" + Narrow(file) + "\""}));
    }
    if (c.Children) {
      // The child is the player itself, under the path given in ProgramPath, told to open the same
      // file with -startup.
      EXPECT_EQ(System.Children[0], "\"C:\\Player\\player.exe\" -filename \"" + Narrow(file) + "\" -startup");
    }
    // MakeForm would overwrite the pointer in the next row, so the form is freed here. Setting it
    // to null keeps TearDown from freeing the last one twice.
    Free(Form);
    Form = nullptr;
    SetCurrentShow(nullptr);
  }
}

TEST_F(MainFormTest, LoadShowAppliesTheShowsSettings) {
  const WideString file = WriteShowFile("opt_scr_caption=My Show\r\nopt_lockwheel=1\r\nopt_exefn=D:\\Out\\my.exe\r\n");
  TMainForm* form = MakeForm(file);
  // The last argument counts slides from 0, so 2 is the third slide, which begins where the second
  // ends, at 2000. The viewer was never set playing, so the log below has neither "pause" nor
  // "play".
  ASSERT_TRUE(form->LoadShow(file, false, true, 2));
  EXPECT_EQ(Narrow(form->Caption()), "My Show");
  EXPECT_FALSE(form->WheelEnabled());
  // The third slide has no incoming transition: one ms into it.
  EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"open 0", "seek 2001"}));
  // The path and folder come from opt_exefn, not from the file that was loaded. The loaded file is
  // what the replacement pair holds.
  EXPECT_EQ(Narrow(form->CurrentShowPath()), "D:\\Out\\my.exe");
  EXPECT_EQ(Narrow(form->CurrentShowFolder()), "D:\\Out");
  EXPECT_EQ(Narrow(ReplacementShowFile()), Narrow(file));
}

// A program is run on closing only when the exit action closes the form and the last-slide
// condition allows it. The third row leaves that condition out and nothing runs on the first
// slide, so a missing key counts as the condition being on.
TEST_F(MainFormTest, CloseQueryDecisionTable) {
  struct TCase {
    const char* What;
    AnsiString Main;
    bool ByExitAction;
    std::vector<std::string> Commands;
  };
  const TCase cases[] = {
      {"close box", "opt_runapponexit=1\r\nopt_runapponexitiflastslide=0\r\nopt_runapponexitfn=after.exe\r\n", false, {}},
      {"exit action", "opt_runapponexit=1\r\nopt_runapponexitiflastslide=0\r\nopt_runapponexitfn=after.exe\r\n", true,
       {"after.exe"}},
      {"exit action before the last slide", "opt_runapponexit=1\r\nopt_runapponexitfn=after.exe\r\n", true, {}},
      {"nothing to run", "", true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    System = TFakeSystem();
    const WideString file = WriteShowFile(c.Main);
    TMainForm* form = MakeForm(file);
    ASSERT_TRUE(form->LoadShow(file, false, true, 0));
    Viewer.Log.clear();
    if (c.ByExitAction)
      EXPECT_TRUE(form->ExecuteAction(MakeActionInfo(akExit, 0)));
    else
      form->Close();
    EXPECT_EQ(System.Commands, c.Commands);
    // Both ways of closing must stop the viewer once and terminate once, whether or not a command
    // was run.
    EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(System.Terminated, 1);
    Free(Form);
    Form = nullptr;
    SetCurrentShow(nullptr);
  }
}

TEST_F(MainFormTest, ChildProcessBlocksClosingAndActions) {
  const WideString file = WriteShowFile("");
  TMainForm* form = MakeForm(file);
  ASSERT_TRUE(form->LoadShow(file, false, true, 0));
  ChildProcessRunning = true;
  EXPECT_FALSE(form->Close());
  EXPECT_FALSE(form->ExecuteAction(MakeActionInfo(akPause, 0)));
  // The flag is global and would block the forms of later tests too. It is reached even after a
  // failed check above, because EXPECT does not leave the test.
  ChildProcessRunning = false;
  EXPECT_EQ(System.Terminated, 0);
}

TEST_F(MainFormTest, CloseDialogEndsWithExitCodeOne) {
  const WideString file = WriteShowFile("");
  // The form is made with Startup set. Enter then ends the program with code 1, the same number
  // that lets LoadShow go on in the decision table.
  TMainForm* form = MakeForm(file, true);
  ASSERT_TRUE(form->LoadShow(file, false, true, 0));
  WideChar enter = vk::Return;
  form->KeyEvent(0, enter, 1);
  EXPECT_EQ(System.ExitCode, 1);
  EXPECT_EQ(System.Terminated, 1);
}

TEST_F(MainFormTest, ActionsMoveThroughTheShow) {
  const WideString file = WriteShowFile("");
  TMainForm* form = MakeForm(file);
  ASSERT_TRUE(form->LoadShow(file, false, true, 0));
  Viewer.Log.clear();
  Viewer.Last = 500;
  form->ExecuteAction(MakeActionInfo(akNextSlide, 0));
  // Command names ignore case, and the argument is a slide number counted from 1 or a slide id.
  // Slide 3 begins at 2000 and gives 2001, "one" is the id of the first slide and gives 1, and an
  // id that no slide has also leads to 1.
  form->ExecuteAction(ActionFromCommand(u"GotoSlide(3)"));
  form->ExecuteAction(ActionFromCommand(u"gotoslide(one)"));
  form->ExecuteAction(ActionFromCommand(u"gotoslide(nowhere)"));
  form->ExecuteAction(MakeActionInfo(akStop, 0));
  // At a barrier the pause action releases the stop instead of changing the pause state, so the
  // log gets "release" and no "play".
  Viewer.Barrier = true;
  form->ExecuteAction(MakeActionInfo(akPause, 0));
  form->ExecuteAction(MakeActionInfo(akPrint, 0));
  form->ExecuteAction(ActionFromCommand(u"openwebsite('example.com/a,b')"));
  form->ExecuteAction(ActionFromCommand(u"runapp('a.exe, b.exe')"));
  EXPECT_FALSE(form->ExecuteAction(MakeActionInfo(akSaveSlide, 0)));
  EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"seek 1001", "seek 2001", "seek 1", "seek 1", "seek 0", "release",
                                                  "capture"}));
  EXPECT_EQ(System.Commands, (std::vector<std::string>{"http://example.com/a,b", "a.exe, b.exe"}));
}

TEST_F(MainFormTest, WheelAndMouse) {
  const WideString file = WriteShowFile("opt_leftmouse=Next slide\r\n");
  TMainForm* form = MakeForm(file);
  FakeNow = 0;
  // Loads the show and begins the quiet second, which therefore runs from 0 to 999 on the fake
  // clock.
  form->Start();
  Viewer.Log.clear();
  Viewer.Last = 1500;
  form->WheelEvent(CtrlOnly, 0, 0, 0);  // less than a notch: nothing
  EXPECT_TRUE(Viewer.Log.empty());
  // With Ctrl a notch moves by slides, and -1 goes forward: 1500 lies in the second slide, so the
  // target is the third, at 2001. The fake's seek also sets Last, so the next notch starts from
  // 2001.
  form->WheelEvent(CtrlOnly, 0, 0, -1);
  EXPECT_EQ(Viewer.Log.back(), "seek 2001");
  form->WheelEvent(CtrlOnly, 0, 0, 1);
  EXPECT_EQ(Viewer.Log.back(), "seek 1000");  // the second slide, shown whole 1001 ms ago
  Viewer.Last = 1500;
  // Without Ctrl the wheel moves by time: two notches take 1500 to 2900, which is 1400 ms.
  form->WheelEvent(0, 0, 0, -2);
  EXPECT_EQ(Viewer.Log.back(), "seek 2900");
  Viewer.Log.clear();
  FakeNow = 999;
  form->MouseEvent(0, 5, 5, 1, 2);  // the first second after the start is quiet
  EXPECT_TRUE(Viewer.Log.empty());
  FakeNow = 1000;
  // Exactly 1000 ms after the start the same event passes. The mapped action travels with the
  // posted event and the form does not seek itself, unlike a click made while the cursor is
  // hidden.
  form->MouseEvent(0, 5, 5, 1, 2);
  EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"mouse 2 action 3"}));
}

// The engine's threads open the first slide's videos and sounds as soon as the
// viewer has the show: the media library must be bound by then, not after.
TEST_F(MainFormTest, TheMediaLibraryIsReadyBeforeTheViewerHasTheShow) {
  // Must be linked before Start, or the count taken in ProvideMediaDll would be -1.
  System.Viewer = &Viewer;
  MakeForm(WriteShowFile("opt_scr_caption=first\r\n"))->Start();
  // Without this check a Start that never opened the show would also pass the count of 0 below.
  ASSERT_NE(std::find(Viewer.Log.begin(), Viewer.Log.end(), "open 0"), Viewer.Log.end());
  EXPECT_EQ(System.MediaDllShows, (std::vector<std::string>{"first"}));
  EXPECT_EQ(System.MediaDllAtOpens, (std::vector<std::ptrdiff_t>{0}));
}

TEST_F(MainFormTest, OpensAnotherShowAndReturnsToTheSlideItCameFrom) {
  // The version in the first show's settings is the one that later shows are measured against.
  const WideString first = WriteShowFile("ZelVersion=5.6\r\n");
  TMainForm* form = MakeForm(first);
  form->Start();
  ASSERT_TRUE(CurrentShow());
  EXPECT_EQ(Narrow(form->FirstVersion()), "5.6");
  const AnsiString project = JoinLines({"[main]", "opt_slidescount=1", "opt_synchpos1=500", "opt_exefn=C:\\x.exe"});
  TZelPackOptions other;
  other.Version = u"4.0";
  const WideString older = WriteShow("MZ", {{u"Project.zel", project}}, other);
  // A show of another version, a file that is no show and a missing one are refused.
  EXPECT_FALSE(form->ExecuteAction(MakeActionInfo(akRunPresentationAndReturn, 0, u"\"" + older + u"\"")));
  const WideString notAShow = TempFileName(u".exe");
  // The file exists and starts like a program but holds no container, so it gets past the
  // missing-file refusal. The error names the path alone, without the "-slide 2" that follows it
  // in the command.
  WriteFileBytes(notAShow, "MZ no container");
  EXPECT_FALSE(form->ExecuteAction(MakeActionInfo(akRunPresentationAndReturn, 0, u"\"" + notAShow + u"\" -slide 2")));
  EXPECT_FALSE(form->ExecuteAction(MakeActionInfo(akRunPresentationAndReturn, 0, u"C:\\none\\missing.exe")));
  // Stops here on a wrong count, because the next lines index the list.
  ASSERT_EQ(System.Errors.size(), 3u);
  EXPECT_EQ(System.Errors[0], "ZelShow ExeFile Version Mismatch:\r" + Narrow(older));
  EXPECT_EQ(System.Errors[1], "Not ZelShow Executable File or File Corrupted:\r" + Narrow(notAShow));
  EXPECT_EQ(System.Errors[2], "ZelShow File not Found:\rC:\\none\\missing.exe");
  EXPECT_TRUE(form->RunStack().empty());

  TZelPackOptions same;
  same.Version = u"5.6";
  const WideString second = WriteShow("MZ", {{u"Project.zel", project}}, same);
  Viewer.Last = 1500;  // on the second slide of the first show
  ASSERT_TRUE(form->ExecuteAction(MakeActionInfo(akRunPresentationAndReturn, 0, u"\"" + second + u"\"")));
  ASSERT_EQ(form->RunStack().size(), 1u);
  // The way back is kept as a command line. Position 1500 lies between 1000 and 2000, so it is
  // noted as slide 2, counted from 1; the exact time within the slide is not kept.
  EXPECT_EQ(Narrow(form->RunStack()[0].CommandLine), "\"" + Narrow(first) + "\" -slide 2");
  // The project names C:\x.exe in opt_exefn, yet the path reported is that of the file that was
  // opened.
  EXPECT_EQ(Narrow(form->CurrentShowPath()), Narrow(second));
  // The second show exits: the first one plays again from its second slide.
  Viewer.Log.clear();
  // With an entry on the run stack the exit action takes it off and loads that show, instead of
  // closing the form. Terminate must therefore not be called.
  EXPECT_TRUE(form->ExecuteAction(MakeActionInfo(akExit, 0)));
  EXPECT_TRUE(form->RunStack().empty());
  EXPECT_EQ(Narrow(form->CurrentShowPath()), Narrow(first));
  EXPECT_EQ(System.Terminated, 0);
  EXPECT_NE(std::find(Viewer.Log.begin(), Viewer.Log.end(), "seek 1001"), Viewer.Log.end());
}


// The pointer and clock the form's mouse monitor sees.
class TFakePointer : public TPointerSystem {
public:
  TPoint GetCursorPosition() override { return Position; }
  uint32_t GetTickMs() override { return FakeNow; }
  TPoint Position{};
};

// The cursor of a shown form over the fake controller's window (client
// coordinates are the screen's less (1, 2); the client area is 10 x 20).
class MainFormCursorTest : public MainFormTest {
protected:
  // The pointer system and the timer factory are global, so they are replaced before a form exists
  // and the old ones are kept for TearDown. The start position (3, 4) is client point (2, 2),
  // inside the window.
  void SetUp() override {
    FSavedPointer = SetPointerSystem(&Pointer);
    FSavedFactory = TimerFactory;
    TimerFactory = [] { return static_cast<TCustomTimer*>(New<TFakeTimer>()); };
    FakeNow = 10000;
    Pointer.Position = {3, 4};
  }
  // The form is freed while the fake pointer and timers are still installed. Pointer is a member
  // of this fixture, so the global must be put back before the fixture is destroyed.
  void TearDown() override {
    MainFormTest::TearDown();
    kxTimer2Finalize();
    TimerFactory = FSavedFactory;
    SetPointerSystem(FSavedPointer);
  }
  // A shown form playing a show with these main lines, its quiet second over.
  TMainForm* Play(const AnsiString& mainLines) {
    TMainForm* form = MakeForm(WriteShowFile(mainLines));
    static_cast<TFakeController*>(form->Controller())->HasWindow = true;
    form->Show();
    form->Start();
    // Ends exactly on the limit of the quiet time, so the next mouse event already counts. The log
    // is cleared to leave out what loading wrote.
    FakeNow += TMainForm::MouseQuietMs;
    Viewer.Log.clear();
    return form;
  }
  // Moves the pointer and sends the matching event, because the monitor reads screen coordinates
  // while the form is told client ones. A move of (3, 0) from (3, 4) puts the pointer at (6, 4)
  // and reports (5, 2).
  void MoveBy(int32_t dx, int32_t dy) {
    Pointer.Position = {Pointer.Position.X + dx, Pointer.Position.Y + dy};
    Form->MouseEvent(0, Pointer.Position.X - 1, Pointer.Position.Y - 2, mbNone, maMove);
  }
  void Click(int32_t button) {
    const TPoint c{Pointer.Position.X - 1, Pointer.Position.Y - 2};
    Form->MouseEvent(0, c.X, c.Y, button, maDown);
    Form->MouseEvent(0, c.X, c.Y, button, maUp);
  }
  // The clock jumps in one step and the monitor is updated once, so Rest(60000) is a single late
  // poll and not a long row of them.
  void Rest(uint32_t ms) {
    FakeNow += ms;
    Form->MouseMonitor()->Update();  // the 20 ms poll
  }

  TFakePointer Pointer;

private:
  TPointerSystem* FSavedPointer = nullptr;
  TTimerFactory FSavedFactory = nullptr;
};

TEST_F(MainFormCursorTest, HiddenAfterIdleTimeAndShownAgainByAMoveOfMoreThanFourPixels) {
  // The interval is given in seconds and becomes 1000 ms. Hiding on startup explains why the
  // cursor is already gone before any time has passed.
  TMainForm* form = Play("opt_hidecursor=2\r\nopt_hc2_hideinterval=1\r\nopt_hc2_hideonstartup=1\r\n");
  EXPECT_EQ(form->Cursor(), -1);
  EXPECT_EQ(form->MouseMonitor()->HideInterval(), 1000);
  // While hidden an event without a mapped action is not posted.
  MoveBy(3, 0);
  EXPECT_EQ(form->Cursor(), -1);
  MoveBy(3, 3);  // 6 pixels from where the cursor was hidden
  EXPECT_EQ(form->Cursor(), 0);
  Click(mbLeft);
  // The log begins with the click: the move that brought the cursor back was not posted either.
  EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"mouse 1 action 0", "mouse 2 action 0"}));
  Rest(1000);
  EXPECT_EQ(form->Cursor(), 0) << "not more than the interval yet";
  Rest(1);
  EXPECT_EQ(form->Cursor(), -1);
  // The cursor was hidden again at (9, 7), and the distance counts from there. At (6, 7) it is 3
  // pixels away, which is not enough; the next move, to (3, 4), makes it 6.
  MoveBy(-3, 0);
  EXPECT_EQ(form->Cursor(), -1);
  // Over the navigation panel the cursor stays.
  Viewer.HoverState = {false, u"NavPanel"};
  MoveBy(-3, -3);
  Rest(1001);
  EXPECT_FALSE(form->MouseMonitor()->CursorHidden());
  EXPECT_EQ(form->Cursor(), 0);
  Viewer.HoverState = {};
  Rest(1001);
  EXPECT_EQ(form->Cursor(), -1);
}

TEST_F(MainFormCursorTest, TheHandOverClickableObjectsButNotOverSkinnedButtons) {
  TMainForm* form = Play("");
  struct TCase {
    TEngineHover Hover;
    int32_t Cursor;
  };
  // The hand, -21, is expected only where the hover is clickable and its class is not TZelButton.
  const TCase cases[] = {{{true, u"TZelImage"}, -21}, {{true, u"TZelButton"}, 0}, {{true, u"TZelText"}, -21},
                         {{false, u"NavPanel"}, 0},   {{}, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Hover.ClassName));
    Viewer.HoverState = c.Hover;
    Rest(20);  // the poll takes what the engine found since the last event
    EXPECT_EQ(form->Cursor(), c.Cursor);
    // Sets the wrong cursor on purpose, so that the move has to correct it. Otherwise an event
    // that did nothing would pass as well.
    form->SetCursor(c.Cursor == 0 ? -21 : 0);
    MoveBy(1, 0);  // and so does every event
    EXPECT_EQ(form->Cursor(), c.Cursor);
  }
  EXPECT_EQ(form->MouseMonitor()->HideInterval(), 0);
}

TEST_F(MainFormCursorTest, HiddenAtOnceAMappedClickIsCarriedOutAndAnUnmappedOneIsNotPosted) {
  // In this mode the cursor is hidden for good: the interval of 5 is not taken up and HideInterval
  // stays 0.
  TMainForm* form = Play("opt_hidecursor=1\r\nopt_hc2_hideinterval=5\r\nopt_leftmouse=Next slide\r\n");
  EXPECT_EQ(form->Cursor(), -1);
  EXPECT_EQ(form->MouseMonitor()->HideInterval(), 0);
  Viewer.Last = 500;
  // A move of this size would bring the cursor back under opt_hidecursor=2. The client point is
  // now (8, 8), still inside the window.
  MoveBy(6, 6);
  Click(mbLeft);
  Click(mbRight);
  Rest(60000);
  EXPECT_EQ(form->Cursor(), -1) << "nothing brings it back";
  Viewer.HoverState = {true, u"TZelImage"};
  // A clickable object, which would give the hand, does not bring the cursor back either.
  Rest(20);
  EXPECT_EQ(form->Cursor(), -1);
  // The up event of the left button moves to the next slide; nothing is posted.
  EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"seek 1001"}));
}

TEST_F(MainFormCursorTest, LeavingTheWindowMovesTheEnginesPointerFarAway) {
  TMainForm* form = Play("");
  MoveBy(1, 1);
  EXPECT_TRUE(form->MouseMonitor()->MouseInside());
  Viewer.Log.clear();
  Pointer.Position = {200, 200};
  // The pointer was moved without an event, so only the poll can find that it has left the 10 x 20
  // client area.
  Rest(20);
  EXPECT_FALSE(form->MouseMonitor()->MouseInside());
  EXPECT_EQ(Viewer.Log, (std::vector<std::string>{"mouse 0 action 0"}));
  EXPECT_EQ(Viewer.LastMouse.X, TMainForm::FarAway);
  EXPECT_EQ(Viewer.LastMouse.Y, TMainForm::FarAway);
  // Coming back posts nothing of its own.
  Pointer.Position = {4, 4};
  Rest(20);
  EXPECT_TRUE(form->MouseMonitor()->MouseInside());
  EXPECT_EQ(Viewer.Log.size(), 1u);
}

// A show that hides the cursor followed by one that does not: the cursor comes back.
TEST_F(MainFormCursorTest, ALoadedShowThatNeverHidesShowsTheCursor) {
  TMainForm* form = Play("opt_hidecursor=1\r\n");
  ASSERT_EQ(form->Cursor(), -1);
  // The new show goes into the same form, and neither a move nor a poll follows, so the load
  // itself has to undo the hiding.
  ASSERT_TRUE(form->LoadShow(WriteShowFile(""), false, true, 0));
  EXPECT_EQ(form->Cursor(), 0);
  EXPECT_FALSE(form->MouseMonitor()->CursorHidden());
}

}  // namespace
