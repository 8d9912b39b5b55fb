#include "kxZelActions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "kxShowSettings.h"
#include "kxTestSupport.h"
#include "kxZelEngine.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSource2.h"
#include "qpCharConvert.h"

namespace {

// --- Action texts -------------------------------------------------------------------

struct TActionCase {
  const char16_t* Text;
  uint8_t Kind;
  int32_t Number;
  const char16_t* Argument;
};

TEST(ActionFromCommand, RecognisesEveryKindInAnyCase) {
  const TActionCase cases[] = {
      {u"exit", akExit, 0, u""},
      {u"EXIT", akExit, 0, u""},
      {u"PrevSlide", akPrevSlide, 0, u""},
      {u"nextslide", akNextSlide, 0, u""},
      {u"Help", akHelp, 0, u""},
      {u"pause", akPause, 0, u""},
      {u"print", akPrint, 0, u""},
      {u"GotoFirstSlide", akGotoSlide, 0, u""},
      {u"GotoSlide(5)", akGotoSlide, 5, u"5"},
      {u"gotoslide(intro)", akGotoSlide, -1, u"intro"},
      {u"gotoslide(Intro Slide)", akGotoSlide, -1, u"Intro Slide"},
      {u"gotoslide()", akGotoSlide, -1, u""},
      {u"gotoslide(-3)", akGotoSlide, -3, u"-3"},
      {u"gotoslide(2147483647)", akGotoSlide, 2147483647, u"2147483647"},
      {u"gotoslide(2147483648)", akGotoSlide, -1, u"2147483648"},
      {u"gotoslide($10)", akGotoSlide, -1, u"$10"},
      {u"gotoslide( 5)", akGotoSlide, -1, u" 5"},
      {u"OpenWebSite('Example.com/Path')", akOpenWebSite, 0, u"Example.com/Path"},
      {u"openwebsite(\"a,b\")", akOpenWebSite, 0, u"a,b"},
      {u"openwebsite('')", akOpenWebSite, 0, u""},
      {u"writeemail('me@example.com')", akWriteEmail, 0, u"me@example.com"},
      {u"runapp('\"C:\\A B\\x.exe\" -y')", akRunApp, 0, u"\"C:\\A B\\x.exe\" -y"},
      {u"RunAppAndExit('notepad.exe')", akRunAppAndExit, 0, u"notepad.exe"},
      {u"runpresentation('second.exe -slide 3')", akRunPresentation, 0, u"second.exe -slide 3"},
      {u"stop", akStop, 0, u""},
      {u"runpresentationandreturn('b.exe')", akRunPresentationAndReturn, 0, u"b.exe"},
      {u"opendialog('About')", akOpenDialog, 0, u"About"},
      {u"closedialog", akCloseDialog, 0, u""},
      {u"saveslide", akSaveSlide, 0, u""},
      {u"changeprinter", akChangePrinter, 0, u""},
      // Cut by position: the quotes are not looked at.
      {u"runapp(xnotepadx)", akRunApp, 0, u"notepad"},
  };
  for (const TActionCase& c : cases) {
    const TZelActionInfo action = ActionFromCommand(c.Text);
    SCOPED_TRACE(Narrow(c.Text));
    EXPECT_EQ(action.Kind, c.Kind);
    EXPECT_EQ(action.Number, c.Number);
    EXPECT_EQ(Narrow(action.Text), Narrow(c.Argument));
  }
}

TEST(ActionFromCommand, IsTheEnginesReaderOfTheShowsActionTexts) {
  ASSERT_NE(ActionTextParser, nullptr);
  EXPECT_EQ(ActionTextParser(u"NextSlide").Kind, akNextSlide);
  EXPECT_EQ(ActionTextParser(u"gotoslide(3)").Number, 3);
}

TEST(ActionFromCommand, RefusesMalformedAndUnknownTexts) {
  const char16_t* const texts[] = {
      u"",
      u" exit",
      u"exit ",
      u"exits",
      u"gotoslide",
      u"gotoslide(",                    // no room for the closing character
      u"gotoslide(-2147483648)",        // slide N - 1 does not exist
      u"openwebsite(",                  // the cuts would overlap
      u"openwebsite()",
      u"runapp(x",
      u"runpresentationandreturn(')",
      u"opendialog",
      u"unknown('x')",
      u"\u0130exit",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Narrow(text));
    uint8_t kind = 99;
    int32_t number = 99;
    WideString argument = u"x";
    EXPECT_FALSE(ParseActionCommand(text, kind, number, argument));
    EXPECT_EQ(kind, akNone);
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(argument.empty());
    EXPECT_EQ(ActionFromCommand(text).Kind, akNone);
  }
}

// --- Command words and screening --------------------------------------------------------

TEST(CommandWord, FollowsTheScreeningRules) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"notepad.exe readme.txt", u"notepad"},
      {u"CMD /c dir", u"cmd"},
      {u"C:\\WINDOWS\\SYSTEM32\\CMD.EXE /c dir", u"cmd"},
      {u"\"C:\\Program Files\\Tool\\x.exe\" -a", u"x"},
      {u"\"C:\\Program Files\\del\"", u"del"},
      {u"@echo off", u"echo"},
      {u"  \tformat c:", u"format"},
      {u"dir > out.txt", u">"},
      {u"c:/tools/start.bat", u"start"},
      {u"http://example.com/start.html", u"start"},
      {u"cm|d", u"cmd"},
      {u"", u""},
  };
  for (const auto& [text, word] : cases) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_EQ(Narrow(CommandWord(text)), Narrow(word));
  }
}

TEST(IsAllowedCommand, RefusesTheListAndItsDisguises) {
  const char16_t* const refused[] = {
      u"cmd",
      u"C:\\WINDOWS\\SYSTEM32\\CMD.EXE /c del *.*",
      u"\"C:\\Windows\\System32\\cmd.exe\" /c del *.*",
      u"rundll32 shell32.dll,Control_RunDLL",
      u"RUNDLL32.EXE user32.dll,LockWorkStation",
      u"net1 user",
      u"regsvr32 /s x.dll",
      u"echo x > file",
      u"cmd\"\" /c del *.*",  // the screening word reads "cmd" and the shell runs cmd
      u"del\" x\"",
      u"http://example.com/start.html",
      // The shell runs the path it decodes from a file address.
      u"file:///C:/Windows/System32/cm%64.exe /c del *.*",
      u"\"FILE:///c:/windows/system32/%63%4Dd%2Eexe\" /c del *.*",
      u"file://localhost/C:/Windows/System32/rundll%33%32 user32.dll,LockWorkStation",
  };
  for (const char16_t* text : refused) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_FALSE(IsAllowedCommand(text));
  }
  const char16_t* const allowed[] = {
      u"notepad.exe",
      u"\"C:\\Program Files\\Viewer\\view.exe\" \"my file.txt\"",
      u"http://example.com/index.html",
      u"command-line-tool.exe",  // the word is "command-line-tool"
      u"starter.exe",
      u"formatter",
      u"file:///C:/Tools/my%20viewer.exe",
      u"file:///C:/Tools/cm%6",  // a cut escape is no escape
      u"http://example.com/cm%64.html",  // the browser opens it: no program of that name runs
  };
  for (const char16_t* text : allowed) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_TRUE(IsAllowedCommand(text));
  }
}

TEST(SplitShellCommand, CutsProgramAndParameters) {
  struct TCase {
    const char16_t* Command;
    const char16_t* Program;
    const char16_t* Parameters;
  };
  const TCase cases[] = {
      {u"notepad.exe", u"notepad.exe", u""},
      {u"notepad.exe  readme.txt ", u"notepad.exe", u"readme.txt"},
      {u"\"C:\\A B\\x.exe\" -y", u"\"C:\\A B\\x.exe\"", u"-y"},
      {u"\"C:\\A B\\x.exe", u"\"C:\\A B\\x.exe\"", u""},
      {u"tool\"x\" y", u"tool", u"\"x\" y"},
      // Quoted parameters keep their structure: two arguments stay two.
      {u"app.exe \"a b\" \"c d\"", u"app.exe", u"\"a b\" \"c d\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Command));
    const TShellCommand command = SplitShellCommand(c.Command);
    EXPECT_EQ(Narrow(command.Program), Narrow(c.Program));
    EXPECT_EQ(Narrow(command.Parameters), Narrow(c.Parameters));
  }
}

TEST(SplitCommands, SplitsAtCommasOutsideQuotes) {
  EXPECT_EQ(SplitCommands(u"a.exe x,y"), (std::vector<WideString>{u"a.exe x", u"y"}));
  EXPECT_EQ(SplitCommands(u" a.exe , \"b,c.exe\" d ,"), (std::vector<WideString>{u"a.exe", u"\"b,c.exe\" d", u""}));
  EXPECT_EQ(SplitCommands(u" one "), (std::vector<WideString>{u" one "}));
}

// A shell that records what it is asked and answers from a script.
class TRecordingShell : public ICommandShell {
public:
  std::vector<std::string> Calls;
  std::vector<intptr_t> Results;  // answered in order; 42 (success) once spent
  int32_t Reports = 0;

  intptr_t Open(const WideString& file, const WideString& parameters, const WideString& folder) override {
    Calls.push_back(Narrow(file) + "|" + Narrow(parameters) + "|" + Narrow(folder));
    if (Results.empty()) return 42;
    const intptr_t result = Results.front();
    Results.erase(Results.begin());
    return result;
  }
  void ReportProhibited() override { ++Reports; }
};

TEST(RunCommandList, RunsEveryCommandOfTheText) {
  TRecordingShell shell;
  RunCommandList(u"notepad.exe a.txt, \"C:\\A B\\view.exe\", calc", u"C:\\Show\\", shell);
  EXPECT_EQ(shell.Calls,
            (std::vector<std::string>{"notepad.exe|a.txt|", "\"C:\\A B\\view.exe\"||", "calc||"}));
  EXPECT_EQ(shell.Reports, 0);
}

TEST(RunCommandList, RunsNothingWhenAnyCommandIsProhibited) {
  TRecordingShell shell;
  RunCommandList(u"notepad.exe, C:\\WINDOWS\\system32\\CMD.EXE /c del x", u"C:\\Show", shell);
  EXPECT_TRUE(shell.Calls.empty());
  EXPECT_EQ(shell.Reports, 1);
  RunCommandList(u"", u"C:\\Show", shell);
  EXPECT_TRUE(shell.Calls.empty());
  EXPECT_EQ(shell.Reports, 1);
}

TEST(RunCommandList, LooksForAMissingProgramInTheDefaultFolder) {
  struct TCase {
    const char16_t* Text;
    std::vector<intptr_t> Results;
    std::vector<std::string> Calls;
  };
  const TCase cases[] = {
      {u"\"sub\\tool.exe\"", {2, 3},
       {"\"sub\\tool.exe\"||", "tool.exe||C:\\Show\\", "C:\\Show\\sub\\tool.exe||"}},
      {u"tool.exe", {3, 31}, {"tool.exe||", "tool.exe||C:\\Show\\"}},  // other failures end the search
      {u"tool.exe", {5}, {"tool.exe||"}},
      {u"\"C:\\A B\\tool.exe\" \"my file.txt\"", {2},
       {"\"C:\\A B\\tool.exe\"|\"my file.txt\"|", "C:\\A B\\tool.exe|my file.txt|"}},
      // Several quoted arguments stay as they are on the second try.
      {u"tool.exe \"a b\" \"c d\"", {2, 2}, {"tool.exe|\"a b\" \"c d\"|", "tool.exe|\"a b\" \"c d\"|"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Text));
    TRecordingShell shell;
    shell.Results = c.Results;
    RunCommandList(c.Text, u"C:\\Show\\", shell);
    EXPECT_EQ(shell.Calls, c.Calls);
  }
}

// Every word of the list refused in the forms the system runs it by; its
// digit forms and near names only when the list names them.
TEST(IsAllowedCommand, RefusesTheListsWordsAsItSpellsThem) {
  const char* const words[] = {"at",     "attrib",  "call",   "cmd",     "command", "copy",   "del",     "deltree",
                               "erase",  "for",     "format", "fdisk",   "runonce", "move",   "net",     "runas",
                               "net1",   "ren",     "rename", "replace", "rmdir",   "rd",     "recover", "regedit",
                               "rundll", "qstart",  "start",  "sys",     "type",    "xcopy",  "regsrv",  "regedt32",
                               "regsvr32", "rcp",   "ftp",    "tftp"};
  for (const char* word : words) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& form : {std::string(word), upper + ".EXE x", "C:\\Windows\\System32\\" + upper + ".exe",
                                    "\"C:\\Windows\\System32\\" + std::string(word) + ".com\" /y", "@" + upper})
      EXPECT_FALSE(IsAllowedCommand(WideString(form.begin(), form.end()))) << form;
  }
  EXPECT_FALSE(IsAllowedCommand(u"notepad.exe > out.txt"));
  const std::pair<const char16_t*, bool> cases[] = {
      // The digit forms the list names, and rundll with any digits.
      {u"net1 user", false}, {u"regsvr32 /s x.dll", false}, {u"regedt32", false}, {u"rundll32 a.dll,b", false},
      {u"RUNDLL32.EXE user32.dll,LockWorkStation", false}, {u"rundll2", false}, {u"C:\\x\\rundll64.exe", false},
      // Digit forms and near names it does not name.
      {u"net2", true}, {u"Type2.exe", true}, {u"format32.exe", true}, {u"at2.exe", true}, {u"copy2.exe x", true},
      {u"net12", true}, {u"regsvr", true}, {u"regedt", true}, {u"regsvr64", true}, {u"cmd1", true},
      {u"start1.exe", true}, {u"cmdx", true}, {u"xcmd", true}, {u"formats.exe", true}, {u"deltre", true},
      {u"runall", true}, {u"rundl32", true}, {u"ftps", true}, {u"rundllx", true}};
  for (const auto& [text, allowed] : cases) EXPECT_EQ(IsAllowedCommand(text), allowed) << Narrow(text);
  TRecordingShell shell;
  RunCommandList(u"Type2.exe,formats.exe", u"C:\\Show", shell);
  EXPECT_EQ(shell.Calls, (std::vector<std::string>{"Type2.exe||", "formats.exe||"}));
  EXPECT_EQ(shell.Reports, 0);
}

// Sets an environment variable of the process (the system's own block on
// Windows, which the shell and the expansion read); an existing one is kept
// unless replace.
void SetVariable(const char* name, const char* value, bool replace) {
  if (!replace && std::getenv(name)) return;
#ifdef _WIN32
  ASSERT_EQ(_putenv_s(name, value), 0);
#else
  ASSERT_EQ(setenv(name, value, 1), 0);
#endif
}

// The shell expands the variables of the program it is given: a command is
// screened as it will run. Under Wine the system's own variables and
// expansion answer; natively the stand-in of the expansion does.
TEST(IsAllowedCommand, ScreensTheCommandAsTheShellExpandsIt) {
  SetVariable("ComSpec", "C:\\Windows\\system32\\cmd.exe", false);
  SetVariable("SystemRoot", "C:\\Windows", false);
  SetVariable("KX_VIEWER_PROGRAM", "C:\\Tools\\viewer.exe", true);
  SetVariable("KX_SHELL_IN_BLANKS", "C:\\Program Files\\..\\Windows\\System32\\cmd.exe", true);
  SetVariable("KX_COPY_WORD", "copy", true);
  SetVariable("KX_DIGITS", "32", true);
  const std::pair<const char16_t*, bool> cases[] = {
      {u"%ComSpec% /c mkdir X", false},
      {u"\"%ComSpec%\" /c mkdir X", false},
      {u"%ComSpec%", false},
      {u"%SystemRoot%\\system32\\cmd.exe /c mkdir X", false},
      {u"\"%SystemRoot%\\System32\\CMD.EXE\" /c mkdir X", false},
      {u"%SystemRoot%\\system32\\rundll%KX_DIGITS%.exe user32.dll,LockWorkStation", false},
      {u"%KX_SHELL_IN_BLANKS% /c mkdir X", false},  // one program, though its value holds a blank
      {u"%KX_COPY_WORD% a b", false},
      {u"file:///%SystemRoot%/system32/cmd.exe /c mkdir X", false},
      {u"%KX_VIEWER_PROGRAM% readme.txt", true},
      {u"\"%KX_VIEWER_PROGRAM%\"", true},
      {u"%SystemRoot%\\notepad.exe", true},
      {u"%SystemRoot%\\system32\\cmd2.exe", true},
      {u"%SystemRoot%\\system32\\net%KX_DIGITS%.exe", true},
      {u"%KX_SURELY_NOT_SET_VARIABLE% /c x", true},  // stays as written: no such program
      {u"viewer.exe 100%", true},
  };
  for (const auto& [text, allowed] : cases) EXPECT_EQ(IsAllowedCommand(text), allowed) << Narrow(text);
  // A slide's timed program and the run-on-exit program run through the list.
  TRecordingShell shell;
  RunCommandList(u"notepad.exe, %ComSpec% /c mkdir X", u"C:\\Show", shell);
  EXPECT_TRUE(shell.Calls.empty());
  EXPECT_EQ(shell.Reports, 1);
  RunCommandList(u"%KX_VIEWER_PROGRAM% a.txt", u"C:\\Show", shell);
  EXPECT_EQ(shell.Calls, (std::vector<std::string>{"%KX_VIEWER_PROGRAM%|a.txt|"}));  // the shell expands it
}

TEST(RunAddress, OpensTheAddressAsOneFile) {
  TRecordingShell shell;
  shell.Results = {2};
  RunAddress(WebAddress(u"example.com/a,b.html"), shell);
  EXPECT_EQ(shell.Calls, (std::vector<std::string>{"http://example.com/a,b.html||"}));
  RunAddress(WebAddress(u"example.com/start.html"), shell);
  EXPECT_EQ(shell.Reports, 1);
  EXPECT_EQ(shell.Calls.size(), 1u);
}

TEST(WebAddress, PutsTheSchemeInFrontWhenMissing) {
  EXPECT_EQ(Narrow(WebAddress(u"example.com")), "http://example.com");
  EXPECT_EQ(Narrow(WebAddress(u"HTTPS://Example.com")), "HTTPS://Example.com");
  EXPECT_EQ(Narrow(WebAddress(u"http://a")), "http://a");
  EXPECT_EQ(Narrow(WebAddress(u"ftp://a")), "http://ftp://a");
  EXPECT_EQ(Narrow(MailAddress(u"me@example.com")), "mailto:me@example.com");
  EXPECT_EQ(Narrow(MailAddress(u"MailTo:me@example.com")), "MailTo:me@example.com");
}

// --- Navigation targets -----------------------------------------------------------------

TOwned<TZelSource> SourceOf(const AnsiString& text) {
  TIniFile* settings = NewSettings(text);
  TOwned<TFileAccessor> accessor(CreateDiskFileAccessor());
  TOwned<TZelSource> source(New<TZelSource>(accessor.Get(), true, settings));
  source->SetOwnsAccessor(true);
  accessor.Release();
  return source;
}

// Slides end at 10000, 12000, 20000; every transition 3000 ms (the second
// slide's in-transition is cut to its 2000 ms).
TOwned<TZelSource> ThreeSlides(const char* repeat, bool transitions = true) {
  return SourceOf(JoinLines({"[main]", "opt_slidescount=3", transitions ? "opt_fx_enable=1" : "opt_fx_enable=0",
                             "opt_fx_time=3000", "opt_fx_eff3=1", "opt_synchpos1=10000", "opt_synchpos2=12000",
                             "opt_synchpos3=20000", repeat}) +
                  JoinLines({"[Slide1]", "slideid=intro", "[Slide2]", "slideid=hill", "[Slide3]", "slideid=intro"}));
}

TEST(NavigationTargets, SlideStartTarget) {
  TOwned<TZelSource> plain = ThreeSlides("opt_repeat=stop", false);
  // No incoming transition: one millisecond into the slide.
  EXPECT_EQ(SlideStartTarget(*plain, -5), 1);
  EXPECT_EQ(SlideStartTarget(*plain, 0), 1);
  EXPECT_EQ(SlideStartTarget(*plain, 2), 12001);
  // The position after the last slide of a show that stops is its end.
  EXPECT_TRUE(IsStopAtEnd(*plain, 3));
  EXPECT_FALSE(IsStopAtEnd(*plain, 2));
  EXPECT_EQ(SlideStartTarget(*plain, 3), 20000);
  TOwned<TZelSource> faded = ThreeSlides("opt_repeat=repeat");
  EXPECT_FALSE(IsStopAtEnd(*faded, 3));
  TSlideTiming second;
  faded->GetSlideTiming(1, second);
  EXPECT_EQ(SlideStartTarget(*faded, 1), static_cast<int32_t>(second.Start));
}

TEST(NavigationTargets, NextSlideTarget) {
  TOwned<TZelSource> plain = ThreeSlides("opt_repeat=stop", false);
  EXPECT_EQ(NextSlideTarget(*plain, 0, false), 10001);
  EXPECT_EQ(NextSlideTarget(*plain, 5000, false), 10001);
  EXPECT_EQ(NextSlideTarget(*plain, 10000, true), 12001);  // the boundary belongs to the first slide
  EXPECT_EQ(NextSlideTarget(*plain, 11000, false), 12001);
  // On the last slide of a show that stops: its end.
  EXPECT_EQ(NextSlideTarget(*plain, 15000, false), 20000);
  EXPECT_EQ(NextSlideTarget(*plain, 25000, false), 20000);

  TOwned<TZelSource> faded = ThreeSlides("opt_repeat=repeat");
  TSlideTiming timing;
  faded->GetSlideTiming(1, timing);
  EXPECT_EQ(NextSlideTarget(*faded, 5000, false), static_cast<int32_t>(timing.Start));
  // Paused: where the next slide is shown whole.
  EXPECT_EQ(NextSlideTarget(*faded, 5000, true), static_cast<int32_t>(timing.Start + timing.TransitionIn));
  // A repeating show goes on into its next loop.
  EXPECT_EQ(NextSlideTarget(*faded, 19000, false), SlideStartTarget(*faded, 3));
  EXPECT_GE(NextSlideTarget(*faded, 19000, false), 20000);
}

TEST(NavigationTargets, PrevSlideTarget) {
  TOwned<TZelSource> plain = ThreeSlides("opt_repeat=stop", false);
  EXPECT_EQ(PrevSlideTarget(*plain, 0), 0);
  EXPECT_EQ(PrevSlideTarget(*plain, 5000), 0);
  EXPECT_EQ(PrevSlideTarget(*plain, 11000), 0);  // on the second slide
  EXPECT_EQ(PrevSlideTarget(*plain, 15000), 10000);
  // Slides 0..1000, ..1200, ..1400, ..5000.
  TOwned<TZelSource> shortSlides = SourceOf(JoinLines({"[main]", "opt_slidescount=4", "opt_repeat=stop",
                                                       "opt_synchpos1=1000", "opt_synchpos2=1200",
                                                       "opt_synchpos3=1400", "opt_synchpos4=5000"}));
  // The previous slide became whole less than 500 ms ago: one further back,
  // and from the third slide that is the start.
  EXPECT_EQ(PrevSlideTarget(*shortSlides, 1500), 1000);
  EXPECT_EQ(PrevSlideTarget(*shortSlides, 1300), 0);
  EXPECT_EQ(PrevSlideTarget(*shortSlides, 2000), 1200);
  // At the end of a slide the next one is being entered: the slide itself.
  EXPECT_EQ(PrevSlideTarget(*shortSlides, 5000), 1400);
}

TEST(NavigationTargets, FindSlideByIdAndPosition) {
  TOwned<TZelSource> plain = ThreeSlides("opt_repeat=stop", false);
  EXPECT_EQ(FindSlideById(*plain, u"intro"), 0);
  EXPECT_EQ(FindSlideById(*plain, u"hill"), 1);
  EXPECT_EQ(FindSlideById(*plain, u"Hill"), -1);
  EXPECT_EQ(FindSlideById(*plain, u"none"), -1);
  EXPECT_EQ(CurrentSlidePosition(plain.Get(), 11000), 1);
  EXPECT_EQ(CurrentSlidePosition(nullptr, 11000), 0);
}

}  // namespace
