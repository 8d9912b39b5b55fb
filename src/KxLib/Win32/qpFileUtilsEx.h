// What the file system tells of one file or folder.
#pragma once

#include "qpFileAPI.h"
#include "qpTime.h"

struct TFileParams {
  WideString Name;              // as found, without the folder
  int32_t ExtensionPosition = 0;  // 1-based index of the last "." of the name, or length + 1
  WideString ShortName;         // the 8.3 name, or the name when there is none
  uint16_t Attributes = 0;      // low 16 bits of the attributes
  bool Directory = false;
  uint64_t Size = 0;            // 0 for folders
  uint64_t SizeOnDisk = 0;      // the compressed size of a compressed file, else the size; 0 for folders
  TSystemTime CreationTime, LastAccessTime, LastWriteTime;  // local time
};

// A FILETIME value as local date and time; false when it does not convert
// (winFileAPI.cpp, posixFileAPI.cpp).
bool FileTimeToLocalTime(uint64_t fileTime, TSystemTime& time);

// False when nothing is found or the name found is "." or "..".
bool GetFileParams(const WideString& path, TFileParams& params);
