/*
 * Starts probe programs that fail on request and checks from outside how each one ended: its exit
 * code, the message boxes seen and the text it wrote. Separate processes are needed because such a
 * failure ends the process it happens in. Single starts go through RunProbe and tables of starts
 * through RunInParallel, and both deliver a TProbeResult. The last two tests stay inside the test
 * program and check the text of a system error and the address shown in a report.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "kxTestSupport.h"
#include "qpExceptions.h"
#include "qpSystem.h"

namespace {

std::string ProbeProgram(const char* name) { return TestBinDir() + "\\" + name + ".exe"; }

struct TProbeResult {
  int32_t ExitCode;
  TBoxSeen Box;
  std::string ErrorOutput;
};

TProbeResult RunProbe(const char* program, const char* action) {
  TProbeResult result;
  result.ExitCode = RunProgramClosingBoxes(ProbeProgram(program), action, 20000, &result.Box, &result.ErrorOutput);
  return result;
}

const std::string ZeroAddress(sizeof(void*) * 2, '0');

// Used on both sides of a comparison, so a text matches whether its line ends were kept or
// dropped: "Division by zero.\r\n" becomes "Division by zero.".
std::string WithoutLineEnds(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != '\r' && ch != '\n') out += ch;
  return out;
}

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One start of a probe program, run beside others (each probe spends most of its
// time waiting for Wine), so a table of starts costs a few seconds in all. A probe
// that ends at all ends within seconds; the bound is far above that, since the
// other test programs beside this one can load the machine.
struct TProbeRun {
  const char* Program;
  std::string Request;
  // Written by the one worker that takes this run, and complete once RunInParallel has returned.
  // The empty braces allow a run to be built from program and request alone.
  TProbeResult Result{};
};

// Eight workers draw indices from one atomic counter, so no run is started twice and each result
// has a single writer. With 18 runs they take 0 to 17, and each worker stops at its first index of
// 18 or above. The vector must not grow meanwhile, because the workers hold references into it.
void RunInParallel(std::vector<TProbeRun>& runs) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < runs.size();) {
        TProbeRun& run = runs[i];
        run.Result.ExitCode = RunProgramClosingBoxes(ProbeProgram(run.Program), run.Request, 30000, &run.Result.Box,
                                                     &run.Result.ErrorOutput);
      }
    });
  // After the joins the caller can read the results without a lock.
  for (std::thread& worker : workers) worker.join();
}

TEST(FaultReports, WindowProgramShowsTheBoxAndEndsWithExitCodeOne) {
  struct TCase {
    const char* Action;
    const char* Head;
    const char* Message;
  };
  // Head stops just before the address, which can change with every build; Message is looked for
  // anywhere in the text.
  const TCase cases[] = {
      {"write-violation", "Exception EAccessViolation  in module winFaultProbeGui.exe at ",
       "in module 'winFaultProbeGui.exe'. Write of address 0000000000000010.\r\n"},
      {"divide-by-zero", "Exception EDivByZero  in module winFaultProbeGui.exe at ", "Division by zero.\r\n"},
      {"uncaught", "Exception EProbeFailure  in module winFaultProbeGui.exe at ",
       "Korvex Exception: \"EProbeFailure\".\r\n"},
  };
  for (const TCase& c : cases) {
    TProbeResult r = RunProbe("winFaultProbeGui", c.Action);
    EXPECT_EQ(r.ExitCode, 1) << c.Action;
    // The checks of the box's text mean nothing without a box, so the test stops here if none was
    // found.
    ASSERT_TRUE(r.Box.Found) << c.Action;
    EXPECT_EQ(r.Box.Caption, "Application Error");
    // The box's static control may fold the CR LF pairs.
    EXPECT_EQ(r.Box.Text.rfind(c.Head, 0), 0u) << r.Box.Text;
    EXPECT_NE(WithoutLineEnds(r.Box.Text).find(WithoutLineEnds(c.Message)), std::string::npos) << r.Box.Text;
    EXPECT_EQ(r.Box.Count, 1) << c.Action;
  }
}

// Faults inside window procedures that the system calls back, in handlers that
// run again and again, and on any thread all end the same way: one report, shown
// while nothing else of the program runs, and exit code 1 within a few seconds.
TEST(FaultReports, EveryContextEndsWithOneReportAndExitCodeOne) {
  struct TCase {
    const char* Request;
    const char* ClassName;
    const char* Message;
  };
  const TCase cases[] = {
      {"main write-violation", "EAccessViolation", "Write of address 0000000000000010."},
      {"main stack-overflow", "EStackOverflow", "Stack overflow."},
      {"worker divide-by-zero", "EDivByZero", "Division by zero."},
      {"posted read-violation", "EAccessViolation", "Read of address 0000000000000010."},
      {"sent write-violation", "EAccessViolation", "Write of address 0000000000000010."},
      {"create divide-by-zero", "EDivByZero", "Division by zero."},
      {"resized write-violation", "EAccessViolation", "Write of address 0000000000000010."},
      {"paint execute-violation", "EAccessViolation",
       "Access violation at address 0000000000000010. Execute of address 0000000000000010."},
      {"timer write-violation", "EAccessViolation", "Write of address 0000000000000010."},
  };
  std::vector<TProbeRun> runs;
  // Each case is pushed twice, the window program first, and the checks below depend on that
  // order: run 5 belongs to cases[5 / 2], which is cases[2], and being odd it is the console
  // program.
  for (const TCase& c : cases) {
    runs.push_back({"winFaultProbeGui", c.Request});
    runs.push_back({"winFaultProbe", c.Request});
  }
  RunInParallel(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    const TCase& c = cases[i / 2];
    const TProbeRun& run = runs[i];
    const bool window = i % 2 == 0;
    const std::string head = std::string("Exception ") + c.ClassName + "  in module " + run.Program + ".exe at ";
    const std::string where = std::string(run.Program) + " " + c.Request;
    EXPECT_EQ(run.Result.ExitCode, 1) << where;
    if (window) {
      EXPECT_EQ(run.Result.Box.Count, 1) << where;
      EXPECT_EQ(run.Result.Box.Caption, "Application Error") << where;
      // rfind with position 0 can match at the very start only, so nothing may stand before the
      // report.
      EXPECT_EQ(run.Result.Box.Text.rfind(head, 0), 0u) << where << ": " << run.Result.Box.Text;
      EXPECT_NE(WithoutLineEnds(run.Result.Box.Text).find(c.Message), std::string::npos) << where;
    } else {
      EXPECT_FALSE(run.Result.Box.Found) << where;
      // A report opens with "Exception " and a blank, so counting that text counts reports. The
      // words "Korvex Exception:" in a message have a colon there and do not add to the count.
      EXPECT_EQ(CountOf(run.Result.ErrorOutput, "Exception "), 1u) << where << ": " << run.Result.ErrorOutput;
      EXPECT_EQ(run.Result.ErrorOutput.rfind(head, 0), 0u) << where << ": " << run.Result.ErrorOutput;
      EXPECT_NE(run.Result.ErrorOutput.find(c.Message), std::string::npos) << where;
    }
  }
}

// Threads that keep allocating cannot hold the end of the process up.
TEST(FaultReports, AllocatingThreadsNeverKeepTheProcessAlive) {
  std::vector<TProbeRun> runs;
  // Whether an allocating thread gets in the way at the moment of the failure is a matter of
  // timing, so one start would prove little and the same request is repeated.
  for (int i = 0; i < 30; ++i) runs.push_back({"winFaultProbe", "busy write-violation"});
  for (int i = 0; i < 10; ++i) runs.push_back({"winFaultProbe", "busy uncaught"});
  RunInParallel(runs);
  for (const TProbeRun& run : runs) {
    EXPECT_EQ(run.Result.ExitCode, 1) << run.Request;
    EXPECT_EQ(CountOf(run.Result.ErrorOutput, "Exception "), 1u) << run.Request << ": " << run.Result.ErrorOutput;
  }
}

// No thread can start while the failing thread holds the loader lock, so the
// thread that would show the report never begins: after its few seconds the
// failing thread makes the report itself.
TEST(FaultReports, AFailureUnderTheLoaderLockIsReportedAllTheSame) {
  struct TCase {
    const char* Program;
    const char* Request;
    const char* ClassName;
  };
  const TCase cases[] = {
      {"winFaultProbe", "loaderlock write-violation", "EAccessViolation"},
      {"winFaultProbe", "loaderlock uncaught", "EProbeFailure"},
      {"winFaultProbeGui", "loaderlock divide-by-zero", "EDivByZero"},
  };
  for (const TCase& c : cases) {
    const TProbeResult r = RunProbe(c.Program, c.Request);
    const std::string head = std::string("Exception ") + c.ClassName + "  in module " + c.Program + ".exe at ";
    EXPECT_EQ(r.ExitCode, 1) << c.Request;
    // The report may be in a box or on standard error, depending on the program, so the one that
    // was used is examined.
    const std::string& report = r.Box.Found ? r.Box.Text : r.ErrorOutput;
    // Boxes and written reports are added up, so a second report fails the test even if it appears
    // in the other place.
    EXPECT_EQ(static_cast<size_t>(r.Box.Count) + CountOf(r.ErrorOutput, "Exception "), 1u) << c.Request << ": " << report;
    EXPECT_EQ(report.rfind(head, 0), 0u) << c.Request << ": " << report;
  }
}

TEST(FaultReports, AbortsAndAssertionsEndQuietlyWithExitCodeOne) {
  for (const char* action : {"abort", "assertion"}) {
    TProbeResult r = RunProbe("winFaultProbeGui", action);
    EXPECT_EQ(r.ExitCode, 1) << action;
    EXPECT_FALSE(r.Box.Found) << action << ": " << r.Box.Text;
  }
  // The counterpart without a failure: the same program ends with 0, so the 1 above does come from
  // the abort or the assertion.
  EXPECT_EQ(RunProbe("winFaultProbeGui", "none").ExitCode, 0);
}

TEST(FaultReports, ConsoleProgramWritesTheReportToStandardError) {
  TProbeResult r = RunProbe("winFaultProbe", "write-violation");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_FALSE(r.Box.Found);
  EXPECT_EQ(r.ErrorOutput.rfind("Exception EAccessViolation  in module winFaultProbe.exe at ", 0), 0u) << r.ErrorOutput;
  // Standard error is not folded as a box's text may be, so the CR LF is part of what is expected.
  EXPECT_NE(r.ErrorOutput.find(". Write of address 0000000000000010.\r\n"), std::string::npos) << r.ErrorOutput;
}

TEST(FaultReports, TheLogWritesWhatItHoldsBeforeTheEnd) {
  // The last four characters, ".exe", are replaced, so the log is expected beside the probe and
  // under its name.
  const std::string logFile = ProbeProgram("winFaultProbe").substr(0, ProbeProgram("winFaultProbe").size() - 4) + ".log";
  // A log left by an earlier run could satisfy the comparison below even if this run wrote
  // nothing.
  DeleteFileA(logFile.c_str());
  EXPECT_EQ(RunProbe("winFaultProbe", "logged write-violation").ExitCode, 1);
  std::string text;
  // If the log cannot be opened, text stays empty and the comparison below fails. Binary mode
  // keeps the CR LF as stored.
  if (FILE* f = std::fopen(logFile.c_str(), "rb")) {
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  // The log starts with the UTF-8 byte order mark. The literal is split after it because a hex
  // escape takes in every hex digit that follows, and the "bef" of "before" would be read as three
  // more.
  EXPECT_EQ(text, "\xEF\xBB\xBF" "before the fault\r\n");
  DeleteFileA(logFile.c_str());
}

TEST(OSError, CarriesTheCodeAndTheSystemText) {
  qpSystem::SetLastOSError(2);
  try {
    RaiseOSError();
    // Reached only when RaiseOSError returns instead of throwing.
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
    // The system's text depends on the language of Windows, so it is fetched rather than spelled
    // out here. The check after this one rules out that both sides agree merely because that text
    // is empty.
    EXPECT_EQ(e.Message, "System Error.  Code: 2.\r\n" + SysErrorText(2));
    EXPECT_FALSE(SysErrorText(2).empty());
  }
}

TEST(Report, AddressesInsideAModuleAreRelativeToItsBase) {
  EAbort e("x");
  // RunProbe is compiled into this test program, so its address lies inside the program's own
  // module.
  const void* inProgram = reinterpret_cast<const void*>(&RunProbe);
  const void* base = nullptr;
  std::string file;
  ASSERT_TRUE(qpSystem::ModuleOfAddress(inProgram, &base, &file));
  // The expected number is the distance from the module's load address, which stays the same
  // wherever the module is loaded: 0x140001500 in a module at 0x140000000 is shown as
  // 0000000000001500.
  uintptr_t offset = reinterpret_cast<uintptr_t>(inProgram) - reinterpret_cast<uintptr_t>(base);
  std::string text = ExceptionToText(&e, inProgram, 1024);
  EXPECT_NE(text.find("in module KxLib_tests.exe at " + Exception::Fmt("%016llX", static_cast<unsigned long long>(offset))),
            std::string::npos)
      << text;
}

}  // namespace
