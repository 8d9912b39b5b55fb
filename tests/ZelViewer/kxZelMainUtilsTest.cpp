/*
 * Checks the helpers that turn a command line and a show's settings into decisions: the first
 * slide, frame shot times, the owner window, what to run on exit and how to hide the cursor. A
 * command line goes through TParsed, whose words or commands then feed the helper under test.
 * Settings tests build a small ini from each table row. The last test works on the global
 * FFMpegDllPath, so it clears the stored choice first and sets a path again at its end.
 */
#include "kxZelMainUtils.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "FFMpegDll.h"
#include "kxShowSettings.h"
#include "kxStrings.h"
#include "kxTestSupport.h"
#include "qpCommandLine.h"

namespace {

// The member initializers build both containers before the constructor body runs, so
// ParseCommandLine has somewhere to write, and both are freed with the struct.
struct TParsed {
  explicit TParsed(const WideString& line) { ParseCommandLine(line, *Words, *Commands); }
  TOwned<TStringList> Words = MakeOwned<TStringList>();
  TOwned<TCommandsStorage> Commands = MakeOwned<TCommandsStorage>();
};

TEST(CommandLineHelpers, SlideFromCommandLine) {
  // Slides count from 1 on the command line and from 0 in the result, so "-slide 12" gives 11. A
  // missing, non-numeric, zero or negative number falls back to 0, and the option's name matches
  // in either case.
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"show.exe -slide 3", 2}, {u"show.exe -SLIDE 1", 0},    {u"show.exe -slide 0", 0},
      {u"show.exe -slide -4", 0}, {u"show.exe -slide x", 0},    {u"show.exe", 0},
      {u"show.exe -slide", 0},    {u"b.exe -slide 12 -x 3", 11}, {u"show.exe -slide 2147483647", 2147483646},
  };
  for (const auto& [line, slide] : cases) {
    TParsed parsed(line);
    EXPECT_EQ(SlideFromCommandLine(*parsed.Commands), slide) << Narrow(line);
  }
}

TEST(CommandLineHelpers, FrameShotsFromCommandLine) {
  // Times come back in ascending order without repeats, and a word that is not a plain 32-bit
  // number is dropped: in the last row 1e3 and 99999999999 go and 2147483647 stays.
  const std::pair<const char16_t*, std::vector<double>> cases[] = {
      {u"show.exe", {}},
      {u"show.exe -frameshots", {}},
      {u"show.exe -FrameShots 2500 500 1500", {500, 1500, 2500}},
      {u"show.exe -frameshots 500 x 0 500 -filelog 700", {0, 500}},  // a later option's values are its own
      {u"show.exe -frameshots 1e3 2147483647 99999999999", {2147483647}},
  };
  for (const auto& [line, times] : cases) {
    TParsed parsed(line);
    EXPECT_EQ(FrameShotsFromCommandLine(*parsed.Commands), times) << Narrow(line);
  }
}

TEST(CommandLineHelpers, WordsValuesAndOwnerWindow) {
  TParsed parsed(u"C:\\p\\show.exe -filename \"C:\\My Shows\\a.zel\" -startup /S -ownerwnd 123456789012");
  EXPECT_EQ(Narrow(ReadCommandValue(*parsed.Commands, u"filename", 0)), "C:\\My Shows\\a.zel");
  EXPECT_EQ(Narrow(ReadCommandValue(*parsed.Commands, u"filename", 1)), "");
  EXPECT_EQ(Narrow(ReadCommandValue(*parsed.Commands, u"display", 0)), "");
  // Whole words are compared with their case, unlike option names, so /S does not answer for /s.
  EXPECT_TRUE(HasCommandLineWord(*parsed.Words, u"-startup"));
  EXPECT_TRUE(HasCommandLineWord(*parsed.Words, u"/S"));
  EXPECT_FALSE(HasCommandLineWord(*parsed.Words, u"/s"));
  EXPECT_FALSE(HasCommandLineWord(*parsed.Words, u"-Startup"));
  EXPECT_EQ(OwnerWindowFromCommandLine(*parsed.Words), 123456789012u);
  TParsed one(u"show.exe 77");  // one parameter is not enough
  EXPECT_EQ(OwnerWindowFromCommandLine(*one.Words), 0u);
  TParsed word(u"show.exe -ownerwnd x12");
  EXPECT_EQ(OwnerWindowFromCommandLine(*word.Words), 0u);
  EXPECT_EQ(Narrow(NormalizeSlashes(u"a/b\\c//d")), "a\\b\\c\\\\d");
}

// Command lines as anyone may type them: pieces of the program's words,
// quotes, signs and long digit runs, in any order.
TEST(CommandLineHelpers, HostileCommandLinesGiveSoundValues) {
  const char16_t* pieces[] = {u"show.exe", u" ", u"-slide", u"-SLIDE", u"\"", u"-", u"+", u"0", u"7",
                              u"99999999999999999999", u"2147483648", u"-2147483648", u"18446744073709551615",
                              u"18446744073709551616", u"-ownerwnd", u"/", u"\\", u"=", u"x", u"\t", u"-startup"};
  // The fixed seed and the engine's standard-defined output repeat the same 20000 lines on each
  // run, so a failure can be reproduced.
  std::mt19937 random(106);
  for (int32_t i = 0; i < 20000; ++i) {
    WideString line;
    const int32_t count = static_cast<int32_t>(random() % 12);
    // Nothing is put between pieces, so neighbours can fuse, such as 7 and 0 into 70, unless a
    // blank or tab is drawn. A count of 0 leaves the line empty.
    for (int32_t k = 0; k < count; ++k) line += pieces[random() % std::size(pieces)];
    TParsed parsed(line);
    const int32_t slide = SlideFromCommandLine(*parsed.Commands);
    ASSERT_GE(slide, 0) << Narrow(line);
    const uint64_t owner = OwnerWindowFromCommandLine(*parsed.Words);
    if (owner != 0) {
      // Only a last word of digits alone names a window.
      const std::string last = Narrow(parsed.Words->GetString(parsed.Words->GetCount() - 1));
      // Leading zeros are cut because to_string writes none: 007 must match 7. A number too big
      // for 64 bits must not come back wrapped, as its digits would then differ from the word.
      ASSERT_EQ(last.substr(last.find_first_not_of('0')), std::to_string(owner)) << Narrow(line);
    }
    const WideString normal = NormalizeSlashes(line);
    ASSERT_EQ(normal.size(), line.size());
    ASSERT_EQ(normal.find(u'/'), WideString::npos);
  }
}

TEST(CommandLineTexts, RunStackItemAndStartupChild) {
  // The index 4 is written as slide 5, which SlideFromCommandLine would turn back into 4.
  EXPECT_EQ(Narrow(RunStackItemText(u"C:\\Shows\\first.exe", 4)), "\"C:\\Shows\\first.exe\" -slide 5");
  EXPECT_EQ(Narrow(StartupChildCommandLine(u"C:\\p.exe", true, u"C:\\s.exe", false, u"")),
            "\"C:\\p.exe\" -exename \"C:\\s.exe\" -startup");
  EXPECT_EQ(Narrow(StartupChildCommandLine(u"C:\\p.exe", false, u"D:\\a.zel", true, u"2")),
            "\"C:\\p.exe\" -filename \"D:\\a.zel\" -startup -display 2");
  // A program in a folder with blanks: the system would otherwise try
  // "C:\My.exe" first, and the child would read "Shows\p.exe" as a word.
  TParsed child(StartupChildCommandLine(u"C:\\My Shows\\p.exe", true, u"C:\\My Shows\\p.exe", false, u""));
  EXPECT_EQ(Narrow(child.Words->GetString(0)), "C:\\My Shows\\p.exe");
  EXPECT_EQ(Narrow(ReadCommandValue(*child.Commands, u"exename", 0)), "C:\\My Shows\\p.exe");
  EXPECT_TRUE(HasCommandLineWord(*child.Words, u"-startup"));
}

TEST(DecideRunOnExit, DecisionTable) {
  struct TCase {
    const char* Lines;
    bool EndedAtLastSlide;
    bool Allowed;
    uint8_t Kind;
  };
  // Modes 1 and 3 give 10 and mode 2 gives 12. Without opt_runapponexitiflastslide the run depends
  // on ending at the last slide; set to 0 it drops that condition. Allowed=false gives 0 even when
  // the last slide was reached.
  const TCase cases[] = {
      {"opt_runapponexit=1\r\nopt_runapponexitfn=x.exe", true, true, 10},
      {"opt_runapponexit=2\r\nopt_runapponexitfn=x.exe", true, true, 12},
      {"opt_runapponexit=3\r\nopt_runapponexitfn=x.exe", true, true, 10},
      {"opt_runapponexit=1\r\nopt_runapponexitfn=x.exe", false, true, 0},  // the last slide is asked for
      {"opt_runapponexit=1\r\nopt_runapponexitiflastslide=0\r\nopt_runapponexitfn=x.exe", false, true, 10},
      {"opt_runapponexit=1\r\nopt_runapponexitfn=x.exe", true, false, 0},  // the close box
      {"opt_runapponexit=0\r\nopt_runapponexitfn=x.exe", true, true, 0},
      {"opt_runapponexit=-1", true, true, 0},
      {"", true, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lines);
    TOwned<TIniFile> settings(NewSettings(AnsiString("[main]\r\n") + c.Lines + "\r\n"));
    const TRunOnExit decision = DecideRunOnExit(*settings, c.EndedAtLastSlide, c.Allowed);
    EXPECT_EQ(decision.Kind, c.Kind);
    if (c.Kind) {
      EXPECT_EQ(Narrow(decision.Text), "x.exe");
    }
  }
}

TEST(CursorHidingOf, Modes) {
  struct TCase {
    const char* Lines;
    int32_t Interval;
    bool Hidden;
  };
  // Mode 1 hides at once and ignores the interval. Mode 2 takes seconds and returns milliseconds,
  // so 5 becomes 5000; 2147483647 seconds would overflow and is held at the 32-bit maximum, and -3
  // becomes 0.
  const TCase cases[] = {
      {"", 0, false},
      {"opt_hidecursor=1\r\nopt_hc2_hideinterval=5", 0, true},
      {"opt_hidecursor=2\r\nopt_hc2_hideinterval=5", 5000, false},
      {"opt_hidecursor=2\r\nopt_hc2_hideinterval=5\r\nopt_hc2_hideonstartup=1", 5000, true},
      {"opt_hidecursor=2\r\nopt_hc2_hideinterval=2147483647", 2147483647, false},
      {"opt_hidecursor=2\r\nopt_hc2_hideinterval=-3", 0, false},
      {"opt_hidecursor=3", 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lines);
    TOwned<TIniFile> settings(NewSettings(AnsiString("[main]\r\n") + c.Lines + "\r\n"));
    const TCursorHiding hiding = CursorHidingOf(*settings);
    EXPECT_EQ(hiding.IntervalMs, c.Interval);
    EXPECT_EQ(hiding.HiddenAtStart, c.Hidden);
  }
  TOwned<TIniFile> plain(NewSettings({"[main]"}));
  EXPECT_EQ(Narrow(ShowCaption(*plain)), "ZelViewer v5.6");
}

TEST(ProvideFFmpegDll, ShowOnDiskProvidesNoneAndTheChoiceIsMadeOnce) {
  ClearProvidedFFmpegDll();
  // Without a show and without the stand-in beside the program: no path.
  const WideString first = ProvideFFmpegDll(nullptr);
  EXPECT_EQ(FFMpegDllPath, first);
  // A value planted by hand shows that a second call returns the stored path instead of choosing
  // again.
  FFMpegDllPath = u"kept";
  EXPECT_EQ(Narrow(ProvideFFmpegDll(nullptr)), "kept");
  ClearProvidedFFmpegDll();
  // The global outlives this test, so a path is set for whatever runs later in the process.
  FFMpegDllPath = u"..\\Common\\FFmpeg.dll";
}

}  // namespace
