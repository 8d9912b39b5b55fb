// The file API of the program on the wide Win32 calls.
#include <windows.h>

#include <vector>

#include "qpFileAPI.h"
#include "qpFileUtilsEx.h"
#include "winSysUtils.h"

namespace {

// wchar_t and char16_t are both 16 bits wide on Windows. The pointer is good only while text
// lives; a temporary passed straight into a call lasts until that call has returned.
const wchar_t* WidePtr(const WideString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

WideString FromWide(const wchar_t* text, size_t length) {
  return WideString(reinterpret_cast<const char16_t*>(text), length);
}

// The path to hand to a wide call: a path that needs the "\\?\" form is made
// absolute first, because the prefix switches off the system's own
// normalisation of "." and ".." parts, forward slashes and relative paths.
WideString ApiPath(const WideString& path, size_t limit) {
  // An unchanged form means the path needs no prefix, and it is handed on exactly as given. The
  // fallbacks below return the form built from the original path when it cannot be made absolute.
  WideString form = LongPathForm(path, limit);
  if (form == path) return path;
  // Asked with size 0, the call returns the units needed including the terminator; the second call
  // returns the length without it. For "C:\a\b" that is 7, then 6. A length of 7 or more would
  // mean that the result did not fit, for instance because the current directory changed in
  // between.
  DWORD needed = GetFullPathNameW(WidePtr(path), 0, nullptr, nullptr);
  if (needed == 0) return form;
  std::vector<wchar_t> buffer(needed);
  DWORD length = GetFullPathNameW(WidePtr(path), needed, buffer.data(), nullptr);
  if (length == 0 || length >= needed) return form;
  return LongPathForm(FromWide(buffer.data(), length), limit);
}

uint64_t FileTimeValue(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void ToFindData(const WIN32_FIND_DATAW& found, TFindData& data) {
  data.Attributes = found.dwFileAttributes;
  data.CreationTime = FileTimeValue(found.ftCreationTime);
  data.LastAccessTime = FileTimeValue(found.ftLastAccessTime);
  data.LastWriteTime = FileTimeValue(found.ftLastWriteTime);
  data.Size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  // The bounds are the sizes of the two arrays in WIN32_FIND_DATAW, so the scan stays inside them
  // even without a terminator.
  data.FileName = FromWide(found.cFileName, wcsnlen(found.cFileName, MAX_PATH));
  data.AlternateFileName = FromWide(found.cAlternateFileName, wcsnlen(found.cAlternateFileName, 14));
}

HANDLE ToHandle(THandle handle) { return reinterpret_cast<HANDLE>(handle); }
THandle FromHandle(HANDLE handle) { return reinterpret_cast<THandle>(handle); }

class TWinFileAPI : public TFileAPI {
public:
  WideString GetModuleFileName(void* module) override {
    return StripLongPathPrefix(ModuleFileNameW(static_cast<HMODULE>(module)));
  }

  WideString GetCommandLine() override {
    const wchar_t* line = GetCommandLineW();
    return line ? FromWide(line, wcslen(line)) : WideString();
  }

  WideString GetCurrentDirectory() override {
    // The same two-step size query as in ApiPath; a directory that grew longer between the calls
    // gives an empty string.
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return WideString();
    std::vector<wchar_t> buffer(needed);
    DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0 || length >= needed) return WideString();
    return StripLongPathPrefix(FromWide(buffer.data(), length));
  }

  bool SetCurrentDirectory(const WideString& path) override {
    return SetCurrentDirectoryW(WidePtr(ApiPath(path, LongDirectoryPath)));
  }

  // On failure data is left untouched. A valid handle belongs to a search and must be ended with
  // FindClose, not CloseHandle.
  THandle FindFirstFile(const WideString& path, TFindData& data) override {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WidePtr(ApiPath(path, LongFilePath)), &found);
    if (search == INVALID_HANDLE_VALUE) return InvalidFileHandle;
    ToFindData(found, data);
    return FromHandle(search);
  }

  // False stands for the end of the search as well as for an error; only GetLastError tells them
  // apart.
  bool FindNextFile(THandle search, TFindData& data) override {
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(ToHandle(search), &found)) return false;
    ToFindData(found, data);
    return true;
  }

  // The :: is needed because the method of the same name hides the Win32 function inside the
  // class.
  bool FindClose(THandle search) override { return ::FindClose(ToHandle(search)); }

  // A failure comes back as INVALID_FILE_ATTRIBUTES, so callers must test for it before looking at
  // single bits.
  uint32_t GetFileAttributes(const WideString& path) override {
    return GetFileAttributesW(WidePtr(ApiPath(path, LongFilePath)));
  }

  bool SetFileAttributes(const WideString& path, uint32_t attributes) override {
    return SetFileAttributesW(WidePtr(ApiPath(path, LongFilePath)), attributes);
  }

  bool CreateDirectory(const WideString& path) override {
    // Directories have a limit of their own because CreateDirectoryW accepts only shorter paths
    // than the file calls do.
    return CreateDirectoryW(WidePtr(ApiPath(path, LongDirectoryPath)), nullptr);
  }

  bool RemoveDirectory(const WideString& path) override {
    return RemoveDirectoryW(WidePtr(ApiPath(path, LongDirectoryPath)));
  }

  THandle CreateFile(const WideString& path, uint32_t access, uint32_t share, uint32_t creation,
                     uint32_t flags) override {
    HANDLE file = CreateFileW(WidePtr(ApiPath(path, LongFilePath)), access, share, nullptr, creation, flags, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so a test against null
    // would miss it.
    return file == INVALID_HANDLE_VALUE ? InvalidFileHandle : FromHandle(file);
  }

  int64_t GetFileSize(THandle file) override {
    LARGE_INTEGER size;
    return GetFileSizeEx(ToHandle(file), &size) ? size.QuadPart : -1;
  }

  bool CloseHandle(THandle handle) override { return ::CloseHandle(ToHandle(handle)); }

  bool DeleteFile(const WideString& path) override { return DeleteFileW(WidePtr(ApiPath(path, LongFilePath))); }

  int64_t GetCompressedFileSize(const WideString& path) override {
    DWORD high = 0;
    SetLastError(0);
    DWORD low = GetCompressedFileSizeW(WidePtr(ApiPath(path, LongFilePath)), &high);
    // INVALID_FILE_SIZE is also a possible low half of a real size, so the last error has to
    // decide. High 1 with low 0xFFFFFFFF and no error is the valid size 8589934591.
    if (low == INVALID_FILE_SIZE && GetLastError() != 0) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  }

  int64_t SetFilePointer(THandle file, int64_t distance, uint32_t method) override {
    LARGE_INTEGER move, position;
    move.QuadPart = distance;
    // The answer is the new position counted from the start of the file, so a distance of 0 with
    // FILE_CURRENT just reads the position.
    return SetFilePointerEx(ToHandle(file), move, &position, method) ? position.QuadPart : -1;
  }

  bool SetEndOfFile(THandle file) override { return ::SetEndOfFile(ToHandle(file)); }

  bool ReadFile(THandle file, void* buffer, uint32_t count, uint32_t& done) override {
    DWORD n = 0;
    BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &n, nullptr);
    // The count is stored on failure too. A read that succeeds with 0 bytes has met the end of the
    // file.
    done = n;
    return ok;
  }

  bool WriteFile(THandle file, const void* buffer, uint32_t count, uint32_t& done) override {
    DWORD n = 0;
    BOOL ok = ::WriteFile(ToHandle(file), buffer, count, &n, nullptr);
    done = n;
    return ok;
  }
};

}  // namespace

TFileAPI* NewPlatformFileAPI() { return New<TWinFileAPI>(); }

// Per thread, so that two threads switching the mode around their calls cannot
// leave the process in the wrong one.
TCriticalErrorBoxesOff::TCriticalErrorBoxesOff() {
  // The call replaces the thread's whole error mode and hands back the old one. The object must be
  // destroyed on the thread that made it, and nested objects in reverse order, for the old mode to
  // return.
  DWORD previous = 0;
  FSwitched = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
  FPreviousMode = previous;
}

TCriticalErrorBoxesOff::~TCriticalErrorBoxesOff() {
  // When the switch failed there is no previous mode to put back.
  if (FSwitched) SetThreadErrorMode(FPreviousMode, nullptr);
}

bool FileTimeToLocalTime(uint64_t fileTime, TSystemTime& time) {
  FILETIME utc, local;
  utc.dwLowDateTime = static_cast<DWORD>(fileTime);
  utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME system;
  // The conversion uses the daylight saving rule in force now, not the one at the given date, so a
  // summer time shown in winter can be an hour off. On failure time is left unchanged.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &system)) return false;
  time = TSystemTime{system.wYear, system.wMonth, system.wDayOfWeek, system.wDay,
                     system.wHour, system.wMinute, system.wSecond, system.wMilliseconds};
  return true;
}
