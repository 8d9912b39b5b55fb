// The text services of qpStringUtils on Windows.
#include <windows.h>

#include <climits>

#include "qpStringUtils.h"
#include "qpSysInfo.h"

namespace qpStringUtilsOS {

namespace {

LPCWSTR W(const WideChar* text) { return reinterpret_cast<LPCWSTR>(text); }

// The system functions take an int count; a larger size_t would be cut or turn negative in the
// cast.
int Length(size_t n) {
  KX_ASSERT_MSG(n <= INT_MAX, "Text too long for the system");
  return static_cast<int>(n);
}

}  // namespace

// Returns the system's own codes, not a signed difference: 1 for less, 2 for equal, 3 for greater,
// so "a" against "b" gives 1. A 0 means that the system does not implement the wide call; other
// errors go to RaiseOSError.
int32_t CompareWide(const WideChar* a, int32_t countA, const WideChar* b, int32_t countB, bool ignoreCase) {
  DWORD flags = SORT_STRINGSORT | (ignoreCase ? NORM_IGNORECASE : 0);
  int result = CompareStringW(LOCALE_USER_DEFAULT, flags, W(a), countA, W(b), countB);
  if (result != 0) return result;
  DWORD error = GetLastError();
  if (error == ERROR_CALL_NOT_IMPLEMENTED) return 0;
  RaiseOSError(error);
}

// Gives the same codes 1 to 3, but here every failure goes to RaiseOSError, so 0 is not an answer.
int32_t CompareAnsi(const char* a, int32_t countA, const char* b, int32_t countB, bool ignoreCase) {
  int result = CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, a, countA, b, countB);
  if (result == 0) RaiseOSError();
  return result;
}

// Changes the text in place; the count is in characters and no terminating zero is needed. The
// result is the number of characters processed.
int32_t ChangeCaseWide(WideChar* text, int32_t count, bool upper) {
  auto* p = reinterpret_cast<LPWSTR>(text);
  auto n = static_cast<DWORD>(count);
  return static_cast<int32_t>(upper ? CharUpperBuffW(p, n) : CharLowerBuffW(p, n));
}

int32_t ChangeCaseAnsi(char* text, int32_t count, bool upper) {
  auto n = static_cast<DWORD>(count);
  return static_cast<int32_t>(upper ? CharUpperBuffA(text, n) : CharLowerBuffA(text, n));
}

AnsiString WideToAnsi(std::u16string_view text) {
  // A zero length is an error to the conversion call, so empty text is answered beforehand.
  if (text.empty()) return {};
  int n = Length(text.size());
  // The first call only measures. As the length is passed explicitly, no terminating zero is
  // counted or written, and zeros inside the text are kept.
  int size = WideCharToMultiByte(CP_ACP, 0, W(text.data()), n, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  AnsiString result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, W(text.data()), n, result.data(), size, nullptr, nullptr);
  return result;
}

WideString AnsiToWide(std::string_view text) {
  if (text.empty()) return {};
  int n = Length(text.size());
  // Measured first because the count can shrink: in a double-byte code page two bytes may become
  // one character.
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), n, nullptr, 0);
  if (size <= 0) return {};
  WideString result(static_cast<size_t>(size), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), n, reinterpret_cast<LPWSTR>(result.data()), size);
  return result;
}

// Windows 95, 98 and Me.
bool RunsOnWin9x() { return OSPlatform == PlatformWindows; }

}  // namespace qpStringUtilsOS
