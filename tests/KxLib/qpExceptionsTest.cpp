/*
 * Checks that failures end up as the right exception class with the exact text, whether they start
 * as a raised class, an assertion, a numbered run failure, an operating system exception code or
 * the last system error. The mapping tests walk tables of codes with the expected class name and
 * message, while the others raise one failure and read the caught object. Two kinds of
 * process-wide state come into play: the system's last error code, which a test sets before
 * raising, and the debugger output, which is captured around a lambda. The assertion tests also
 * depend on the distance between certain source lines. The last test covers running work on a
 * second thread with a bounded wait.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "kxTestSupport.h"
#include "qpExceptions.h"
#include "qpSystem.h"
#include "qpTime.h"

// The second class derives from the first, so the tests can tell whether the default message takes
// the name of the class that was constructed or that of one of its bases.
KX_COMMON_EXCEPTION(EProbeStreamError, TCommonException);
KX_COMMON_EXCEPTION(EProbeStreamWriteError, EProbeStreamError);

namespace {

TEST(TCommonException, MessageNamesTheOutermostClass) {
  EXPECT_EQ(EProbeStreamWriteError().Message, "Korvex Exception: \"EProbeStreamWriteError\"");
  EXPECT_EQ(EProbeStreamError().Message, "Korvex Exception: \"EProbeStreamError\"");
  EXPECT_EQ(EProbeStreamError("Insufficient Source Size").Message, "Insufficient Source Size");
  EXPECT_STREQ(EProbeStreamWriteError().what(), "Korvex Exception: \"EProbeStreamWriteError\"");
}

TEST(Exception, FormatsNumbersAndCutsLongMessages) {
  EXPECT_EQ(Exception::Fmt("%d of %s at %.2f", 3, "four", 2.5), "3 of four at 2.50");
  // 5000 characters exceed the limit, so the result must have exactly MaxFormattedMessage
  // characters. Raising the limit above 5000 would need a longer text here.
  std::string longText(5000, 'x');
  EXPECT_EQ(Exception::Fmt("%s", longText.c_str()).size(), MaxFormattedMessage);
}

TEST(Assertion, TextNamesMessageFileAndLine) {
  EXPECT_EQ(AssertionText("x", "a", 12), "Asseertion with message: 'x' (a, line: 12)");
  // Only the part after the last slash is kept: "/src/KxLib/qpLists.cpp" becomes "qpLists.cpp". A
  // name without a folder, like "a" above, stays whole.
  EXPECT_EQ(AssertionText("x", "/src/KxLib/qpLists.cpp", 7), "Asseertion with message: 'x' (qpLists.cpp, line: 7)");
  // The expected text uses __LINE__ - 3, which counts back from the check to the KX_ASSERT_MSG.
  // Adding or removing a line between the two, even a comment, breaks the test.
  try {
    KX_ASSERT_MSG(1 + 1 == 3, "arithmetic");
    FAIL() << "no assertion";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message, AssertionText("arithmetic", __FILE__, __LINE__ - 3));
  }
  try {
    KX_ASSERT(false);
  } catch (const EAbort& e) {
    // KX_ASSERT takes no message of its own, so the general words 'Assertion failure' stand in its
    // place.
    EXPECT_NE(e.Message.find("'Assertion failure'"), std::string::npos);
  }
}

TEST(Assertion, TheDebuggerLineIsTheTextAlone) {
  // The + 3 reaches forward to the KX_ASSERT_MSG inside the lambda, so the lines from here to the
  // assertion must keep their number.
  const int32_t line = __LINE__ + 3;
  std::string output = CaptureDebuggerOutput([] {
    try {
      KX_ASSERT_MSG(false, "x");
    } catch (const EAbort&) {
    }
  });
  EXPECT_EQ(output, "Asseertion with message: 'x' (qpExceptionsTest.cpp, line: " + std::to_string(line) + ")\n");
  // Lines of DebugOutput carry the thread id.
  output = CaptureDebuggerOutput([] { DebugOutput("trace"); });
  EXPECT_EQ(output, DebugOutputLine(qpSystem::CurrentThreadId(), "trace") + "\n");
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(output.rfind("$", 0), 0u);
}

TEST(RunFailure, KindsBecomeTheirClassesAndTexts) {
  struct TCase {
    int32_t Kind, IoResult;
    const char* ClassName;
    const char* Message;
  };
  // The last three rows carry an I/O result and become EInOutError, even with kind 0. Result 7 has
  // no text of its own and shows its number instead.
  const TCase cases[] = {
      {1, 0, "EOutOfMemory", "Out of memory"},
      {2, 0, "EInvalidPointer", "Invalid pointer operation"},
      {3, 0, "EDivByZero", "Division by zero"},
      {6, 0, "EInvalidOp", "Invalid floating point operation"},
      {11, 0, "EAccessViolation", "Access violation"},
      {14, 0, "EStackOverflow", "Stack overflow"},
      {18, 0, "EVariantError", "Error creating variant or safe array"},
      {21, 0, "EAssertionFailed", "Assertion failed"},
      {24, 0, "ESafecallException", "Exception in safecall method"},
      {200, 2, "EInOutError", "File not found"},
      {0, 101, "EInOutError", "Disk full"},
      {99, 7, "EInOutError", "I/O error 7"},
  };
  for (const TCase& c : cases) {
    try {
      RaiseRunFailure(c.Kind, c.IoResult);
    } catch (const Exception& e) {
      EXPECT_EQ(e.ClassName(), c.ClassName) << c.Kind;
      EXPECT_EQ(e.Message, c.Message) << c.Kind;
    }
  }
}

TEST(RunFailure, OutOfMemoryIsTheOnePrebuiltObject) {
  const Exception* first = nullptr;
  for (int i = 0; i < 2; ++i) {
    try {
      RaiseRunFailure(1);
    } catch (const EOutOfMemory& e) {
      if (!first) first = &e;
      EXPECT_EQ(first, &e);
    }
  }
  // Without this check the test would pass even if neither raise had reached the handler.
  ASSERT_NE(first, nullptr);
}

TEST(OSExceptions, CodesMapToKindsAndTexts) {
  struct TCase {
    uint32_t Code;
    const char* ClassName;
    const char* Message;
  };
  // Integer and floating point division by zero have separate classes, while two of the codes
  // share EInvalidOp. The last row has no class of its own, so it becomes EExternalException with
  // the code in lower-case hexadecimal.
  const TCase cases[] = {
      {0xC0000094, "EDivByZero", "Division by zero"},
      {0xC000008C, "ERangeError", "Range check error"},
      {0xC0000095, "EIntOverflow", "Integer overflow"},
      {0xC000008F, "EInvalidOp", "Invalid floating point operation"},
      {0xC0000092, "EInvalidOp", "Invalid floating point operation"},
      {0xC000008E, "EZeroDivide", "Floating point division by zero"},
      {0xC0000091, "EOverflow", "Floating point overflow"},
      {0xC000008D, "EUnderflow", "Floating point underflow"},
      {0xC0000096, "EPrivilege", "Privileged instruction"},
      {0xC000013A, "EControlC", "Control-C hit"},
      {0xC00000FD, "EStackOverflow", "Stack overflow"},
      {0xC0000135, "EExternalException", "External exception c0000135"},
  };
  for (const TCase& c : cases) {
    TOSExceptionRecord record;
    record.Code = c.Code;
    TOSExceptionText text = DescribeOSException(record, "");
    EXPECT_EQ(text.ClassName, c.ClassName) << std::hex << c.Code;
    EXPECT_EQ(text.Message, c.Message) << std::hex << c.Code;
  }
}

TEST(OSExceptions, AccessViolationNamesModuleAccessAndFullWidthAddresses) {
  TOSExceptionRecord record;
  record.Code = 0xC0000005;
  record.Address = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x401000));
  record.Access = 1;
  record.TargetAddress = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x10));
  // Addresses are padded to two digits per byte of a pointer: 16 digits in a 64-bit build, 8 in a
  // 32-bit one.
  const std::string code = sizeof(void*) == 8 ? "0000000000401000" : "00401000";
  const std::string target = sizeof(void*) == 8 ? "0000000000000010" : "00000010";
  EXPECT_EQ(DescribeOSException(record, "player.exe").Message,
            "Access violation at address " + code + " in module 'player.exe'. Write of address " + target);
  // Access 0 means a read and 1 a write. An empty module name drops the whole " in module" part.
  record.Access = 0;
  EXPECT_EQ(DescribeOSException(record, "").Message,
            "Access violation at address " + code + ". Read of address " + target);
  EXPECT_EQ(DescribeOSException(record, "").ClassName, "EAccessViolation");
  record.Access = 8;  // the processor fetched an instruction there
  EXPECT_EQ(DescribeOSException(record, "").Message,
            "Access violation at address " + code + ". Execute of address " + target);
}

TEST(OSError, CodeZeroHasTheGeneralText) {
  // RaiseOSError without arguments works from the last error code, so a code left by an earlier
  // call would change both the text and ErrorCode.
  qpSystem::SetLastOSError(0);
  try {
    RaiseOSError();
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message, "A call to an OS function failed");
    EXPECT_EQ(e.ErrorCode, 0u);
  }
  EXPECT_EQ(OSErrorMessage(5).rfind("System Error.  Code: 5.\r\n", 0), 0u);
  // The system's text varies with its language, so only its end is checked: no full stop, space or
  // line break may remain. The cast keeps bytes above 127 from counting as negative.
  std::string text = SysErrorText(2);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_GT(static_cast<unsigned char>(text.back()), ' ');
}

TEST(Report, TextNamesClassModuleAddressAndMessage) {
  EProbeStreamError e("Bad data");
  std::string text = ExceptionToText(&e, nullptr, 1024);
  // The null address passed to ExceptionToText is printed as zeros, two for each byte of a
  // pointer.
  const std::string zero(sizeof(void*) * 2, '0');
  EXPECT_EQ(text.rfind("Exception EProbeStreamError  in module KxLib_tests", 0), 0u) << text;
  EXPECT_NE(text.find(" at " + zero + ".\r\nBad data.\r\n"), std::string::npos) << text;
  // The last argument limits the length: with 10, only the first ten characters of the same text
  // come back.
  EXPECT_EQ(ExceptionToText(&e, nullptr, 10), text.substr(0, 10));

  // An exception from outside the Exception family has no message in the report, which ends with
  // the address. The 4 is the length of " at ".
  std::runtime_error other("not ours");
  std::string otherText = ExceptionToText(&other, nullptr, 1024);
  EXPECT_EQ(otherText.substr(otherText.size() - zero.size() - 4), " at " + zero) << otherText;
}

TEST(DebugOutput, PrefixesTheThreadIdInHexadecimal) {
  // The id takes at least four digits. One that needs more than four is padded to eight, so
  // 0x12345 becomes 00012345.
  EXPECT_EQ(DebugOutputLine(0x1A2B, "hello"), "$1A2B hello");
  EXPECT_EQ(DebugOutputLine(0x2C, "x"), "$002C x");
  EXPECT_EQ(DebugOutputLine(0x12345, "x"), "$00012345 x");
}

TEST(AbstractError, RaisesItsText) {
  try {
    AbstractError();
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message, "Abstract Error");
  }
}

// The wait for the thread that shows the end's report is bounded: a thread
// that does not end in time is left running and the caller carries on.
TEST(RunOnNewThread, WaitsForTheWorkAtMostItsTime) {
  // The worker and the test share this object through a bare pointer, so it must live until the
  // worker has finished with it. The members are atomic because both threads use them without a
  // lock.
  struct TWork {
    std::atomic<uint32_t> Thread{0};
    std::atomic<bool> Leave{false};
    std::atomic<bool> Done{false};
  };
  auto work = [](void* data) {
    auto* w = static_cast<TWork*>(data);
    w->Thread = qpSystem::CurrentThreadId();
    while (!w->Leave) SleepMs(1);
    w->Done = true;
  };
  TWork quick;
  // Set before the start, so the worker ends at once and the 10 seconds are only an upper bound.
  quick.Leave = true;
  EXPECT_TRUE(qpSystem::RunOnNewThread(work, &quick, 10000));
  EXPECT_TRUE(quick.Done);
  EXPECT_NE(quick.Thread, qpSystem::CurrentThreadId());

  TWork slow;
  const uint32_t start = GetTickMs();
  EXPECT_FALSE(qpSystem::RunOnNewThread(work, &slow, 200));
  // Unsigned subtraction gives the right span even if the tick counter wraps around between the
  // two readings.
  const uint32_t waited = GetTickMs() - start;
  EXPECT_GE(waited, 190u);
  EXPECT_LT(waited, 5000u);
  EXPECT_FALSE(slow.Done);
  // The worker still uses slow, which lies on this stack frame, so the test may not return before
  // Done is set. Setting Done is the worker's last access to the object.
  slow.Leave = true;  // the thread went on and finishes now
  while (!slow.Done) SleepMs(1);
}

}  // namespace
