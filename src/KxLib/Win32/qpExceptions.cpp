/*
 * Turns numbered failures and system faults into exception classes and texts, formats reports of
 * them, and ends the process when nobody handled one. Reports are put together from a location
 * line and a message, and an EAbort yields an empty report that is dropped before display. An
 * unhandled failure goes through EndProgram, where the first thread to arrive claims the end and
 * hands the report to a new thread. The hooks and the ids of the threads involved are atomics,
 * because failures can come from several threads at once. Start-up builds two reusable exception
 * objects before it installs the handlers, and shut-down removes the handlers before it drops
 * those objects.
 */
#include "qpExceptions.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

#include "qpSysConst.h"
#include "qpSystem.h"

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a buffer from malloc, hence std::free as the deleter. When demangling
  // fails, the raw type name is used instead.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

Exception::Exception() : FRaiseAddress(__builtin_return_address(0)) {}

// The return address leads to the code that called this constructor, which is the raising code
// when the derived constructors are inlined there. Copies keep the address, because the copy
// constructor is defaulted.
Exception::Exception(std::string message) : Message(std::move(message)), FRaiseAddress(__builtin_return_address(0)) {}

std::string Exception::Fmt(const char* format, ...) {
  char buffer[MaxFormattedMessage + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the whole text would need, not what it stored, so the length must
  // be capped. For a text of 3000 characters n is 3000, the buffer holds 2048 and a terminator,
  // and the result has 2048.
  return std::string(buffer, static_cast<size_t>(n) < MaxFormattedMessage ? static_cast<size_t>(n) : MaxFormattedMessage);
}

void TCommonException::BuildMessage() {
  Message = std::string(SCommonExceptionPrefix) + "\"" + ClassName() + "\"";
}

// --- Run-time and OS failures -------------------------------------------------

namespace {

// Pre-built at start-up, so that raising them allocates nothing: rethrowing an
// exception_ptr throws the very object it holds.
std::exception_ptr OutOfMemoryObject;
// Whoever catches one of these shared objects sees the same instance, so a handler that edits its
// Message changes it for later raises too. Its raise address dates from start-up and does not
// point to the failing code.
std::exception_ptr InvalidPointerObject;

std::string InOutErrorText(int32_t ioResult) {
  switch (ioResult) {
    case 2: return SFileNotFound;
    case 3: return SInvalidFilename;
    case 4: return STooManyOpenFiles;
    case 5: return SAccessDenied;
    case 100: return SEndOfFile;
    case 101: return SDiskFull;
    case 106: return SInvalidInput;
    default: return Exception::Fmt(SInOutError, static_cast<int>(ioResult));
  }
}

// There is no default label, so a compiler can warn about a kind added without a text. The text
// for External is a format that still needs the code; callers that meet this kind must fill it in
// themselves, as RaiseRunFailure and DescribeOSException do.
std::string FixedRunFailureText(TRunFailure kind) {
  switch (kind) {
    case TRunFailure::OutOfMemory: return SOutOfMemory;
    case TRunFailure::InvalidPointer: return SInvalidPointer;
    case TRunFailure::DivByZero: return SDivByZero;
    case TRunFailure::RangeError: return SRangeError;
    case TRunFailure::IntOverflow: return SIntOverflow;
    case TRunFailure::InvalidOp: return SInvalidOp;
    case TRunFailure::ZeroDivide: return SZeroDivide;
    case TRunFailure::Overflow: return SOverflow;
    case TRunFailure::Underflow: return SUnderflow;
    case TRunFailure::InvalidCast: return SInvalidCast;
    case TRunFailure::AccessViolation: return SAccessViolation;
    case TRunFailure::Privilege: return SPrivilege;
    case TRunFailure::ControlC: return SControlC;
    case TRunFailure::StackOverflow: return SStackOverflow;
    case TRunFailure::VarTypeCast: return SVarTypeCast;
    case TRunFailure::VarInvalidOp: return SVarInvalidOp;
    case TRunFailure::VarDispatch: return SVarDispatch;
    case TRunFailure::VarArrayCreate: return SVarArrayCreate;
    case TRunFailure::VarInvalidArg: return SVarInvalid;
    case TRunFailure::VarBadIndex: return SVarArrayBounds;
    case TRunFailure::Assertion: return SAssertionFailed;
    case TRunFailure::External: return SExternalException;
    case TRunFailure::IntfCast: return SIntfCastError;
    case TRunFailure::Safecall: return SSafecallException;
  }
  return std::string();
}

// Names the classes only for kinds that OSExceptionKind can return; the rest share the general
// name. A new kind there needs a case here as well.
const char* ExternalClassName(TRunFailure kind) {
  switch (kind) {
    case TRunFailure::DivByZero: return "EDivByZero";
    case TRunFailure::RangeError: return "ERangeError";
    case TRunFailure::IntOverflow: return "EIntOverflow";
    case TRunFailure::InvalidOp: return "EInvalidOp";
    case TRunFailure::ZeroDivide: return "EZeroDivide";
    case TRunFailure::Overflow: return "EOverflow";
    case TRunFailure::Underflow: return "EUnderflow";
    case TRunFailure::AccessViolation: return "EAccessViolation";
    case TRunFailure::Privilege: return "EPrivilege";
    case TRunFailure::ControlC: return "EControlC";
    case TRunFailure::StackOverflow: return "EStackOverflow";
    default: return "EExternalException";
  }
}

// "%p" in the library's texts: upper-case hexadecimal at the full width of a pointer.
std::string PointerText(const void* p) {
  // Two digits per byte: with 8-byte pointers, 0x1A2B is shown as 0000000000001A2B.
  return Exception::Fmt("%0*" PRIXPTR, static_cast<int>(sizeof(void*) * 2), reinterpret_cast<uintptr_t>(p));
}

std::string BaseName(const std::string& path) {
  // Accepts both kinds of slash, since module paths and __FILE__ may use either. A path that ends
  // in a slash gives an empty name.
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The module part of a report: the module that holds the address and the
// address relative to its base, else the program's module and the address as is.
void ReportLocation(const void* address, std::string* moduleName, uintptr_t* shown) {
  const void* base = nullptr;
  std::string file;
  // An offset from the base stays the same wherever the module is loaded: address 0x401234 in a
  // module based at 0x400000 is shown as 0x1234. A null address skips the lookup and ends up as 0
  // in the program's module.
  if (address && qpSystem::ModuleOfAddress(address, &base, &file) && !file.empty()) {
    *moduleName = BaseName(file);
    *shown = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base);
    return;
  }
  qpSystem::ProgramModule(&base, &file);
  *moduleName = BaseName(file);
  *shown = reinterpret_cast<uintptr_t>(address);
}

// The result must end in ".\r\n": ExceptionToText cuts exactly these three characters when no
// message follows.
std::string LocationText(const std::string& className, const void* address) {
  std::string module;
  uintptr_t shown = 0;
  ReportLocation(address, &module, &shown);
  return "Exception " + className + "  in module " + module + " at " +
         PointerText(reinterpret_cast<const void*>(shown)) + ".\r\n";
}

// Until start-up installs the box handler, an assertion raises without showing a box.
std::atomic<TAssertHandler> AssertHandler{SilentAssertHandler};

}  // namespace

void RaiseRunFailure(int32_t kind, int32_t ioResult) {
  // Kinds 1 to 24 are in the table. Kind 0 with ioResult 2, for example, raises EInOutError with
  // the file-not-found text and ErrorCode 2.
  if (kind < 1 || kind > static_cast<int32_t>(TRunFailure::Safecall))
    throw EInOutError(InOutErrorText(ioResult), ioResult);
  TRunFailure failure = static_cast<TRunFailure>(kind);
  std::string text = FixedRunFailureText(failure);
  // These failures are raised by the program and not reported by the system, so their record stays
  // empty: code 0 and null addresses.
  TOSExceptionRecord none;
  switch (failure) {
    case TRunFailure::OutOfMemory:
      // The pre-built object exists only between the unit's initialisation and finalisation;
      // outside that span a new one is made.
      if (OutOfMemoryObject) std::rethrow_exception(OutOfMemoryObject);
      throw EOutOfMemory(text);
    case TRunFailure::InvalidPointer:
      if (InvalidPointerObject) std::rethrow_exception(InvalidPointerObject);
      throw EInvalidPointer(text);
    case TRunFailure::DivByZero: throw EDivByZero(text, none);
    case TRunFailure::RangeError: throw ERangeError(text, none);
    case TRunFailure::IntOverflow: throw EIntOverflow(text, none);
    case TRunFailure::InvalidOp: throw EInvalidOp(text, none);
    case TRunFailure::ZeroDivide: throw EZeroDivide(text, none);
    case TRunFailure::Overflow: throw EOverflow(text, none);
    case TRunFailure::Underflow: throw EUnderflow(text, none);
    case TRunFailure::InvalidCast: throw EInvalidCast(text);
    case TRunFailure::AccessViolation: throw EAccessViolation(text, none);
    case TRunFailure::Privilege: throw EPrivilege(text, none);
    case TRunFailure::ControlC: throw EControlC(text, none);
    case TRunFailure::StackOverflow: throw EStackOverflow(text, none);
    case TRunFailure::Assertion: throw EAssertionFailed(text);
    case TRunFailure::External: throw EExternalException(Exception::Fmt(SExternalException, 0u), none);
    case TRunFailure::IntfCast: throw EIntfCastError(text);
    case TRunFailure::Safecall: throw ESafecallException(text);
    // Reached by the variant kinds, 15 to 20, which share one class and differ only in their text.
    // A new kind without a case of its own would also be raised as EVariantError.
    default: throw EVariantError(text);
  }
}

// Several codes may share a kind. A code that is not listed becomes External, and its message then
// shows the code itself, so nothing is lost.
TRunFailure OSExceptionKind(uint32_t code) {
  switch (code) {
    case 0xC0000094: return TRunFailure::DivByZero;
    case 0xC000008C: return TRunFailure::RangeError;
    case 0xC0000095: return TRunFailure::IntOverflow;
    case 0xC000008F: case 0xC0000090: case 0xC0000092: return TRunFailure::InvalidOp;
    case 0xC000008E: return TRunFailure::ZeroDivide;
    case 0xC0000091: return TRunFailure::Overflow;
    case 0xC0000093: case 0xC000008D: return TRunFailure::Underflow;
    case 0xC0000005: return TRunFailure::AccessViolation;
    case 0xC0000096: return TRunFailure::Privilege;
    case 0xC000013A: return TRunFailure::ControlC;
    case 0xC00000FD: return TRunFailure::StackOverflow;
    default: return TRunFailure::External;
  }
}

TOSExceptionText DescribeOSException(const TOSExceptionRecord& record, const std::string& moduleName) {
  TRunFailure kind = OSExceptionKind(record.Code);
  TOSExceptionText result;
  result.ClassName = ExternalClassName(kind);
  if (kind == TRunFailure::External) {
    result.Message = Exception::Fmt(SExternalException, static_cast<unsigned>(record.Code));
  } else if (kind == TRunFailure::AccessViolation) {
    // Every access code other than 0 and 8 reads as "Write".
    const char* access = record.Access == 0 ? "Read" : record.Access == 8 ? "Execute" : "Write";
    std::string code = PointerText(record.Address), target = PointerText(record.TargetAddress);
    result.Message = moduleName.empty()
                         ? Exception::Fmt(SAccessViolationAt, code.c_str(), access, target.c_str())
                         : Exception::Fmt(SAccessViolationInModule, code.c_str(), moduleName.c_str(), access, target.c_str());
  } else {
    result.Message = FixedRunFailureText(kind);
  }
  return result;
}

void AbstractError() { throw EAbstractError(SAbstractError); }

std::string SysErrorText(uint32_t code) {
  std::string text = qpSystem::RawErrorText(code);
  // The cut comes before the trimming, so a blank or dot left at the cut is removed too. Trimming
  // turns "Access is denied.\r\n" into "Access is denied"; the unsigned comparison there keeps
  // bytes from 0x80 up, which a signed char would make negative.
  if (text.size() > 256) text.resize(256);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.')) text.pop_back();
  return text;
}

std::string OSErrorMessage(uint32_t code) {
  if (code == 0) return SUnkOSError;
  return Exception::Fmt(SOSError, static_cast<int>(code), SysErrorText(code).c_str());
}

void RaiseOSError(uint32_t code) { throw EOSError(OSErrorMessage(code), code); }

// The last error is read before any text is built, since the system calls made for the message
// could overwrite it.
void RaiseOSError() { RaiseOSError(qpSystem::LastOSError()); }

// --- Reports ---------------------------------------------------------------

const Exception* GetExceptionObject() {
  std::exception_ptr current = std::current_exception();
  if (!current) return nullptr;
  try {
    // Rethrowing is the way to look inside an exception_ptr. It throws the very object being
    // handled and not a copy, so the pointer returned below stays valid after this function's own
    // catch has ended.
    std::rethrow_exception(current);
  } catch (const Exception& e) {
    return &e;  // the object lives as long as the handler that is running
  } catch (...) {
    return nullptr;
  }
}

const void* GetExceptionAddress() {
  const Exception* e = GetExceptionObject();
  return e ? e->RaiseAddress() : nullptr;
}

std::string ExceptionToText(const std::exception* e, const void* address, size_t maxLength) {
  // Stays null both for a null e, reported as "(nil)", and for an exception from outside the
  // library. Either way the text has no message part.
  const Exception* own = dynamic_cast<const Exception*>(e);
  std::string className = e ? DemangledName(typeid(*e)) : std::string("(nil)");
  std::string text = LocationText(className, address);
  if (own) text += own->Message + ".\r\n";
  else text.resize(text.size() - 3);  // another object: the text stops after the address
  if (text.size() > maxLength) text.resize(maxLength);
  return text;
}

std::string OSExceptionToText(const TOSExceptionRecord& record) {
  const void* base = nullptr;
  std::string file;
  // The module name is needed here for the message of an access violation; LocationText looks the
  // module up again for its own line.
  bool inModule = qpSystem::ModuleOfAddress(record.Address, &base, &file) && !file.empty();
  TOSExceptionText described = DescribeOSException(record, inModule ? BaseName(file) : std::string());
  std::string text = LocationText(described.ClassName, record.Address) + described.Message + ".\r\n";
  if (text.size() > 1024) text.resize(1024);
  return text;
}

void ReportErrorText(const std::string& text) {
  if (qpSystem::IsConsoleProgram()) {
    qpSystem::WriteStdErr(text + "\r\n");
  } else {
    DebugOutput(text);
    qpSystem::ShowErrorBox(text, SApplicationError);
  }
}

namespace {

// The report of an exception: empty for EAbort, which is never shown.
std::string ExceptionReport(const std::exception* e, const void* address) {
  // The cast also matches descendants of EAbort. A null e does not match and gets a report.
  if (dynamic_cast<const EAbort*>(e)) return std::string();
  return ExceptionToText(e, address, 1024);
}

void ReportIfAny(const std::string& report) {
  if (!report.empty()) ReportErrorText(report);
}

}  // namespace

void ShowExceptionBox(const std::exception* e, const void* address) { ReportIfAny(ExceptionReport(e, address)); }

std::string CurrentExceptionReport() {
  std::exception_ptr current = std::current_exception();
  if (!current) return std::string();
  try {
    std::rethrow_exception(current);
  } catch (const Exception& e) {
    // This handler must come before the one for std::exception, which is a base of Exception and
    // would lose the raise address.
    return ExceptionReport(&e, e.RaiseAddress());
  } catch (const std::bad_alloc&) {
    // A failed new is reported under the library's own class name and text. The address passed is
    // null, because this local object's raise address would point into this function.
    EOutOfMemory e(SOutOfMemory);
    return ExceptionReport(&e, nullptr);
  } catch (const std::exception& e) {
    return ExceptionReport(&e, nullptr);
  } catch (...) {
    return LocationText("(unknown)", nullptr);
  }
}

void ShowCurrentException() { ReportIfAny(CurrentExceptionReport()); }

// Also serves as the terminate handler. When no exception is active the report is empty, so
// nothing is shown, but the process still ends.
void HandleUncaughtException() { EndProgramWithReport(CurrentExceptionReport()); }

// --- The end of the program after a failure nobody handled ---------------------

namespace {

std::atomic<TProgramEndHook> ProgramEndHook{nullptr};
// The thread that took the end and the thread that shows its report (0: none;
// no thread of either system has the id 0).
std::atomic<uint32_t> EndingThread{0};
// Lets EndProgram recognise a failure that happens while the report is being shown.
std::atomic<uint32_t> ReportingThread{0};

// How long the ending thread waits for the reporting thread to begin.
constexpr uint32_t ReportStartMs = 5000;

// One of the two pointers is set and the other is null; Fault is looked at first. Both point to
// data of the ending thread, which must therefore stay in its frame until the process is gone.
struct TEndRequest {
  const TOSExceptionRecord* Fault;  // made into the report on the reporting thread
  const std::string* Report;        // else the finished report
  std::atomic<bool> Taken{false};   // a thread has begun the report
};

// The report's work; the process ends here. It runs once: on the reporting
// thread, or on the ending thread itself when that one could not start in time
// (then a late reporting thread returns at once).
void ReportAndTerminate(void* data) {
  auto* request = static_cast<TEndRequest*>(data);
  // The exchange lets exactly one thread through, even if the reporting thread starts just as the
  // ending thread gives up waiting.
  if (request->Taken.exchange(true)) return;
  // Set before the report is made, so that a fault during it or in the hook, arriving in
  // EndProgram on this thread, terminates at once and does not wait for itself.
  ReportingThread = qpSystem::CurrentThreadId();
  try {
    ReportIfAny(request->Fault ? OSExceptionToText(*request->Fault) : *request->Report);
    if (TProgramEndHook hook = ProgramEndHook.load()) hook();
  } catch (...) {
    // Nothing more can be told; the process ends all the same.
  }
  qpSystem::TerminateProcessNow(1);
}

// The request lives in the caller's frame, which never returns.
[[noreturn]] void EndProgram(TEndRequest& request) {
  const uint32_t self = qpSystem::CurrentThreadId();
  uint32_t owner = 0;
  // When the exchange fails, it writes the id of the current owner into owner. If thread 7 has
  // claimed the end and thread 9 fails, 9 sees owner 7 and blocks; if 7 fails again, it sees its
  // own id and terminates, since blocking would leave it waiting for itself.
  if (!EndingThread.compare_exchange_strong(owner, self)) {
    if (owner == self || ReportingThread.load() == self) qpSystem::TerminateProcessNow(1);
    qpSystem::BlockForever();  // the end under way terminates this thread too
  }
  if (!qpSystem::RunOnNewThread(ReportAndTerminate, &request, ReportStartMs)) {
    // No thread, or none that began in time: the report is made here. When
    // the reporting thread did begin, it is the one to end the process (its
    // box may wait for the user as long as it likes).
    ReportAndTerminate(&request);
    // Reached when the reporting thread took the request after all. Returning would destroy the
    // request while that thread still reads it.
    qpSystem::BlockForever();
  }
  // Keeps the promise not to return if RunOnNewThread comes back with true.
  qpSystem::TerminateProcessNow(1);
}

}  // namespace

void EndProgramWithReport(const std::string& report) {
  TEndRequest request{nullptr, &report};
  EndProgram(request);
}

void EndProgramWithFault(const TOSExceptionRecord& record) {
  TEndRequest request{&record, nullptr};
  EndProgram(request);
}

TProgramEndHook SetProgramEndHook(TProgramEndHook hook) { return ProgramEndHook.exchange(hook); }

std::string DebugOutputLine(uint32_t threadId, const std::string& text) {
  // Thread id 0x1A2C gives "$1A2C " and 0x12345 gives "$00012345 ". The text is appended outside
  // Fmt, so percent signs in it are not read as formats and the length limit does not cut it.
  return Exception::Fmt(threadId < 0x10000 ? "$%04X " : "$%08X ", static_cast<unsigned>(threadId)) + text;
}

void DebugOutput(const std::string& text) {
  qpSystem::WriteDebugger(DebugOutputLine(qpSystem::CurrentThreadId(), text));
}

// --- Assertions --------------------------------------------------------------

std::string AssertionText(const std::string& message, const char* sourceFile, int32_t line) {
  // Only the file name is kept, because __FILE__ may hold a whole build path. A null sourceFile
  // gives an empty name.
  return "Asseertion with message: '" + message + "' (" + BaseName(sourceFile ? sourceFile : "") +
         ", line: " + std::to_string(line) + ")";
}

TAssertHandler SetAssertHandler(TAssertHandler handler) { return AssertHandler.exchange(handler); }

void SilentAssertHandler(const std::string& message, const char* sourceFile, int32_t line) {
  std::string text = AssertionText(message, sourceFile, line);
  qpSystem::WriteDebugger(text);
  throw EAbort(text);
}

void BoxAssertHandler(const std::string& message, const char* sourceFile, int32_t line) {
  std::string text = AssertionText(message, sourceFile, line);
  qpSystem::WriteDebugger(text);
  // The box has to be shown here: the EAbort raised next gives an empty report, so no later
  // handler would display it.
  qpSystem::ShowErrorBox(text, std::string());
  throw EAbort(text);
}

void AssertionFailure(const std::string& message, const char* sourceFile, int32_t line) {
  // The handler is an ordinary function pointer that cannot guarantee a raise, so the throw below
  // keeps this function's promise not to return.
  AssertHandler.load()(message, sourceFile, line);
  throw EAbort(AssertionText(message, sourceFile, line));  // a handler that returned
}

// --- Unit start-up -------------------------------------------------------------

namespace {
// The handlers found at initialisation, put back at finalisation.
std::terminate_handler SavedTerminate = nullptr;
TAssertHandler SavedAssert = nullptr;
}  // namespace

void qpExceptionsInitialize() {
  EOutOfMemory outOfMemory(SOutOfMemory);
  EInvalidPointer invalidPointer(SInvalidPointer);
  // make_exception_ptr copies its argument, so the two locals may go when this function ends. Both
  // objects are ready before a handler is installed.
  OutOfMemoryObject = std::make_exception_ptr(outOfMemory);
  InvalidPointerObject = std::make_exception_ptr(invalidPointer);
  SavedTerminate = std::set_terminate([] { HandleUncaughtException(); });
  SavedAssert = SetAssertHandler(BoxAssertHandler);
  qpSystem::InstallFaultHandler();
}

// Whichever of the two initialisations runs last decides the handler. The one replaced here is not
// saved; finalisation goes back to the one that qpExceptionsInitialize found.
void qpAssertHookInitialize() { SetAssertHandler(SilentAssertHandler); }

void qpExceptionsFinalize() {
  qpSystem::RemoveFaultHandler();
  // SavedAssert is null if initialisation never ran. Installing null would make the next assertion
  // call a null pointer.
  if (SavedAssert) SetAssertHandler(SavedAssert);
  std::set_terminate(SavedTerminate);
  // From here on RaiseRunFailure builds these two exceptions anew each time.
  OutOfMemoryObject = nullptr;
  InvalidPointerObject = nullptr;
}
