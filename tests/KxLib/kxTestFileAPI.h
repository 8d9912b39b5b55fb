// A file API for the file tests: it stands in front of the real one (FileAPI)
// for the life of the object and passes every call on, except the faults it is
// asked for: short reads, failing reads, writes, seeks and folder creation, and
// folders reported as reparse points. It counts the calls that the tests check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qpFileAPI.h"
#include "qpSystem.h"

#ifdef _WIN32
inline constexpr uint32_t DiskFullCode = 112;  // ERROR_DISK_FULL
#else
inline constexpr uint32_t DiskFullCode = 28;  // ENOSPC
#endif

class TFaultFileAPI : public TFileAPI {
public:
  TFaultFileAPI() : FReal(FileAPI) { FileAPI = this; }

  // Puts the real API back; call before freeing.
  void Remove() { FileAPI = FReal; }

  uint32_t MaxRead = UINT32_MAX;  // each ReadFile moves at most this many bytes
  bool FailRead = false;
  bool FailSeek = false;
  int64_t WriteLimit = INT64_MAX;  // WriteFile fails (disk full) once this many bytes were written
  bool FailCreateDirectory = false;
  WideString ReparseName;  // entries and paths that end in this name are reported as reparse points

  int64_t Written = 0;
  int CreateDirectoryCalls = 0;
  std::vector<WideString> Searches;  // the paths given to FindFirstFile
  std::vector<WideString> Removed;   // the paths given to RemoveDirectory

  WideString GetModuleFileName(void* module) override { return FReal->GetModuleFileName(module); }
  WideString GetCommandLine() override { return FReal->GetCommandLine(); }
  WideString GetCurrentDirectory() override { return FReal->GetCurrentDirectory(); }
  bool SetCurrentDirectory(const WideString& path) override { return FReal->SetCurrentDirectory(path); }
  THandle FindFirstFile(const WideString& path, TFindData& data) override {
    Searches.push_back(path);
    THandle search = FReal->FindFirstFile(path, data);
    if (search != InvalidFileHandle) MarkReparse(data.FileName, data.Attributes);
    return search;
  }
  bool FindNextFile(THandle search, TFindData& data) override {
    if (!FReal->FindNextFile(search, data)) return false;
    MarkReparse(data.FileName, data.Attributes);
    return true;
  }
  bool FindClose(THandle search) override { return FReal->FindClose(search); }
  uint32_t GetFileAttributes(const WideString& path) override {
    uint32_t attributes = FReal->GetFileAttributes(path);
    if (attributes != InvalidFileAttributes) MarkReparse(path, attributes);
    return attributes;
  }
  bool SetFileAttributes(const WideString& path, uint32_t attributes) override {
    return FReal->SetFileAttributes(path, attributes);
  }
  bool CreateDirectory(const WideString& path) override {
    ++CreateDirectoryCalls;
    if (FailCreateDirectory) return Fail(DiskFullCode);
    return FReal->CreateDirectory(path);
  }
  bool RemoveDirectory(const WideString& path) override {
    Removed.push_back(path);
    return FReal->RemoveDirectory(path);
  }
  THandle CreateFile(const WideString& path, uint32_t access, uint32_t share, uint32_t creation,
                     uint32_t flags) override {
    return FReal->CreateFile(path, access, share, creation, flags);
  }
  int64_t GetFileSize(THandle file) override { return FReal->GetFileSize(file); }
  bool CloseHandle(THandle handle) override { return FReal->CloseHandle(handle); }
  bool DeleteFile(const WideString& path) override { return FReal->DeleteFile(path); }
  int64_t GetCompressedFileSize(const WideString& path) override { return FReal->GetCompressedFileSize(path); }
  int64_t SetFilePointer(THandle file, int64_t distance, uint32_t method) override {
    if (FailSeek) return Fail(DiskFullCode), -1;
    return FReal->SetFilePointer(file, distance, method);
  }
  bool SetEndOfFile(THandle file) override { return FReal->SetEndOfFile(file); }
  bool ReadFile(THandle file, void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    if (FailRead) return Fail(DiskFullCode);
    return FReal->ReadFile(file, buffer, std::min(count, MaxRead), done);
  }
  bool WriteFile(THandle file, const void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    if (Written + count > WriteLimit) return Fail(DiskFullCode);
    bool ok = FReal->WriteFile(file, buffer, count, done);
    Written += done;
    return ok;
  }

private:
  static bool Fail(uint32_t code) {
    qpSystem::SetLastOSError(code);
    return false;
  }
  void MarkReparse(const WideString& name, uint32_t& attributes) const {
    if (!ReparseName.empty() && name.size() >= ReparseName.size() &&
        name.compare(name.size() - ReparseName.size(), ReparseName.size(), ReparseName) == 0)
      attributes |= attrReparsePoint;
  }

  TFileAPI* FReal;
};

// Owns a TFaultFileAPI while it stands in front of the real one.
class TFaultGuard {
public:
  TFaultGuard() : FApi(New<TFaultFileAPI>()) {}
  ~TFaultGuard() {
    FApi->Remove();
    Free(FApi);
  }
  TFaultGuard(const TFaultGuard&) = delete;
  TFaultGuard& operator=(const TFaultGuard&) = delete;
  TFaultFileAPI* operator->() const { return FApi; }

private:
  TFaultFileAPI* FApi;
};
