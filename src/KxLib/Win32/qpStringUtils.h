// Locale-aware comparison and case conversion, trimming, "%1"-style messages,
// text-to-number conversion and helpers for null-terminated byte strings.
//
// Positions are 1-based wherever an operation takes one. Byte strings here are
// in the ANSI code page. Numbers are read with "." as the decimal point whatever
// the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qpExceptions.h"
#include "qpTypes.h"

// A text that is not a number; its message quotes the text.
KX_COMMON_EXCEPTION(EConvertError, TCommonException);

// --- Comparison and case ------------------------------------------------------------

// -1, 0 or 1 in the user's locale (string sort: hyphens and apostrophes count).
// A failing comparison raises EOSError.
int32_t CompareStrW(std::u16string_view a, std::u16string_view b, bool ignoreCase);
// The same over count characters of each text from the 1-based starts; starts are
// clamped to 1 and the counts to the characters left.
int32_t CompareStrW(std::u16string_view a, int32_t startA, std::u16string_view b, int32_t startB, int32_t count,
                    bool ignoreCase);
int32_t CompareStrA(std::string_view a, std::string_view b, bool ignoreCase);

// Case-converted copies. The index is 1-based (clamped to 1) and the count is
// clamped to the characters from there to the end.
WideString UpperCaseW(std::u16string_view text);
// Whether text begins with prefix, case ignored as in UpperCaseW.
bool StartsTextW(std::u16string_view text, std::u16string_view prefix);
WideString UpperCaseLeftW(std::u16string_view text, int32_t count);
WideString UpperCaseCopyW(std::u16string_view text, int32_t index, int32_t count);
WideString LowerCaseW(std::u16string_view text);
WideString LowerCaseCopyW(std::u16string_view text, int32_t index, int32_t count);

// The ANSI form of a part of a wide text (index and count as above).
AnsiString WideToAnsiCopy(std::u16string_view text, int32_t index, int32_t count);

// --- String helpers -------------------------------------------------------------------

// Removes leading and trailing U+0020 (only those).
WideString TrimW(std::u16string_view text);
// Removes trailing characters up to and including U+0020 (blanks and control characters).
WideString TrimRightW(std::u16string_view text);
// True when the character of text at the 1-based index is one of chars; false
// for an index outside the text.
bool CharInSetW(std::u16string_view chars, std::u16string_view text, int32_t index);

// The format (ANSI) with each placeholder "%N" replaced by argument N (1-based).
// A placeholder without an argument is removed and as many characters as it had
// are taken over unexamined, so "%%" gives "%".
WideString FormatMsgW(std::string_view format, const std::vector<AnsiString>& args);

// The whole text as a 32-bit integer: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X" or "0x" (up to
// FFFFFFFF, read as the bits of the value). A decimal value outside the 32-bit
// range is no integer. Raises EConvertError.
int32_t StrToIntW(std::u16string_view text);
int32_t StrToIntA(std::string_view text);
int32_t StrToIntDefW(std::u16string_view text, int32_t defaultValue);
// The syntax of StrToIntW with 64 bits (up to 16 hexadecimal digits); value is
// written only when the whole text is an integer.
bool TryStrToInt64W(std::u16string_view text, int64_t& value);
// The digit loop that the integer readers share: digits (decimal, or
// hexadecimal in either case when hex), and nothing else, as a value of at most
// limit. False for no digits, a character that is no digit, or a value above
// limit (value untouched then).
bool ParseDigits(std::u16string_view digits, bool hex, uint64_t limit, uint64_t& value);
// The decimal text of a value ("-12").
WideString IntToStrW(int64_t value);
// The whole text as a double: leading blanks, an optional sign, digits with an
// optional "." and fraction, an optional exponent. A value too large for a
// double is none; one too small becomes 0. Raises EConvertError.
double StrToFloatW(std::u16string_view text);
double StrToFloatA(std::string_view text);

// The strict integer of the settings: an optional "-" directly followed by a
// digit, then decimal digits up to the end (trailing control characters are
// ignored), within the 32-bit range. Returns 0 on success, else the 1-based
// position where reading stopped (the digit that left the range); value is 0 then.
int32_t TryStrToIntW(std::u16string_view text, int32_t& value);
// The floating syntax of StrToFloatW. Returns 0 on success, else the 1-based
// position where reading stopped (for a value out of range, where the number
// starts); value is 0 then.
int32_t TryStrToFloatW(std::u16string_view text, double& value);

// --- Null-terminated byte strings -------------------------------------------------------

// 0 for null.
size_t StrLenA(const char* text);
// Copies source into dest, which holds destSize bytes: at most destSize - 1
// characters and the terminator (nothing for a size of 0). Returns dest.
char* StrCopyA(char* dest, size_t destSize, const char* source);
// As StrCopyA; returns the position of the terminator written, for appending.
char* StrECopyA(char* dest, size_t destSize, const char* source);

// Unit start-up: the case tables and the choice of the byte-string case functions.
void qpStringUtilsInitialize();

// The system's text services behind this unit (winStringUtils.cpp; the native
// build's stand-ins in posixStringUtils.cpp know ASCII, Latin-1 and Windows-1252).
namespace qpStringUtilsOS {

// CompareStringW in the user's default locale: 1, 2 or 3; 0 when the system does
// not implement the call. Other failures raise EOSError.
int32_t CompareWide(const WideChar* a, int32_t countA, const WideChar* b, int32_t countB, bool ignoreCase);
// CompareStringA in the user's default locale: 1, 2 or 3. Failures raise EOSError.
int32_t CompareAnsi(const char* a, int32_t countA, const char* b, int32_t countB, bool ignoreCase);
// Converts count characters in place; returns how many the system converted.
int32_t ChangeCaseWide(WideChar* text, int32_t count, bool upper);
int32_t ChangeCaseAnsi(char* text, int32_t count, bool upper);
// Between UTF-16 and the ANSI code page.
AnsiString WideToAnsi(std::u16string_view text);
WideString AnsiToWide(std::string_view text);
// True on the Windows 9x family, whose wide text functions are missing.
bool RunsOnWin9x();

}  // namespace qpStringUtilsOS
