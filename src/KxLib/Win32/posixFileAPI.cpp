// The file API on POSIX calls, for the native build: backslashes of the program's
// paths become slashes on the way in and come back on the way out; attributes
// are made from the file's mode (a symbolic link is a reparse point).
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "kxUTF8.h"
#include "qpFileAPI.h"
#include "qpFileUtilsEx.h"
#include "qpSystem.h"

namespace {

std::string NativePath(const WideString& path) {
  std::string native = WideToUTF8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

WideString ProgramPath(const std::string& native) {
  WideString path;
  try {
    path = UTF8ToWide(native);
  } catch (const EAbort&) {
    path.assign(native.begin(), native.end());  // not UTF-8: byte by byte
  }
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

// Stores errno as the last OS error and returns false, so a method can end in "call == 0 ||
// Failed()". It has to run before another call can change errno. The stored number is the POSIX
// one, not a Windows code.
bool Failed() {
  qpSystem::SetLastOSError(static_cast<uint32_t>(errno));
  return false;
}

// Counts 100-nanosecond ticks from 1601, as Windows file times do; the constant is the seconds
// from 1601 to 1970. The start of 1970 gives 116444736000000000.
uint64_t FileTimeValue(const timespec& time) {
  constexpr int64_t SecondsFrom1601 = 11644473600;
  return static_cast<uint64_t>((time.tv_sec + SecondsFrom1601) * 10000000 + time.tv_nsec / 100);
}

// Expects the lstat result, so that a link is seen as a link. The read-only bit then comes from
// the link's own mode, not from its target's.
uint32_t AttributesOf(const std::string& native, const struct stat& link) {
  uint32_t attributes = 0;
  struct stat target;
  if (S_ISLNK(link.st_mode)) {
    attributes |= attrReparsePoint;
    // Only this stat follows the link. A link to a folder is both reparse point and directory; a
    // broken one is just a reparse point.
    if (stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= attrDirectory;
  } else if (S_ISDIR(link.st_mode)) {
    attributes |= attrDirectory;
  } else {
    attributes |= attrArchive;
  }
  if (!(link.st_mode & S_IWUSR)) attributes |= attrReadOnly;
  return attributes;
}

// Fills data for one entry without following a link. When lstat fails, data is left as it was.
bool Describe(const std::string& native, const std::string& name, TFindData& data) {
  struct stat info;
  if (lstat(native.c_str(), &info) != 0) return Failed();
  data = TFindData();
  data.Attributes = AttributesOf(native, info);
  // POSIX stat has no creation time, so this is the time of the last status change, which a chmod
  // also moves.
  data.CreationTime = FileTimeValue(info.st_ctim);
  data.LastAccessTime = FileTimeValue(info.st_atim);
  data.LastWriteTime = FileTimeValue(info.st_mtim);
  data.Size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  data.FileName = ProgramPath(name);
  return true;
}

// A search: the folder's entries that match the pattern, or the one entry a
// path without wildcards names.
struct TSearch {
  // Null for a path without wildcards: FindNextFile then ends at once and FindClose has no folder
  // to close.
  DIR* Folder = nullptr;
  std::string FolderPath;
  std::string Pattern;
};

// Moves on to the next entry that matches and can be described; one that vanished since it was
// listed is skipped. The "." and ".." entries count as matches of "*", as on Windows.
bool NextMatch(TSearch& search, TFindData& data) {
  while (dirent* entry = readdir(search.Folder)) {
    std::string name = entry->d_name;
    // On Windows "*.*" also matches names without a dot, while fnmatch would demand one.
    bool all = search.Pattern == "*" || search.Pattern == "*.*";
    if ((all || fnmatch(search.Pattern.c_str(), name.c_str(), 0) == 0) &&
        Describe(search.FolderPath + "/" + name, name, data))
      return true;
  }
  // readdir leaves errno alone at the end of a folder, so the end of the search is given its own
  // error here.
  errno = ENOENT;
  return Failed();
}

int OpenFlags(uint32_t access, uint32_t creation) {
  int flags = O_CLOEXEC;
  bool reads = access & faGenericRead, writes = access & faGenericWrite;
  // The access modes are values and not bits to combine, so reading with writing needs O_RDWR.
  // With neither asked for, the file opens for reading.
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case fcCreateNew: return flags | O_CREAT | O_EXCL;
    case fcCreateAlways: return flags | O_CREAT | O_TRUNC;
    case fcOpenAlways: return flags | O_CREAT;
    case fcTruncateExisting: return flags | O_TRUNC;
    // The remaining values open an existing file only: without O_CREAT a missing file is an error.
    default: return flags;
  }
}

// File handles are descriptors and search handles are TSearch pointers cast to THandle. The two
// are not interchangeable: CloseHandle ends the first kind and FindClose the second.
class TPosixFileAPI : public TFileAPI {
public:
  WideString GetModuleFileName(void* module) override {
    std::string path;
    const void* base;
    // Only the program itself, a null module, can be named.
    if (module) {
      errno = EINVAL;
      Failed();
      return WideString();
    }
    qpSystem::ProgramModule(&base, &path);
    return ProgramPath(path);
  }

  WideString GetCommandLine() override {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), line, word;
    // The arguments in cmdline are separated by zeros; the added one closes a last word that lacks
    // its own.
    for (char c : raw + '\0') {
      if (c != '\0') {
        word += c;
        continue;
      }
      if (!line.empty()) line += ' ';
      // A word with a blank is quoted so that it stays one argument when the line is split again.
      line += word.find(' ') != std::string::npos ? '"' + word + '"' : word;
      word.clear();
    }
    WideString text;
    try {
      // Slashes are kept here, unlike in ProgramPath, since an argument need not be a path.
      text = UTF8ToWide(line);
    } catch (const EAbort&) {
      text.assign(line.begin(), line.end());
    }
    return text;
  }

  WideString GetCurrentDirectory() override {
    char buffer[4096];
    if (!getcwd(buffer, sizeof(buffer))) {
      Failed();
      return WideString();
    }
    return ProgramPath(buffer);
  }

  bool SetCurrentDirectory(const WideString& path) override {
    return chdir(NativePath(path).c_str()) == 0 || Failed();
  }

  THandle FindFirstFile(const WideString& path, TFindData& data) override {
    std::string native = NativePath(path);
    size_t slash = native.rfind('/');
    // At least one character is kept so that the root survives: "/x*" gives the folder "/" and the
    // pattern "x*", while "a/x*" gives "a".
    std::string folder = slash == std::string::npos ? "." : native.substr(0, std::max<size_t>(slash, 1));
    std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);
    // The search belongs to the caller once its handle is returned, until FindClose; the failing
    // paths below free it themselves.
    auto* search = new TSearch{nullptr, folder, pattern};
    if (pattern.find_first_of("*?") == std::string::npos) {
      // No wildcard: the entry the path names, found once.
      if (!Describe(native, pattern, data)) {
        delete search;
        return InvalidFileHandle;
      }
      return reinterpret_cast<THandle>(search);
    }
    search->Folder = opendir(folder.c_str());
    if (!search->Folder || !NextMatch(*search, data)) {
      // The error is stored before FindClose, whose closedir may change errno.
      Failed();
      FindClose(reinterpret_cast<THandle>(search));
      return InvalidFileHandle;
    }
    return reinterpret_cast<THandle>(search);
  }

  bool FindNextFile(THandle handle, TFindData& data) override {
    auto* search = reinterpret_cast<TSearch*>(handle);
    if (!search->Folder) {
      errno = ENOENT;
      return Failed();
    }
    return NextMatch(*search, data);
  }

  bool FindClose(THandle handle) override {
    auto* search = reinterpret_cast<TSearch*>(handle);
    if (search->Folder) closedir(search->Folder);
    delete search;
    return true;
  }

  uint32_t GetFileAttributes(const WideString& path) override {
    std::string native = NativePath(path);
    struct stat info;
    if (lstat(native.c_str(), &info) != 0) {
      Failed();
      return InvalidFileAttributes;
    }
    return AttributesOf(native, info);
  }

  bool SetFileAttributes(const WideString& path, uint32_t attributes) override {
    std::string native = NativePath(path);
    struct stat info;
    // stat and chmod both follow links, so it is the target's mode that changes.
    if (stat(native.c_str(), &info) != 0) return Failed();
    mode_t mode = info.st_mode & 07777;
    // Read-only takes the write bit from everyone, but clearing it gives the bit back to the owner
    // alone: 0664 becomes 0444 and then 0644.
    mode = (attributes & attrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return chmod(native.c_str(), mode) == 0 || Failed();
  }

  bool CreateDirectory(const WideString& path) override {
    return mkdir(NativePath(path).c_str(), 0777) == 0 || Failed();
  }

  // A link to a folder is removed itself, as RemoveDirectoryW removes a junction.
  bool RemoveDirectory(const WideString& path) override {
    std::string native = NativePath(path);
    struct stat info;
    // rmdir refuses a link, so the link is removed with unlink and its target stays.
    if (lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return unlink(native.c_str()) == 0 || Failed();
    return rmdir(native.c_str()) == 0 || Failed();
  }

  // The share and flags arguments have no effect here. The 0666 of a new file is reduced by the
  // process's umask.
  THandle CreateFile(const WideString& path, uint32_t access, uint32_t share, uint32_t creation,
                     uint32_t flags) override {
    int fd = open(NativePath(path).c_str(), OpenFlags(access, creation), 0666);
    if (fd < 0) {
      Failed();
      return InvalidFileHandle;
    }
    struct stat info;
    // POSIX opens a folder for reading without an error, so it has to be refused afterwards. errno
    // is set after close, which could overwrite it.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // folders do not open as files
      close(fd);
      errno = EISDIR;
      Failed();
      return InvalidFileHandle;
    }
    return fd;
  }

  int64_t GetFileSize(THandle file) override {
    struct stat info;
    if (fstat(static_cast<int>(file), &info) != 0) return Failed(), -1;
    return info.st_size;
  }

  bool CloseHandle(THandle handle) override { return close(static_cast<int>(handle)) == 0 || Failed(); }

  bool DeleteFile(const WideString& path) override {
    std::string native = NativePath(path);
    struct stat info;
    // lstat does not follow links, so a link to a folder passes this check and is itself deleted.
    if (lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return Failed();
    }
    return unlink(native.c_str()) == 0 || Failed();
  }

  int64_t GetCompressedFileSize(const WideString& path) override {
    struct stat info;
    if (stat(NativePath(path).c_str(), &info) != 0) return Failed(), -1;
    // This is the file's plain length, whatever space it takes on disk.
    return info.st_size;
  }

  int64_t SetFilePointer(THandle file, int64_t distance, uint32_t method) override {
    // The method goes to lseek unchanged, because the Windows values for begin, current and end
    // (0, 1, 2) equal SEEK_SET, SEEK_CUR and SEEK_END.
    off_t position = lseek(static_cast<int>(file), distance, static_cast<int>(method));
    if (position < 0) return Failed(), -1;
    return position;
  }

  bool SetEndOfFile(THandle file) override {
    // A seek by 0 only asks for the position; ftruncate then cuts or extends the file to it.
    off_t position = lseek(static_cast<int>(file), 0, SEEK_CUR);
    return (position >= 0 && ftruncate(static_cast<int>(file), position) == 0) || Failed();
  }

  // At the end of the file this succeeds with done at 0, and done may be less than count before
  // that.
  bool ReadFile(THandle file, void* buffer, uint32_t count, uint32_t& done) override {
    ssize_t n = read(static_cast<int>(file), buffer, count);
    done = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n >= 0 || Failed();
  }

  // A write may take only part of the buffer and still succeed, so done has to be compared with
  // count.
  bool WriteFile(THandle file, const void* buffer, uint32_t count, uint32_t& done) override {
    ssize_t n = write(static_cast<int>(file), buffer, count);
    done = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n >= 0 || Failed();
  }
};

}  // namespace

TFileAPI* NewPlatformFileAPI() { return New<TPosixFileAPI>(); }

// The native build has no critical-error boxes.
TCriticalErrorBoxesOff::TCriticalErrorBoxesOff() {}
TCriticalErrorBoxesOff::~TCriticalErrorBoxesOff() {}

bool FileTimeToLocalTime(uint64_t fileTime, TSystemTime& time) {
  constexpr uint64_t TicksPerSecond = 10000000, SecondsFrom1601 = 11644473600;
  // The subtraction below is unsigned and would wrap for times before 1970, so those are refused.
  if (fileTime / TicksPerSecond < SecondsFrom1601) return false;
  time_t seconds = static_cast<time_t>(fileTime / TicksPerSecond - SecondsFrom1601);
  struct tm local;
  if (!localtime_r(&seconds, &local)) return false;
  // tm counts years from 1900 and months from 0. The milliseconds come from the ticks within the
  // second: 1234567 ticks give 123.
  time = TSystemTime{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                     static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
                     static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
                     static_cast<uint16_t>(local.tm_sec),         static_cast<uint16_t>(fileTime % TicksPerSecond / 10000)};
  return true;
}
