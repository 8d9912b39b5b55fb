// The one object through which every file-system call of the program goes.
//
// TFileAPI is replaceable: unit start-up installs the platform's implementation
// (winFileAPI.cpp on Windows, posixFileAPI.cpp for the native build), and tests
// put one of their own in front of it. Paths are UTF-16 with backslashes; the
// Windows implementation gives long paths the "\\?\" form (LongPathForm).
//
// A unit that includes windows.h must include this header after it: the Windows
// headers define several of these names as macros.
#pragma once

#include <cstdint>

#include "qpTypes.h"

#ifdef _WIN32
#undef GetModuleFileName
#undef GetCommandLine
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef FindFirstFile
#undef FindNextFile
#undef GetFileAttributes
#undef SetFileAttributes
#undef CreateDirectory
#undef RemoveDirectory
#undef CreateFile
#undef DeleteFile
#undef GetCompressedFileSize
#endif

// A file or search handle, full width; InvalidFileHandle when there is none.
using THandle = intptr_t;
inline constexpr THandle InvalidFileHandle = -1;

// The Win32 values of the access, share, creation, attribute and seek arguments.
inline constexpr uint32_t faGenericRead = 0x80000000u;
inline constexpr uint32_t faGenericWrite = 0x40000000u;
inline constexpr uint32_t fsShareRead = 1, fsShareWrite = 2, fsShareDelete = 4;
inline constexpr uint32_t fcCreateNew = 1, fcCreateAlways = 2, fcOpenExisting = 3, fcOpenAlways = 4,
                          fcTruncateExisting = 5;
inline constexpr uint32_t attrReadOnly = 0x1, attrHidden = 0x2, attrDirectory = 0x10, attrArchive = 0x20,
                          attrNormal = 0x80, attrReparsePoint = 0x400, attrCompressed = 0x800;
inline constexpr uint32_t InvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t fpBegin = 0, fpCurrent = 1, fpEnd = 2;

// What a directory search found (WIN32_FIND_DATAW). Times are FILETIME values:
// 100-nanosecond steps since 1601-01-01 UTC.
struct TFindData {
  uint32_t Attributes = 0;
  uint64_t CreationTime = 0, LastAccessTime = 0, LastWriteTime = 0;
  uint64_t Size = 0;
  WideString FileName;
  WideString AlternateFileName;  // the 8.3 name, empty when there is none
};

class TFileAPI : public TCommonObject {
public:
  // Each operation does what the Win32 call of its name does, and reports
  // failure by its result with the OS error code in qpSystem::LastOSError.
  // Returned paths carry no "\\?\" prefix.

  // module: a module handle, null for the program's file.
  virtual WideString GetModuleFileName(void* module) = 0;
  virtual WideString GetCommandLine() = 0;
  virtual WideString GetCurrentDirectory() = 0;
  virtual bool SetCurrentDirectory(const WideString& path) = 0;
  virtual THandle FindFirstFile(const WideString& path, TFindData& data) = 0;
  virtual bool FindNextFile(THandle search, TFindData& data) = 0;
  virtual bool FindClose(THandle search) = 0;
  virtual uint32_t GetFileAttributes(const WideString& path) = 0;
  virtual bool SetFileAttributes(const WideString& path, uint32_t attributes) = 0;
  virtual bool CreateDirectory(const WideString& path) = 0;
  virtual bool RemoveDirectory(const WideString& path) = 0;
  // No security attributes and no template; flags as CreateFileW takes them.
  virtual THandle CreateFile(const WideString& path, uint32_t access, uint32_t share, uint32_t creation,
                             uint32_t flags) = 0;
  // -1 when the call fails.
  virtual int64_t GetFileSize(THandle file) = 0;
  virtual bool CloseHandle(THandle handle) = 0;
  virtual bool DeleteFile(const WideString& path) = 0;
  // The bytes a file takes on disk (less than its size when compressed); -1 on failure.
  virtual int64_t GetCompressedFileSize(const WideString& path) = 0;
  // The new position, or -1 when the call fails.
  virtual int64_t SetFilePointer(THandle file, int64_t distance, uint32_t method) = 0;
  virtual bool SetEndOfFile(THandle file) = 0;
  virtual bool ReadFile(THandle file, void* buffer, uint32_t count, uint32_t& done) = 0;
  virtual bool WriteFile(THandle file, const void* buffer, uint32_t count, uint32_t& done) = 0;
};

// The object all file-system calls go through.
extern TFileAPI* FileAPI;

// Paths of this many characters or more need the "\\?\" form (a Win32 path
// buffer holds 259 characters and the terminator)...
inline constexpr size_t LongFilePath = 260;
// ...and directories that many: room must stay for an 8.3 name inside them.
inline constexpr size_t LongDirectoryPath = 248;

// The form of an absolute path that the wide Win32 calls take: a path shorter
// than limit, or one that begins with "\\?\", as it is; a longer UNC path
// "\\srv\share..." as "\\?\UNC\srv\share..."; any other as "\\?\" + path.
WideString LongPathForm(const WideString& path, size_t limit);
// A path as the system returned it, without the "\\?\" or "\\?\UNC" prefix.
WideString StripLongPathPrefix(const WideString& path);

// The platform's implementation (winFileAPI.cpp, posixFileAPI.cpp).
TFileAPI* NewPlatformFileAPI();

// While it lives, the system shows no critical-error box (such as the request to
// insert a disk) for the calling thread; the previous mode comes back after.
class TCriticalErrorBoxesOff {
public:
  TCriticalErrorBoxesOff();
  ~TCriticalErrorBoxesOff();
  TCriticalErrorBoxesOff(const TCriticalErrorBoxesOff&) = delete;
  TCriticalErrorBoxesOff& operator=(const TCriticalErrorBoxesOff&) = delete;

private:
  uint32_t FPreviousMode = 0;
  bool FSwitched = false;
};

// Installs the platform's implementation as FileAPI; frees it at the end.
void qpFileAPIInitialize();
void qpFileAPIFinalize();
