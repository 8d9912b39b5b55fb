// File errors, handle-level file helpers over FileAPI, and the path helpers.
//
// Paths are UTF-16 and backslash-separated; positions are 1-based. The helpers
// raise the EFileError family with the system's text for the OS error code.
#pragma once

#include <cstdint>

#include "qpFileAPI.h"
#include "qpStreams.h"

class EFileError : public Exception {
public:
  EFileError(std::string message, uint32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  uint32_t ErrorCode;
};

#define KX_FILE_ERROR(Name)                                                                    \
  class Name : public EFileError {                                                             \
  public:                                                                                      \
    Name(std::string message, uint32_t errorCode) : EFileError(std::move(message), errorCode) {} \
  }

KX_FILE_ERROR(EFileOpenError);
KX_FILE_ERROR(EFileSeekError);
KX_FILE_ERROR(EFileReadError);
KX_FILE_ERROR(EFileWriteError);
KX_FILE_ERROR(EFileAccessError);

// --- Handle-level helpers -------------------------------------------------------

// FileAPI.CreateFile with normal attributes. EFileOpenError, whose message is
// the file name, when it gives no handle or raises.
THandle FileOpenW(const WideString& name, uint32_t access, uint32_t share, uint32_t creation);
// The new position (origin fpBegin, fpCurrent or fpEnd). EFileSeekError.
int64_t FileSeekW(THandle file, uint32_t origin, int64_t offset);
// EFileError.
int64_t FileSizeW(THandle file);
// Sets the end of the file at size; the position stays where it was. EFileAccessError.
void FileSetSizeW(THandle file, int64_t size);
// Empties the file and moves to 0. EFileAccessError.
void FileTruncateW(THandle file);
// One read or write of count bytes at offset of the buffer, never beyond the
// buffer's end; the number moved. EFileReadError, EFileWriteError.
int32_t FileReadW(THandle file, TByteSpan buffer, int32_t offset, int32_t count);
int32_t FileWriteW(THandle file, TConstByteSpan buffer, int32_t offset, int32_t count);
// EFileAccessError.
void FileCloseW(THandle file);

// --- Path helpers ---------------------------------------------------------------

// Up to the last backslash before the last character (one trailing backslash
// belongs to the name), with or without that backslash.
WideString ExtractFilePathW(const WideString& path, bool withSlash);
// After the last backslash, one trailing backslash ignored.
WideString ExtractFileNameW(const WideString& path);
// From the last "." of the last element, dot included; empty when none or when
// the dot is the last character.
WideString ExtractFileExtW(const WideString& path);
// The path without its extension, then ext ("." added when ext lacks it).
WideString ChangeFileExtW(const WideString& path, const WideString& ext);
// "C:" of "C:\...", "\\srv\share" of "\\srv\share\...", else empty.
WideString ExtractFileDriveW(const WideString& path);
// Empty paths stay empty.
WideString IncludeTrailingBackslashW(const WideString& path);
WideString ExcludeTrailingBackslashW(const WideString& path);
// Folder and name with exactly one backslash between them; name alone without a folder.
WideString JoinPathW(const WideString& folder, const WideString& name);

WideString GetCurrentDirW(bool withSlash);
bool SetCurrentDirW(const WideString& path);
// Never show the system's critical-error box.
bool DirectoryExistsW(const WideString& path);
bool FileExistsW(const WideString& path);
// Makes the folder and its missing parents; true when the folder exists afterwards.
bool ForceDirectoriesW(const WideString& path);
// Deletes a folder with everything in it, read-only entries included. A
// junction or symbolic link inside is removed as a link: what it points to is
// left alone. False at the first failure.
bool DeleteDirectoryW(const WideString& path);
// Target relative to the folder base ("..\c\d.txt"), or target unchanged when
// they lie on different drives. Compared without regard to case.
WideString ExtractRelativePathW(const WideString& base, const WideString& target);
// Name resolved against the folder base: leading "..\" groups climb out of it.
WideString ExpandRelativePathW(const WideString& base, const WideString& name);
// Name resolved against ProgramFolder or the current directory.
WideString ExpandFileNameW(const WideString& name, bool fromProgramFolder);

// The program's full path and its folder with a trailing backslash.
extern WideString ProgramFileName;
extern WideString ProgramFolder;

void qpFileUtilsInitialize();
void qpFileUtilsFinalize();
