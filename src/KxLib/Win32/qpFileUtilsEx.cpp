/*
 * Asks the file search for one path and turns the first match into a TFileParams record. The
 * search handle is closed as soon as that match is in, so no later return has anything to release.
 */
#include "qpFileUtilsEx.h"

bool GetFileParams(const WideString& path, TFileParams& params) {
  TFindData found;
  THandle search = FileAPI->FindFirstFile(path, found);
  if (search == InvalidFileHandle) return false;
  FileAPI->FindClose(search);
  if (found.FileName == u"." || found.FileName == u"..") return false;

  // Reset only once the entry is accepted, so a false result leaves the caller's record as it was
  // and a folder keeps both sizes at 0.
  params = TFileParams();
  params.Name = found.FileName;
  size_t dot = found.FileName.rfind(u'.');
  // "a.txt" has its dot at index 1 and gives 2; "readme" has none and gives 7.
  params.ExtensionPosition = static_cast<int32_t>(dot == WideString::npos ? found.FileName.size() + 1 : dot + 1);
  params.ShortName = found.AlternateFileName.empty() ? found.FileName : found.AlternateFileName;
  params.Attributes = static_cast<uint16_t>(found.Attributes);
  params.Directory = (found.Attributes & attrDirectory) != 0;
  if (!params.Directory) {
    params.Size = found.Size;
    params.SizeOnDisk = found.Size;
    if (found.Attributes & attrCompressed) {
      int64_t compressed = FileAPI->GetCompressedFileSize(path);
      if (compressed >= 0) params.SizeOnDisk = static_cast<uint64_t>(compressed);
    }
  }
  FileTimeToLocalTime(found.CreationTime, params.CreationTime);
  FileTimeToLocalTime(found.LastAccessTime, params.LastAccessTime);
  FileTimeToLocalTime(found.LastWriteTime, params.LastWriteTime);
  return true;
}
