// Message texts of the library's exceptions and reports.
#pragma once

// Holds fixed texts as null-terminated constants that code can share without allocating anything.
// Those with a percent sign are printf-style formats, so the caller has to pass arguments that
// match in number, order and type; the others can be used as they stand. This prefix ends in a
// blank because the text that follows is joined directly to it.
inline constexpr const char* SCommonExceptionPrefix = "Korvex Exception: ";
inline constexpr const char* SApplicationError = "Application Error";

inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SInvalidPointer = "Invalid pointer operation";
inline constexpr const char* SDivByZero = "Division by zero";
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SIntOverflow = "Integer overflow";
inline constexpr const char* SInvalidOp = "Invalid floating point operation";
inline constexpr const char* SZeroDivide = "Floating point division by zero";
inline constexpr const char* SOverflow = "Floating point overflow";
inline constexpr const char* SUnderflow = "Floating point underflow";
inline constexpr const char* SInvalidCast = "Invalid class typecast";
inline constexpr const char* SAccessViolation = "Access violation";
inline constexpr const char* SPrivilege = "Privileged instruction";
inline constexpr const char* SControlC = "Control-C hit";
inline constexpr const char* SStackOverflow = "Stack overflow";
inline constexpr const char* SVarTypeCast = "Invalid variant type conversion";
inline constexpr const char* SVarInvalidOp = "Invalid variant operation";
inline constexpr const char* SVarDispatch = "Variant method calls not supported";
inline constexpr const char* SVarArrayCreate = "Error creating variant or safe array";
inline constexpr const char* SVarInvalid = "Invalid argument";
inline constexpr const char* SVarArrayBounds = "Variant or safe array index out of bounds";
inline constexpr const char* SAssertionFailed = "Assertion failed";
// Takes one unsigned 32-bit code and prints it in lower-case hexadecimal without "0x": 0xC0000005
// gives "External exception c0000005".
inline constexpr const char* SExternalException = "External exception %x";
inline constexpr const char* SIntfCastError = "Interface not supported";
inline constexpr const char* SSafecallException = "Exception in safecall method";
inline constexpr const char* SAbstractError = "Abstract Error";

// Takes four strings: the faulting code's address, the module name, the kind of access (such as
// "Read") and the address accessed. Both addresses must already be formatted as text, since %s
// would follow a raw pointer as if it were a string.
inline constexpr const char* SAccessViolationInModule = "Access violation at address %s in module '%s'. %s of address %s";
// The same without the module name, so three strings; the kind of access moves up to second place.
inline constexpr const char* SAccessViolationAt = "Access violation at address %s. %s of address %s";

inline constexpr const char* SFileNotFound = "File not found";
inline constexpr const char* SInvalidFilename = "Invalid filename";
inline constexpr const char* STooManyOpenFiles = "Too many open files";
inline constexpr const char* SAccessDenied = "File access denied";
inline constexpr const char* SEndOfFile = "Read beyond end of file";
inline constexpr const char* SDiskFull = "Disk full";
inline constexpr const char* SInvalidInput = "Invalid numeric input";
inline constexpr const char* SInOutError = "I/O error %d";

// The code comes first, then its description on a line of its own. %d is signed, so 0x80004005
// shows as -2147467259.
inline constexpr const char* SOSError = "System Error.  Code: %d.\r\n%s";
inline constexpr const char* SUnkOSError = "A call to an OS function failed";
