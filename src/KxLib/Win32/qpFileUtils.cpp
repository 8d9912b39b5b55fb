/*
 * Provides the file and path helpers that the rest of the program builds on. The handle helpers
 * call FileAPI and turn its failure results into exceptions carrying the OS error, while the
 * directory helpers report failure as false. The path helpers work on the text alone, with
 * backslash as the only separator, and do not check that anything exists. Relative names are
 * expanded against the current directory or against ProgramFolder, which is filled in at start-up
 * and needs FileAPI to be installed by then.
 */
#include "qpFileUtils.h"

#include <algorithm>

#include "qpStringUtils.h"
#include "qpSystem.h"

// Both are empty until qpFileUtilsInitialize has run. ProgramFolder keeps its trailing backslash.
WideString ProgramFileName;
WideString ProgramFolder;

// --- Handle-level helpers -------------------------------------------------------

namespace {

template <class TError>
[[noreturn]] void RaiseLastFileError() {
  // The code is read before anything else runs, so the text and the number in the exception
  // describe the same failure.
  uint32_t code = qpSystem::LastOSError();
  throw TError(SysErrorText(code), code);
}

constexpr WideChar Backslash = u'\\';

bool EndsWithBackslash(const WideString& path) { return !path.empty() && path.back() == Backslash; }

}  // namespace

THandle FileOpenW(const WideString& name, uint32_t access, uint32_t share, uint32_t creation) {
  THandle file = InvalidFileHandle;
  try {
    file = FileAPI->CreateFile(name, access, share, creation, attrNormal);
  } catch (const Exception&) {
    file = InvalidFileHandle;
  }
  // An exception from CreateFile, a zero handle and InvalidFileHandle all end in the same
  // EFileOpenError, whose message is the file name and not the system's error text.
  if (file == 0 || file == InvalidFileHandle)
    throw EFileOpenError(WideToAnsiCopy(name, 1, static_cast<int32_t>(name.size())), qpSystem::LastOSError());
  return file;
}

int64_t FileSeekW(THandle file, uint32_t origin, int64_t offset) {
  int64_t position = FileAPI->SetFilePointer(file, offset, origin);
  if (position < 0) RaiseLastFileError<EFileSeekError>();
  return position;
}

int64_t FileSizeW(THandle file) {
  int64_t size = FileAPI->GetFileSize(file);
  if (size < 0) RaiseLastFileError<EFileError>();
  return size;
}

void FileSetSizeW(THandle file, int64_t size) {
  // A move of zero from the current position only reports where the file stands. SetEndOfFile cuts
  // or extends at the current position, so the pointer has to go to size and then back. The chain
  // stops at the first failing call, which leaves that call's error code to be raised.
  int64_t position = FileAPI->SetFilePointer(file, 0, fpCurrent);
  if (position < 0 || FileAPI->SetFilePointer(file, size, fpBegin) < 0 || !FileAPI->SetEndOfFile(file) ||
      FileAPI->SetFilePointer(file, position, fpBegin) < 0)
    RaiseLastFileError<EFileAccessError>();
}

void FileTruncateW(THandle file) {
  if (FileAPI->SetFilePointer(file, 0, fpBegin) < 0 || !FileAPI->SetEndOfFile(file) ||
      FileAPI->SetFilePointer(file, 0, fpBegin) < 0)
    RaiseLastFileError<EFileAccessError>();
}

namespace {
// One transfer of at most the buffer's room; move(bytes, count, done) is the call.
template <class TError, class TBuffer, class TMove>
int32_t TransferOnce(TBuffer buffer, int32_t offset, int32_t count, TMove move) {
  // With no room the call is skipped and the result is 0. Otherwise a single call is made, and a
  // short transfer is returned as it is, so callers that need every byte must compare the result
  // with count, as TFileStream::CopyFrom does.
  int32_t room = BufferRoom(buffer.size(), offset, count);
  uint32_t done = 0;
  if (room > 0 && !move(buffer.data() + offset, static_cast<uint32_t>(room), done)) RaiseLastFileError<TError>();
  return static_cast<int32_t>(std::min<uint32_t>(done, static_cast<uint32_t>(room)));
}
}  // namespace

int32_t FileReadW(THandle file, TByteSpan buffer, int32_t offset, int32_t count) {
  return TransferOnce<EFileReadError>(buffer, offset, count, [file](uint8_t* bytes, uint32_t n, uint32_t& done) {
    return FileAPI->ReadFile(file, bytes, n, done);
  });
}

int32_t FileWriteW(THandle file, TConstByteSpan buffer, int32_t offset, int32_t count) {
  return TransferOnce<EFileWriteError>(buffer, offset, count,
                                       [file](const uint8_t* bytes, uint32_t n, uint32_t& done) {
                                         return FileAPI->WriteFile(file, bytes, n, done);
                                       });
}

void FileCloseW(THandle file) {
  if (!FileAPI->CloseHandle(file)) RaiseLastFileError<EFileAccessError>();
}

// --- Path helpers ---------------------------------------------------------------

WideString ExtractFilePathW(const WideString& path, bool withSlash) {
  if (path.size() < 2) return WideString();
  // Starting at size - 2 passes over a trailing backslash, so "C:\a\b\" gives "C:\a\" just as
  // "C:\a\b" does. The length test above keeps this subtraction from wrapping around.
  size_t slash = path.rfind(Backslash, path.size() - 2);
  if (slash == WideString::npos) return WideString();
  return path.substr(0, withSlash ? slash + 1 : slash);
}

WideString ExtractFileNameW(const WideString& path) {
  WideString name = ExcludeTrailingBackslashW(path);
  size_t slash = name.rfind(Backslash);
  return slash == WideString::npos ? name : name.substr(slash + 1);
}

WideString ExtractFileExtW(const WideString& path) {
  size_t slash = path.rfind(Backslash);
  size_t dot = path.rfind(u'.');
  // A dot before the last backslash belongs to a folder name, so "C:\a.b\c" has no extension; nor
  // has a name that ends in its only dot.
  if (dot == WideString::npos || (slash != WideString::npos && dot < slash) || dot + 1 == path.size())
    return WideString();
  return path.substr(dot);
}

WideString ChangeFileExtW(const WideString& path, const WideString& ext) {
  WideString stem = path.substr(0, path.size() - ExtractFileExtW(path).size());
  if (!ext.empty() && ext[0] != u'.') return stem + u"." + ext;
  return stem + ext;
}

WideString ExtractFileDriveW(const WideString& path) {
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  if (path.size() >= 2 && path[0] == Backslash && path[1] == Backslash) {
    // For "\\srv\share\x" the backslashes are found at 5 and 11, which gives "\\srv\share". A path
    // with nothing after the share is returned whole.
    size_t shareStart = path.find(Backslash, 2);
    size_t shareEnd = shareStart == WideString::npos ? WideString::npos : path.find(Backslash, shareStart + 1);
    return shareEnd == WideString::npos ? path : path.substr(0, shareEnd);
  }
  return WideString();
}

WideString IncludeTrailingBackslashW(const WideString& path) {
  return path.empty() || EndsWithBackslash(path) ? path : path + Backslash;
}

WideString ExcludeTrailingBackslashW(const WideString& path) {
  return EndsWithBackslash(path) ? path.substr(0, path.size() - 1) : path;
}

// Puts exactly one backslash at the joint, whether neither side, one side or both bring one. An
// empty folder adds none, so the name stays relative.
WideString JoinPathW(const WideString& folder, const WideString& name) {
  if (folder.empty()) return name;
  bool folderHas = EndsWithBackslash(folder), nameHas = !name.empty() && name[0] == Backslash;
  if (folderHas && nameHas) return folder.substr(0, folder.size() - 1) + name;
  if (folderHas || nameHas) return folder + name;
  return folder + Backslash + name;
}

WideString GetCurrentDirW(bool withSlash) {
  WideString path = FileAPI->GetCurrentDirectory();
  return withSlash ? IncludeTrailingBackslashW(path) : ExcludeTrailingBackslashW(path);
}

bool SetCurrentDirW(const WideString& path) { return FileAPI->SetCurrentDirectory(path); }

namespace {
uint32_t QuietAttributes(const WideString& path) {
  // Lives until the attributes have been fetched, so asking about a drive without a disk opens no
  // system box.
  TCriticalErrorBoxesOff quiet;
  return FileAPI->GetFileAttributes(path);
}
}  // namespace

bool DirectoryExistsW(const WideString& path) {
  uint32_t attributes = QuietAttributes(path);
  // InvalidFileAttributes has every bit set, the directory bit too, so without the first test a
  // missing path would count as a directory.
  return attributes != InvalidFileAttributes && (attributes & attrDirectory);
}

bool FileExistsW(const WideString& path) {
  uint32_t attributes = QuietAttributes(path);
  return attributes != InvalidFileAttributes && !(attributes & attrDirectory);
}

bool ForceDirectoriesW(const WideString& path) {
  if (path.empty()) return false;
  if (DirectoryExistsW(path)) return true;
  WideString folder = ExcludeTrailingBackslashW(path);
  // The parent is made before the folder itself, since CreateDirectory adds only one level. The
  // recursion ends at a folder that exists or at an empty path, which counts as failure.
  return ForceDirectoriesW(ExtractFilePathW(folder, false)) && FileAPI->CreateDirectory(folder);
}

namespace {

// Clears the read-only attribute when it is set; false when that fails.
bool MakeWritable(const WideString& path, uint32_t attributes, uint32_t writable) {
  // The new value replaces the whole attribute set, not just the read-only bit, which is why
  // callers pass attrNormal for files and attrDirectory for folders.
  return !(attributes & attrReadOnly) || FileAPI->SetFileAttributes(path, writable);
}

bool DeleteFolderTree(const WideString& folder, uint32_t attributes);

// Deletes what the folder holds; false at the first failure.
bool DeleteContents(const WideString& folder) {
  TFindData found;
  THandle search = FileAPI->FindFirstFile(folder + u"\\*.*", found);
  // A folder that cannot be searched is treated as having no contents; the RemoveDirectory call
  // that follows in DeleteFolderTree decides the result.
  if (search == InvalidFileHandle) return true;
  bool ok = true;
  do {
    // In a do-while loop, continue goes on to the condition, so FindNextFile still advances.
    // Without this test the recursion would enter the folder itself and its parent.
    if (found.FileName == u"." || found.FileName == u"..") continue;
    WideString entry = folder + Backslash + found.FileName;
    if (found.Attributes & attrDirectory)
      ok = DeleteFolderTree(entry, found.Attributes);
    else
      ok = MakeWritable(entry, found.Attributes, attrNormal) && FileAPI->DeleteFile(entry);
  } while (ok && FileAPI->FindNextFile(search, found));
  // Closed before the caller removes the folder, because an open search handle would keep the
  // directory in use.
  FileAPI->FindClose(search);
  return ok;
}

// A reparse point (junction, symbolic link) leads into another folder: only the
// link itself is removed.
bool DeleteFolderTree(const WideString& folder, uint32_t attributes) {
  // Unknown attributes have all bits set and would look like a link, so they are ruled out first.
  bool isLink = attributes != InvalidFileAttributes && (attributes & attrReparsePoint);
  if (!isLink && !DeleteContents(folder)) return false;
  if (attributes != InvalidFileAttributes && !MakeWritable(folder, attributes, attrDirectory)) return false;
  return FileAPI->RemoveDirectory(folder);
}

}  // namespace

bool DeleteDirectoryW(const WideString& path) {
  WideString folder = ExcludeTrailingBackslashW(path);
  // An empty folder name would turn the search pattern into "\*.*", the root of the current drive.
  if (folder.empty()) return true;
  return DeleteFolderTree(folder, FileAPI->GetFileAttributes(folder));
}

// Compares without regard to case, but cuts the result from target as it was written. From base
// "C:\a\b" to "C:\a\c\d.txt", the last shared backslash is at 4; one more backslash remains in the
// base, so the result is "..\c\d.txt". A target on another drive or share, or a base without a
// drive, gives the target unchanged.
WideString ExtractRelativePathW(const WideString& base, const WideString& target) {
  WideString b = UpperCaseW(IncludeTrailingBackslashW(base)), t = UpperCaseW(target);
  WideString drive = ExtractFileDriveW(b);
  if (drive.empty() || drive != ExtractFileDriveW(t)) return target;
  size_t i = drive.size();
  size_t lastSlash = drive.size() - 1;  // before the first character after the drive
  while (i < b.size() && i < t.size() && b[i] == t[i]) {
    if (b[i] == Backslash) lastSlash = i;
    ++i;
  }
  // Target "C:\a" ends just where base "C:\a\b\" has a backslash, so the folder "a" is shared in
  // full and the result is "..\".
  if (i == t.size() && i < b.size() && b[i] == Backslash) lastSlash = i;
  WideString result;
  for (size_t k = lastSlash + 1; k < b.size(); ++k)
    if (b[k] == Backslash) result += u"..\\";
  return lastSlash + 1 < target.size() ? result + target.substr(lastSlash + 1) : result;
}

namespace {
// The folder cut after its count-th backslash from the end (the backslash kept);
// empty when it has fewer.
WideString CutFolders(const WideString& folder, size_t count) {
  size_t cut = folder.size();
  for (size_t n = 0; n < count; ++n) {
    // Keeps cut - 1 from wrapping around when the last backslash found was the first character.
    if (cut == 0) return WideString();
    cut = folder.rfind(Backslash, cut - 1);
    if (cut == WideString::npos) return WideString();
  }
  return folder.substr(0, cut + 1);
}
}  // namespace

// Each leading "..\" takes one folder off the base: "..\x.txt" against "C:\a\b\" gives
// "C:\a\x.txt". Only leading ones are resolved; those further inside the name stay in the result.
// A name with a drive or share is returned as it is.
WideString ExpandRelativePathW(const WideString& base, const WideString& name) {
  if (!ExtractFileDriveW(name).empty()) return name;
  size_t start = 0, ups = 0;
  while (name.compare(start, 3, u"..\\") == 0) {
    start += 3;
    ++ups;
  }
  // A name that starts with a backslash is thus taken as relative to the base, not to the root of
  // the drive.
  if (start < name.size() && name[start] == Backslash) ++start;
  WideString folder = ups > 0 ? CutFolders(ExcludeTrailingBackslashW(base), ups) : base;
  WideString rest = name.substr(start);
  if (rest.empty()) return ExcludeTrailingBackslashW(folder);
  return JoinPathW(folder, rest);
}

WideString ExpandFileNameW(const WideString& name, bool fromProgramFolder) {
  return ExpandRelativePathW(fromProgramFolder ? ProgramFolder : GetCurrentDirW(true), name);
}

// --- Unit -------------------------------------------------------------------------

void qpFileUtilsInitialize() {
  // FileAPI must already be installed, so qpFileAPIInitialize has to run before this.
  ProgramFileName = FileAPI->GetModuleFileName(nullptr);
  ProgramFolder = ExtractFilePathW(ProgramFileName, true);
}

void qpFileUtilsFinalize() {
  ProgramFileName.clear();
  ProgramFolder.clear();
}
