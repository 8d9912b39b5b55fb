// Exception classes of the library, the report text of an exception nobody
// handled, the debugger output and the assertion mechanism.
//
// Every failure travels as a C++ exception derived from Exception. Programming
// errors are assertions: KX_ASSERT raises an EAbort whose message names the
// source file and line, so no error box ever shows it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>

// The class name of a dynamic type as the program's own code spells it ("EAbort").
std::string DemangledName(const std::type_info& type);

class Exception : public std::exception {
public:
  explicit Exception(std::string message);
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override = default;

  const char* what() const noexcept override { return Message.c_str(); }
  std::string ClassName() const { return DemangledName(typeid(*this)); }
  // Where the exception object was made: the code address of the raise.
  const void* RaiseAddress() const { return FRaiseAddress; }

  // The message formatter of the library (printf-style, at most 2048 characters).
  // Formats are constants of the program, never text from outside.
  static std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

  std::string Message;

protected:
  Exception();

private:
  const void* FRaiseAddress;
};

// Longest message Exception::Fmt produces.
constexpr size_t MaxFormattedMessage = 2048;

#define KX_EXCEPTION(Name, Base)                                  \
  class Name : public Base {                                      \
  public:                                                         \
    explicit Name(std::string message) : Base(std::move(message)) {} \
  }

KX_EXCEPTION(EAbort, Exception);

class EHeapException : public Exception {
public:
  explicit EHeapException(std::string message) : Exception(std::move(message)) {}
  bool Releasable = false;
};
KX_EXCEPTION(EOutOfMemory, EHeapException);
KX_EXCEPTION(EInvalidPointer, EHeapException);

class EInOutError : public Exception {
public:
  EInOutError(std::string message, int32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int32_t ErrorCode;
};

// What the system reported of a structured exception.
struct TOSExceptionRecord {
  uint32_t Code = 0;
  const void* Address = nullptr;      // the faulting instruction
  uint32_t Access = 0;                // access violations: the system's code, 0 read, 1 write, 8 execute
  const void* TargetAddress = nullptr;  // access violations: the address touched
};

class EExternal : public Exception {
public:
  EExternal(std::string message, const TOSExceptionRecord& record) : Exception(std::move(message)), ExceptionRecord(record) {}
  TOSExceptionRecord ExceptionRecord;
};

#define KX_EXTERNAL_EXCEPTION(Name, Base)                                  \
  class Name : public Base {                                               \
  public:                                                                  \
    Name(std::string message, const TOSExceptionRecord& record) : Base(std::move(message), record) {} \
  }

KX_EXTERNAL_EXCEPTION(EExternalException, EExternal);
KX_EXTERNAL_EXCEPTION(EIntError, EExternal);
KX_EXTERNAL_EXCEPTION(EDivByZero, EIntError);
KX_EXTERNAL_EXCEPTION(ERangeError, EIntError);
KX_EXTERNAL_EXCEPTION(EIntOverflow, EIntError);
KX_EXTERNAL_EXCEPTION(EMathError, EExternal);
KX_EXTERNAL_EXCEPTION(EInvalidOp, EMathError);
KX_EXTERNAL_EXCEPTION(EZeroDivide, EMathError);
KX_EXTERNAL_EXCEPTION(EOverflow, EMathError);
KX_EXTERNAL_EXCEPTION(EUnderflow, EMathError);
KX_EXTERNAL_EXCEPTION(EAccessViolation, EExternal);
KX_EXTERNAL_EXCEPTION(EPrivilege, EExternal);
KX_EXTERNAL_EXCEPTION(EStackOverflow, EExternal);
KX_EXTERNAL_EXCEPTION(EControlC, EExternal);

KX_EXCEPTION(EInvalidCast, Exception);
KX_EXCEPTION(EVariantError, Exception);
KX_EXCEPTION(EAssertionFailed, Exception);
KX_EXCEPTION(EAbstractError, Exception);
KX_EXCEPTION(EIntfCastError, Exception);
KX_EXCEPTION(ESafecallException, Exception);

class EOSError : public Exception {
public:
  EOSError(std::string message, uint32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  uint32_t ErrorCode;
};

// Base of the library's own exception classes. Made without a text, its message
// is "Korvex Exception: " and the class name in double quotes; made with a text,
// it carries that text.
class TCommonException : public Exception {
public:
  TCommonException() { BuildMessage(); }
  explicit TCommonException(std::string message) : Exception(std::move(message)) {}

protected:
  // Sets the message from the dynamic class. A constructor sees its own class as
  // the dynamic one, so every level calls it again and the outermost one wins.
  void BuildMessage();
};

// Declares a descendant of TCommonException (or of one of its descendants).
#define KX_COMMON_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                     \
  public:                                                        \
    Name() { BuildMessage(); }                                   \
    explicit Name(std::string message) : Base(std::move(message)) {} \
  }

// --- Run-time and OS failures -------------------------------------------------

// The numbered failure kinds of the run time (1 out of memory ... 24 safecall).
enum class TRunFailure : int32_t {
  OutOfMemory = 1, InvalidPointer, DivByZero, RangeError, IntOverflow, InvalidOp, ZeroDivide,
  Overflow, Underflow, InvalidCast, AccessViolation, Privilege, ControlC, StackOverflow,
  VarTypeCast, VarInvalidOp, VarDispatch, VarArrayCreate, VarInvalidArg, VarBadIndex,
  Assertion, External, IntfCast, Safecall
};

// Raises the exception of a failure kind; a number outside the table raises
// EInOutError for the file input/output result ioResult.
[[noreturn]] void RaiseRunFailure(int32_t kind, int32_t ioResult = 0);

// The failure kind of a structured-exception code.
TRunFailure OSExceptionKind(uint32_t code);
// The class name and message that a structured exception maps to; moduleName is
// the file name of the module holding the faulting address, empty when none does.
struct TOSExceptionText {
  std::string ClassName;
  std::string Message;
};
TOSExceptionText DescribeOSException(const TOSExceptionRecord& record, const std::string& moduleName);

// Raises EAbstractError: the call of an operation a class must override.
[[noreturn]] void AbstractError();

// Raises EOSError for the calling thread's last OS error code.
[[noreturn]] void RaiseOSError();
[[noreturn]] void RaiseOSError(uint32_t code);
// The system's message text of an OS error code, without trailing blanks and ".".
std::string SysErrorText(uint32_t code);
// The message of EOSError for a code ("System Error.  Code: ..." or, for 0, the general text).
std::string OSErrorMessage(uint32_t code);

// --- Reports ---------------------------------------------------------------

// The exception being handled on this thread, and where it was raised (null
// outside a handler, or for an exception that is not an Exception).
const Exception* GetExceptionObject();
const void* GetExceptionAddress();

// The report text of an exception ("Exception EName  in module m at ADDR.\r\n
// message.\r\n"), cut to maxLength characters. Addresses have the full width of
// a pointer. Objects that are not an Exception end the text after the address.
std::string ExceptionToText(const std::exception* e, const void* address, size_t maxLength);
// The report of a structured exception (the process-wide fault handler writes it).
std::string OSExceptionToText(const TOSExceptionRecord& record);

// Reports an exception to the user: nothing for EAbort; in a console program the
// text goes to the standard error handle, in a window program to the debugger
// output and to a task-modal box captioned "Application Error".
void ShowExceptionBox(const std::exception* e, const void* address);
// Shows a finished report text in the way ShowExceptionBox does.
void ReportErrorText(const std::string& text);

// The report ShowExceptionBox would show for the exception being handled:
// empty for EAbort and outside a handler.
std::string CurrentExceptionReport();
// Reports the exception being handled with ShowExceptionBox (nothing outside a handler).
void ShowCurrentException();
// Reports the exception being handled as unhandled and ends the program with
// exit code 1 (EndProgramWithReport).
[[noreturn]] void HandleUncaughtException();

// --- The end of the program after a failure nobody handled ---------------------

// Ends the program after a failure that nobody handled: a hardware fault, an
// exception no handler caught, a shut-down that cannot finish. The first caller
// in the process takes the end: a new thread, which owns no windows, shows the
// report with ReportErrorText (an empty report shows nothing) while the caller
// waits without dispatching messages, so no handler of the program runs again on
// top of the failure; then the end hook runs and the process is terminated with
// exit code 1, so that no other thread can keep it alive. When that thread has
// not begun within 5 s (no thread starts while the caller holds the loader
// lock), the caller makes the report and ends the process itself. A later caller, on any
// thread, waits for that end instead of making a report of its own; a failure on
// the threads of the end itself terminates the process at once.
[[noreturn]] void EndProgramWithReport(const std::string& report);
// The same for a structured exception. Its report (OSExceptionToText) is made on
// the reporting thread, so a thread whose stack ran out needs no more of it.
[[noreturn]] void EndProgramWithFault(const TOSExceptionRecord& record);
// What runs after the report, just before the process ends (the log writes what
// it holds). Returns the previous hook; null removes it.
using TProgramEndHook = void (*)();
TProgramEndHook SetProgramEndHook(TProgramEndHook hook);

// Sends "$" + thread id + " " + text to the debugger output. Every line sent
// through it carries the prefix; the assertion line is sent without it.
void DebugOutput(const std::string& text);
// The line DebugOutput sends for a thread id (4 hexadecimal digits below 0x10000, else 8).
std::string DebugOutputLine(uint32_t threadId, const std::string& text);

// --- Assertions --------------------------------------------------------------

// "Asseertion with message: 'message' (file, line: N)": the EAbort's message and,
// as it stands, the debugger line of the assertion.
std::string AssertionText(const std::string& message, const char* sourceFile, int32_t line);
[[noreturn]] void AssertionFailure(const std::string& message, const char* sourceFile, int32_t line);

using TAssertHandler = void (*)(const std::string& message, const char* sourceFile, int32_t line);
// Installs the handler that AssertionFailure calls; it must raise. Returns the previous one.
TAssertHandler SetAssertHandler(TAssertHandler handler);
// The handler of the exception unit (the debugger line, the text in a box, then
// raises) and the one of the assertion hook unit (the debugger line, then raises).
void BoxAssertHandler(const std::string& message, const char* sourceFile, int32_t line);
void SilentAssertHandler(const std::string& message, const char* sourceFile, int32_t line);

#define KX_ASSERT_MSG(cond, message)                                          \
  do {                                                                        \
    if (!(cond)) AssertionFailure((message), __FILE__, __LINE__);             \
  } while (0)
#define KX_ASSERT(cond) KX_ASSERT_MSG(cond, "Assertion failure")

// Unit start-up and shut-down (see qpUnits).
void qpExceptionsInitialize();
void qpExceptionsFinalize();
void qpAssertHookInitialize();
