#include <gtest/gtest.h>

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

TEST(FaultReports, WindowProgramShowsTheBoxAndEndsWithExitCodeOne) {
  struct TCase {
    const char* Action;
    const char* Head;
    const char* Message;
  };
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
    ASSERT_TRUE(r.Box.Found) << c.Action;
    EXPECT_EQ(r.Box.Caption, "Application Error");
    // The box's static control may fold the CR LF pairs.
    EXPECT_EQ(r.Box.Text.rfind(c.Head, 0), 0u) << r.Box.Text;
    std::string tail = c.Message;
    std::string flat = r.Box.Text;
    auto stripEnds = [](std::string s) {
      std::string out;
      for (char ch : s)
        if (ch != '\r' && ch != '\n') out += ch;
      return out;
    };
    EXPECT_NE(stripEnds(flat).find(stripEnds(tail)), std::string::npos) << r.Box.Text;
  }
}

TEST(FaultReports, AbortsAndAssertionsEndQuietlyWithExitCodeOne) {
  for (const char* action : {"abort", "assertion"}) {
    TProbeResult r = RunProbe("winFaultProbeGui", action);
    EXPECT_EQ(r.ExitCode, 1) << action;
    EXPECT_FALSE(r.Box.Found) << action << ": " << r.Box.Text;
  }
  EXPECT_EQ(RunProbe("winFaultProbeGui", "none").ExitCode, 0);
}

TEST(FaultReports, ConsoleProgramWritesTheReportToStandardError) {
  TProbeResult r = RunProbe("winFaultProbe", "write-violation");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_FALSE(r.Box.Found);
  EXPECT_EQ(r.ErrorOutput.rfind("Exception EAccessViolation  in module winFaultProbe.exe at ", 0), 0u) << r.ErrorOutput;
  EXPECT_NE(r.ErrorOutput.find(". Write of address 0000000000000010.\r\n"), std::string::npos) << r.ErrorOutput;
}

TEST(OSError, CarriesTheCodeAndTheSystemText) {
  qpSystem::SetLastOSError(2);
  try {
    RaiseOSError();
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
    EXPECT_EQ(e.Message, "System Error.  Code: 2.\r\n" + SysErrorText(2));
    EXPECT_FALSE(SysErrorText(2).empty());
  }
}

TEST(Report, AddressesInsideAModuleAreRelativeToItsBase) {
  EAbort e("x");
  const void* inProgram = reinterpret_cast<const void*>(&RunProbe);
  const void* base = nullptr;
  std::string file;
  ASSERT_TRUE(qpSystem::ModuleOfAddress(inProgram, &base, &file));
  uintptr_t offset = reinterpret_cast<uintptr_t>(inProgram) - reinterpret_cast<uintptr_t>(base);
  std::string text = ExceptionToText(&e, inProgram, 1024);
  EXPECT_NE(text.find("in module KxLib_tests.exe at " + Exception::Fmt("%016llX", static_cast<unsigned long long>(offset))),
            std::string::npos)
      << text;
}

}  // namespace
