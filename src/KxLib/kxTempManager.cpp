#include "kxTempManager.h"

#include <vector>

#include "qpFileUtils.h"
#include "qpSysInfo.h"
#include "qpSystem.h"
#include "qpThreads2.h"

namespace {

// Music threads extract decoder DLLs while the loader does the same.
TOwned<TCriticalSection> TempLock;
WideString TempRoot;  // with a trailing backslash once found
std::vector<WideString> TempFolders;

// GUIDs do not repeat: a folder that cannot be made this often never will be.
constexpr int MaxFolderAttempts = 8;

WideString ExistingFolder(const WideString& path) { return DirectoryExistsW(path) ? path : WideString(); }

WideString FindTempRoot() {
  WideString root = ExistingFolder(ExpandEnvironmentW(u"%TMP%"));
  if (root.empty()) root = ExistingFolder(ExpandEnvironmentW(u"%TEMP%"));
  if (root.empty()) root = ExistingFolder(JoinPathW(ExpandEnvironmentW(u"%WINDIR%"), u"TEMP"));
  if (root.empty()) {
    WideString own = ProgramFolder + u"TEMP";
    root = ForceDirectoriesW(own) ? own : ProgramFolder;
  }
  return root;
}

// The GUID text with square brackets in place of the braces.
WideString NewFolderName() {
  TGUID guid;
  CreateGUID(guid);
  WideString name = GUIDToStringW(guid);
  name.front() = u'[';
  name.back() = u']';
  return name;
}

}  // namespace

WideString GetTempRootW(bool withSlash) {
  WideString root = FindTempRoot();
  return withSlash ? IncludeTrailingBackslashW(root) : ExcludeTrailingBackslashW(root);
}

WideString CreateTempFolder(bool withSlash) {
  TLockGuard<TCriticalSection> lock(*TempLock);
  if (TempRoot.empty()) {
    WideString root = GetTempRootW(true);
    KX_ASSERT_MSG(DirectoryExistsW(root), "Temp Path not Found");
    TempRoot = root;
  }
  for (int attempt = 0; attempt < MaxFolderAttempts; ++attempt) {
    WideString folder = TempRoot + NewFolderName();
    if (DirectoryExistsW(folder) || !ForceDirectoriesW(folder)) continue;
    TempFolders.push_back(folder);
    return withSlash ? IncludeTrailingBackslashW(folder) : folder;
  }
  uint32_t code = qpSystem::LastOSError();
  throw EFileError(SysErrorText(code), code);
}

void DeleteTempFolders() {
  TLockGuard<TCriticalSection> lock(*TempLock);
  for (const WideString& folder : TempFolders) DeleteDirectoryW(folder);
  TempFolders.clear();
  TempRoot.clear();
}

void kxTempManagerInitialize() { TempLock.Reset(New<TCriticalSection>()); }

void kxTempManagerFinalize() {
  DeleteTempFolders();
  TempLock.Reset();
}
